#pragma once

#include "RecoveredWords.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cindervale::unpack {

// Collects the words of a file's text as the readers decode it: maximal runs of letters and
// digits (with the combining marks inside them), UTF-8, one space between two words. A word
// becomes final only when something ends it, so a text that stops short can drop its unfinished
// word, and the output can be cut back to any earlier mark when a part turns out damaged.
class WordWriter
{
public:
    // The output as it stands after the last finished word.
    struct Mark
    {
        std::size_t length = 0;
        std::uint64_t words = 0;
    };

    // One character of text.
    void put(char32_t c)
    {
        if (c < 128) {
            if (IsAsciiAlnum(c))
                m_word.push_back(static_cast<char>(c));
            else
                endWord();
            return;
        }
        putOther(c);
    }

    // A place where a word ends whatever comes next: an element or a cell boundary.
    void endWord()
    {
        if (!m_word.empty())
            finishWord();
    }

    // Forgets the word being collected (its text stopped short or turned out damaged).
    void dropWord() noexcept { m_word.clear(); }

    Mark mark() const noexcept { return {m_text.size(), m_words}; }

    // Goes back to an earlier mark: the words after it and the unfinished word are dropped.
    void cutTo(Mark mark);

    std::uint64_t wordCount() const noexcept { return m_words; }

    // The finished words, as the engine hands words on. The writer is empty afterwards.
    RecoveredWords take();

private:
    static bool IsAsciiAlnum(char32_t c) noexcept
    {
        return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    }
    void putOther(char32_t c);
    void finishWord();

    std::string m_text; // finished words
    std::string m_word; // the word being collected
    std::uint64_t m_words = 0;
};

} // namespace cindervale::unpack
