#pragma once

#include "ErrorReport.h"

#include <string>

// The space collapse: runs of spaces become one space, the ends lose theirs.
namespace cindervale {

// text from its first character that is not a space; empty when there is none.
std::u16string TrimLeadingSpaces(const std::u16string& text);

// text up to its last character that is not a space; empty when there is none.
std::u16string TrimTrailingSpaces(const std::u16string& text);

// Rewrites text in place so that one space separates neighbouring words and none stands at
// either end, and returns the result. Halves every run of spaces per pass until no two spaces
// are adjacent, then trims both ends. A failing step is reported (location kCollapse) and the
// collapse goes on by the resume rule; nothing is raised to the caller. A failing step leaves
// the text as it was before that step; a failing return step gives the empty text back while
// text itself holds the collapsed text.
std::u16string RemoveAllSpacesExceptForSingleSpaceBetweenWords(std::u16string& text, ErrorReporter& reporter);

} // namespace cindervale
