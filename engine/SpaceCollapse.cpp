#include "SpaceCollapse.h"

#include "StepRunner.h"

namespace cindervale {

namespace {

// One replace pass: every pair of spaces becomes one space, pairs taken left to right without
// overlap, so each run of spaces is halved, rounded up.
std::u16string HalveSpaceRuns(const std::u16string& text)
{
    std::u16string result;
    result.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        result.push_back(text[i]);
        if (text[i] == u' ' && i + 1 < n && text[i + 1] == u' ')
            ++i;
    }
    return result;
}

} // namespace

std::u16string TrimLeadingSpaces(const std::u16string& text)
{
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return {};
    return text.substr(first);
}

std::u16string TrimTrailingSpaces(const std::u16string& text)
{
    if (text.empty())
        return text;
    const std::size_t last = text.find_last_not_of(u' ');
    if (last == std::u16string::npos)
        return {};
    return text.substr(0, last + 1);
}

std::u16string RemoveAllSpacesExceptForSingleSpaceBetweenWords(std::u16string& text, ErrorReporter& reporter)
{
    std::u16string result;
    try {
        StepRunner run(reporter, location::kCollapse);
        // Step 100 tests, step 102 makes one pass and goes back to the test; a failing test
        // counts as passed.
        while (run.test(100, [&] { return text.find(u"  ") != std::u16string::npos; }))
            run.assign(102, text, [&] { return HalveSpaceRuns(text); });
        run.assign(104, text, [&] { return TrimLeadingSpaces(text); });
        run.assign(106, text, [&] { return TrimTrailingSpaces(text); });
        run.assign(108, result, [&] { return text; });
    } catch (...) {
        // Only when memory is too short even to set up or show a report: the collapse still
        // raises nothing, and gives back what step 108 would have left, the empty text.
    }
    return result;
}

} // namespace cindervale
