#include "FolderFiles.h"

#include "AddFolder.h"
#include "FileSystem.h"
#include "NormalizePath.h"

#include <utility>

namespace cindervale::filelist {

void ListFilesInFolders(const std::vector<std::string>& folders, std::string_view pattern,
                        const AppendPath& append, StepRunner* steps)
{
    // Function-wide, as the steps' variables: a failing step leaves the former value.
    std::string folder;
    std::string path;
    std::vector<ListedFile> files; // keeps its former value when a listing fails (the resume rule)
    for (const std::string& walked : folders) { // step 116
        Step(steps, 118, [&] { folder = walked.empty() ? walked : walked.substr(0, walked.size() - 1); });
        bool listed = false;
        Step(steps, 120, [&] {
            files = ListFolderFileEntries(folder, pattern);
            listed = true;
        });
        for (const ListedFile& file : files) { // step 122
            if (Test(steps, 124, [&] { return !file.name.empty() && file.name[0] == '~'; }))
                continue;
            Step(steps, 126, [&] { path = folder + "/" + file.name; });
            const bool admitted = Test(steps, 128, [&] {
                // After a failed listing, the names are an earlier folder's, now joined with this
                // one: what that listing knew about them holds there, not here.
                if (listed)
                    return !file.hiddenArchiveOnly;
                return IsExistingFile(path) && platform::GetAttributes(path) != kHiddenArchiveOnly;
            });
            if (admitted)
                Step(steps, 128, [&] { append(NormalizePath(path)); });
        }
    }
}

std::vector<std::string> ListFilesInFolders(const std::vector<std::string>& folders, std::string_view pattern,
                                            StepRunner* steps)
{
    std::vector<std::string> paths;
    ListFilesInFolders(
        folders, pattern, [&paths](std::string path) { paths.push_back(std::move(path)); }, steps);
    return paths;
}

} // namespace cindervale::filelist
