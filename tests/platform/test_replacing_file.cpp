#include "ReplacingFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cindervale::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Runs body in a child process without root's rights (as nobody when the tests run as root), so
// that folder and file modes bind it as they bind any user. Returns the body's exit status.
int Unprivileged(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 254;
    return WEXITSTATUS(status);
}

// Replaces path's contents; 0 on success, else the failure's number (small enough for an exit status).
int Save(const std::string& path, const std::string& contents)
{
    try {
        ReplacingFile file(path);
        file.write(contents.data(), contents.size());
        file.commit();
        return 0;
    } catch (const Failure& failure) {
        return failure.number & 0xFF;
    }
}

class ReplacingFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/cindervale-replacing.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Any user may pass through, so a child running as nobody reaches the files.
        fs::permissions(m_dir, fs::perms(0755));
    }
    void TearDown() override
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_dir))
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms(0755));
        fs::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static void write(const std::string& filePath, const std::string& contents)
    {
        std::ofstream(filePath, std::ios::binary) << contents;
    }
    static std::string contents(const std::string& filePath)
    {
        std::ifstream in(filePath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static struct stat status(const std::string& filePath)
    {
        struct stat result = {};
        EXPECT_EQ(::stat(filePath.c_str(), &result), 0) << filePath;
        return result;
    }
    static std::vector<std::string> entries(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(ReplacingFileTest, AReplacedFileKeepsItsModeOwnerAndGroup)
{
    const std::string target = path("out.txt");
    write(target, "earlier contents");
    const bool root = ::geteuid() == 0;
    // As root the file belongs to someone else, which only root can keep.
    const uid_t owner = root ? kNobody : ::geteuid();
    const gid_t group = root ? kNobody : ::getegid();
    ASSERT_EQ(::chown(target.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(target.c_str(), 06751), 0);
    const ino_t earlier = status(target).st_ino;

    EXPECT_EQ(Save(target, "new"), 0);
    const struct stat replaced = status(target);
    EXPECT_EQ(contents(target), "new");
    EXPECT_NE(replaced.st_ino, earlier) << "replaced whole, not written in place";
    EXPECT_EQ(replaced.st_mode & 07777, 06751u);
    EXPECT_EQ(replaced.st_uid, owner);
    EXPECT_EQ(replaced.st_gid, group);
    EXPECT_EQ(entries(m_dir), std::vector<std::string>{"out.txt"});

    // A user who cannot keep the owner gets a file of their own, without the set-ID bits.
    if (!root)
        return;
    fs::permissions(m_dir, fs::perms(0777));
    ASSERT_EQ(::chown(target.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(target.c_str(), 06777), 0);
    EXPECT_EQ(Unprivileged([&] { return Save(target, "by nobody"); }), 0);
    EXPECT_EQ(contents(target), "by nobody");
    EXPECT_EQ(status(target).st_uid, kNobody);
    EXPECT_EQ(status(target).st_mode & 07777, 0777u);
}

TEST_F(ReplacingFileTest, AFileWithOtherNamesIsWrittenInPlace)
{
    const std::string target = path("out.txt");
    const std::string other = path("other name.txt");
    write(target, "the earlier, longer contents");
    ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
    const ino_t inode = status(target).st_ino;

    {
        // Nothing is emptied before the first write.
        ReplacingFile unused(target);
        EXPECT_TRUE(unused.writesInPlace());
    }
    EXPECT_EQ(contents(target), "the earlier, longer contents");

    EXPECT_EQ(Save(target, "new"), 0);
    EXPECT_EQ(contents(other), "new");
    EXPECT_EQ(status(target).st_ino, inode);
    EXPECT_EQ(status(target).st_nlink, 2u);

    {
        // A save of nothing leaves an empty file, as a rename would.
        ReplacingFile empty(target);
        empty.commit();
    }
    EXPECT_EQ(contents(other), "");
    EXPECT_EQ(entries(m_dir), (std::vector<std::string>{"other name.txt", "out.txt"}));
}

// A folder that will not let a file be renamed over an existing one: the user may still write
// that file, so the save writes it in place rather than fail.
TEST_F(ReplacingFileTest, AFolderThatRefusesTheRenameGetsTheFileWrittenInPlace)
{
    struct Case
    {
        const char* name;
        unsigned folderMode;
        bool needsAnotherUser; // the file must belong to someone other than the saving user
    };
    const std::vector<Case> cases = {
        {"takes no new file", 0555, false},
        {"sticky, the file of another user", 01777, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAnotherUser && ::geteuid() != 0)
            GTEST_SKIP() << "only root can save as another user";
        const std::string folder = path(c.name);
        const std::string target = folder + "/out.txt";
        ASSERT_TRUE(fs::create_directory(folder));
        write(target, "earlier contents");
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const ino_t inode = status(target).st_ino;

        EXPECT_EQ(Unprivileged([&] { return Save(target, "new"); }), 0);
        EXPECT_EQ(contents(target), "new");
        EXPECT_EQ(status(target).st_ino, inode);
        EXPECT_EQ(status(target).st_mode & 07777, 0666u);
        EXPECT_EQ(entries(folder), std::vector<std::string>{"out.txt"});
    }
}

} // namespace
} // namespace cindervale::platform
