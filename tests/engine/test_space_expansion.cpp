// Turning a recovered text into rows: every variant gives what the plain loop gives, on texts
// whose spaces fall on every position of a block.
#include "SpaceExpansion.h"

#include "KernelChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace cindervale {
namespace {

using Expand = char* (*)(const char*, std::size_t, char, char, char*) noexcept;

// The output, and in beyond the bytes written past its end.
std::string Expanded(Expand expand, const std::string& text, std::string* beyond = nullptr)
{
    std::vector<char> out(2 * text.size() + 16, '#');
    char* end = expand(text.data(), text.size(), '\r', '\n', out.data());
    if (beyond != nullptr)
        *beyond = std::string(end, out.data() + out.size());
    return std::string(out.data(), end);
}

TEST(SpaceExpansionTest, VariantsAgreeWithThePlainLoop)
{
    std::vector<std::pair<const char*, Expand>> variants = {{"dispatch", &ExpandSpaces}};
#if defined(__SSE2__)
    variants.emplace_back("sse2", &ExpandSpacesSse2);
#endif
#if defined(CINDERVALE_SPACES_SSSE3)
    if (__builtin_cpu_supports("ssse3"))
        variants.emplace_back("ssse3", &ExpandSpacesSsse3);
#endif
#if defined(CINDERVALE_SPACES_AVX512)
    if (kernel::Runs(kernel::Level::Avx512))
        variants.emplace_back("avx512", &ExpandSpacesAvx512);
#endif
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = random() % 200;
        std::string text(length, 'w');
        const unsigned density = 1 + random() % 8; // from every byte a space to few spaces
        for (char& c : text) {
            if (random() % density == 0)
                c = ' ';
            else
                c = static_cast<char>('a' + random() % 26);
        }
        const std::string expected = Expanded(&ExpandSpacesScalar, text);
        for (const auto& [name, expand] : variants)
            ASSERT_EQ(Expanded(expand, text), expected) << name << " on \"" << text << "\"";
#if defined(CINDERVALE_SPACES_AVX512)
        if (kernel::Runs(kernel::Level::Avx512)) {
            std::string beyond;
            Expanded(&ExpandSpacesAvx512, text, &beyond);
            ASSERT_EQ(beyond.find_first_not_of('#'), std::string::npos) << "written past the end";
        }
#endif

        // One byte for one, and nothing written beyond the text's length.
        std::string replaced(text.size() + 16, '#');
        ASSERT_EQ(ReplaceSpaces(text.data(), text.size(), ',', replaced.data()),
                  replaced.data() + text.size());
        std::string commas = text;
        std::replace(commas.begin(), commas.end(), ' ', ',');
        ASSERT_EQ(replaced, commas + std::string(16, '#'));
    }
    EXPECT_EQ(Expanded(&ExpandSpaces, "ab c"), "ab\r\nc");
    EXPECT_EQ(Expanded(&ExpandSpaces, ""), "");
}

} // namespace
} // namespace cindervale
