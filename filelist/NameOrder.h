#pragma once

#include "FileSystem.h"

#include <string_view>
#include <vector>

namespace cindervale::filelist {

// The upper case of one UTF-16 code unit where Unicode maps it to one character (as Qt does); a
// unit whose upper case is more than one character or lies beyond the BMP, and a surrogate, stay
// as they are.
char16_t UpperUnit(char16_t unit) noexcept;

// The home platform's order of the names in one folder: each name as UTF-16 code units, every
// unit upper-cased by UpperUnit, compared unit by unit, a name before any longer name it begins;
// names equal so are ordered by their own units, and finally by their bytes (names that are not
// UTF-8).
bool NameLess(std::string_view a, std::string_view b) noexcept;

// Puts a folder's entries into NameLess order (the platform's listing orders ASCII letters only).
void SortAsListed(std::vector<platform::FolderEntry>& entries);

} // namespace cindervale::filelist
