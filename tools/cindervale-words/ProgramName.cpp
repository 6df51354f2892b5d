#include "ProgramName.h"

namespace cindervale::tools {

namespace {

// A function-local static, set by SetProgramName and read by ProgramName.
std::string& Name()
{
    static std::string name = "cindervale-words";
    return name;
}

} // namespace

const std::string& ProgramName()
{
    return Name();
}

void SetProgramName(std::string_view name)
{
    Name() = name;
}

} // namespace cindervale::tools
