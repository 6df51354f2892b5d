/*
 * Runs the folder listing against real files planted in a TempTree. ListFolderFiles returns the
 * bare names that match a wildcard, and it keeps tilde names and hidden names. ListFilesInFolders
 * joins each folder text with those names into full paths, and it drops tilde names and files
 * whose attribute value is 34. With a StepRunner, a failure is reported with the scan location and
 * a step number, and the listing goes on. Without one, the first Failure escapes after the rows
 * already passed on. The last test checks the listing against separate open and attribute queries
 * for each path.
 */
#include "AddFolder.h"
#include "FileSystem.h"
#include "FolderFiles.h"
#include "StepRunner.h"
#include "RecordingReporter.h"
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

// The expected report text is built from this same value through ErrorReportText, so no test
// depends on what it contains.
const std::string kScanLocation = "in Vantrove2021/08/31.Form1.PushButton5_Click ";

} // namespace

TEST(FolderListing, ListsTheChosenExtensionAndSkipsTildeNames)
{
    TempTree tree;
    tree.file("a.xls");
    tree.file("~$a.xlsx");
    tree.file("b.txt");
    // b.txt drops out and the tilde name stays, because the bare-name listing does not filter on a
    // leading tilde.
    EXPECT_EQ(ListFolderFiles(tree.root(), ScanPattern("xl*")),
              (std::vector<std::string>{"a.xls", "~$a.xlsx"}));
    // A trailing separator on the folder text changes nothing, and ScanPattern("xl*") lists the
    // same names as the literal pattern *.xl*.
    EXPECT_EQ(ListFolderFiles(tree.root() + "/", ScanPattern("xl*")), ListFolderFiles(tree.root(), "*.xl*"));
    // The row listing drops ~$a.xlsx, and joining the folder text that already ends in "/" still
    // gives a single separator.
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
    // These asserts pin the attribute values that the row filter compares against, so the
    // expectations below rest on them.
    ASSERT_EQ(platform::GetAttributes(tree.path(".rw.xls")), 34);
    ASSERT_EQ(platform::GetAttributes(tree.path(".ro.xls")), 35);

    // The file lister itself includes hidden files.
    EXPECT_EQ(ListFolderFiles(tree.root(), "*.xls"),
              (std::vector<std::string>{".ln.xls", ".ro.xls", ".rw.xls", "plain.xls", "ro.xls"}));
    // Only .rw.xls is missing from the rows: its value is exactly 34, while 35, 33 and the hidden
    // link's value all pass.
    EXPECT_EQ(ListFilesInFolders({tree.root() + "/"}, "*.xls"),
              (std::vector<std::string>{tree.path(".ln.xls"), tree.path(".ro.xls"), tree.path("plain.xls"),
                                        tree.path("ro.xls")}));
}

TEST(FolderListing, MatchesRegardlessOfCaseInTheHomePlatformsOrder)
{
    TempTree tree;
    for (const char* name : {"b.xlsx", "BOOK.XLS", "a.XLSM", "_u.xls", "Z.xls", "c.csv"})
        tree.file(name);
    // Names compare without regard to case, so BOOK.XLS falls between b.xlsx and Z.xls. After
    // upper-casing, '_' (0x5F) sorts after 'Z' (0x5A), and c.csv fails *.xl*.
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
    // *.* matches all six entries, but only the file and the link that resolves to it are kept.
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
    // The zero-padded names make name order equal to creation order, so all 150 rows come back in
    // order and other.txt is left out.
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
    // Appends the sub-folders of chosen/ to folders, so chosen/inner/ is listed as well.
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
    // Refused answers are not failures, so nothing is reported.
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(FolderListing, FailuresAreReportedWithTheScansStepsAndTheListingGoesOn)
{
    TempTree tree;
    tree.file("R/a.xls");
    tree.file("R/b.xls");
    tree.file("S/a.xls");
    RecordingReporter reporter;
    // Catches each failure, reports it with kScanLocation and its step, and lets the listing
    // continue.
    StepRunner steps(reporter, kScanLocation);

    // A folder that vanished after the walk: step 120 fails and is reported. The names that step
    // kept from the earlier folder are tested in full in the vanished one, where none opens.
    std::vector<std::string> rows;
    ListFilesInFolders(
        {tree.path("R/"), tree.path("gone/"), tree.path("S/")}, "*.xls",
        [&](std::string path) { rows.push_back(std::move(path)); }, &steps);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0], ErrorReportText("Path not found", kScanLocation, 120));
    // The vanished folder adds no row and does not stop S/ from being listed.
    EXPECT_EQ(rows,
              (std::vector<std::string>{tree.path("R/a.xls"), tree.path("R/b.xls"), tree.path("S/a.xls")}));

    // A failing append is reported at step 128 and the next name follows.
    reporter.reports.clear();
    rows.clear();
    ListFilesInFolders(
        {tree.path("R/")}, "*.xls",
        [&](std::string path) {
            // Throwing from the callback makes the append of R/a.xls fail. The report names step
            // 128, and R/b.xls is still appended.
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
        // The Failure from gone/ escapes with kPathNotFound, yet R/a.xls had already reached the
        // callback.
        EXPECT_EQ(failure.number, kPathNotFound);
    }
    EXPECT_EQ(rows, std::vector<std::string>{tree.path("R/a.xls")});
}

TEST(FolderListing, TheRootJoinedWithANameGivesASingleSeparator)
{
    // The root's folder text is "//"; the rows are cleaned to "/name".
    for (const std::string& row : ListFilesInFolders({"//"}, "*.*")) {
        EXPECT_EQ(row.rfind("/", 0), 0u);
        EXPECT_NE(row.rfind("//", 0), 0u) << row;
    }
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
    // Adds a named pipe, so the comparison also covers an entry that is neither a regular file nor
    // a link.
    ASSERT_EQ(::mkfifo(tree.path("pipe.xls").c_str(), 0644), 0);

    // The patterns cover the whole name, case variants, a single-character wildcard, a leading dot
    // and a leading tilde.
    for (const char* pattern : {"*.*", "*.xl*", "*.XLS", "?lain*", ".*", "*", "*o*", "~*"}) {
        std::vector<std::string> expectedNames;
        std::vector<std::string> expectedRows;
        // The expected lists are built slowly: each entry is matched, then opened by its full
        // path. Rows also drop tilde names and attribute value 34.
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
