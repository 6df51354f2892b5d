#include "RowWriter.h"

#include "SpaceExpansion.h"
#include "SpoolFailure.h"

#include <algorithm>
#include <string>

namespace cindervale::tools {

namespace {

constexpr std::string_view kSpillHolding = "a word until it reaches the minimum length";

// Characters of a UTF-8 word: every byte but the continuation bytes starts one. The raw scan's
// words are ASCII, an unpacked workbook's may hold any letter.
std::size_t CharacterCount(std::string_view word) noexcept
{
    std::size_t count = 0;
    for (const char c : word)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

void RowWriter::writeWords(const RecoveredWords& words, std::string_view path, bool showFilename)
{
    if (words.empty())
        return;
    if (!showFilename && m_minLength <= 1) {
        writeBare(words.text());
        return;
    }
    std::string prefix;
    if (showFilename) {
        prefix.reserve(path.size() + 1);
        prefix.append(path);
        prefix.push_back(' ');
    }
    words.forEachWord([&](std::string_view word) {
        if (CharacterCount(word) < m_minLength)
            return;
        m_sink.append(prefix);
        m_sink.append(word);
        m_sink.append(m_separator);
    });
}

// The words text is the rows already, one space between two of them: each space becomes the
// separator, and the last row gets one too.
void RowWriter::writeBare(std::string_view text)
{
    writeSpaced(text);
    m_sink.append(m_separator);
}

void RowWriter::writeSpaced(std::string_view text)
{
    const std::size_t separatorSize = m_separator.size();
    const char* p = text.data();
    const char* const end = p + text.size();
    // Each input byte gives at most separatorSize output bytes.
    const std::size_t maxChunk = OutputSink::blockSize() / separatorSize;
    while (p < end) {
        const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(end - p), maxChunk);
        char* const out = m_sink.reserve(chunk * separatorSize);
        char* const o = SpacesToSeparators(p, chunk, m_separator.data(), separatorSize, out);
        m_sink.commit(static_cast<std::size_t>(o - out));
        p += chunk;
    }
}

void RowWriter::beginFile(std::string_view path, bool showFilename)
{
    m_bare = !showFilename && m_minLength <= 1;
    m_anyText = false;
    m_prefix.clear();
    if (showFilename) {
        m_prefix.append(path);
        m_prefix.push_back(' ');
    }
    m_held.clear();
    m_heldSize = 0;
    m_spill.reset();
    m_wordWritten = false;
}

void RowWriter::writeText(std::string_view text)
{
    if (text.empty())
        return;
    m_anyText = true;
    if (m_bare)
        writeSpaced(text);
    else {
        for (;;) {
            const std::size_t space = text.find(' ');
            if (space == std::string_view::npos) {
                wordPart(text);
                return;
            }
            wordPart(text.substr(0, space));
            wordEnd();
            text.remove_prefix(space + 1);
        }
    }
}

void RowWriter::endFile()
{
    if (m_bare) {
        if (m_anyText)
            m_sink.append(m_separator);
    } else if (m_anyText) {
        wordEnd();
    }
}

// The words are ASCII here, one byte one character: a word's row begins once minLength bytes
// of it have come.
void RowWriter::wordPart(std::string_view part)
{
    if (m_wordWritten) {
        m_sink.append(part);
        return;
    }
    if (m_heldSize + part.size() < m_minLength || m_heldSize + part.size() == 0) {
        hold(part);
        return;
    }
    m_sink.append(m_prefix);
    writeHeld();
    m_sink.append(part);
    m_wordWritten = true;
}

void RowWriter::hold(std::string_view part)
{
    const std::size_t inMemory = std::min(part.size(), kHeldInMemory - m_held.size());
    m_held.append(part.substr(0, inMemory));
    part.remove_prefix(inMemory);
    if (!part.empty()) {
        Spooled(kSpillHolding, [&] {
            if (!m_spill)
                m_spill.emplace();
            m_spill->write(reinterpret_cast<const unsigned char*>(part.data()), part.size());
        });
    }
    m_heldSize += inMemory + part.size();
}

// The word's start, from memory and then from the spool file, and nothing held any more.
void RowWriter::writeHeld()
{
    m_sink.append(m_held);
    m_held.clear();
    if (m_spill) {
        Spooled(kSpillHolding, [&] {
            m_spill->rewind();
            for (std::uint64_t left = m_spill->size(); left > 0;) {
                const auto count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, OutputSink::blockSize()));
                char* const out = m_sink.reserve(count);
                const std::size_t got = m_spill->read(reinterpret_cast<unsigned char*>(out), count);
                if (got == 0)
                    throw MakeFailure(kDeviceIOError); // shorter than what was written to it
                m_sink.commit(got);
                left -= got;
            }
        });
        m_spill.reset();
    }
    m_heldSize = 0;
}

void RowWriter::wordEnd()
{
    if (m_wordWritten)
        m_sink.append(m_separator);
    m_held.clear();
    m_spill.reset(); // closed, its bytes are gone
    m_heldSize = 0;
    m_wordWritten = false;
}

void RowWriter::finish()
{
    if (m_commaDelimited)
        m_sink.append(m_lineEnd);
}

} // namespace cindervale::tools
