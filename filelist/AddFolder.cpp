#include "AddFolder.h"

#include "FileSystem.h"
#include "NameOrder.h"
#include "StepRunner.h"
#include "Utf8Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace cindervale::filelist {

namespace {

bool IsRefusedFolder(std::string_view folder, int attributes) noexcept
{
    if (IsRootFolder(folder))
        return false;
    return attributes == kRefusedFolderAttributes || attributes == kRefusedLinkedFolderAttributes;
}

} // namespace

bool IsFolder(const std::string& path) noexcept
{
    return platform::IsDirectory(path);
}

bool IsExistingFile(const std::string& path) noexcept
{
    return platform::OpenExisting(path);
}

bool HasUnusableChars(std::string_view name) noexcept
{
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(name, i, c);
        if (length == 0)
            return true; // not valid UTF-8: a character the name cannot be shown with
        if (c < 0x20 || c == U'?' || (c >= 0x7F && c <= 0x9F))
            return true;
        i += length;
    }
    return false;
}

bool HasControlCharacter(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (byte < 0x20 || byte == 0x7F ||
            (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
             static_cast<unsigned char>(text[i + 1]) >= 0x80))
            return true;
    }
    return false;
}

bool CanBeRow(std::string_view name) noexcept
{
    return IsValidUtf8(name) && !HasControlCharacter(name);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept
{
    if (pattern == kAllFilesPattern)
        return true;
    // Patterns are matched against names only; a separator would make it a path.
    if (pattern.find('/') != std::string_view::npos || pattern.find('\0') != std::string_view::npos)
        return false;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::string_view::npos; // where matching resumes after the last "*"
    std::size_t starName = 0;                         // how much of the name that "*" has taken
    while (n < name.size()) {
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starPattern = ++p;
                starName = n;
                continue;
            }
            if (pattern[p] == '?') {
                ++p;
                n = NextCharacter(name, n);
                continue;
            }
            if (platform::UpperAscii(pattern[p]) == platform::UpperAscii(name[n])) {
                ++p;
                ++n;
                continue;
            }
        }
        if (starPattern == std::string_view::npos)
            return false;
        // Let the last "*" take one more character and try again from there.
        starName = NextCharacter(name, starName);
        n = starName;
        p = starPattern;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string ScanPattern(std::string_view answer)
{
    std::string pattern = "*.";
    pattern.append(answer);
    return pattern;
}

bool IsRootFolder(std::string_view folder) noexcept
{
    return !folder.empty() && folder.find_first_not_of('/') == std::string_view::npos;
}

std::vector<ListedFile> ListFolderFileEntries(const std::string& folder, std::string_view pattern,
                                              std::size_t* leftOut)
{
    // The joined path is folder + "/" + name, so an empty folder text means the root.
    platform::OpenFolder open(folder.empty() ? std::string("/") : folder);
    // A name that is not valid UTF-8 is left out: the program sees it only with replacement
    // characters, under which no file opens (as the home platform's file search, whose
    // substituted names fail the open test). A name with a line break cannot be one row.
    // Such names are kept for a moment only when they are to be counted.
    std::vector<platform::FolderEntry> entries =
        open.entries(platform::EntryKind::Files, [pattern, leftOut](std::string_view name) {
            return WildcardMatch(pattern, name) && (leftOut != nullptr || CanBeRow(name));
        });
    SortAsListed(entries);
    std::vector<ListedFile> files;
    files.reserve(entries.size());
    for (platform::FolderEntry& entry : entries) {
        if (!open.opensAsExistingFile(entry))
            continue;
        if (leftOut != nullptr && !CanBeRow(entry.name)) {
            ++*leftOut;
            continue;
        }
        const bool hiddenArchiveOnly = open.mayHaveAttributes(entry, kHiddenArchiveOnly) &&
                                       open.attributesOf(entry) == kHiddenArchiveOnly;
        files.push_back({std::move(entry.name), hiddenArchiveOnly});
    }
    return files;
}

std::vector<std::string> ListFolderFiles(const std::string& folder, std::string_view pattern)
{
    std::vector<ListedFile> files = ListFolderFileEntries(folder, pattern);
    std::vector<std::string> names;
    names.reserve(files.size());
    for (ListedFile& file : files)
        names.push_back(std::move(file.name));
    return names;
}

namespace {

// A folder text of the walk with its attribute value, read once per walk: where the folder was
// met as a sub-folder, the value comes from that listing (a query relative to the open parent),
// so no folder is asked again by its full path at each level.
struct WalkedFolder
{
    static constexpr int kNotRead = -2;
    std::string text;
    int attributes = kNotRead;
    bool admitted = false; // met as a sub-folder, and admitted to the walk then

    int attributeValue()
    {
        if (attributes == kNotRead)
            attributes = platform::AttributesOf(text);
        return attributes;
    }
};

// True when a folder link leads to a folder inside one of the walk's given folders (by their real
// paths): the walk meets that folder where it really is, so the link is the one left out, whichever
// of the two comes first.
bool LeadsIntoTheWalk(const std::string& link, const std::vector<std::filesystem::path>& roots)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(link, error);
    if (error)
        return false;
    for (const std::filesystem::path& root : roots) {
        if (std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first == root.end())
            return true;
    }
    return false;
}

void WalkLevel(std::vector<WalkedFolder>& folders, bool recurse, WalkContext& context,
               const std::vector<std::filesystem::path>& roots)
{
    StepRunner steps(context.reporter(), location::kGetSubDirectories);
    std::vector<WalkedFolder> newFolders;

    // Until the first folder is admitted, failures take the common report; from then on until the
    // recursive step, the local rule: the failing folder's work ends, without a report.
    bool localRule = false;
    const auto guard = [&]() -> StepRunner* { return localRule ? nullptr : &steps; };

    for (std::size_t i = 0; i < folders.size(); ++i) { // step 106
        const std::string v = folders[i].text;
        try {
            // Steps 108 and 112: one attribute value serves the folder test and the folder's value.
            const int attributes = folders[i].attributeValue();
            if (!platform::IsDirectoryValue(attributes))
                continue;
            if (Utf16Length(v) >= kMaxPathLength) // step 110
                continue;
            Step(guard(), 114, [&] { context.processEvents(); });
            if (context.stopRequested())
                break;
            if (!Test(guard(), 116, [&] { return !IsRefusedFolder(v, attributes); }))
                continue;
            localRule = true;

            platform::OpenFolder folder(v);
            if (!folders[i].admitted)
                context.admitFolder(folder.identity()); // a given folder
            std::vector<platform::FolderEntry> entries = folder.entries(platform::EntryKind::Folders);
            SortAsListed(entries);
            // A stop asked for in an event pass ends the listing; the sub-folders met so far stay.
            for (std::size_t e = 0; e < entries.size() && !context.stopRequested(); ++e) {
                const platform::FolderEntry& entry = entries[e]; // 118
                context.processEvents();                         // 120
                const std::string& name = entry.name;            // 122
                if (Utf16Length(name) >= kMaxPathLength)         // 124
                    continue;
                if (HasUnusableChars(name)) // 126
                    continue;
                if (name.find('?') != std::string::npos) // 128
                    continue;
                if (name == "." || name == "..") // 130
                    continue;
                // A folder already part of this walk (a link back to an ancestor, or a second way
                // to a folder met before) is refused, so nothing is listed twice and no walk
                // runs away.
                if (entry.isLink && LeadsIntoTheWalk(v + name, roots))
                    continue;
                int subAttributes = WalkedFolder::kNotRead;
                const auto identity = folder.identityOf(entry, &subAttributes);
                if (!identity || !context.admitFolder(*identity))
                    continue;
                newFolders.push_back({v + name + "/", subAttributes, true}); // steps 132 and 134
            }
        } catch (...) {
            // Steps 138 to 148. Before the local rule is in force every step above reports for
            // itself, so whatever arrives here falls under the local rule.
            const Failure failure = CurrentFailure();
            if (failure.number == kPermissionDenied || failure.number == kPathNotFound) {
                const auto found =
                    std::find_if(folders.begin(), folders.end(),
                                 [&v](const WalkedFolder& folder) { return folder.text == v; });
                if (found != folders.end()) {
                    const auto position = static_cast<std::size_t>(found - folders.begin());
                    folders.erase(found);
                    if (position <= i)
                        --i; // the next folder has moved into this place
                }
            }
            if (context.folderFailureHandler())
                context.folderFailureHandler()(v, failure);
        }
    }

    if (recurse && !newFolders.empty() && !context.stopRequested())
        steps.step(150, [&] { WalkLevel(newFolders, true, context, roots); });

    for (WalkedFolder& v : newFolders) { // step 152
        // Steps 154 and 158: one attribute value serves the folder test and the value test.
        const int attributes = v.attributeValue();
        if (!platform::IsDirectoryValue(attributes))
            continue;
        steps.step(156, [&] { context.processEvents(); });
        if (steps.test(158, [&] { return !IsRefusedFolder(v.text, attributes); }))
            steps.step(160, [&] { folders.push_back(std::move(v)); });
    }
}

} // namespace

void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse, WalkContext& context)
{
    const WalkContext::Level level(context);
    std::vector<std::filesystem::path> roots;
    for (const std::string& folder : folders) {
        std::error_code error;
        std::filesystem::path root = std::filesystem::canonical(folder, error);
        if (!error)
            roots.push_back(std::move(root));
    }
    std::vector<WalkedFolder> walked;
    walked.reserve(folders.size());
    for (std::string& folder : folders)
        walked.push_back({std::move(folder)});
    WalkLevel(walked, recurse, context, roots);
    folders.clear();
    folders.reserve(walked.size());
    for (WalkedFolder& folder : walked)
        folders.push_back(std::move(folder.text));
}

} // namespace cindervale::filelist
