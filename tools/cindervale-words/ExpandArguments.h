#pragma once

#include "ErrorReport.h"

#include <string>
#include <vector>

namespace cindervale::tools {

// The file-list rows that the command line's arguments stand for, in order, exactly as a drop
// of the same items onto the file list gives them: a folder is walked and every file in and below
// it listed; anything else is one row exactly as given. The walk's own reports go to reporter;
// an argument whose listing fails is reported there too and adds the rows found before it.
std::vector<std::string> ExpandArguments(const std::vector<std::string>& arguments, ErrorReporter& reporter);

} // namespace cindervale::tools
