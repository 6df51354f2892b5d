#pragma once

#include "WorkMeter.h"
#include "cfb/StreamView.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cindervale::unpack::xls {

// Following a workbook stream's records and its shared-string table's strings byte by byte,
// across sectors: what lets the sectors of a broken compound file be put back in order.

// The words seen inside the sectors, kept as a set of hashes with a fixed size (a few false
// matches do no harm): a word that a join of two sectors would make up is likelier right when
// the workbook holds it elsewhere.
class WordHashes
{
public:
    WordHashes() : m_bits(kWords, 0) {}
    void add(std::uint64_t hash) noexcept
    {
        m_bits[(hash >> 6) & (kWords - 1)] |= std::uint64_t{1} << (hash & 63);
        m_bits[(hash >> 38) & (kWords - 1)] |= std::uint64_t{1} << ((hash >> 32) & 63);
    }
    bool has(std::uint64_t hash) const noexcept
    {
        return (m_bits[(hash >> 6) & (kWords - 1)] >> (hash & 63) & 1) != 0 &&
               (m_bits[(hash >> 38) & (kWords - 1)] >> ((hash >> 32) & 63) & 1) != 0;
    }

private:
    static constexpr std::size_t kWords = std::size_t{1} << 18; // 2 MiB
    std::vector<std::uint64_t> m_bits;
};

// Where the record and string structure of a workbook stream stands at a place in it: what the
// sector after that place must hold for the stream to go on there.
struct Flow
{
    enum class Phase : unsigned char
    {
        Header,
        Chars,
        Skip,
    };
    std::uint32_t recordLeft = 0; // body bytes of the current record still to come
    unsigned headerHave = 0;      // bytes of the next record header read so far
    unsigned char header[4] = {};
    // The current record is the shared-string table or one of its continuations, read from its
    // start: where its strings begin is known.
    bool table = false;
    unsigned prefixLeft = 0; // the table's two counts before its first string
    bool optionNext = false; // a continuation inside a string starts with its option byte again
    bool emptySeen = false;  // the table's one empty string has been read
    Phase phase = Phase::Header;
    unsigned char text[9] = {}; // a string's header
    unsigned have = 0;
    unsigned need = 3;
    std::uint32_t chars = 0;
    std::uint32_t skip = 0;
    bool wide = false;
    bool half = false; // the low byte of a 16-bit character is read
    unsigned char low = 0;
    unsigned pairs = 0;   // 16-bit characters in a row whose two bytes are both printable ASCII
    std::uint16_t id = 0; // the current record's
    int landmarks = 0;    // record and string headers found in the last stretch followed
    // The ids of the record that the last stretch began in and of the first record it began.
    std::uint32_t firstPair = 0;
    std::uint64_t word = 0; // the hash of the word being read in a string, and its length
    std::uint32_t wordLength = 0;
    bool wordLetter = false; // the word has a letter: digits alone make up numbers of any kind
    bool joinWord = false;   // that word began before the last stretch
    int joined = 0;          // the word across the stretch's start: 1 seen elsewhere, -1 not, 0 none
};

// The length of a record whose header was not seen, and what is left of it after any number of
// stretches followed.
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr std::uint32_t kUnknownLeft = 0xF0000000;

// Follows the stream through n more bytes: false when they cannot go on from where flow stands
// (a record header no workbook holds, a string that breaks the table's rules).
bool Follow(Flow& f, const unsigned char* p, std::size_t n, const WordHashes* seen = nullptr,
            WordHashes* note = nullptr) noexcept;

// What the sector after a flow must begin with, where the flow tells: a record header or a
// string's header at a known place in it.
struct Landmark
{
    enum class Kind : unsigned char
    {
        None,
        Record,
        String,
    };
    Kind kind = Kind::None;
    std::size_t at = 0;
    std::size_t alternative = SIZE_MAX; // a second place, where the width is not known yet
};

// Where the sector after a flow must begin, where the flow tells.
Landmark NextLandmark(const Flow& f, std::size_t sectorSize) noexcept;

// The records and strings, followed from the first BOF, stop parsing in a sector that the
// chain jumps to, not the physically next one, before the stream's last sector: the sector
// table may have the order wrong.
bool JoinRefuted(const cfb::StreamView& stream, WorkMeter& meter);

// Where the first BIFF8 or BIFF5 BOF record starts; size() when there is none, or when the meter
// says to stop.
std::uint64_t FindBof(const cfb::StreamView& stream, WorkMeter& meter);

} // namespace cindervale::unpack::xls
