#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

class SymbolObserver;

// A canonical Huffman code as deflate builds one from code lengths, decoded a bit at a time.
struct HuffmanCode
{
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 320> symbol{};

    // False when the lengths cannot form a code: over-subscribed, or incomplete where deflate
    // allows no gap (incomplete is allowed for the fixed codes, or a single code of one bit).
    bool assign(const std::uint8_t* lengths, unsigned n, bool allowIncomplete);
};

struct BlockCodes
{
    HuffmanCode literals; // literals, end of block and lengths
    HuffmanCode distances;
};

// A deflate decoder that can start at any bit: at a block header, or inside a Huffman-coded
// block with the codes given. Every output byte is either known or unknown: a back-reference into
// the window before the point where decoding began gives unknown bytes, so nothing is guessed.
// Output positions are absolute, so a caller that knows where the output stands can lay known
// bytes into the window before decoding on.
class Inflater
{
public:
    enum class Status
    {
        Limit, // the bytes asked for were written
        End,   // the last block ended
        Error, // the data is not deflate
        Input, // the input ran out
    };

    // What run() writes to known for each byte: a byte the decoding could not know may be given a
    // value inferred from elsewhere (setInferred), and stays told apart from one decoded.
    static constexpr unsigned char kUnknown = 0;
    static constexpr unsigned char kKnown = 1;
    static constexpr unsigned char kInferred = 2;

    explicit Inflater(std::span<const unsigned char> input);

    // Decoding starts at a block header at this bit.
    void startAtHeader(std::uint64_t bit);
    // Decoding starts at this bit inside a Huffman-coded block with these codes.
    void startInBlock(std::uint64_t bit, const BlockCodes& codes, bool last);

    // Output known from elsewhere: the bytes from position start on (each known where known is
    // not 0). Back-references to before the restart point find their bytes there. The spans must
    // outlive the decoding.
    void setBase(std::uint64_t start, std::span<const unsigned char> bytes,
                 std::span<const unsigned char> known);
    // Places the output at position: every byte before it is unknown but those of the base. The
    // output of the symbols that begin in the first unsureBits bits of the next start is unknown
    // too: a restart at a guessed bit may decode some damage before it falls into step.
    void restartAt(std::uint64_t position, std::uint64_t unsureBits = 0) noexcept;
    // Copies the bytes in [from, to) of the window and whether each is known; false when that
    // range is not in the window.
    bool copyWindow(std::uint64_t from, std::uint64_t to, std::vector<unsigned char>& bytes,
                    std::vector<unsigned char>& known) const;

    // Decodes until at least limit bytes more were written (a back-reference may add up to 257
    // more), the last block ends, the data turns out not to be deflate or the input runs out.
    // Each byte goes to bytes, and 1 or 0 to known.
    Status run(std::size_t limit, std::vector<unsigned char>& bytes, std::vector<unsigned char>& known);

    // Each byte that cannot be known is a copy of one unknown byte: one before the restart (in the
    // hole), or one that an unsure symbol wrote. That byte's position is its origin. With origins
    // set, run() also appends each byte's origin there (kNoOrigin for a byte known or inferred).
    static constexpr std::uint64_t kNoOrigin = ~std::uint64_t{0};
    // Marks the origin of a byte that an unsure symbol wrote: where it stands is not known to be
    // where the data has it, since the symbols before it may have been decoded out of step.
    static constexpr std::uint64_t kUnsureOrigin = std::uint64_t{1} << 62;
    void recordOrigins(std::vector<std::uint64_t>* origins) noexcept { m_origins = origins; }
    // Values inferred for origins: a byte whose origin is among them is written with that value as
    // kInferred, and so is every copy of it. Inferred bytes never count as known to the checks of
    // the decoding itself (longerMatches). The map must outlive the decoding.
    void setInferred(const std::unordered_map<std::uint64_t, unsigned char>* values) noexcept
    {
        m_inferred = values;
    }

    // Tells observer each symbol decoded from now on (nullptr: none).
    void observe(SymbolObserver* observer) noexcept { m_observer = observer; }

    std::uint64_t position() const noexcept { return m_position; }
    std::uint64_t bit() const noexcept { return m_bit; }
    // Symbols, header fields and bytes copied so far: the measure of work done.
    std::uint64_t work() const noexcept { return m_work; }
    bool inHuffmanBlock() const noexcept { return m_state == State::Huffman; }
    bool lastBlock() const noexcept { return m_last; }
    const BlockCodes& codes() const noexcept { return m_codes; }
    // Back-references that a next byte equal to the one after their source would have made
    // longer, with both bytes known. Writers take the longest match at a distance, so in data as
    // written this stays at 0; decoding out of step, or damage, makes such references.
    std::uint64_t longerMatches() const noexcept { return m_longer; }
    // Block headers read so far, and the output position where the current block began.
    std::uint64_t blocks() const noexcept { return m_blocks; }
    std::uint64_t blockStart() const noexcept { return m_blockStart; }

    static constexpr std::size_t kWindow = 32768;

private:
    enum class State : unsigned char
    {
        Header,
        Stored,
        Huffman,
        Done,
    };

    bool bits(unsigned count, std::uint32_t& value) noexcept;
    int decode(const HuffmanCode& code) noexcept; // -1: not a code, -2: input ran out
    Status header();
    void put(unsigned char byte, unsigned char state, std::uint64_t origin, std::vector<unsigned char>& bytes,
             std::vector<unsigned char>& knownOut) noexcept;
    // A byte that the decoding itself cannot know: inferred when its origin has a value.
    void putUnknown(std::uint64_t origin, std::vector<unsigned char>& bytes,
                    std::vector<unsigned char>& knownOut) noexcept;
    bool byteAt(std::uint64_t position, unsigned char& byte) const noexcept; // false: unknown
    void checkLastMatch(unsigned char next, bool known) noexcept;

    // The window is twice deflate's, so that a caller can take the bytes a little way back.
    static constexpr std::size_t kRing = 2 * kWindow;

    std::span<const unsigned char> m_input;
    std::uint64_t m_bitCount = 0;
    std::uint64_t m_bit = 0;
    State m_state = State::Header;
    bool m_last = false;
    std::uint32_t m_stored = 0;
    BlockCodes m_codes;
    std::uint64_t m_position = 0;
    std::uint64_t m_work = 0;
    std::uint64_t m_blocks = 0;
    std::uint64_t m_longer = 0;
    std::uint32_t m_lastDistance = 0; // of the back-reference just written, if shorter than 258
    std::uint64_t m_blockStart = 0;
    // A byte is known when its stamp is the current generation: forgetting is one increment.
    std::uint32_t m_generation = 1;
    std::vector<unsigned char> m_ring;
    std::vector<std::uint32_t> m_stamp;
    // An inferred byte has this stamp at the current generation instead; an unknown one its origin.
    std::vector<std::uint32_t> m_inferredStamp;
    std::vector<std::uint64_t> m_origin;
    std::vector<std::uint64_t>* m_origins = nullptr;
    const std::unordered_map<std::uint64_t, unsigned char>* m_inferred = nullptr;
    std::uint64_t m_unsureBits = 0;
    std::uint64_t m_sureFrom = 0; // symbols that begin before this bit give unknown bytes
    std::uint64_t m_restart = 0;  // output before this position comes from the base, if anywhere
    std::uint64_t m_baseStart = 0;
    std::span<const unsigned char> m_base;
    std::span<const unsigned char> m_baseKnown;
    SymbolObserver* m_observer = nullptr;
};

} // namespace cindervale::unpack
