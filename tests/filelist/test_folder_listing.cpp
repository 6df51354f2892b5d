#include "AddFolder.h"
#include "FileSystem.h"
#include "FolderFiles.h"
#include "RecordingReporter.h"
#include "StepRunner.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace cindervale;
using namespace cindervale::filelist;
using cindervale::testing::RecordingReporter;

namespace {

const std::string kScanLocation = "in Vantrove2021/08/31.Form1.PushButton5_Click ";

} // namespace

TEST(FolderListing, ListsTheChosenExtensionAndSkipsTildeNames)
{
    TempTree tree;
    tree.file("a.xls");
    tree.file("~$a.xlsx");
    tree.file("b.txt");
    EXPECT_EQ(ListFolderFiles(tree.root(), ScanPattern("xl*")),
              (std::vector<std::string>{"a.xls", "~$a.xlsx"}));
    EXPECT_EQ(ListFolderFiles(tree.root() + "/", ScanPattern("xl*")), ListFolderFiles(tree.root(), "*.xl*"));
    EXPECT_EQ(ListFilesInFolders({tree.root() + "/"}, ScanPattern("xl*")),
              std::vector<std::string>{tree.path("a.xls")});
}

TEST(FolderListing, HiddenFilesAreListedButHiddenArchiveOnlyIsLeftOut)
{
    TempTree tree;
    tree.file(".rw.xls"); // hidden + archive = 34: left out
    tree.file(".ro.xls"); // hidden + archive + read-only = 35: kept
    tree.readOnly(".ro.xls");
    tree.file("ro.xls"); // read-only, not hidden = 33
    tree.readOnly("ro.xls");
    tree.file("plain.xls");
    tree.link(".ln.xls", "plain.xls"); // a hidden link: 1058
    ASSERT_EQ(platform::GetAttributes(tree.path(".rw.xls")), 34);
    ASSERT_EQ(platform::GetAttributes(tree.path(".ro.xls")), 35);

    // The file lister itself includes hidden files.
    EXPECT_EQ(ListFolderFiles(tree.root(), "*.xls"),
              (std::vector<std::string>{".ln.xls", ".ro.xls", ".rw.xls", "plain.xls", "ro.xls"}));
    EXPECT_EQ(ListFilesInFolders({tree.root() + "/"}, "*.xls"),
              (std::vector<std::string>{tree.path(".ln.xls"), tree.path(".ro.xls"), tree.path("plain.xls"),
                                        tree.path("ro.xls")}));
}

TEST(FolderListing, MatchesRegardlessOfCaseInTheHomePlatformsOrder)
{
    TempTree tree;
    for (const char* name : {"b.xlsx", "BOOK.XLS", "a.XLSM", "_u.xls", "Z.xls", "c.csv"})
        tree.file(name);
    EXPECT_EQ(ListFolderFiles(tree.root(), "*.xl*"),
              (std::vector<std::string>{"a.XLSM", "b.xlsx", "BOOK.XLS", "Z.xls", "_u.xls"}));
}

TEST(FolderListing, OnlyFilesThatOpenAreListed)
{
    TempTree tree;
    tree.file("a.xls");
    tree.folder("dir.xls");                         // a folder
    tree.link("link.xls", "a.xls");                 // a link to a file
    tree.link("dangling.xls", "missing.xls");       // a link to nothing
    tree.link("dirlink.xls", tree.path("dir.xls")); // a link to a folder
    tree.file("\xFF\xFE.xls");                      // a name the program cannot show or open
    EXPECT_EQ(ListFolderFiles(tree.root(), "*.*"), (std::vector<std::string>{"a.xls", "link.xls"}));
}

TEST(FolderListing, AFolderWithMoreThanAHundredMatchingFilesListsAllOfThem)
{
    TempTree tree;
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "book%03d.xls", i);
        tree.file(name);
        expected.push_back(tree.path(name));
    }
    tree.file("other.txt");
    EXPECT_EQ(ListFilesInFolders({tree.root() + "/"}, "*.xls"), expected);
}

TEST(FolderListing, TheTypedExtensionNeverReachesAnotherFolder)
{
    TempTree tree;
    tree.folder("chosen/inner");
    tree.file("chosen/in.xls");
    tree.file("chosen/a..");
    tree.file("chosen/inner/x");
    tree.file("outside.xls");
    tree.file("x");
    tree.folder("sibling");
    tree.file("sibling/x");
    tree.file("sibling/s.xls");

    RecordingReporter reporter;
    WalkContext context(reporter);
    std::vector<std::string> folders{tree.path("chosen/")};
    GetSubDirectories2016(folders, true, context);
    for (const char* answer :
         {"../x", "a/b", "../*", "*/../*", "./../sibling/*", "/x", "..", "../..", "*/x"}) {
        const std::vector<std::string> files = ListFilesInFolders(folders, ScanPattern(answer));
        for (const std::string& file : files)
            EXPECT_EQ(file.rfind(tree.path("chosen/"), 0), 0u) << answer << " reached " << file;
        if (std::string_view(answer).find('/') != std::string_view::npos) {
            EXPECT_TRUE(files.empty()) << answer;
        }
    }
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(FolderListing, FailuresAreReportedWithTheScansStepsAndTheListingGoesOn)
{
    TempTree tree;
    tree.file("R/a.xls");
    tree.file("R/b.xls");
    tree.file("S/a.xls");
    RecordingReporter reporter;
    StepRunner steps(reporter, kScanLocation);

    // A folder that vanished after the walk: step 120 fails and is reported. The names that step
    // kept from the earlier folder are tested in full in the vanished one, where none opens.
    std::vector<std::string> rows;
    ListFilesInFolders(
        {tree.path("R/"), tree.path("gone/"), tree.path("S/")}, "*.xls",
        [&](std::string path) { rows.push_back(std::move(path)); }, &steps);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0], ErrorReportText("Path not found", kScanLocation, 120));
    EXPECT_EQ(rows,
              (std::vector<std::string>{tree.path("R/a.xls"), tree.path("R/b.xls"), tree.path("S/a.xls")}));

    // A failing append is reported at step 128 and the next name follows.
    reporter.reports.clear();
    rows.clear();
    ListFilesInFolders(
        {tree.path("R/")}, "*.xls",
        [&](std::string path) {
            if (path == tree.path("R/a.xls"))
                throw MakeFailure(kOutOfMemory);
            rows.push_back(std::move(path));
        },
        &steps);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0], ErrorReportText("Out of memory", kScanLocation, 128));
    EXPECT_EQ(rows, std::vector<std::string>{tree.path("R/b.xls")});
}

TEST(FolderListing, WithoutStepsAFailurePropagatesAfterTheRowsBeforeIt)
{
    TempTree tree;
    tree.file("R/a.xls");
    std::vector<std::string> rows;
    try {
        ListFilesInFolders({tree.path("R/"), tree.path("gone/")}, "*.*",
                           [&](std::string path) { rows.push_back(std::move(path)); });
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, kPathNotFound);
    }
    EXPECT_EQ(rows, std::vector<std::string>{tree.path("R/a.xls")});
}

TEST(FolderListing, AFolderTextWithADoubledSeparatorGivesRowsWithASingleOne)
{
    // The root joined with a separator gives the folder text "//", and any folder given with a
    // trailing separator gives "folder//": the join of folder and name is cleaned to one
    // separator. The temporary folder stands in for the root, whose files are not ours to plant.
    TempTree tree;
    tree.file("a.xls");
    tree.file("sub/b.xls");
    EXPECT_EQ(ListFilesInFolders({tree.root() + "//", tree.root() + "//sub//"}, "*.*"),
              (std::vector<std::string>{tree.path("a.xls"), tree.path("sub/b.xls")}));

    // The root itself: every row is "/" and a name, exactly the names the root lists.
    std::vector<std::string> expected;
    for (const ListedFile& file : ListFolderFileEntries("/", "*.*")) {
        if (file.name[0] != '~' && !file.hiddenArchiveOnly)
            expected.push_back("/" + file.name);
    }
    EXPECT_EQ(ListFilesInFolders({"//"}, "*.*"), expected);
}

TEST(FolderListing, OrdersNamesBeyondAsciiAsTheHomePlatform)
{
    // Upper-cased by Unicode's rules, then compared as UTF-16 code units: e-acute (U+00E9) counts
    // as U+00C9 and so comes before E-circumflex (U+00CA), y-diaeresis (U+00FF) as U+0178 after
    // A-macron (U+0100), sigma as capital sigma (U+03A3); a character beyond the BMP is two
    // surrogate units (U+D83D ...), which come before the fullwidth A (U+FF21). Equal names
    // after upper-casing are ordered by their own units: E-acute (U+00C9) before e-acute.
    const std::vector<std::string> expected = {
        "F.x",
        "\xC3\x89.x",         // É
        "\xC3\xA9.x",         // é
        "\xC3\x8A.x",         // Ê
        "\xC4\x80.x",         // Ā
        "\xC3\xBF.x",         // ÿ
        "\xCF\x83.x",         // σ
        "\xF0\x9F\x98\x80.x", // U+1F600
        "\xEF\xBD\x81.x",     // fullwidth a, U+FF41, upper-cased U+FF21
    };
    TempTree tree;
    for (auto name = expected.rbegin(); name != expected.rend(); ++name) {
        tree.file(*name);
        tree.folder("walk/" + name->substr(0, name->size() - 2));
    }
    EXPECT_EQ(ListFolderFiles(tree.root(), "*.x"), expected);

    // The walk enters sub-folders in the same order.
    RecordingReporter reporter;
    WalkContext context(reporter);
    std::vector<std::string> folders{tree.path("walk/")};
    GetSubDirectories2016(folders, true, context);
    ASSERT_EQ(folders.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(folders[i + 1], tree.path("walk/" + expected[i].substr(0, expected[i].size() - 2) + "/"));
}

TEST(FolderListing, NamesThatCannotBeRowsAreLeftOut)
{
    TempTree tree;
    tree.file("ok.xls");
    tree.file("line\nbreak.xls");
    tree.file("carriage\rreturn.xls");
    tree.file("tab\there.xls");
    tree.file("c1\xC2\x85.xls"); // U+0085, a control character
    tree.file("del\x7F.xls");
    tree.file("bad\xFF.xls");
    tree.file("\xC2\xA0nbsp.xls"); // U+00A0 is no control character
    tree.file("nl-folder\n/inside.xls");
    EXPECT_EQ(ListFolderFiles(tree.root(), "*.*"), (std::vector<std::string>{"ok.xls", "\xC2\xA0nbsp.xls"}));
    EXPECT_EQ(ListFilesInFolders({tree.root() + "/", tree.path("nl-folder\n/")}, "*.*"),
              (std::vector<std::string>{tree.path("ok.xls"), tree.path("\xC2\xA0nbsp.xls")}));
}

TEST(FolderListing, WithAFolderFailureHandlerAFolderThatCannotBeListedIsPassedOn)
{
    TempTree tree;
    tree.file("R/a.xls");
    tree.file("R/.rw.xls");         // hidden: left out and counted
    tree.file("R/line\nbreak.xls"); // cannot be a row: left out and counted
    tree.file("R/bad\xFE.xls");     // not UTF-8: left out and counted
    tree.file("R/~$a.xls");         // skipped by rule, not counted
    tree.file("S/s.xls");
    RecordingReporter reporter;
    WalkContext context(reporter);
    std::vector<std::pair<std::string, int>> failed;
    context.setFolderFailureHandler([&](const std::string& folder, const Failure& failure) {
        failed.emplace_back(folder, failure.number);
    });

    std::vector<std::string> rows;
    ListFilesInFolders(
        {tree.path("R/"), tree.path("gone/"), tree.path("S/")}, "*.*",
        [&](std::string path) { rows.push_back(std::move(path)); }, nullptr, &context);
    EXPECT_EQ(rows, (std::vector<std::string>{tree.path("R/a.xls"), tree.path("S/s.xls")}));
    EXPECT_EQ(failed, (std::vector<std::pair<std::string, int>>{{tree.path("gone/"), kPathNotFound}}));
    EXPECT_EQ(context.filesLeftOut(), 3u);
    EXPECT_TRUE(reporter.reports.empty());
}

// The listing asks the file system only where the folder's own records cannot tell. It must give
// exactly what the plain tests give when asked about every entry by its full path.
TEST(FolderListing, AgreesWithTheOpenTestAndAttributesOfEveryPath)
{
    TempTree tree;
    tree.file("plain.xls");
    tree.file("Plain2.XLSX");
    tree.file(".rw.xls");
    tree.file(".ro.xls");
    tree.readOnly(".ro.xls");
    tree.file("ro.txt");
    tree.readOnly("ro.txt");
    tree.file("~tilde.xls");
    tree.file("no-dot");
    tree.folder("sub.xls");
    tree.folder(".hiddendir");
    tree.link("to-file.xls", "plain.xls");
    tree.link(".to-rw.xls", ".rw.xls");
    tree.link("to-dir", "sub.xls");
    tree.link("dangling.xls", "nothing");
    tree.link("loop", "loop");
    ASSERT_EQ(::mkfifo(tree.path("pipe.xls").c_str(), 0644), 0);

    for (const char* pattern : {"*.*", "*.xl*", "*.XLS", "?lain*", ".*", "*", "*o*", "~*"}) {
        std::vector<std::string> expectedNames;
        std::vector<std::string> expectedRows;
        for (const platform::DirectoryEntry& entry :
             platform::ListDirectory(tree.root(), platform::EntryKind::Files)) {
            const std::string path = tree.root() + "/" + entry.name;
            if (!WildcardMatch(pattern, entry.name) || !platform::OpenExisting(path))
                continue;
            expectedNames.push_back(entry.name);
            if (entry.name[0] != '~' && platform::GetAttributes(path) != 34)
                expectedRows.push_back(path);
        }
        EXPECT_EQ(ListFolderFiles(tree.root(), pattern), expectedNames) << pattern;
        EXPECT_EQ(ListFilesInFolders({tree.root() + "/"}, pattern), expectedRows) << pattern;
    }
}
