#pragma once

#include <string>
#include <vector>

namespace cindervale::tools {

// The file-list rows that the command line's file arguments stand for, in order. Today each
// argument is one row exactly as given; this is where folders will later expand as a drop
// onto the file list expands them.
std::vector<std::string> ExpandArguments(const std::vector<std::string>& arguments);

} // namespace cindervale::tools
