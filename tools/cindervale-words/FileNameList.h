#pragma once

#include "ToolReporter.h"

#include <functional>
#include <string>

namespace cindervale::tools {

// The names of the file list (--files0-from): separated by NUL bytes, the last one may also
// end with the list; "-" stands for standard input. The list is read piece by piece and each name
// handed to name as it comes, so that no length limit of the command line applies and the list
// itself is never held whole. An empty name is reported ("LIST:N: ...", N counting the names
// from 1) and skipped, as is "-" when the list itself is standard input. A list that cannot be
// read is reported; the names read before it failed have been handed over.
void ReadFileNameList(const std::string& list, ToolReporter& reporter,
                      const std::function<void(const std::string& name)>& name);

} // namespace cindervale::tools
