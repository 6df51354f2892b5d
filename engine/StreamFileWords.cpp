#include "StreamFileWords.h"

#include "ReadAhead.h"
#include "ReadFileText.h"
#include "WordSieve.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace cindervale {

namespace {

// Kept before each piece: a space and the odd byte of a unit; and slack for block loads.
constexpr std::size_t kCarry = 2;
constexpr std::size_t kSlack = 64;

} // namespace

StreamingSieve::StreamingSieve(std::size_t piece)
    : m_piece(std::max<std::size_t>(piece, 1)), m_buffer(new unsigned char[m_piece + kCarry + kSlack]),
      m_chunk(kernel::BestChunk()), m_readAhead(std::thread::hardware_concurrency() > 1)
{
    begin(TextLayout::Ansi);
}

void StreamingSieve::begin(TextLayout layout) noexcept
{
    m_state = SieveState{};
    m_state.out = m_buffer.get();
    m_layout = layout;
    m_skip = layout == TextLayout::Ansi ? 0 : 2;
    m_pending = 0;
    m_handed = 0;
    m_emitted = 0;
}

unsigned char* StreamingSieve::input() noexcept
{
    if (m_handed != 0) {
        // What was kept back moves to the start: at most a space and an odd byte.
        const std::size_t kept = m_state.length - m_handed + m_pending;
        std::memmove(m_state.out, m_state.out + m_handed, kept);
        m_state.length -= m_handed;
        m_handed = 0;
    }
    return m_state.out + m_state.length + m_pending;
}

std::string_view StreamingSieve::feed(std::size_t count) noexcept
{
    input(); // what the last feed kept back sits at the start, the new bytes behind it
    SievePiece(m_state, m_chunk, m_layout, count, m_skip, m_pending);
    return handOver();
}

std::string_view StreamingSieve::feedFrom(const unsigned char* bytes, std::size_t count) noexcept
{
    if (m_layout != TextLayout::Ansi) {
        // A mark to drop or a unit cut in two: the bytes join what was kept back, as feed() has them.
        std::memcpy(input(), bytes, count);
        return feed(count);
    }
    input();
    m_chunk(m_state, bytes, count, m_layout);
    return handOver();
}

std::string_view StreamingSieve::handOver() noexcept
{
    // A trailing space waits: it is dropped when no word follows it.
    const bool trailingSpace = m_state.length != 0 && m_state.out[m_state.length - 1] == ' ';
    m_handed = m_state.length - (trailingSpace ? 1 : 0);
    m_emitted += m_handed;
    return {reinterpret_cast<const char*>(m_state.out), m_handed};
}

std::uint64_t StreamingSieve::words() const noexcept
{
    if (m_emitted == 0)
        return 0;
    const bool trailingSpace = m_state.length > m_handed; // kept back, not handed over
    return m_state.spaces - (trailingSpace ? 1 : 0) + 1;
}

void FeedPiece(StreamingSieve& sieve, std::size_t count,
               const std::function<void(std::string_view text)>& text,
               const std::function<void(std::size_t read)>& read)
{
    const std::string_view words = sieve.feed(count);
    if (!words.empty())
        text(words);
    if (read)
        read(count);
}

std::uint64_t
StreamSourceWords(std::uint64_t size,
                  const std::function<std::size_t(unsigned char* dest, std::size_t count)>& readSome,
                  StreamingSieve& sieve, const std::function<void(std::string_view text)>& text,
                  const std::function<void(std::size_t read)>& read)
{
    sieve.begin(TextLayout::Ansi);
    if (size == 0)
        return 0;
    const std::size_t piece = sieve.piece();
    unsigned char* const first = sieve.input();
    // At least the 2 bytes a mark takes, whatever the piece.
    const std::size_t firstPiece = std::max<std::size_t>(piece, 2);
    std::size_t got = readSome(first, static_cast<std::size_t>(std::min<std::uint64_t>(size, firstPiece)));
    // The layout is decided on the length the source had when it was opened, as RecoverFileWords
    // decides it.
    sieve.begin(got >= 2 ? DetectLayout(first, static_cast<std::size_t>(size)) : TextLayout::Ansi);
    std::uint64_t total = 0;
    for (;;) {
        total += got;
        FeedPiece(sieve, got, text, read);
        if (total >= size)
            break;
        if (sieve.readsAhead() && size - total >= std::uint64_t{kReadAheadPieces} * piece) {
            ReadAhead ahead(size - total, piece, kReadAheadSlots, readSome);
            for (std::span<const unsigned char> bytes; !(bytes = ahead.next()).empty();) {
                const std::string_view words = sieve.feedFrom(bytes.data(), bytes.size());
                ahead.release(); // sieved: its room may take the next piece while the words go on
                if (!words.empty())
                    text(words);
                if (read)
                    read(bytes.size());
            }
            break;
        }
        got = readSome(sieve.input(), static_cast<std::size_t>(std::min<std::uint64_t>(size - total, piece)));
        if (got == 0)
            break; // the source shrank while it was read
    }
    return sieve.words();
}

std::uint64_t StreamFileWords(const std::string& path, StreamingSieve& sieve,
                              const std::function<void(std::string_view text)>& text,
                              const std::function<void(std::size_t read)>& read)
{
    sieve.begin(TextLayout::Ansi);
    ReadFileSteps(path, [&](platform::FileReader& file) {
        StreamSourceWords(
            file.size(), [&](unsigned char* dest, std::size_t count) { return file.readSome(dest, count); },
            sieve, text, read);
    });
    return sieve.words();
}

} // namespace cindervale
