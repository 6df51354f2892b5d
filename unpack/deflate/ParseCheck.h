#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cindervale::unpack {

// Told each symbol a deflate decoder decodes.
class SymbolObserver
{
public:
    virtual ~SymbolObserver() = default;
    // A literal of a Huffman-coded block, written at position; its code began at bit.
    virtual void literal(std::uint64_t bit, std::uint64_t position, unsigned char byte) = 0;
    // A back-reference: length bytes copied from distance back, written from position on.
    virtual void copy(std::uint64_t bit, std::uint64_t position, std::uint32_t length,
                      std::uint32_t distance) = 0;
    // A byte of a stored block.
    virtual void stored(std::uint64_t bit, std::uint64_t position, unsigned char byte) = 0;
    // A block ended.
    virtual void blockEnd() = 0;
};

// Checks decoded symbols against what a deflate writer of zlib's kind (a hash-chain matcher with
// lazy matching, as zlib's levels 4 to 9 are) never writes:
//   Longer:  a back-reference followed by the byte that comes after its source (it takes the
//            longest match at a distance);
//   TooFar:  a 3-byte match from more than 4096 bytes back (it drops those);
//   Closer:  a back-reference when the same bytes, as many or more, stand at a smaller distance
//            (it walks its chain from the nearest place and keeps the first longest match);
//   Lazy:    a literal where one of the 32 nearest places in its chain gives a match at least as
//            long as the back-reference right after it, less the literals between (it writes a
//            literal only to take a longer match one byte on);
//   Reach:   a back-reference from farther than the places its writer's chain walk reaches.
// Damage decoded in step with the codes gives such symbols often; the data as such a writer wrote
// it never does. Symbols are numbered from 1, and each byte remembers the symbols its value and
// its place rest on, so that a break found later also tells which earlier symbols may be wrong:
// a break refutes every claim "the symbols from k on are as written" with k at most its reach.
class ParseCheck : public SymbolObserver
{
public:
    enum Rule
    {
        Longer,
        TooFar,
        Closer,
        Lazy,
        Reach,
        kRules,
    };

    struct Break
    {
        Rule rule;
        std::uint64_t symbol; // the last symbol it involves
        std::uint64_t reach;  // the claims from this symbol or an earlier one are refuted
    };

    // Known bytes before the first symbol: [start, start + bytes.size()), each known where known is
    // not 0; they stand for every claim. The positions of the symbols must follow on from start.
    ParseCheck(std::uint64_t start, std::span<const unsigned char> bytes,
               std::span<const unsigned char> known);

    // Rules not to check (a writer that was seen to break them).
    void disable(Rule rule) noexcept { m_enabled[rule] = false; }
    // The places of a chain the writer walks at most; 0 leaves Reach unchecked.
    void setChainLimit(std::uint32_t limit) noexcept { m_chainLimit = limit; }

    void literal(std::uint64_t bit, std::uint64_t position, unsigned char byte) override;
    void copy(std::uint64_t bit, std::uint64_t position, std::uint32_t length,
              std::uint32_t distance) override;
    void stored(std::uint64_t bit, std::uint64_t position, unsigned char byte) override;
    void blockEnd() override;

    // Symbols seen so far.
    std::uint64_t symbols() const noexcept { return m_symbol; }
    // Where symbol k began and what it wrote first. Only the last kSymbols symbols are remembered:
    // an older one gives the oldest one remembered, which began no earlier.
    std::uint64_t symbolBit(std::uint64_t k) const noexcept { return remembered(k).bit; }
    std::uint64_t symbolPosition(std::uint64_t k) const noexcept { return remembered(k).position; }

    // The breaks found since the last forgetBreaks(), in the order found.
    const std::vector<Break>& breaks() const noexcept { return m_breaks; }
    void forgetBreaks() noexcept { m_breaks.clear(); }
    // Breaks found of each rule, all along.
    std::array<std::uint64_t, kRules> counts() const noexcept { return m_counts; }

    // The most places of a copy's chain that lay nearer than its source, over the copies before
    // symbol k.
    std::uint64_t nearestBefore(std::uint64_t k) const noexcept;
    // Places walked and bytes compared: the measure of work done.
    std::uint64_t work() const noexcept { return m_work; }

    static constexpr std::size_t kSymbols = std::size_t{1} << 17;

private:
    static constexpr std::size_t kRing = std::size_t{1} << 16;
    static constexpr std::size_t kChain = std::size_t{1} << 15;
    static constexpr std::size_t kBlock = 64;
    static constexpr std::uint64_t kAlways = ~std::uint64_t{0};
    static constexpr std::uint64_t kNowhere = ~std::uint64_t{0};

    // What the check knows of a byte of output: its value comes from origin (a literal, a known
    // byte before the first symbol, or a byte nobody knows), written there by symbol source
    // (kAlways for a known byte, 0 for an unknown one), and carried here by copies, the earliest
    // of them carried. Two bytes of the same origin are equal whatever the value is, as long as
    // the copies that carried them were as written.
    struct Cell
    {
        std::uint64_t origin = 0;
        std::uint64_t from = kNowhere; // the place it was copied from, if it was
        std::uint64_t source = 0;
        std::uint64_t carried = kAlways;
        std::uint64_t by = kAlways; // the copy that brought it here
    };

    struct Symbol
    {
        std::uint64_t bit = 0;
        std::uint64_t position = 0;
    };

    std::uint64_t begin(std::uint64_t bit, std::uint64_t position);
    const Symbol& remembered(std::uint64_t k) const noexcept;
    void put(std::uint64_t position, unsigned char byte, std::uint64_t source) noexcept;
    void putCopy(std::uint64_t position, std::uint64_t from, std::uint64_t symbol) noexcept;
    void insertUpTo(std::uint64_t end) noexcept; // chains the places before end with 3 bytes written
    unsigned hashAt(std::uint64_t position) const noexcept;
    // The claims two bytes' equality rests on: 0 when they differ.
    std::uint64_t equalReach(std::uint64_t a, std::uint64_t b) const noexcept;
    // The same for length bytes from a and from b.
    std::uint64_t matchReach(std::uint64_t a, std::uint64_t b, std::uint32_t length) noexcept;
    // The claims under which a place is in the chain its three bytes' values put it in.
    std::uint64_t chainReach(std::uint64_t place) const noexcept;
    // The same for every place in [from, to).
    std::uint64_t windowReach(std::uint64_t from, std::uint64_t to) const noexcept;
    template <typename Visit> void walk(std::uint64_t at, std::uint64_t limit, unsigned most, Visit&& visit);
    void checkLiteralsBefore(std::uint64_t position, std::uint32_t length, std::uint64_t symbol);
    void note(Rule rule, std::uint64_t reach);

    std::array<unsigned char, kRing> m_bytes{};
    std::vector<Cell> m_cells = std::vector<Cell>(kRing);
    std::vector<std::uint64_t> m_windowReach = std::vector<std::uint64_t>(kRing, 0);
    std::vector<std::uint64_t> m_blockReach = std::vector<std::uint64_t>(kRing / kBlock, 0);
    std::vector<std::uint64_t> m_head = std::vector<std::uint64_t>(kChain, 0); // place + 1
    std::vector<std::uint64_t> m_prev = std::vector<std::uint64_t>(kChain, 0);
    std::uint64_t m_written = 0;  // output is known up to here
    std::uint64_t m_inserted = 0; // places before this are in the chains
    std::uint64_t m_origin = 0;   // the first place the check holds bytes for
    std::uint64_t m_symbol = 0;
    std::vector<Symbol> m_symbols = std::vector<Symbol>(kSymbols);
    enum class Last : unsigned char
    {
        None,
        Literal,
        Copy,
    } m_last = Last::None; // the symbol before the current one
    std::uint64_t m_lastPosition = 0;
    std::uint32_t m_lastDistance = 0;
    std::uint32_t m_lastLength = 0;
    std::vector<std::uint64_t> m_run; // the literals since the last copy
    std::array<bool, kRules> m_enabled{true, true, true, true, true};
    std::uint32_t m_chainLimit = 0;
    std::vector<std::uint64_t> m_nearer;
    std::uint64_t m_nearest = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_nearestRise; // symbol, the most from it on
    std::array<std::uint64_t, kRules> m_counts{};
    std::vector<Break> m_breaks;
    std::uint64_t m_work = 0;
};

} // namespace cindervale::unpack
