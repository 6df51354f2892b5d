#include "FolderFiles.h"

#include "AddFolder.h"
#include "FileSystem.h"
#include "NormalizePath.h"

#include <utility>

namespace cindervale::filelist {

namespace {

// One numbered step: reported and resumed when there is a runner, propagated when there is none.
template <class Action> void Step(StepRunner* steps, int number, Action&& action)
{
    if (steps != nullptr)
        steps->step(number, std::forward<Action>(action));
    else
        action();
}

template <class Predicate> bool Test(StepRunner* steps, int number, Predicate&& predicate)
{
    if (steps != nullptr)
        return steps->test(number, std::forward<Predicate>(predicate));
    return static_cast<bool>(predicate());
}

} // namespace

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
        if (!listed) {
            // The names of an earlier folder, now joined with this one: what the listing knew
            // about them holds there, not here, so each is tested in full.
            for (ListedFile& file : files)
                file.verified = false;
        }
        for (const ListedFile& file : files) { // step 122
            if (Test(steps, 124, [&] { return !file.name.empty() && file.name[0] == '~'; }))
                continue;
            Step(steps, 126, [&] { path = folder + "/" + file.name; });
            const bool admitted = Test(steps, 128, [&] {
                if (file.verified)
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
