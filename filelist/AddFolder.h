#pragma once

#include "WalkContext.h"

#include <string>
#include <string_view>
#include <vector>

// The folder walk and its tests: which folders are walked, which files a folder lists.
namespace cindervale::filelist {

// Folder texts and sub-folder names of this many characters (UTF-16 units) or more are not walked.
inline constexpr std::size_t kMaxPathLength = 260;

// Attribute values of folders the walk refuses (directory + system + hidden, and the same with
// the reparse-point bit), except the root.
inline constexpr int kRefusedFolderAttributes = 22;
inline constexpr int kRefusedLinkedFolderAttributes = 1046;

// Attribute value of a file the listing leaves out: hidden and archive and nothing else.
inline constexpr int kHiddenArchiveOnly = 34;

// The pattern of drops and of "all files".
inline constexpr std::string_view kAllFilesPattern = "*.*";

// True when the path's attributes can be read and include the directory attribute. Never fails.
bool IsFolder(const std::string& path) noexcept;

// True when the path opens as an existing file (no access asked; folders and missing paths give
// false). Never fails.
bool IsExistingFile(const std::string& path) noexcept;

// True when a name cannot be used as a folder name: it is not valid UTF-8 or holds a control
// character (below U+0020), "?" or U+007F to U+009F. The empty name gives false.
bool HasUnusableChars(std::string_view name) noexcept;

// True when a text holds a control character: below U+0020 (a line break, a carriage return, a
// tab ...) or from U+007F to U+009F.
bool HasControlCharacter(std::string_view text) noexcept;

// True when a file name can be part of a row of the file list: it is valid UTF-8 and holds no
// control character (a line break would end the row where a results file ends its lines).
bool CanBeRow(std::string_view name) noexcept;

// Matches a name (never a path) against a wildcard pattern: "*" any run, "?" one character, ASCII
// letters regardless of case, everything else exactly. "*.*" matches every name, with or without a
// dot. A pattern holding a separator matches no name.
bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept;

// The folder scan's pattern for the typed extension, used as typed: "*." + answer.
std::string ScanPattern(std::string_view answer);

// True for the root folder ("/", however many separators).
bool IsRootFolder(std::string_view folder) noexcept;

// One file that ListFolderFileEntries found.
struct ListedFile
{
    std::string name;
    bool hiddenArchiveOnly = false; // its attribute value was exactly 34
};

// The files of one folder (not below it) whose names match the pattern, can be rows (CanBeRow) and
// open as existing files, in the home platform's order, with what the listing already knows about
// each. With leftOut, each file left out only because its name cannot be a row is counted there.
// A folder that cannot be read throws its Failure (70, 76, ...).
std::vector<ListedFile> ListFolderFileEntries(const std::string& folder, std::string_view pattern,
                                              std::size_t* leftOut = nullptr);

// The names only (see ListFolderFileEntries). The folder may end with a separator or not.
std::vector<std::string> ListFolderFiles(const std::string& folder, std::string_view pattern);

// Appends to folders every folder below them, level by level: first all folders one level down
// (grouped by parent in list order, within a parent in the home platform's order), then two levels
// down, and so on. Every folder text ends with "/". Folders that cannot be listed (70, 76) are
// removed silently with everything below them; unusable names, refused attribute values and
// folders already in the walk (a link back to an ancestor or to a folder met elsewhere) are not
// entered; a folder link whose target lies inside the walked folders is not entered either, so the
// real folder is listed where it is, never through the link. Other failures are reported under the
// walk's own location and the walk goes on. A context with a folder failure handler is told of
// each folder whose work ended with a failure.
void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse, WalkContext& context);

} // namespace cindervale::filelist
