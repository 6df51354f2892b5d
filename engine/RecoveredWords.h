#pragma once

#include "FileReader.h"
#include "WordKernel.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace cindervale {

// The words of one file, held in the file's own buffer after the kernel compacted it: ASCII
// words separated by exactly one space, no space at either end.
class RecoveredWords
{
public:
    RecoveredWords() = default; // no words

    // Takes a whole file's bytes and sieves them in place.
    explicit RecoveredWords(platform::FileBuffer bytes) noexcept : m_buffer(std::move(bytes))
    {
        const SievedWords sieved = SieveWordsInPlace(m_buffer.data(), m_buffer.size());
        m_length = sieved.length;
        m_words = sieved.words;
    }

    // Takes a buffer whose start the kernel has already sieved.
    RecoveredWords(platform::FileBuffer buffer, SievedWords sieved) noexcept
        : m_buffer(std::move(buffer)), m_length(sieved.length), m_words(sieved.words)
    {}

    // The words, one space between two of them; empty when the file had none.
    std::string_view text() const noexcept
    {
        return {reinterpret_cast<const char*>(m_buffer.data()), m_length};
    }

    // Hands over the storage whose start holds text(), for a caller that keeps the words where
    // they are rather than copy them; these words are then empty.
    platform::MemoryBlock release() noexcept
    {
        m_length = 0;
        m_words = 0;
        return m_buffer.release();
    }

    std::uint64_t wordCount() const noexcept { return m_words; }
    bool empty() const noexcept { return m_words == 0; }

    // Calls f(std::string_view word) for each word, in order; no word is empty.
    template <class F> void forEachWord(F&& f) const
    {
        const char* p = reinterpret_cast<const char*>(m_buffer.data());
        const char* const end = p + m_length;
        while (p < end) {
            const void* space = std::memchr(p, ' ', static_cast<std::size_t>(end - p));
            const char* stop = space != nullptr ? static_cast<const char*>(space) : end;
            f(std::string_view(p, static_cast<std::size_t>(stop - p)));
            p = stop + 1;
        }
    }

private:
    platform::FileBuffer m_buffer;
    std::size_t m_length = 0;
    std::uint64_t m_words = 0;
};

} // namespace cindervale
