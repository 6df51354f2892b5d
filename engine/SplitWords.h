#pragma once

#include <string>
#include <vector>

namespace cindervale {

// text cut at every space (U+0020), pieces in order, no limit on their number. The empty text
// gives no pieces at all; otherwise k spaces give k+1 pieces (empty ones included, which a
// collapsed text never has).
std::vector<std::u16string> SplitWords(const std::u16string& text);

} // namespace cindervale
