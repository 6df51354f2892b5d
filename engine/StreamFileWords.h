#pragma once

#include "WordKernel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cindervale {

// The kernel fed a file through one buffer of a fixed size, for runs that must not hold a file
// whole. After each piece the words made so far are handed over and the buffer starts again,
// keeping back only what the next piece may still change: a trailing space (the last one is
// dropped at the end) and the odd byte of a 2-byte unit cut in two. A word cut in two is handed
// over in two parts; joined, every part handed over is the words text of the whole file.
class StreamingSieve
{
public:
    explicit StreamingSieve(std::size_t piece);

    std::size_t piece() const noexcept { return m_piece; }

    // Starts a file of the given layout (DetectLayout of the whole file).
    void begin(TextLayout layout) noexcept;

    // Where the next piece goes: room for piece() bytes, and for 2 at least.
    unsigned char* input() noexcept;

    // The next count bytes (at most the room input() has) have been put there: sieves them. Returns the
    // words text they completed, valid until the next call.
    std::string_view feed(std::size_t count) noexcept;

    // As feed(), for count bytes (at most piece()) that lie elsewhere: sieved from there.
    std::string_view feedFrom(const unsigned char* bytes, std::size_t count) noexcept;

    // Whether a long source is read on a second thread ahead of the sieve (see ReadAhead.h): by
    // default where the machine has a second processor.
    bool readsAhead() const noexcept { return m_readAhead; }
    void setReadAhead(bool on) noexcept { m_readAhead = on; }

    // The words handed over since begin(): the word count of the whole file once fed whole.
    std::uint64_t words() const noexcept;

private:
    std::string_view handOver() noexcept;

    std::size_t m_piece;
    std::unique_ptr<unsigned char[]> m_buffer;
    SieveState m_state;
    TextLayout m_layout = TextLayout::Ansi;
    kernel::ChunkFunction m_chunk;
    std::size_t m_skip = 0;      // bytes of the mark still to drop
    std::size_t m_pending = 0;   // the first byte of a 2-byte unit whose second has not come yet
    std::size_t m_handed = 0;    // bytes at the buffer's start handed over by the last feed
    std::uint64_t m_emitted = 0; // bytes handed over since begin()
    bool m_readAhead;
};

// Large enough that the calls to read cost nothing, small enough to stay in the processor's
// cache between the read and the sieve.
constexpr std::size_t kStreamPiece = std::size_t{256} << 10;

// The count bytes just put at sieve.input() through the sieve: text gets the words they
// completed (when there are any), read the count. Each reading loop calls it once per piece.
void FeedPiece(StreamingSieve& sieve, std::size_t count,
               const std::function<void(std::string_view text)>& text,
               const std::function<void(std::size_t read)>& read);

// A source of this many pieces or more is read ahead, where the sieve reads ahead: enough that
// starting the thread costs nothing beside the overlap, few enough that a file of a few MiB gains.
constexpr std::size_t kReadAheadPieces = 16;
// Pieces read ahead at most: with four the sieve, slower than the copy, almost never waits.
constexpr std::size_t kReadAheadSlots = 4;

// The words of one file as RecoverFileWords makes them (same reading steps and failures), read
// piece by piece through sieve: text gets each part of the words text as it is made, read the
// count of file bytes each read brought, once they are sieved. A failure after some parts were handed over
// leaves them handed over. Returns the file's word count.
std::uint64_t StreamFileWords(const std::string& path, StreamingSieve& sieve,
                              const std::function<void(std::string_view text)>& text,
                              const std::function<void(std::size_t read)>& read = {});

// The reading of StreamFileWords over any source of a known length (a file already open, standard
// input, a spooled copy): readSome(dest, count) brings the source's next bytes, up to count of
// them, fewer only at its end. The layout is decided on size, as for a file of that length.
// Past the first piece a long source is read on a second thread where the sieve reads ahead;
// text and read are always called on the calling thread. Returns the word count.
std::uint64_t
StreamSourceWords(std::uint64_t size,
                  const std::function<std::size_t(unsigned char* dest, std::size_t count)>& readSome,
                  StreamingSieve& sieve, const std::function<void(std::string_view text)>& text,
                  const std::function<void(std::size_t read)>& read = {});

} // namespace cindervale
