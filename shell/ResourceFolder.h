#pragma once

#include <string>

namespace cindervale {

// The folder whose pointer, drag icon, skin and samples the window reads. The program's own folder
// when any of them sits there (the build folder, a copy run in place); otherwise, when the program
// is installed, the data folder dataFromProgram leads to from it (bin/../share/cindervale);
// otherwise the program's folder still, so the window behaves as it does without those files.
std::string ResourceFolder(const std::string& programFolder, const std::string& dataFromProgram);

} // namespace cindervale
