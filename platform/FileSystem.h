#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File-system queries in the terms the program is written in: attribute values, the
// last-modified test, the open-existing test and folder listings in the home platform's order.
namespace cindervale::platform {

enum Attribute : int
{
    kAttrReadOnly = 1, // the owner write bit is clear
    kAttrHidden = 2,   // the name begins with "."
    kAttrSystem = 4,   // never set here
    kAttrDirectory = 16,
    kAttrArchive = 32,        // every regular file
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
// True for an attribute value (not -1) with the directory bit.
bool IsDirectoryValue(int attributes) noexcept;

// Where a folder really is: links to the same folder give the same identity.
struct FolderIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

struct DirectoryEntry
{
    std::string name;
    int attributes = 0;
};

enum class EntryKind
{
    Folders,
    Files
};

// The entries of one folder (without "." and ".."), folders or non-folders, sorted as the home
// platform's file system gives them: names compared after upper-casing, ordinal, ties by the
// name itself. Throws Failure (70 no access, 76 missing folder, ...) when the folder cannot be read.
std::vector<DirectoryEntry> ListDirectory(const std::string& folder, EntryKind kind);

// The home platform's letter case rule: ASCII letters only.
char UpperAscii(char c) noexcept;

// The home platform's ordering of names (see ListDirectory).
bool NameLess(const std::string& a, const std::string& b) noexcept;

// The folder that holds the running program, without a trailing separator.
std::string ProgramFolder();

// One entry of a folder as a single read of the folder gives it. The kind comes from the folder
// listing itself where the file system records it; links are described by what they lead to.
struct FolderEntry
{
    std::string name;
    bool isFolder = false;    // a folder, or a link to one
    bool isLink = false;      // a symbolic link
    bool isPlainFile = false; // a regular file that is no link, known without a query of its own
    int knownAttributes = -1; // the attribute value when the listing had to read it, else -1
    std::optional<FolderIdentity> identity; // where a folder leads, when the listing had to ask
};

// A folder held open for a run of questions about its entries. The folder is read once; every
// question about an entry is asked relative to the open folder (no path walk from the root), and
// only where the listing could not already tell. Meant for walks over many files.
class OpenFolder
{
public:
    // Opens and reads the folder. Throws Failure: 70 no access, 76 missing folder, others by errno.
    explicit OpenFolder(const std::string& folder);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    // The entries of one kind ("." and ".." left out) whose names pass accept (all when empty), in
    // NameLess order. Names are tested before any entry is queried.
    std::vector<FolderEntry> entries(EntryKind kind,
                                     const std::function<bool(std::string_view)>& accept = {});

    // As OpenExisting(folder + "/" + name). A plain file is answered from one probe per folder:
    // once one plain file of this folder opens, the folder lets every plain file in it be opened.
    bool opensAsExistingFile(const FolderEntry& entry) noexcept;

    // As AttributesOf(folder + "/" + name); -1 when it cannot be read.
    int attributesOf(const FolderEntry& entry) const noexcept;

    // False when the entry's kind and name alone rule out the attribute value (nothing is asked);
    // true when only attributesOf can tell.
    bool mayHaveAttributes(const FolderEntry& entry, int value) const noexcept;

    // Where a folder entry (or the folder a link leads to) really is; nullopt when it is no folder.
    // With attributes, also stores the entry's attribute value from the same query.
    std::optional<FolderIdentity> identityOf(const FolderEntry& entry,
                                             int* attributes = nullptr) const noexcept;

    // Where the open folder itself really is.
    FolderIdentity identity() const noexcept;

private:
    struct RawEntry
    {
        std::string name;
        unsigned char type;
    };
    void readEntries();
    // Fills in the kind of an entry, asking only when its type was not recorded; false when
    // the entry vanished.
    bool describe(FolderEntry& entry, unsigned char type) const noexcept;

    int m_fd = -1;
    std::vector<RawEntry> m_raw;
    int m_plainFilesOpen = -1; // -1 not yet probed, 0 no, 1 yes
};

} // namespace cindervale::platform
