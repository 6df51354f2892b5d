/*
 * Turns dropped items into file-list rows: anything that is not a folder goes through unchanged,
 * while a folder is walked recursively and every walked folder is then listed with "*.*".
 */
#include "ExpandDrop.h"

#include "AddFolder.h"

#include <utility>

namespace cindervale::filelist {

void ExpandDrop(const std::vector<std::string>& items, WalkContext& context, const AppendPath& append)
{
    for (const std::string& item : items) {
        if (!IsFolder(item)) {
            append(item);
            continue;
        }
        // Walked folder texts end with "/", and the listing strips that slash again.
        std::vector<std::string> folders{item + "/"};
        GetSubDirectories2016(folders, true, context);
        ListFilesInFolders(folders, kAllFilesPattern, append, nullptr, &context);
    }
}

std::vector<std::string> ExpandDrop(const std::vector<std::string>& items, WalkContext& context)
{
    std::vector<std::string> rows;
    ExpandDrop(items, context, [&rows](std::string row) { rows.push_back(std::move(row)); });
    return rows;
}

} // namespace cindervale::filelist
