#include "AddFolder.h"
#include "FolderFiles.h"
#include "RecordingReporter.h"
#include "StepRunner.h"
#include "TempTree.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <set>
#include <string>
#include <vector>

using namespace cindervale;
using namespace cindervale::filelist;
using cindervale::testing::RecordingReporter;

namespace {

// The walk's folders relative to the tree's root ("" for the root itself).
std::vector<std::string> Relative(const TempTree& tree, const std::vector<std::string>& folders)
{
    std::vector<std::string> relative;
    for (const std::string& folder : folders) {
        EXPECT_EQ(folder.rfind(tree.root() + "/", 0), 0u) << folder;
        EXPECT_EQ(folder.back(), '/') << folder;
        relative.push_back(folder.substr(tree.root().size() + 1));
    }
    return relative;
}

std::vector<std::string> Walk(const TempTree& tree, WalkContext& context)
{
    std::vector<std::string> folders{tree.root() + "/"};
    GetSubDirectories2016(folders, true, context);
    return Relative(tree, folders);
}

class FolderWalk : public ::testing::Test
{
protected:
    TempTree tree;
    RecordingReporter reporter;
    int eventPasses = 0;
    WalkContext context{reporter, [this] { ++eventPasses; }};
};

} // namespace

TEST_F(FolderWalk, ListsLevelByLevelInTheHomePlatformsOrder)
{
    // Made in an order unlike the expected one: the walk must not follow creation order.
    tree.folder("B/B1");
    tree.folder("A/A1/deep");
    tree.folder("A/A2");
    tree.folder("b2");
    tree.folder("_x");
    for (const char* folder : {"", "A/", "B/", "A/A1/", "A/A1/deep/", "b2/"})
        tree.file(std::string(folder) + "f.xls");

    const std::vector<std::string> expected = {"",      "A/",    "B/",    "b2/",       "_x/",
                                               "A/A1/", "A/A2/", "B/B1/", "A/A1/deep/"};
    EXPECT_EQ(Walk(tree, context), expected);
    EXPECT_TRUE(reporter.reports.empty());
    EXPECT_GT(eventPasses, 0) << "the walk lets the window handle events";

    // The files follow the walk, folder by folder: R, A, B, b2, A1, deep.
    std::vector<std::string> folders{tree.root() + "/"};
    GetSubDirectories2016(folders, true, context);
    const std::vector<std::string> files = ListFilesInFolders(folders, "*.xl*");
    const std::vector<std::string> expectedFiles = {tree.path("f.xls"),      tree.path("A/f.xls"),
                                                    tree.path("B/f.xls"),    tree.path("b2/f.xls"),
                                                    tree.path("A/A1/f.xls"), tree.path("A/A1/deep/f.xls")};
    EXPECT_EQ(files, expectedFiles);
}

TEST_F(FolderWalk, SkipsUnusableFolderNamesWithEverythingBelowThem)
{
    for (const std::string& name : {std::string("ctl\x01"), std::string("what?"), std::string("bad\xFF\xFE"),
                                    std::string("c1\xC2\x85"), std::string("del\x7F"), std::string("nl\n")}) {
        tree.folder(name + "/child");
        tree.file(name + "/f.xls");
        tree.file(name + "/child/f.xls");
    }
    tree.folder("ok/child");
    tree.folder("\xC3\xA9t\xC3\xA9"); // été is a usable name

    const std::vector<std::string> expected = {"", "ok/", "\xC3\xA9t\xC3\xA9/", "ok/child/"};
    EXPECT_EQ(Walk(tree, context), expected);
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(FolderWalk, RefusesLinksBackIntoTheWalk)
{
    tree.folder("A");
    tree.folder("B");
    tree.file("A/a.xls");
    tree.file("B/b.xls");
    tree.link("A/back", tree.root()); // back to the root
    tree.link("A/sib", "../B");       // to a sibling, already part of the walk
    tree.link("A/self", ".");         // as /usr/bin/X11 -> .
    tree.link("A/dangling", "missing");

    const std::vector<std::string> expected = {"", "A/", "B/"};
    EXPECT_EQ(Walk(tree, context), expected);

    std::vector<std::string> folders{tree.root() + "/"};
    GetSubDirectories2016(folders, true, context);
    const std::vector<std::string> files = ListFilesInFolders(folders, kAllFilesPattern);
    EXPECT_EQ(files, (std::vector<std::string>{tree.path("A/a.xls"), tree.path("B/b.xls")}));
}

TEST_F(FolderWalk, WalksALinkToAFolderOutsideTheWalkOnce)
{
    TempTree outside;
    outside.folder("sub");
    outside.file("sub/o.xls");
    outside.link("sub/up", outside.root()); // a loop inside the linked folder
    tree.link("out", outside.root());
    tree.link("out2", outside.root()); // the same folder a second way

    const std::vector<std::string> expected = {"", "out/", "out/sub/"};
    EXPECT_EQ(Walk(tree, context), expected);
}

TEST_F(FolderWalk, ALinkMetBeforeItsTargetIsTheFolderLeftOut)
{
    tree.file("m/m.xls");
    tree.file("z/real/r.xls");
    tree.link("a-deeper", tree.path("z/real")); // met a level before its target
    tree.link("b-sibling", "m");                // met before its target on the same level
    tree.link("z/real/up", "../../m");          // met after its target

    const std::vector<std::string> expected = {"", "m/", "z/", "z/real/"};
    EXPECT_EQ(Walk(tree, context), expected);

    std::vector<std::string> folders{tree.root() + "/"};
    GetSubDirectories2016(folders, true, context);
    EXPECT_EQ(ListFilesInFolders(folders, "*.*"),
              (std::vector<std::string>{tree.path("m/m.xls"), tree.path("z/real/r.xls")}));
}

TEST_F(FolderWalk, EachCallIsAWalkOfItsOwn)
{
    tree.folder("A/A1");
    EXPECT_EQ(Walk(tree, context).size(), 3u);
    EXPECT_EQ(Walk(tree, context).size(), 3u) << "folders of an earlier walk are not refused";
}

TEST_F(FolderWalk, AFolderTextOfTheLengthLimitIsListedButNotWalked)
{
    // Three levels of long names: the third folder's text reaches 260 characters.
    const std::size_t nameLength = 110;
    const std::string n1(nameLength, 'a'), n2(nameLength, 'b'), n3(nameLength, 'c');
    const std::string level2 = tree.root() + "/" + n1 + "/" + n2 + "/";
    const std::string level3 = level2 + n3 + "/";
    ASSERT_LT(level2.size(), kMaxPathLength) << "the temporary folder's path is too long for this test";
    ASSERT_GE(level3.size(), kMaxPathLength);
    tree.folder(n1 + "/" + n2 + "/" + n3 + "/below");
    tree.file(n1 + "/" + n2 + "/" + n3 + "/in.xls");
    tree.file(n1 + "/" + n2 + "/" + n3 + "/below/below.xls");

    std::vector<std::string> folders{tree.root() + "/"};
    GetSubDirectories2016(folders, true, context);
    EXPECT_EQ(folders.back(), level3);
    const std::vector<std::string> files = ListFilesInFolders(folders, "*.xls");
    EXPECT_EQ(files, std::vector<std::string>{level3 + "in.xls"});
}

TEST_F(FolderWalk, AFolderTextOf259CharactersIsWalkedAndOneOf260IsNot)
{
    // Two sibling folders whose texts (with the trailing separator) are 259 and 260 UTF-16 units
    // long, each holding a file and a folder with a file. Their names hold characters of two and
    // four bytes (one and two units), so bytes are not units.
    const std::string base = tree.root() + "/";
    const std::string filler(100, 'f');
    const std::string eAcute = "\xC3\xA9";                                // 1 unit, 2 bytes
    const std::string emoji = "\xF0\x9F\x98\x80";                         // 2 units, 4 bytes
    const std::size_t used = base.size() + filler.size() + 1 + 1 + 2 + 1; // é, the emoji, "/"
    ASSERT_LT(used + 20, 259u) << "the temporary folder's path is too long for this test";
    const std::string pad(259 - used, 'p');
    const std::string short259 = filler + "/" + eAcute + emoji + pad + "/";
    const std::string long260 = filler + "/" + eAcute + emoji + pad + "q/";
    ASSERT_EQ(Utf16Length(base + short259), 259u);
    ASSERT_EQ(Utf16Length(base + long260), 260u);
    for (const std::string& folder : {short259, long260}) {
        tree.file(folder + "in.xls");
        tree.file(folder + "below/below.xls");
    }

    std::vector<std::string> folders{base};
    GetSubDirectories2016(folders, true, context);
    EXPECT_EQ(folders, (std::vector<std::string>{base, base + filler + "/", base + short259, base + long260,
                                                 base + short259 + "below/"}));
    EXPECT_EQ(ListFilesInFolders(folders, "*.xls"),
              (std::vector<std::string>{base + short259 + "in.xls", base + long260 + "in.xls",
                                        base + short259 + "below/below.xls"}));
}

TEST_F(FolderWalk, MissingAndFileEntriesAreLeftAsTheyAre)
{
    tree.file("plain.xls");
    std::vector<std::string> folders{tree.path("missing/"), tree.path("plain.xls/"), tree.root() + "/"};
    GetSubDirectories2016(folders, true, context);
    // Entries that are no folder are not walked and stay; the listing reports them later.
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_TRUE(reporter.reports.empty());
}

namespace {

// Throws the given failure from the window's event pass number `when` (counting from 1). The
// walk of a root R holding A (holding A1) and B (holding B1) lets events run in this order:
//   1 step 114 for R, 2 step 120 for A, 3 step 120 for B;
//   in the call on [A, B]: 4 step 114 for A (no folder admitted yet in this call), 5 step 120 for
//   A1, 6 step 114 for B (the local rule is in force), 7 step 120 for B1;
//   in the call on [A1, B1]: 8 step 114 for A1, 9 step 114 for B1;
//   back in the call on [A, B]: 10 and 11 step 156 for A1 and B1;
//   back at the top: 12 to 15 step 156 for A, B, A1, B1.
struct FailingPass
{
    int when;
    int number;
    int passes = 0;
    void operator()()
    {
        if (++passes == when)
            throw MakeFailure(number);
    }
};

const std::vector<std::string> kWholeTree = {"", "A/", "B/", "A/A1/", "B/B1/"};

} // namespace

TEST_F(FolderWalk, LocalRuleRemovesAFolderThatCannotBeListedWithoutAReport)
{
    tree.folder("A/A1");
    tree.folder("B/B1");
    for (const int number : {kPermissionDenied, kPathNotFound}) {
        FailingPass failing{6, number};
        WalkContext failingContext(reporter, std::ref(failing));
        EXPECT_EQ(Walk(tree, failingContext), (std::vector<std::string>{"", "A/", "A/A1/"})) << number;
    }
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(FolderWalk, AFolderFailureHandlerIsToldOfEachFolderTheLocalRuleEnds)
{
    tree.folder("A/A1");
    tree.folder("B/B1");
    for (const int number : {kPermissionDenied, kDeviceIOError}) {
        FailingPass failing{6, number};
        WalkContext failingContext(reporter, std::ref(failing));
        std::vector<std::pair<std::string, int>> failed;
        failingContext.setFolderFailureHandler([&](const std::string& folder, const Failure& failure) {
            failed.emplace_back(folder, failure.number);
        });
        const std::vector<std::string> walked = Walk(tree, failingContext);
        // The walk itself is as without the handler: B dropped (70) or kept unwalked.
        EXPECT_EQ(walked.size(), number == kPermissionDenied ? 3u : 4u);
        EXPECT_EQ(failed, (std::vector<std::pair<std::string, int>>{{tree.path("B/"), number}}));
    }
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(FolderWalk, LocalRuleKeepsTheFolderForOtherFailures)
{
    tree.folder("A/A1");
    tree.folder("B/B1");
    FailingPass failing{6, kDeviceIOError};
    WalkContext failingContext(reporter, std::ref(failing));
    // B stays, but the work on it ended before its sub-folders were listed.
    EXPECT_EQ(Walk(tree, failingContext), (std::vector<std::string>{"", "A/", "B/", "A/A1/"}));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(FolderWalk, FailuresOutsideTheLocalRuleAreReportedAndTheWalkGoesOn)
{
    tree.folder("A/A1");
    tree.folder("B/B1");
    struct Case
    {
        int when;
        int step;
    };
    // Before the first folder of a call is admitted (at the top and inside the recursion), and
    // after the recursion: each is reported with the walk's own location, and the walk goes on.
    for (const Case c : {Case{1, 114}, Case{4, 114}, Case{10, 156}, Case{13, 156}}) {
        reporter.reports.clear();
        FailingPass failing{c.when, kDeviceIOError};
        WalkContext failingContext(reporter, std::ref(failing));
        EXPECT_EQ(Walk(tree, failingContext), kWholeTree) << "event pass " << c.when;
        ASSERT_EQ(reporter.reports.size(), 1u) << "event pass " << c.when;
        EXPECT_EQ(reporter.reports[0],
                  ErrorReportText("Device I/O error", location::kGetSubDirectories, c.step));
    }
}

TEST_F(FolderWalk, AFolderThatVanishesDuringTheWalkIsDroppedSilently)
{
    tree.folder("A/A1");
    tree.folder("B");
    // The event pass of step 114 for A (the fourth pass: 114 R, 120 A, 120 B, 114 A) removes A,
    // as another program might while the walk lets the window run.
    int passes = 0;
    WalkContext racing(reporter, [&] {
        if (++passes == 4)
            std::filesystem::remove_all(tree.path("A"));
    });
    EXPECT_EQ(Walk(tree, racing), (std::vector<std::string>{"", "B/"}));
    EXPECT_TRUE(reporter.reports.empty());
}

namespace {

// Runs in a child process (a death test) so that it can give up root: a root process may list
// any folder, and the walk's handling of a folder it may not list can only be seen without it.
// Prints what went wrong and exits 1, or exits 0.
[[noreturn]] void WalkWithoutPermissions()
{
    if (::geteuid() == 0) {
        const gid_t nobodyGroup = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGroup) != 0 || ::setuid(65534) != 0) {
            std::fprintf(stderr, "cannot give up root\n");
            std::exit(2);
        }
    }
    bool ok = true;
    {
        TempTree tree;
        tree.folder("A/A1");
        tree.folder("B/B1");
        tree.folder("C/C1");
        tree.file("f.xls");
        tree.file("A/f.xls");
        tree.file("B/f.xls");
        tree.file("C/f.xls");
        tree.mode("B", 0);            // cannot be read at all
        tree.mode("C", 0500 & ~0100); // can be read but its entries cannot be reached
        if (::access(tree.path("B").c_str(), R_OK) == 0) {
            std::fprintf(stderr, "the child can still read every folder\n");
            std::exit(1);
        }

        RecordingReporter reporter;
        WalkContext context(reporter);
        std::vector<std::string> folders{tree.root() + "/"};
        GetSubDirectories2016(folders, true, context);
        const std::vector<std::string> expectedFolders = {tree.root() + "/", tree.path("A/"), tree.path("C/"),
                                                          tree.path("A/A1/")};
        if (folders != expectedFolders) {
            ok = false;
            for (const std::string& folder : folders)
                std::fprintf(stderr, "walked: %s\n", folder.c_str());
        }
        if (!reporter.reports.empty()) {
            ok = false;
            std::fprintf(stderr, "report: %s\n", reporter.reports[0].c_str());
        }
        const std::vector<std::string> files = ListFilesInFolders(folders, "*.xls");
        const std::vector<std::string> expectedFiles = {tree.path("f.xls"), tree.path("A/f.xls")};
        if (files != expectedFiles) {
            ok = false;
            for (const std::string& file : files)
                std::fprintf(stderr, "listed: %s\n", file.c_str());
        }
        if (!ListFolderFiles(tree.path("C"), "*.*").empty()) {
            ok = false;
            std::fprintf(stderr, "names listed in a folder whose entries cannot be reached\n");
        }
    }
    std::exit(ok ? 0 : 1);
}

} // namespace

TEST(FolderWalkPermissions, AFolderThatCannotBeListedIsDroppedSilentlyWithEverythingBelowIt)
{
    // Tests run as root, for whom every folder can be listed: the walk runs in a child process
    // that has given up root (as "nobody"), or as the user running the tests.
    EXPECT_EXIT(WalkWithoutPermissions(), ::testing::ExitedWithCode(0), "");
}
