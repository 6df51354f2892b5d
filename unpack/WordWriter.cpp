/*
 * Builds the recovered text as UTF-8 words joined by single spaces. A word grows in m_word one
 * character at a time, and finishWord moves it into a chain of fixed-size pieces. cutTo rolls the
 * text back to an earlier Mark, and take joins the pieces into one buffer. In counting mode only
 * the length and word count grow, and no text is kept.
 */
#include "WordWriter.h"

#include "WordCharacters.h"

#include <algorithm>
#include <cstring>

namespace cindervale::unpack {

void WordWriter::putOther(char32_t c)
{
    const WordRole role = RoleOf(c);
    // A combining mark with no word before it cannot start one, so it acts as a separator.
    if (role == WordRole::Separator || (role == WordRole::Continues && m_word.empty())) {
        endWord();
        return;
    }
    // There is no one-byte form here. For example, U+00E9 gives 0xC3 0xA9.
    if (c < 0x800) {
        m_word.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
        m_word.push_back(static_cast<char>(0xE0 | (c >> 12)));
        m_word.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
        m_word.push_back(static_cast<char>(0xF0 | (c >> 18)));
        m_word.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        m_word.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    m_word.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

void WordWriter::append(const char* text, std::size_t size)
{
    while (size > 0) {
        // Position m_length falls in piece m_length / kPiece at that offset. A new piece is added
        // only when the text reaches exactly the end of the last one.
        const std::size_t index = m_length / kPiece;
        const std::size_t offset = m_length % kPiece;
        if (index == m_pieces.size())
            m_pieces.push_back(std::make_unique_for_overwrite<char[]>(kPiece));
        const std::size_t take = std::min(size, kPiece - offset);
        std::memcpy(m_pieces[index].get() + offset, text, take);
        m_length += take;
        text += take;
        size -= take;
    }
}

void WordWriter::finishWord()
{
    if (m_counting) {
        // This tallies what the normal path would write: a space before every word but the first.
        m_length += (m_length != 0 ? 1 : 0) + m_word.size();
        ++m_words;
        m_word.clear();
        return;
    }
    if (m_length != 0)
        append(" ", 1);
    append(m_word.data(), m_word.size());
    ++m_words;
    m_word.clear();
}

void WordWriter::cutTo(Mark mark)
{
    m_word.clear();
    if (mark.length >= m_length)
        return;
    // A mark's length never counts the space that the next word would bring.
    m_length = mark.length;
    m_words = mark.words;
    if (!m_counting)
        m_pieces.resize((m_length + kPiece - 1) / kPiece);
}

RecoveredWords WordWriter::take()
{
    m_word.clear();
    const std::size_t length = m_length;
    const std::uint64_t words = m_words;
    m_length = 0;
    m_words = 0;
    std::vector<std::unique_ptr<char[]>> pieces = std::move(m_pieces);
    m_pieces.clear();
    if (length == 0 || m_counting)
        return {};
    platform::FileBuffer buffer = platform::FileBuffer::Allocate(length);
    for (std::size_t i = 0, done = 0; done < length; ++i) {
        const std::size_t take = std::min(length - done, kPiece);
        std::memcpy(buffer.data() + done, pieces[i].get(), take);
        // Each piece is freed once copied, so peak memory stays near one buffer plus the uncopied
        // pieces.
        pieces[i].reset();
        done += take;
    }
    return RecoveredWords(std::move(buffer), SievedWords{length, words});
}

} // namespace cindervale::unpack
