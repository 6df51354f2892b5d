/*
 * Scores how well decoding past damage recovers a deflated part, measured against its known
 * inflated bytes. ZipPart takes a member straight from a zip and inflates it with zlib, and
 * DeflatedPart compresses given text itself; both give a Part holding compressed and intact bytes.
 * DecodeWithHoles overwrites stretches of a copy of the compressed bytes and hands it to
 * DecodeDamaged. DecodeDamaged runs DecodePastDamage with a Checker as output, then walks a clean
 * Inflater over the undamaged data to learn how much output came before the first damaged byte. It
 * also flags a trusted prefix that was reported past that point.
 */
#include "HoleCheck.h"

#include "deflate/Inflater.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace cindervale::unpack::testing {

namespace {

// Reads a little-endian 32-bit value; the top byte is widened before its shift so that bit 31
// never lands in a signed int.
std::uint32_t Le32(const PartBytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

unsigned Le16(const PartBytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

// Inflates raw deflate (window bits -15, no zlib header) in 64 KiB pieces, appending each piece's
// filled bytes. It loops until inflate returns anything but Z_OK, so on stream end or an error it
// keeps what came before.
PartBytes Inflated(const PartBytes& data)
{
    z_stream stream{};
    inflateInit2(&stream, -15);
    PartBytes piece(std::size_t{1} << 16);
    PartBytes all;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    do {
        stream.next_out = piece.data();
        stream.avail_out = static_cast<uInt>(piece.size());
        result = inflate(&stream, Z_NO_FLUSH);
        all.insert(all.end(), piece.begin(),
                   piece.begin() + static_cast<long>(piece.size() - stream.avail_out));
    } while (result == Z_OK);
    inflateEnd(&stream);
    return all;
}

// The stretches handed over: a placed byte is held against the intact part at once, a stretch
// whose place is not known when it ends, as a whole.
class Checker : public PastDamageOutput
{
public:
    explicit Checker(const PartBytes& intact) : m_intact(intact) {}

    // Unknown bytes are only counted. Known and inferred bytes that are placed are compared at
    // once with the intact byte at position + i, and a position past the intact end counts as
    // wrong. Unplaced bytes are held until ended.
    void decoded(std::uint64_t position, bool placed, const unsigned char* bytes, const unsigned char* known,
                 std::size_t size) override
    {
        for (std::size_t i = 0; i < size; ++i) {
            if (known[i] == Inflater::kUnknown) {
                ++outcome.unknown;
                continue;
            }
            const bool inferred = known[i] == Inflater::kInferred;
            ++(inferred ? outcome.inferred : outcome.known);
            if (!placed)
                m_stretch.emplace_back(position + i, bytes[i]);
            else if (position + i >= m_intact.size() || m_intact[position + i] != bytes[i])
                ++(inferred ? outcome.wrongInferred : outcome.wrong);
        }
    }

    // An unplaced stretch that fits nowhere puts every held byte into wrong, inferred ones
    // included, not into wrongInferred.
    void ended(bool) override
    {
        if (!m_stretch.empty() && !fitsSomewhere())
            outcome.wrong += m_stretch.size();
        m_stretch.clear();
    }

    // Only the last position reported is kept.
    void trustedUpTo(std::uint64_t position) override { trusted = position; }

    Outcome outcome;
    std::optional<std::uint64_t> trusted;

private:
    // A stretch whose place is not known must stand somewhere in the intact part as a whole; its
    // longest run of known bytes finds the places to try.
    bool fitsSomewhere() const
    {
        // Finds the longest run of consecutive positions, taking the first on ties: for positions
        // 10, 11, 12, 20, 21 it takes 10 to 12, length 3.
        std::size_t best = 0;
        std::size_t bestLength = 0;
        for (std::size_t i = 0; i < m_stretch.size();) {
            std::size_t j = i + 1;
            while (j < m_stretch.size() && m_stretch[j].first == m_stretch[j - 1].first + 1)
                ++j;
            if (j - i > bestLength) {
                best = i;
                bestLength = j - i;
            }
            i = j;
        }
        PartBytes run;
        for (std::size_t i = best; i < best + bestLength; ++i)
            run.push_back(m_stretch[i].second);
        // Each place the run occurs in the intact part gives a shift from stretch positions to
        // intact ones. The stretch fits when every held byte, across the gaps too, lands inside
        // the part on an equal byte.
        for (auto hit = std::search(m_intact.begin(), m_intact.end(), run.begin(), run.end());
             hit != m_intact.end(); hit = std::search(hit + 1, m_intact.end(), run.begin(), run.end())) {
            const auto shift = static_cast<std::int64_t>(hit - m_intact.begin()) -
                               static_cast<std::int64_t>(m_stretch[best].first);
            const bool fits = std::all_of(m_stretch.begin(), m_stretch.end(), [&](const auto& known) {
                const std::int64_t at = static_cast<std::int64_t>(known.first) + shift;
                return at >= 0 && at < static_cast<std::int64_t>(m_intact.size()) &&
                       m_intact[static_cast<std::size_t>(at)] == known.second;
            });
            if (fits)
                return true;
        }
        return false;
    }

    const PartBytes& m_intact;
    std::vector<std::pair<std::uint64_t, unsigned char>> m_stretch;
};

} // namespace

Part ZipPart(const std::string& zipPath, const std::string& member, PartKind kind)
{
    std::ifstream in(zipPath, std::ios::binary);
    const PartBytes zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Part part{zipPath + ":" + member, {}, {}, kind};
    if (zip.size() < 22)
        return part;
    // Scans back from 22 bytes before the end for the end-of-central-directory signature. If the
    // scan reaches offset 0, the directory is read from there.
    std::size_t end = zip.size() - 22;
    while (end > 0 && Le32(zip, end) != 0x06054b50)
        --end;
    std::size_t at = Le32(zip, end + 16);
    // Walks as many central entries as the end record counts, starting at the directory offset
    // that record gives.
    for (unsigned i = 0; i < Le16(zip, end + 10) && at + 46 <= zip.size(); ++i) {
        const std::size_t nameSize = Le16(zip, at + 28);
        const std::string entry(zip.begin() + static_cast<long>(at + 46),
                                zip.begin() + static_cast<long>(at + 46 + nameSize));
        if (entry == member) {
            const std::size_t local = Le32(zip, at + 42);
            // The data begins after the local header's 30 fixed bytes plus its own name and
            // extra-field lengths, which can differ from the central entry's. The compressed size
            // is taken from the central entry.
            const std::size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
            part.data.assign(zip.begin() + static_cast<long>(data),
                             zip.begin() + static_cast<long>(data + Le32(zip, at + 20)));
            part.intact = Inflated(part.data);
            return part;
        }
        // Moves to the next central entry: 46 fixed bytes plus the name, extra-field and comment
        // lengths.
        at += 46 + nameSize + Le16(zip, at + 30) + Le16(zip, at + 32);
    }
    return part;
}

// Produces raw deflate at memory level 8. The buffer is deflateBound plus a margin, so one
// Z_FINISH call ends the stream and total_out gives its size.
Part DeflatedPart(std::string name, const std::string& text, PartKind kind, int level)
{
    Part part{std::move(name), {}, PartBytes(text.begin(), text.end()), kind};
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    part.data.resize(deflateBound(&stream, static_cast<uLong>(text.size())) + 64);
    stream.next_in = part.intact.data();
    stream.avail_in = static_cast<uInt>(part.intact.size());
    stream.next_out = part.data.data();
    stream.avail_out = static_cast<uInt>(part.data.size());
    deflate(&stream, Z_FINISH);
    part.data.resize(stream.total_out);
    deflateEnd(&stream);
    return part;
}

Outcome DecodeWithHoles(const Part& part, const std::vector<Hole>& holes, bool sized, bool infer)
{

    PartBytes damaged = part.data;
    std::size_t first = damaged.size();
    for (const Hole& hole : holes) {
        // hole.at is a share of the compressed size: at 0.5 on 1,000 bytes the hole starts at byte
        // 500. The hole is clipped at the part's end.
        const auto from = static_cast<std::size_t>(hole.at * static_cast<double>(damaged.size()));
        std::mt19937 random(hole.seed);
        for (std::size_t i = from; i < std::min(from + hole.size, damaged.size()); ++i)
            damaged[i] = hole.seed == 0 ? 0 : static_cast<unsigned char>(random());
        // first is the earliest hole start, from which DecodeDamaged measures the sound output;
        // with no holes it stays at the compressed size.
        first = std::min(first, from);
    }
    DamagedPart damagedPart;
    damagedPart.data = damaged;
    damagedPart.endKnown = true;
    // The end is always given as known, but the inflated size only when sized is set.
    if (sized)
        damagedPart.size = part.intact.size();
    damagedPart.kind = part.kind;
    damagedPart.infer = infer;
    return DecodeDamaged(part, damagedPart, first);
}

Outcome DecodeDamaged(const Part& part, const DamagedPart& damagedPart, std::size_t first)
{
    Checker checker(part.intact);
    DecodePastDamage(damagedPart, checker);

    // Where the intact part's output stood when the first overwritten byte came.
    Inflater whole(part.data);
    PartBytes bytes;
    PartBytes known;
    std::uint64_t before = 0;
    // Steps the clean inflater with run(1) while its bit position lies no further than the first
    // damaged byte's start. before keeps the output position at the start of the last step taken,
    // so it marks the output that was sound before damage. A status other than Limit ends the
    // walk.
    while (whole.bit() <= 8 * std::uint64_t{first}) {
        before = whole.position();
        bytes.clear();
        known.clear();
        if (whole.run(1, bytes, known) != Inflater::Status::Limit)
            break;
    }
    Outcome outcome = checker.outcome;
    // Set only when the decoder reported a trusted position beyond before; with no report it stays
    // false.
    outcome.prefixTrustedTooFar = checker.trusted && *checker.trusted > before;
    return outcome;
}

} // namespace cindervale::unpack::testing
