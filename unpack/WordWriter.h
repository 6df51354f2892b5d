#pragma once

#include "RecoveredWords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // A writer that keeps no words, only where its marks would stand: for a reader that reads a
    // text again to learn where it turns bad, whose words are already had.
    static WordWriter Counting()
    {
        WordWriter writer;
        writer.m_counting = true;
        return writer;
    }

    // A writer that takes no words at all, and whose marks stay at the start: for a reader that
    // wants only a part's structure from the scan (the cell readers, which cut at offsets).
    static WordWriter Discarding()
    {
        WordWriter writer = Counting();
        writer.m_discarding = true;
        return writer;
    }

    // One character of text.
    void put(char32_t c)
    {
        if (m_discarding)
            return;
        if (c < 128) {
            if (IsAsciiAlnum(c))
                m_word.push_back(static_cast<char>(c));
            else
                endWord();
            return;
        }
        putOther(c);
    }

    // A run of ASCII characters.
    void putAscii(const unsigned char* text, std::size_t size)
    {
        if (m_discarding)
            return;
        const unsigned char* const end = text + size;
        while (text < end) {
            const unsigned char* run = text;
            while (run < end && IsAsciiAlnum(*run))
                ++run;
            m_word.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(run - text));
            if (run == end)
                return;
            endWord();
            text = run + 1;
        }
    }

    // A place where a word ends whatever comes next: an element or a cell boundary.
    void endWord()
    {
        if (!m_word.empty())
            finishWord();
    }

    // Forgets the word being collected (its text stopped short or turned out damaged).
    void dropWord() noexcept { m_word.clear(); }

    Mark mark() const noexcept { return {m_length, m_words}; }

    // Goes back to an earlier mark: the words after it and the unfinished word are dropped.
    void cutTo(Mark mark);

    std::uint64_t wordCount() const noexcept { return m_words; }

    // The finished words, as the engine hands words on (none from a counting writer). The writer
    // is empty afterwards. The words are held in pieces until then, each piece freed as soon as
    // it is copied, so that holding them never costs much more than their own size.
    RecoveredWords take();

private:
    static bool IsAsciiAlnum(char32_t c) noexcept
    {
        return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
    }
    void putOther(char32_t c);
    void finishWord();
    void append(const char* text, std::size_t size);

    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> m_pieces; // finished words, kPiece bytes a piece
    std::size_t m_length = 0;
    std::string m_word; // the word being collected
    std::uint64_t m_words = 0;
    bool m_counting = false;   // the words are counted, not kept
    bool m_discarding = false; // nor counted
};

} // namespace cindervale::unpack
