#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace cindervale::recovered {

// Sheet names as a spreadsheet program takes them, given out one by one for one workbook: at most
// 31 characters (counted as Excel counts them, in UTF-16 units), none of [ ] : * ? / \ nor a
// control character, no apostrophe first or last, not "History" (which Excel keeps for itself),
// not empty, and unique ignoring case. Whatever a name breaks becomes '_'; a name taken already
// gets " (2)", " (3)"... within the 31 characters.
class SheetNames
{
public:
    // Keeps a name from being given: the workbook's own sheets (the report).
    void reserve(std::string_view name);
    // The valid name for a sheet stored under name (index from 0 names an empty one Sheet<N>).
    std::string take(std::string_view name, std::uint32_t index);

private:
    std::set<std::string> m_used; // folded
};

} // namespace cindervale::recovered
