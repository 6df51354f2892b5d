#pragma once

#include "FolderFiles.h"
#include "WalkContext.h"

#include <string>
#include <vector>

namespace cindervale::filelist {

// The rows a drop appends, in drag order: a dropped folder is walked and its files, and those of
// every folder below it, are listed with "*.*" (see ListFilesInFolders); any other item (a file,
// a name beginning with "~", a path that names nothing) is appended exactly as given. Each
// dropped folder is a walk of its own. The walk reports its own failures through the context; a
// failure of the listing propagates, with the rows before it already appended, unless the context
// has a folder failure handler (see WalkContext), which then takes the folder.
void ExpandDrop(const std::vector<std::string>& items, WalkContext& context, const AppendPath& append);
std::vector<std::string> ExpandDrop(const std::vector<std::string>& items, WalkContext& context);

} // namespace cindervale::filelist
