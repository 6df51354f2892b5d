/*
 * Tests ExpandDrop, which turns dropped items into rows, in drag order. A folder is replaced by
 * every file its walk finds, and any other item passes through exactly as given. The Drop fixture
 * gives each test a fresh TempTree, reporter and WalkContext. Rows come back as a vector, or
 * through a callback when one is passed. A WalkContext can also take a hook that runs during the
 * walk, and a folder failure handler. Without the handler, a folder that vanishes mid-walk ends
 * the listing with a Failure.
 */
#include "ExpandDrop.h"
#include "RecordingReporter.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace cindervale;
using namespace cindervale::filelist;
using cindervale::testing::RecordingReporter;

namespace {

class Drop : public ::testing::Test
{
protected:
    TempTree tree;
    RecordingReporter reporter;
    WalkContext context{reporter};
};

} // namespace

TEST_F(Drop, FoldersAndFilesInDragOrder)
{
    tree.file("F/one.xls");
    tree.file("F/sub/two.doc");
    tree.file("G/three.txt");
    tree.file("loose.txt");
    tree.file("~loose.xls");

    // missing.xls does not exist and ~loose.xls starts with a tilde, yet both pass through,
    // because only folders are expanded.
    const std::vector<std::string> items = {tree.path("loose.txt"), tree.path("F"), tree.path("~loose.xls"),
                                            tree.path("missing.xls"), tree.path("G")};
    const std::vector<std::string> expected = {
        tree.path("loose.txt"),  tree.path("F/one.xls"),   tree.path("F/sub/two.doc"),
        tree.path("~loose.xls"), tree.path("missing.xls"), tree.path("G/three.txt"),
    };
    EXPECT_EQ(ExpandDrop(items, context), expected);
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(Drop, ItemsThatAreNoFolderAreAppendedExactlyAsGiven)
{
    // An empty item, a relative name and doubled slashes are kept exactly as given.
    const std::vector<std::string> items = {"~x", "relative/name", "", tree.root() + "//double//slash.xls"};
    EXPECT_EQ(ExpandDrop(items, context), items);
}

TEST_F(Drop, AFolderAddsEveryFileBelowItExceptTildeAndHiddenArchiveOnly)
{
    tree.file("D/a.xls");
    tree.file("D/~$a.xls");
    tree.file("D/.rw");
    tree.file("D/.ro");
    tree.readOnly("D/.ro");
    tree.file("D/B/b");
    tree.file("D/A/A1/a1");
    tree.file("D/A/~a");
    tree.link("D/A/up", tree.path("D"));

    // Left out are the two tilde names, .rw as hidden archive-only, and anything reached through
    // the up link back to D.
    EXPECT_EQ(ExpandDrop({tree.path("D")}, context),
              (std::vector<std::string>{tree.path("D/.ro"), tree.path("D/a.xls"), tree.path("D/B/b"),
                                        tree.path("D/A/A1/a1")}));
}

TEST_F(Drop, EachDroppedFolderIsAWalkOfItsOwn)
{
    tree.file("D/d");
    tree.file("D/A/a");
    tree.file("D/A/A1/a1");
    // The second item lies inside the first: its walk starts afresh and lists its files again.
    EXPECT_EQ(ExpandDrop({tree.path("D"), tree.path("D/A")}, context),
              (std::vector<std::string>{tree.path("D/d"), tree.path("D/A/a"), tree.path("D/A/A1/a1"),
                                        tree.path("D/A/a"), tree.path("D/A/A1/a1")}));
}

TEST_F(Drop, ALinkToAFolderIsWalked)
{
    tree.file("real/r.xls");
    tree.link("linked", tree.path("real"));
    // The walk goes through the link itself, so the row keeps the linked/ prefix.
    EXPECT_EQ(ExpandDrop({tree.path("linked")}, context),
              std::vector<std::string>{tree.path("linked/r.xls")});
}

TEST_F(Drop, AFolderThatVanishesBeforeItsListingEndsTheListingOrIsPassedToTheHandler)
{
    tree.file("D/A/a");
    tree.file("D/B/b");
    tree.file("D/d");
    // The walk of D lets events run seven times (114 D, 120 A, 120 B, 114 A, 114 B, 156 A,
    // 156 B); at the last, A is already in the walk's list, and is then removed.
    const auto removeAAtTheLastPass = [this](int& passes) {
        // passes is captured by reference, so the count runs across every call. It is set back to
        // 0 before the factory is reused.
        return [this, &passes] {
            if (++passes == 7)
                std::filesystem::remove_all(tree.path("D/A"));
        };
    };
    int passes = 0;
    WalkContext plain(reporter, removeAAtTheLastPass(passes));
    std::vector<std::string> rows;
    EXPECT_THROW(
        ExpandDrop({tree.path("D")}, plain, [&](std::string row) { rows.push_back(std::move(row)); }),
        Failure);
    EXPECT_EQ(rows, std::vector<std::string>{tree.path("D/d")}) << "without a handler the listing ends";

    // Replants D/A, because the first run deleted it.
    tree.file("D/A/a");
    passes = 0;
    WalkContext handled(reporter, removeAAtTheLastPass(passes));
    std::vector<std::string> failed;
    handled.setFolderFailureHandler(
        [&](const std::string& folder, const Failure&) { failed.push_back(folder); });
    EXPECT_EQ(ExpandDrop({tree.path("D")}, handled),
              (std::vector<std::string>{tree.path("D/d"), tree.path("D/B/b")}));
    // The handler gets the folder with a trailing separator, and the walk goes on to D/B/b without
    // any report.
    EXPECT_EQ(failed, std::vector<std::string>{tree.path("D/A/")});
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(Drop, TenThousandDroppedFilesAreAppendedInOrder)
{
    std::vector<std::string> items;
    for (int i = 0; i < 10000; ++i) {
        // Descending names: the drag's order is kept, not the folder's.
        char name[32];
        // 99999 - i counts down from f99999 to f90000, so the drag order is the reverse of the
        // names' order.
        std::snprintf(name, sizeof name, "f%05d.xls", 99999 - i);
        tree.file(name);
        items.push_back(tree.path(name));
    }
    std::vector<std::string> rows;
    ExpandDrop(items, context, [&rows](std::string row) { rows.push_back(std::move(row)); });
    EXPECT_EQ(rows, items);

    // Dropped as their folder instead, each file comes once, in the folder's order.
    const std::vector<std::string> fromFolder = ExpandDrop({tree.root()}, context);
    EXPECT_EQ(fromFolder.size(), items.size());
    EXPECT_EQ(std::set<std::string>(fromFolder.begin(), fromFolder.end()).size(), items.size());
    // f90000 is the smallest name, so the folder's order starts there.
    EXPECT_EQ(fromFolder.front(), tree.path("f90000.xls"));
}
