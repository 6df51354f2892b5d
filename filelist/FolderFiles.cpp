/*
 * Lists the files of each walked folder and hands each admitted path, normalized, to the append
 * callback. Each action is wrapped in Step or Test, so a StepRunner can report a failure under its
 * step number and go on. Without a runner, failures propagate unless the WalkContext has a folder
 * failure handler, which takes the failing folder and has left-out files counted.
 */
#include "FolderFiles.h"

#include "AddFolder.h"
#include "FileSystem.h"
#include "NormalizePath.h"

#include <utility>

namespace cindervale::filelist {

void ListFilesInFolders(const std::vector<std::string>& folders, std::string_view pattern,
                        const AppendPath& append, StepRunner* steps, WalkContext* accounting)
{
    const WalkContext::FolderFailureHandler* folderFailed =
        accounting != nullptr && accounting->folderFailureHandler() ? &accounting->folderFailureHandler()
                                                                    : nullptr;
    // Files are counted only when a handler exists; otherwise ListFolderFileEntries gets null and
    // counts nothing.
    std::size_t* leftOut = folderFailed != nullptr ? &accounting->filesLeftOut() : nullptr;
    const auto leaveOut = [leftOut] {
        if (leftOut != nullptr)
            ++*leftOut;
        return false;
    };
    // Function-wide, as the steps' variables: a failing step leaves the former value.
    std::string folder;
    std::string path;
    std::vector<ListedFile> files; // keeps its former value when a listing fails (the resume rule)
    for (const std::string& walked : folders) { // step 116
        // Drops the last character, the trailing "/"; an empty text stays empty.
        Step(steps, 118, [&] { folder = walked.empty() ? walked : walked.substr(0, walked.size() - 1); });
        bool listed = false;
        const auto list = [&] {
            files = ListFolderFileEntries(folder, pattern, leftOut);
            listed = true;
        };
        // The handler is used only without steps; with steps the runner reports the failure and
        // the loop goes on with the previous files.
        if (folderFailed != nullptr && steps == nullptr) {
            try {
                list();
            } catch (...) {
                (*folderFailed)(walked, CurrentFailure());
                continue;
            }
        } else {
            Step(steps, 120, list);
        }
        // Checked once per folder: a control character in the folder text means no path in it can
        // be a row.
        const bool folderCanBeRow = !HasControlCharacter(folder);
        for (const ListedFile& file : files) { // step 122
            if (Test(steps, 124, [&] { return !file.name.empty() && file.name[0] == '~'; }))
                continue;
            Step(steps, 126, [&] { path = folder + "/" + file.name; });
            const bool admitted = Test(steps, 128, [&] {
                if (!folderCanBeRow)
                    return leaveOut();
                // After a failed listing, the names are an earlier folder's, now joined with this
                // one: what that listing knew about them holds there, not here.
                if (listed)
                    return file.hiddenArchiveOnly ? leaveOut() : true;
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
