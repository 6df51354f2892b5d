#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cindervale::tools {

// Finds the input that --output would write over: the first row that is the same file as
// target (same device and inode, links followed, so a hard or symbolic link to an input counts),
// "-" standing for standard input. nullopt when no row is, or the target does not exist yet or
// is no regular file.
std::optional<std::string> InputThatIsTarget(const std::vector<std::string>& rows, const std::string& target);

} // namespace cindervale::tools
