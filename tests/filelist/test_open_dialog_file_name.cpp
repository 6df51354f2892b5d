/*
 * Tests OpenDialogFileName, which packs the chosen paths into text shaped like a multi-select open
 * dialog's answer, and SplitDialogFileName, which unpacks it. One path stays as itself; several
 * become their common folder followed by each name, all separated by NUL characters, in the chosen
 * order. The packed text and its terminating NULs must fit kOpenDialogBufferSize, or a Failure
 * numbered kBufferTooSmall is thrown.
 */
#include "Failure.h"
#include "OpenDialogFileName.h"

#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::filelist;

namespace {
// A QChar of code zero; appended to a QString it stays a character inside the text rather than
// ending it.
const QChar kNul(0);
}

TEST(OpenDialogFileName, OnePathIsThePathItself)
{
    EXPECT_EQ(OpenDialogFileName({"/data/Book1.xls"}), "/data/Book1.xls");
    EXPECT_EQ(OpenDialogFileName({}), QString());
}

TEST(OpenDialogFileName, SeveralAreTheFolderThenTheNamesSeparatedByNul)
{
    EXPECT_EQ(OpenDialogFileName({"/data/b.xls", "/data/a.xls", "/data/c d.xlsx"}),
              QString("/data") + kNul + "b.xls" + kNul + "a.xls" + kNul + "c d.xlsx");
    EXPECT_EQ(OpenDialogFileName({"/a.xls", "/b.xls"}), QString("/") + kNul + "a.xls" + kNul + "b.xls");
}

TEST(OpenDialogFileName, SplittingGivesBackTheChosenPaths)
{
    // Each list must come back unchanged and in its order, including the root folder, differing
    // sub-folders and a repeated file.
    const QList<QStringList> choices = {
        {"/data/Book1.xls"},
        {"/data/b.xls", "/data/a.xls", "/data/c.xlsx"},
        {"/a.xls", "/b.xls"},         // the root: "/" + "/" + name is cleaned
        {"/d/x/a.xls", "/d/y/b.xls"}, // names below the common folder
        {QStringLiteral("/Données/été.xls"), QStringLiteral("/Données/日本.xls")},
        {"/data/a.xls", "/data/a.xls"}, // the same file twice
    };
    for (const QStringList& chosen : choices)
        EXPECT_EQ(SplitDialogFileName(OpenDialogFileName(chosen)), chosen) << chosen.join(' ').toStdString();
}

TEST(SplitDialogFileName, OnePieceIsUnchangedAndAnEmptyNameGivesNothing)
{
    EXPECT_EQ(SplitDialogFileName("//odd//path.xls"), QStringList{"//odd//path.xls"});
    EXPECT_TRUE(SplitDialogFileName(QString()).isEmpty());
    EXPECT_EQ(SplitDialogFileName(QString("/dir") + kNul + "a" + kNul + "b"),
              (QStringList{"/dir/a", "/dir/b"}));
}

TEST(OpenDialogFileName, TheTextAndItsTerminatingNulsMustFitTheBuffer)
{
    // Several names: the text, a NUL after the last name and the list's closing NUL.
    const QString folder = "/data";
    const auto choiceOfLength = [&](int textLength) {
        // "/data" NUL name: the name fills the rest.
        const int nameLength = textLength - static_cast<int>(folder.size()) - 2 - 1;
        return QStringList{folder + "/a", folder + "/" + QString(nameLength, 'n')};
    };
    // The last two buffer units are left for the NUL after the last name and the list's closing
    // NUL, so one unit more throws.
    EXPECT_EQ(OpenDialogFileName(choiceOfLength(kOpenDialogBufferSize - 2)).size(),
              kOpenDialogBufferSize - 2);
    try {
        OpenDialogFileName(choiceOfLength(kOpenDialogBufferSize - 1));
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, kBufferTooSmall);
        EXPECT_FALSE(failure.description.empty());
    }

    // One path: the path and one NUL.
    EXPECT_NO_THROW(OpenDialogFileName({"/" + QString(kOpenDialogBufferSize - 2, 'p')}));
    // A single path of kOpenDialogBufferSize units leaves no room for its one NUL.
    EXPECT_THROW(OpenDialogFileName({"/" + QString(kOpenDialogBufferSize - 1, 'p')}), Failure);
}

TEST(OpenDialogFileName, ManySmallFilesOverflowLikeTheDialog)
{
    QStringList chosen;
    // Each name "bookNNNN.xlsx" adds 13 characters and a NUL, so many short names overflow
    // together.
    for (int i = 0; i < 3000; ++i)
        chosen.append(QString("/data/book%1.xlsx").arg(i, 4, 10, QChar('0')));
    EXPECT_THROW(OpenDialogFileName(chosen), Failure);
    chosen.resize(2000);
    EXPECT_NO_THROW(OpenDialogFileName(chosen));
}
