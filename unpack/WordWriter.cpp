#include "WordWriter.h"

#include "WordCharacters.h"

#include <cstring>

namespace cindervale::unpack {

void WordWriter::putOther(char32_t c)
{
    const WordRole role = RoleOf(c);
    if (role == WordRole::Separator || (role == WordRole::Continues && m_word.empty())) {
        endWord();
        return;
    }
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

void WordWriter::finishWord()
{
    if (!m_text.empty())
        m_text.push_back(' ');
    m_text.append(m_word);
    ++m_words;
    m_word.clear();
}

void WordWriter::cutTo(Mark mark)
{
    m_word.clear();
    if (mark.length >= m_text.size())
        return;
    // A mark's length never counts the space that the next word would bring.
    m_text.resize(mark.length);
    m_words = mark.words;
}

RecoveredWords WordWriter::take()
{
    m_word.clear();
    if (m_text.empty())
        return {};
    platform::FileBuffer buffer = platform::FileBuffer::Allocate(m_text.size());
    std::memcpy(buffer.data(), m_text.data(), m_text.size());
    const SievedWords sieved{m_text.size(), m_words};
    m_text = std::string();
    m_words = 0;
    return RecoveredWords(std::move(buffer), sieved);
}

} // namespace cindervale::unpack
