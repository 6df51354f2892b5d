#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// File-system queries in the terms the program is written in: attribute values, the
// last-modified test, the open-existing test and folder listings in the home platform's order.
namespace cindervale::platform {

enum Attribute : int {
    kAttrReadOnly = 1,     // the owner write bit is clear
    kAttrHidden = 2,       // the name begins with "."
    kAttrSystem = 4,       // never set here
    kAttrDirectory = 16,
    kAttrArchive = 32,     // every regular file
    kAttrReparsePoint = 1024, // a symbolic link
};

// The attribute value of a path (the link itself is described, with the directory bit of its
// target). Throws Failure 53, or 76 when the folder is missing, for a path that names nothing.
int GetAttributes(const std::string& path);

// The attribute value of one named entry inside a folder; -1 when it cannot be read.
int AttributesOf(const std::string& path) noexcept;

// True exactly when the path's last-modified time can be read. Never throws.
bool FileExists(const std::string& path) noexcept;

// True when the path can be opened as an existing file that is not a folder. Never throws.
bool OpenExisting(const std::string& path) noexcept;

// True when the path's attributes can be read and include the directory bit. Never throws.
bool IsDirectory(const std::string& path) noexcept;

// Where a folder really is: links to the same folder give the same identity.
struct FolderIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
std::optional<FolderIdentity> IdentifyFolder(const std::string& path) noexcept;

struct DirectoryEntry
{
    std::string name;
    int attributes = 0;
};

enum class EntryKind { Folders, Files };

// The entries of one folder (without "." and ".."), folders or non-folders, sorted as the home
// platform's file system gives them: names compared after upper-casing, ordinal, ties by the
// name itself. Throws Failure (70 no access, 76 missing folder, ...) when the folder cannot be read.
std::vector<DirectoryEntry> ListDirectory(const std::string& folder, EntryKind kind);

// The home platform's ordering of names (see ListDirectory).
bool NameLess(const std::string& a, const std::string& b) noexcept;

// The folder that holds the running program, without a trailing separator.
std::string ProgramFolder();

} // namespace cindervale::platform
