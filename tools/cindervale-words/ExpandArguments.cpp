#include "ExpandArguments.h"

namespace cindervale::tools {

std::vector<std::string> ExpandArguments(const std::vector<std::string>& arguments)
{
    return arguments;
}

} // namespace cindervale::tools
