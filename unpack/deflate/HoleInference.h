#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

// Infers the bytes that decoding past a hole cannot know, from the part's own text.
//
// After a restart, every byte that cannot be known is a copy of one unknown byte (its origin, see
// Inflater::recordOrigins), and a byte copied into many places sits in many contexts. Those
// contexts are mostly the part's own markup and words, which its trusted text has already shown.
// An origin is given a value only where that text makes it certain:
// - markup: the 8 bytes on one side of a place inside a tag, seen at least 16 times and always
//   with this byte beside them (`</t></si` is followed by `>` wherever it stands);
// - a letter inside a word: the 4 bytes on each side, seen at least twice with this byte between
//   them and never with another;
// - a word with bytes still unknown: the one word of the text that fits its known letters, seen
//   at least twice, the word at least five times as long as its unknown bytes;
// and every other context of its places that the text holds must allow the value: a place whose
// 4 bytes on each side the text never showed with any byte between them, or whose word the value
// would make into one the text never held, vetoes it. Digits are never inferred: a digit's
// neighbours never tell it. Each value makes its copies known, so their neighbours can be told
// in turn, until nothing more can be.
class HoleInference
{
public:
    HoleInference();
    ~HoleInference();
    HoleInference(const HoleInference&) = delete;
    HoleInference& operator=(const HoleInference&) = delete;

    // Trusted text to learn contexts from: bytes that stand next to each other in the part.
    void learn(const unsigned char* bytes, std::size_t size);

    // The output decoded after a restart, in order from the restart: each byte with its state
    // (Inflater::kKnown or kUnknown) and its origin. Known stretches are learned as well.
    // Returns false once it holds as much as it takes.
    bool feed(const unsigned char* bytes, const unsigned char* known, const std::uint64_t* origins,
              std::size_t size);

    // Gives values to origins while any can be given; returns the work done (a look-up each).
    std::uint64_t solve(std::uint64_t mostWork);

    const std::unordered_map<std::uint64_t, unsigned char>& values() const noexcept { return m_values; }

    // Output after a restart that the inference looks at, at most.
    static constexpr std::size_t kMostOutput = std::size_t{1} << 20;
    // The trusted text before the hole that it learns from, at most: the end of it.
    static constexpr std::size_t kMostPrefix = std::size_t{1} << 20;

private:
    class ContextTable;

    struct Evidence;
    bool resolved(std::size_t at, unsigned char& byte) const noexcept;
    bool context(std::size_t from, std::size_t length, std::uint64_t& key) const noexcept;
    int decide(std::uint32_t variable, std::uint64_t& work);
    void assign(std::uint32_t variable, unsigned char value, std::deque<std::uint32_t>& queue,
                std::vector<bool>& queued);
    void contexts(std::deque<std::uint32_t>& queue, std::vector<bool>& queued, std::uint64_t& work,
                  std::uint64_t mostWork);
    bool words(std::deque<std::uint32_t>& queue, std::vector<bool>& queued, std::uint64_t& work,
               std::uint64_t mostWork);

    std::unique_ptr<ContextTable> m_before;  // 8 bytes -> the byte after them
    std::unique_ptr<ContextTable> m_after;   // 8 bytes -> the byte before them
    std::unique_ptr<ContextTable> m_between; // 4 bytes before and 4 after -> the byte between
    // The words that stood whole in the text, by length, and how often each came.
    std::unordered_map<std::size_t, std::unordered_map<std::string, std::uint32_t>> m_words;
    std::vector<unsigned char> m_bytes;
    std::vector<std::int32_t> m_variable;             // per byte of output: -1 when known, -2 never inferred
    std::vector<std::uint64_t> m_originOf;            // per variable
    std::vector<std::vector<std::uint32_t>> m_places; // per variable: where it stands (the first few)
    std::vector<std::int16_t> m_value;                // per variable: -1 until inferred
    std::unordered_map<std::uint64_t, std::int32_t> m_variableOf;
    std::unordered_map<std::uint64_t, unsigned char> m_values;
    std::size_t m_runStart = 0; // where the known stretch being fed began
    bool m_inStep = false;      // known text has come: the decoding is in step
};

} // namespace cindervale::unpack
