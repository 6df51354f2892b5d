#pragma once

#include "StepRunner.h"
#include "WalkContext.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::filelist {

// Receives one row to append to the file list.
using AppendPath = std::function<void(std::string path)>;

// The listing that follows a walk, shared by the folder scan and by drops. For each walked folder
// in list order (its trailing "/" dropped), the files whose names match pattern in the home
// platform's order: names beginning with "~" are skipped; a file is added, as
// NormalizePath(folder + "/" + name), when it opens as an existing file and its attribute value
// is not exactly 34 (hidden + archive only).
//
// A path that cannot be a row (a folder whose text holds a control character such as a line
// break) adds nothing.
//
// With steps, failures are reported as failures of the folder scan's steps (118 folder, 120
// listing, 124 to 128 per name) and the listing goes on with the next step; without, a failure
// propagates, and rows appended before it stay appended. A context with a folder failure handler
// (see WalkContext) takes a folder whose listing fails instead, the listing going on with the next
// folder, and counts the files left out.
void ListFilesInFolders(const std::vector<std::string>& folders, std::string_view pattern,
                        const AppendPath& append, StepRunner* steps = nullptr,
                        WalkContext* accounting = nullptr);
std::vector<std::string> ListFilesInFolders(const std::vector<std::string>& folders, std::string_view pattern,
                                            StepRunner* steps = nullptr);

} // namespace cindervale::filelist
