/*
 * Creates a unique folder under the system temporary folder. Files, folders, symbolic links and
 * modes are planted in it by paths relative to that root, each joined by path() with one '/'. On
 * destruction, owner access is restored to every real sub-folder, and then the tree is removed
 * with errors ignored.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// A real folder tree under the temporary folder, removed (permissions restored) at the end.
class TempTree
{
public:
    TempTree()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cindervale-filelist-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, which is why the buffer is a mutable string copied
        // to m_root only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~TempTree()
    {
        // Restores access first: a folder left without permissions by mode() would stop remove_all
        // from descending into it.
        RestoreAccess(m_root);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Copying is deleted, so only one object removes the tree.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(std::string_view relative) const { return m_root + "/" + std::string(relative); }

    // Creates a folder (and the folders above it).
    void folder(std::string_view relative) const { std::filesystem::create_directories(path(relative)); }
    // Creates a file (and the folders above it).
    void file(std::string_view relative, std::string_view contents = "x") const
    {
        const std::filesystem::path target = path(relative);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << contents;
    }
    void link(std::string_view relative, const std::string& target) const
    {
        // A failed ASSERT returns only from this helper. The test is marked failed, but the caller
        // continues.
        ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
    }
    void mode(std::string_view relative, mode_t mode) const
    {
        ASSERT_EQ(::chmod(path(relative).c_str(), mode), 0) << relative;
    }
    // chmod u-w: the read-only attribute.
    void readOnly(std::string_view relative) const { mode(relative, 0444); }

private:
    static void RestoreAccess(const std::string& folder)
    {
        ::chmod(folder.c_str(), 0700);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            // Links are skipped, so a link to a folder above the tree neither loops nor changes
            // permissions outside it.
            if (entry.is_directory(error) && !entry.is_symlink(error))
                RestoreAccess(entry.path().string());
        }
    }

    std::string m_root;
};
