#pragma once

#include <string>
#include <string_view>

namespace cindervale::tools {

// The name the command-line tools' reports, notes and progress lines begin with
// ("cindervale-words: ..."): each program sets its own at the start of main.
const std::string& ProgramName();
void SetProgramName(std::string_view name);

} // namespace cindervale::tools
