#include "InflateResync.h"

#include "HoleInference.h"
#include "Inflater.h"
#include "ParseCheck.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

namespace {

// Output that the intact start is trusted with stops this far before the damage showed as XML:
// decoded garbage seldom looks wrong at once (random bytes decoded in step with the codes were
// seen to pass for some 300 bytes of output).
constexpr std::uint64_t kMargin = 512;
// Restart points are looked for this far into the compressed bytes after the damage showed.
constexpr std::uint64_t kSearchBytes = 12 * 1024;
// A restart point must decode this much plausible output, naming this many known tags.
constexpr std::size_t kProbeBytes = 4096;
constexpr unsigned kProbeTags = 4;
// A restart whose output holds this long is out of the damage.
constexpr std::size_t kHoldBytes = 48 * 1024;
constexpr unsigned kAnchoredTags = 12;
constexpr unsigned kUnanchoredTags = 12;
// What a restart decodes from its first bits may still be damage decoded in step: not trusted.
constexpr std::uint64_t kUnsureBits = 1024;
// Output decoded after a restart to judge it by, and the stretch of it that must hold no break
// for its start to be trusted.
constexpr std::uint64_t kVetBytes = 64 * 1024;
constexpr std::uint64_t kCleanBytes = 16 * 1024;
// Bits after the last symbol that the rules show to be damage, and before the first, whose output
// is not trusted: damage decoded in step may keep the rules for a few symbols. Over 2,000 holes
// in LibreOffice parts, 256 bits let 3 through and 384 none (tools: cindervale-hole-precision).
constexpr std::uint64_t kTailBits = 512;
constexpr std::uint64_t kHeadBits = 512;
// Symbols at the start of a part in which a broken rule is taken for its writer's way.
constexpr std::uint32_t kLearnSymbols = 128;
// Output decoded past the first break before the damage is taken to have begun.
constexpr std::uint64_t kPastBreak = 16 * 1024;
// Output held back after a restart, so that damage found later can take it back.
constexpr std::uint64_t kHoldBackBytes = 16 * 1024;
// Back-references that could have been longer, allowed in a stretch of decoded output: data as
// written has none, damage decoded in step makes them often.
constexpr std::uint64_t kLongerMatches = 1;
// The search's work (symbols decoded and bytes copied) per byte of the inflated part, at most:
// a few dozen decodings of it.
constexpr std::uint64_t kWorkPerByte = 96;
// A part's inflated size counts for the work allowed up to this many times its compressed size:
// XML inflates some ten to thirty times, a size claimed beyond that is not trusted with more work.
constexpr std::uint64_t kMostInflation = 32;
// Work between two reports of it to the part's goOn, at least.
constexpr std::uint64_t kTellEvery = 4096;
// Restarts after damage in one part, at most.
constexpr unsigned kMaxRestarts = 16;
// Output decoded between the places that a newly found damage takes the output back to.
constexpr std::size_t kChunk = 1024;
// The output position of a restart whose place is not known: far enough on that any distance
// reaches only unknown bytes.
constexpr std::uint64_t kFar = std::uint64_t{1} << 40;
constexpr std::size_t kMaxNames = 1024;
constexpr std::size_t kMaxNameLength = 64;
// Tag names that the text after a restart may bring that its intact start did not have.
constexpr unsigned kNewNames = 8;

using NameMap = std::unordered_map<std::string, std::uint64_t>; // a tag name and where it came first

bool IsNameByte(unsigned char b) noexcept
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b == ':' || b == '-' || b == '.' || b >= 0x80;
}

// Judges whether decoded bytes look like the part's XML: the known stretches must be UTF-8 with
// no control characters, their tags and attributes well-formed and named as in the intact start,
// their elements closed in order, their entities real. An unknown byte leaves the reader unsure
// where it stands until the next tag.
class TextCheck
{
public:
    enum class Names
    {
        Learn,  // the names met are added to names with their positions
        Strict, // a name must be in names from before trustedEnd
        Few,    // a few new names may come (a part brings some late), and are learned
    };

    TextCheck(NameMap& names, Names mode, std::uint64_t trustedEnd)
        : m_names(names), m_mode(mode), m_trustedEnd(trustedEnd)
    {}

    bool feed(const unsigned char* bytes, const unsigned char* known, std::size_t size,
              std::uint64_t position)
    {
        for (std::size_t i = 0; i < size && m_good; ++i) {
            // An inferred byte counts as unknown here: what is judged is what was decoded.
            if (known[i] != Inflater::kKnown) {
                m_state = State::Unsure;
                m_pending = 0;
                m_afterGap = true;
                m_open.clear();
                continue;
            }
            // The rest of a character whose first byte is unknown.
            if (m_afterGap && (bytes[i] & 0xC0) == 0x80)
                continue;
            m_afterGap = false;
            byte(bytes[i], position + i);
        }
        return m_good;
    }

    bool good() const noexcept { return m_good; }
    unsigned tags() const noexcept { return m_tags; }

private:
    enum class State : unsigned char
    {
        Unsure,
        Text,
        TagOpen,
        StartName,
        EndName,
        EndNameDone,
        InTag,
        AttrName,
        AttrEquals,
        AttrValue,
        AfterValue,
        EmptyEnd,
        Entity,
        Markup,
    };

    void fail() noexcept { m_good = false; }

    static bool IsSpace(unsigned char b) noexcept { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

    // Checks a name of a tag (kind '<') or an attribute ('@').
    void nameDone(char kind, std::uint64_t position)
    {
        m_key.assign(1, kind);
        m_key += m_name;
        if (m_mode == Names::Learn) {
            if (m_names.size() < kMaxNames)
                m_names.emplace(m_key, position);
            return;
        }
        const auto found = m_names.find(m_key);
        if (found != m_names.end() && found->second < m_trustedEnd) {
            if (kind == '<')
                ++m_tags;
        } else if (m_mode != Names::Few) {
            fail();
        } else if (std::find(m_new.begin(), m_new.end(), m_key) == m_new.end()) {
            if (m_new.size() >= kNewNames)
                return fail();
            m_new.push_back(m_key);
        }
    }

    void startTagDone(bool empty)
    {
        m_state = State::Text;
        if (empty)
            return;
        if (m_open.size() >= 64)
            m_open.erase(m_open.begin());
        m_open.push_back(m_element);
    }

    void endTagDone()
    {
        m_state = State::Text;
        if (m_open.empty())
            return; // opened before what is known
        if (m_open.back() != m_name)
            return fail();
        m_open.pop_back();
    }

    void byte(unsigned char b, std::uint64_t position)
    {
        if (m_pending > 0) {
            if ((b & 0xC0) != 0x80)
                return fail();
            --m_pending;
            return;
        }
        if (b >= 0x80) {
            if (b >= 0xC2 && b <= 0xDF)
                m_pending = 1;
            else if (b >= 0xE0 && b <= 0xEF)
                m_pending = 2;
            else if (b >= 0xF0 && b <= 0xF4)
                m_pending = 3;
            else
                return fail();
        } else if (b < 0x20 && !IsSpace(b)) {
            return fail();
        }
        switch (m_state) {
        case State::Unsure:
            if (b == '<')
                m_state = State::TagOpen;
            else if (b == '>')
                m_state = State::Text;
            break;
        case State::Text:
            if (b == '<') {
                m_state = State::TagOpen;
            } else if (b == '&') {
                m_entity.clear();
                m_entityReturn = State::Text;
                m_state = State::Entity;
            } else if (b == '>') {
                fail();
            }
            break;
        case State::TagOpen:
            m_name.clear();
            if (b == '/') {
                m_state = State::EndName;
            } else if (b == '?' || b == '!') {
                m_state = State::Markup;
            } else if (IsNameByte(b) && !(b >= '0' && b <= '9') && b != '-' && b != '.') {
                m_name.push_back(static_cast<char>(b));
                m_state = State::StartName;
            } else {
                fail();
            }
            break;
        case State::StartName:
        case State::EndName:
        case State::AttrName:
            if (IsNameByte(b)) {
                if (m_name.size() >= kMaxNameLength)
                    return fail();
                m_name.push_back(static_cast<char>(b));
                break;
            }
            if (m_name.empty())
                return fail();
            if (m_state == State::AttrName) {
                if (b != '=')
                    return fail();
                nameDone('@', position);
                m_state = State::AttrEquals;
                break;
            }
            if (b != '>' && b != '/' && !IsSpace(b))
                return fail();
            nameDone('<', position);
            if (m_state == State::EndName) {
                if (b == '/')
                    return fail();
                if (b == '>')
                    endTagDone();
                else
                    m_state = State::EndNameDone;
                break;
            }
            m_element = m_name;
            if (b == '>')
                startTagDone(false);
            else
                m_state = b == '/' ? State::EmptyEnd : State::InTag;
            break;
        case State::EndNameDone:
            if (b == '>')
                endTagDone();
            else if (!IsSpace(b))
                fail();
            break;
        case State::InTag:
        case State::AfterValue:
            if (b == '>') {
                startTagDone(false);
            } else if (b == '/') {
                m_state = State::EmptyEnd;
            } else if (IsSpace(b)) {
                m_state = State::InTag;
            } else if (m_state == State::InTag && IsNameByte(b)) {
                m_name.assign(1, static_cast<char>(b));
                m_state = State::AttrName;
            } else {
                fail();
            }
            break;
        case State::EmptyEnd:
            if (b != '>')
                return fail();
            startTagDone(true);
            break;
        case State::AttrEquals:
            if (b != '"' && b != '\'')
                return fail();
            m_quote = b;
            m_state = State::AttrValue;
            break;
        case State::AttrValue:
            if (b == m_quote) {
                m_state = State::AfterValue;
            } else if (b == '<') {
                fail();
            } else if (b == '&') {
                m_entity.clear();
                m_entityReturn = State::AttrValue;
                m_state = State::Entity;
            }
            break;
        case State::Entity:
            if (b == ';') {
                if (!EntityIsReal())
                    return fail();
                m_state = m_entityReturn;
            } else if (m_entity.size() < 10 && (IsNameByte(b) || b == '#') && b < 0x80) {
                m_entity.push_back(static_cast<char>(b));
            } else {
                fail();
            }
            break;
        case State::Markup:
            if (b == '>')
                m_state = State::Text;
            break;
        }
    }

    bool EntityIsReal() const
    {
        if (m_entity == "amp" || m_entity == "lt" || m_entity == "gt" || m_entity == "quot" ||
            m_entity == "apos")
            return true;
        if (m_entity.size() < 2 || m_entity[0] != '#')
            return false;
        const bool hex = m_entity[1] == 'x';
        if (hex && m_entity.size() < 3)
            return false;
        for (std::size_t i = hex ? 2 : 1; i < m_entity.size(); ++i) {
            const char c = m_entity[i];
            const bool digit = c >= '0' && c <= '9';
            if (!digit && !(hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')))
                return false;
        }
        return true;
    }

    NameMap& m_names;
    Names m_mode;
    std::vector<std::string> m_new; // names met that the intact start did not have
    std::uint64_t m_trustedEnd;
    State m_state = State::Unsure;
    State m_entityReturn = State::Text;
    unsigned char m_quote = 0;
    unsigned m_pending = 0;
    bool m_afterGap = false;
    std::string m_name;
    std::string m_element;
    std::string m_key;
    std::string m_entity;
    std::vector<std::string> m_open; // elements opened since the last unknown byte
    bool m_good = true;
    unsigned m_tags = 0;
};

// A piece of a restart's output, with where it began.
struct Chunk
{
    std::uint64_t position = 0;
    std::uint64_t bit = 0;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> known;
};

struct Restart
{
    std::uint64_t bit = 0;
    bool atHeader = false;
    bool anchored = false;
    std::uint64_t position = 0; // where its output stands, when anchored
    bool held = false;          // its output held for a long stretch
    std::uint64_t sureFrom = 0; // the bit from which its symbols' output is trusted
    // The output of the symbols that begin in this many bits after it is not trusted.
    std::uint64_t unsureBits = kUnsureBits;
    // Counted from the restart, the first symbol whose output is trusted.
    std::uint64_t sureSymbol = 1;
};

class Resync
{
public:
    Resync(const DamagedPart& part, PastDamageOutput& out)
        : m_part(part), m_out(out),
          m_workLimit(
              std::min(kWorkPerByte * std::min(part.size.value_or(4 * std::uint64_t{part.data.size()}),
                                               kMostInflation * std::uint64_t{part.data.size()}) +
                           part.floorWork,
                       part.mostWork)),
          m_size(part.size)
    {}
    // The caller hears of the work done since it last heard, so that what it counts is all of it.
    ~Resync()
    {
        if (m_part.goOn && m_work != m_told)
            m_part.goOn(m_work);
    }

    std::uint64_t run();

private:
    struct Block
    {
        std::uint64_t start = 0;
        BlockCodes codes;
        bool last = false;
    };

    bool probe(Inflater& inflater, const Restart& restart, unsigned tags, std::size_t bytes);
    std::optional<Restart> nextPlausible(Inflater& inflater, std::uint64_t from, std::uint64_t to,
                                         bool placed);
    std::optional<Restart> search(std::uint64_t from);
    std::optional<Restart> vetted(Inflater& inflater, Restart restart);
    std::optional<std::uint64_t>
    decodeFrom(const Restart& restart, std::uint64_t& read, HoleInference* collect = nullptr,
               const std::unordered_map<std::uint64_t, unsigned char>* inferred = nullptr);
    std::optional<std::uint64_t> inferAfter(const Restart& restart, std::uint64_t& read);
    // Sets the rules the writer keeps on a check of the output after a restart.
    void configure(ParseCheck& check) const
    {
        for (unsigned rule = 0; rule < ParseCheck::kRules; ++rule) {
            if (m_broken[rule])
                check.disable(static_cast<ParseCheck::Rule>(rule));
        }
        check.setChainLimit(m_chainLimit);
    }
    bool tracePath(std::uint64_t from, std::uint64_t end);
    std::optional<std::uint64_t> outputAfter(Inflater& inflater, const Restart& restart);
    void start(Inflater& inflater, const Restart& restart, bool anchored);
    bool overBudget()
    {
        // The caller hears of the work now and then, not at every look: the looks come per bit.
        if (m_part.goOn && !m_stopped && m_work - m_told >= kTellEvery) {
            m_told = m_work;
            m_stopped = !m_part.goOn(m_work);
        }
        return m_stopped || m_work > m_workLimit;
    }

    const DamagedPart& m_part;
    PastDamageOutput& m_out;
    std::uint64_t m_workLimit;
    std::uint64_t m_work = 0;
    std::uint64_t m_told = 0;            // the work the caller last heard of
    bool m_stopped = false;              // the caller said to stop
    std::optional<std::uint64_t> m_size; // the part's inflated size, while it can place restarts
    NameMap m_names;
    std::uint64_t m_trustedEnd = 0;
    // The output trusted before the restart, for anchored restarts: its start, bytes and mask.
    std::uint64_t m_windowStart = 0;
    std::vector<unsigned char> m_window;
    std::vector<unsigned char> m_windowKnown;
    std::optional<Block> m_block; // the Huffman block in force where the damage began
    std::vector<unsigned char> m_bytes;
    std::vector<unsigned char> m_known;
    // The traced path: where each of its symbols ended and the output position after it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_path;
    std::uint64_t m_pathEnd = 0;
    // The rules of ParseCheck that the part's intact start broke, and its writer's chain walk.
    std::array<bool, ParseCheck::kRules> m_broken{};
    std::uint32_t m_chainLimit = 0;
    // Restarts from this bit on can be placed by the traced path: no damage shows after it.
    std::uint64_t m_anchorFrom = 0;
    // The end of the output decoded from the part's start, to learn its contexts from.
    std::uint64_t m_prefixStart = 0;
    std::vector<unsigned char> m_prefix;
};

void Resync::start(Inflater& inflater, const Restart& restart, bool anchored)
{
    inflater.restartAt(anchored ? restart.position : kFar,
                       std::max(restart.sureFrom, restart.bit + restart.unsureBits) - restart.bit);
    if (restart.atHeader)
        inflater.startAtHeader(restart.bit);
    else
        inflater.startInBlock(restart.bit, m_block->codes, m_block->last);
}

// Whether the output from restart reads as the part's XML for a good stretch.
bool Resync::probe(Inflater& inflater, const Restart& restart, unsigned tags, std::size_t bytes)
{
    const std::uint64_t before = inflater.work();
    start(inflater, restart, restart.anchored);
    TextCheck check(m_names, tags == 0 ? TextCheck::Names::Few : TextCheck::Names::Strict, m_trustedEnd);
    // The stretch judged begins where the output is trusted.
    std::uint64_t first = inflater.position();
    const std::uint64_t longer = inflater.longerMatches();
    bool ended = false;
    while (inflater.position() - first < bytes && check.good() &&
           inflater.longerMatches() - longer <= kLongerMatches) {
        m_bytes.clear();
        m_known.clear();
        if (inflater.bit() < restart.bit + restart.unsureBits)
            first = inflater.position();
        const std::uint64_t at = inflater.position();
        const Inflater::Status status = inflater.run(64, m_bytes, m_known);
        if (status == Inflater::Status::Error) {
            m_work += inflater.work() - before;
            return false;
        }
        check.feed(m_bytes.data(), m_known.data(), m_bytes.size(), at);
        // Output that names hardly any known tag early on will not name enough later.
        if (tags > 0 && at - first >= kProbeBytes / 2 && check.tags() < kProbeTags)
            break;
        if (status != Inflater::Status::Limit) {
            ended = true;
            break;
        }
    }
    m_work += inflater.work() - before;
    if (inflater.longerMatches() - longer > kLongerMatches)
        return false;
    return check.good() && (check.tags() >= tags || (ended && check.tags() >= kProbeTags));
}

// Decoding from anywhere near the damage soon falls into step with the symbols of the data after
// it. One decoding from the search's first bit to the part's end notes where each of its symbols
// ended and how much output was left from there; any other restart point then learns its own
// output to the end by decoding only until it meets one of those places.
bool Resync::tracePath(std::uint64_t from, std::uint64_t end)
{
    m_path.clear();
    Inflater inflater(m_part.data);
    // Damage may decode to something that is not deflate at all: the trace then starts again
    // just after that point.
    std::uint64_t bit = from;
    for (unsigned attempt = 0; attempt < 256 && bit < end && !overBudget(); ++attempt) {
        m_path.clear();
        // Where the path shows damage, a restart before it cannot be placed by the output after
        // it: that output's length is the damage's, not the data's.
        ParseCheck check(kFar, {}, {});
        configure(check);
        m_anchorFrom = bit;
        inflater.restartAt(kFar);
        inflater.observe(&check);
        if (m_block)
            inflater.startInBlock(bit, m_block->codes, m_block->last);
        else
            inflater.startAtHeader(bit);
        Inflater::Status status = Inflater::Status::Limit;
        std::uint64_t checkWork = 0;
        while (status == Inflater::Status::Limit && !overBudget()) {
            m_bytes.clear();
            m_known.clear();
            const std::uint64_t work = inflater.work();
            if (inflater.bit() < end + 8 * kProbeBytes) {
                status = inflater.run(1, m_bytes, m_known);
                m_path.emplace_back(inflater.bit(), inflater.position());
            } else {
                status = inflater.run(std::size_t{1} << 12, m_bytes, m_known);
            }
            for (const ParseCheck::Break& b : check.breaks())
                m_anchorFrom = std::max(m_anchorFrom, check.symbolBit(b.reach) + kTailBits);
            check.forgetBreaks();
            m_work += inflater.work() - work + check.work() - checkWork;
            checkWork = check.work();
        }
        inflater.observe(nullptr);
        if (status == Inflater::Status::End &&
            (!m_part.endKnown || (inflater.bit() + 7) / 8 == m_part.data.size())) {
            m_pathEnd = inflater.position();
            return true;
        }
        // An end before the data's end, or an error: the damage decoded as such.
        if (status != Inflater::Status::Error && status != Inflater::Status::End)
            break;
        bit = std::max(bit + 1, inflater.bit());
    }
    m_path.clear();
    return false;
}

// The output from restart to the part's end, found by meeting the traced path.
std::optional<std::uint64_t> Resync::outputAfter(Inflater& inflater, const Restart& restart)
{
    if (m_path.empty())
        return std::nullopt;
    const std::uint64_t before = inflater.work();
    start(inflater, restart, false);
    const std::uint64_t first = inflater.position();
    std::optional<std::uint64_t> result;
    while (inflater.position() - first < kProbeBytes) {
        m_bytes.clear();
        m_known.clear();
        const Inflater::Status status = inflater.run(1, m_bytes, m_known);
        if (status != Inflater::Status::Limit)
            break;
        const auto met =
            std::lower_bound(m_path.begin(), m_path.end(), std::make_pair(inflater.bit(), std::uint64_t{0}));
        if (met != m_path.end() && met->first == inflater.bit()) {
            result = inflater.position() - first + (m_pathEnd - met->second);
            break;
        }
        if (inflater.bit() > m_path.back().first)
            break;
    }
    m_work += inflater.work() - before;
    return result;
}

// The first restart point in [from, to) whose output reads as the part's XML for a good stretch.
std::optional<Restart> Resync::nextPlausible(Inflater& inflater, std::uint64_t from, std::uint64_t to,
                                             bool placed)
{
    for (std::uint64_t bit = from; bit < to && !overBudget(); ++bit) {
        for (const bool atHeader : {false, true}) {
            if (!atHeader && !m_block)
                continue;
            // Only stored and dynamic blocks: fixed codes are for short data, which big parts seldom
            // hold, and one bit pattern in four would start such a block anywhere.
            const std::uint64_t typeBit = bit + 1;
            if (atHeader && (typeBit >= 8 * std::uint64_t{m_part.data.size()} ||
                             ((m_part.data[typeBit >> 3] >> (typeBit & 7)) & 1) != 0))
                continue;
            Restart restart{bit, atHeader, false, 0};
            if (placed && bit >= m_anchorFrom) {
                // Where its output stands, from the part's size and the output left to its end.
                const auto after = outputAfter(inflater, restart);
                if (!after || *after > *m_size)
                    continue;
                restart.anchored = true;
                restart.position = *m_size - *after;
                if (probe(inflater, restart, kAnchoredTags, kProbeBytes))
                    return restart;
            } else if (probe(inflater, restart, kUnanchoredTags, kProbeBytes)) {
                return restart;
            }
        }
    }
    return std::nullopt;
}

// Random bytes decoded in step with the codes read much like the part's text where their
// back-references reach unknown bytes, so a restart inside the damage can pass a short look; its
// made-up bytes show only when later text copies them. The restart taken is the first one whose
// output holds for a long stretch: found by steps that double, then by halving.
std::optional<Restart> Resync::search(std::uint64_t from)
{
    Inflater inflater(m_part.data);
    inflater.setBase(m_windowStart, m_window, m_windowKnown);
    const std::uint64_t end =
        std::min<std::uint64_t>(from + 8 * kSearchBytes, 8 * std::uint64_t{m_part.data.size()});
    const bool placed = m_size && tracePath(from, end);
    // Where the damage shows on the traced path ends within reach, restarts are looked for after
    // it, where the part's size places them; before it, none could be placed.
    if (placed && m_anchorFrom > from && m_anchorFrom < end)
        from = m_anchorFrom;
    const auto holds = [&](const Restart& restart) { return probe(inflater, restart, 0, kHoldBytes); };
    std::optional<Restart> first = nextPlausible(inflater, from, end, placed);
    if (!first)
        return std::nullopt;
    if (holds(*first)) {
        first->held = true;
        return vetted(inflater, *first);
    }
    Restart bad = *first;
    std::optional<Restart> good;
    for (std::uint64_t step = 64; !good && bad.bit + step < end && !overBudget(); step *= 2) {
        const std::optional<Restart> next = nextPlausible(inflater, bad.bit + step, end, placed);
        if (!next)
            break;
        if (holds(*next)) {
            good = next;
            good->held = true;
        } else {
            bad = *next;
        }
    }
    // Nothing holds for long: more damage follows, where the first will stop.
    if (!good)
        return vetted(inflater, *first);
    std::uint64_t low = bad.bit + 1;
    std::uint64_t high = good->bit;
    while (low < high && !overBudget()) {
        const std::uint64_t middle = low + (high - low) / 2;
        const std::optional<Restart> next = nextPlausible(inflater, middle, high, placed);
        if (!next) {
            high = middle;
        } else if (holds(*next)) {
            good = next;
            good->held = true;
            high = middle;
        } else {
            low = next->bit + 1;
        }
    }
    return vetted(inflater, *good);
}

// Decodes on from the restart with every byte taken as written and checks each symbol against
// what the part's writer never writes (ParseCheck). The breaks found, and the bytes they rest on,
// refute the claims that the output is as written from a given symbol on; the output is trusted
// from the first symbol whose claim no break refutes for a long stretch.
std::optional<Restart> Resync::vetted(Inflater& inflater, Restart restart)
{
    const std::uint64_t before = inflater.work();
    const std::uint64_t origin = restart.anchored ? restart.position : kFar;
    ParseCheck check =
        restart.anchored ? ParseCheck(m_windowStart, m_window, m_windowKnown) : ParseCheck(origin, {}, {});
    configure(check);
    inflater.restartAt(origin, 0);
    if (restart.atHeader)
        inflater.startAtHeader(restart.bit);
    else
        inflater.startInBlock(restart.bit, m_block->codes, m_block->last);
    inflater.observe(&check);
    Inflater::Status status = Inflater::Status::Limit;
    std::uint64_t counted = before;
    std::uint64_t checkCounted = 0;
    while (status == Inflater::Status::Limit && inflater.position() - origin < kVetBytes && !overBudget()) {
        m_bytes.clear();
        m_known.clear();
        status = inflater.run(4096, m_bytes, m_known);
        m_work += inflater.work() - counted + check.work() - checkCounted;
        counted = inflater.work();
        checkCounted = check.work();
    }
    inflater.observe(nullptr);
    const std::uint64_t count = check.symbols();
    if (count == 0 || count >= ParseCheck::kSymbols)
        return std::nullopt;
    // Each break refutes the claim of every symbol up to its reach: the first symbol whose claim
    // none refutes is the first that may be as written. A break found late may still reach far
    // back, since the bytes damage made are copied on.
    std::uint64_t k = 1;
    for (const ParseCheck::Break& b : check.breaks())
        k = std::max(k, b.reach + 1);
    if (k > count ||
        (check.symbolPosition(k) + kCleanBytes > inflater.position() && status != Inflater::Status::End))
        return std::nullopt;
    // Damage decoded in step often keeps the rules for its last few symbols, and the data after it
    // is decoded out of step for a few more: a margin is left untrusted.
    std::uint64_t sure = k;
    while (sure < count && check.symbolBit(sure) < check.symbolBit(k) + kTailBits)
        ++sure;
    if (check.symbolBit(sure) < check.symbolBit(k) + kTailBits)
        return std::nullopt;
    restart.sureFrom = check.symbolBit(sure);
    restart.sureSymbol = sure;
    restart.unsureBits = 0;
    return restart;
}

std::uint64_t Resync::run()
{
    // The intact start again, with our own decoder, to learn where the damage shows, the codes in
    // force there, the tag names of the part and the rules its writer keeps.
    Inflater inflater(m_part.data);
    inflater.startAtHeader(0);
    // Only where its faults show matters here: the words were had by the caller.
    WordWriter scratch = WordWriter::Counting();
    XmlTextScanner scanner(scratch, m_part.kind);
    TextCheck learner(m_names, TextCheck::Names::Learn, 0);
    ParseCheck parse(0, {}, {});
    inflater.observe(&parse);
    std::deque<Block> blocks;
    std::uint64_t damage = 0;
    std::uint64_t damageBit = 0;
    std::uint64_t blockCount = 0;
    bool found = false;
    // The first break of a rule that the writer keeps: the damage has begun by then.
    std::optional<ParseCheck::Break> firstBreak;
    while (!overBudget()) {
        m_bytes.clear();
        m_known.clear();
        const std::uint64_t at = inflater.position();
        const std::uint64_t bit = inflater.bit();
        const Inflater::Status status = inflater.run(64, m_bytes, m_known);
        m_work = inflater.work() + parse.work();
        if (inflater.blocks() != blockCount) {
            blockCount = inflater.blocks();
            if (inflater.inHuffmanBlock()) {
                blocks.push_back({inflater.blockStart(), inflater.codes(), inflater.lastBlock()});
                if (blocks.size() > 4)
                    blocks.pop_front();
            }
        }
        for (const ParseCheck::Break& b : parse.breaks()) {
            // A rule broken this early is the writer's way, not damage.
            if (b.symbol <= kLearnSymbols)
                m_broken[b.rule] = true;
            else if (!m_broken[b.rule] && !firstBreak)
                firstBreak = b;
        }
        parse.forgetBreaks();
        scanner.feed(m_bytes.data(), m_bytes.size());
        if (m_part.infer) {
            if (m_prefix.size() >= 2 * HoleInference::kMostPrefix) {
                m_prefix.erase(m_prefix.begin(), m_prefix.end() - HoleInference::kMostPrefix);
                m_prefixStart = at - m_prefix.size();
            }
            m_prefix.insert(m_prefix.end(), m_bytes.begin(), m_bytes.end());
        }
        // Our own reading is stricter about nesting than the scanner: it may see the damage first.
        const bool wellFormed = learner.feed(m_bytes.data(), m_known.data(), m_bytes.size(), at);
        if (scanner.firstFault() || scanner.firstSuspect() || !wellFormed) {
            damage = at;
            damageBit = bit;
            found = true;
            break;
        }
        if (status == Inflater::Status::Error) {
            damage = inflater.position();
            damageBit = bit;
            found = true;
            break;
        }
        if (firstBreak && inflater.position() >= parse.symbolPosition(firstBreak->symbol) + kPastBreak) {
            damage = inflater.position();
            damageBit = bit;
            found = true;
            break;
        }
        if (status != Inflater::Status::Limit)
            break;
    }
    inflater.observe(nullptr);
    if (!found && firstBreak) {
        // The part ended cleanly, but not as its writer writes.
        damage = inflater.position();
        damageBit = inflater.bit();
        found = true;
    }
    if (!found || overBudget())
        return (inflater.bit() + 7) / 8;
    // The intact start is trusted up to a little before the damage showed: as XML, or as symbols
    // its writer does not write. Damage decoded in step seldom shows at once.
    m_trustedEnd = damage > kMargin ? damage - kMargin : 0;
    if (firstBreak) {
        // A break shows that its own symbol, or one it rests on, was not written so: the damage
        // began by its symbol, and may have begun a little before.
        const std::uint64_t breakBit = parse.symbolBit(firstBreak->symbol);
        std::uint64_t k = firstBreak->symbol;
        while (k > 1 && parse.symbolBit(k) + kHeadBits > breakBit)
            --k;
        m_trustedEnd = std::min(m_trustedEnd, parse.symbolPosition(k));
        damageBit = std::min(damageBit, parse.symbolBit(k));
    }
    m_out.trustedUpTo(m_trustedEnd);
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        if (block->start <= m_trustedEnd) {
            m_block = *block;
            break;
        }
    }
    m_windowStart = m_trustedEnd > Inflater::kWindow ? m_trustedEnd - Inflater::kWindow : 0;
    if (!inflater.copyWindow(m_windowStart, m_trustedEnd, m_window, m_windowKnown)) {
        m_window.clear();
        m_windowKnown.clear();
        m_windowStart = m_trustedEnd;
    }
    std::uint64_t read = (inflater.bit() + 7) / 8;
    // Output after a restart is trusted only where the writer's rules can tell damage decoded in
    // step from the data: a writer that breaks them gets no restart at all.
    if (m_broken[ParseCheck::Closer] || m_broken[ParseCheck::Lazy] || parse.symbols() <= kLearnSymbols)
        return read;
    // A writer that walked 128 places of a chain or fewer over a whole window of output walks no
    // more (zlib's default level); one that walked more, or has not shown it yet, is not checked
    // for it.
    const std::uint64_t nearest = parse.nearestBefore(firstBreak ? firstBreak->symbol : parse.symbols() + 1);
    m_chainLimit = nearest < 128 && m_trustedEnd >= Inflater::kWindow ? 128 : 0;

    std::uint64_t from = damageBit;
    for (unsigned restarts = 0; restarts < kMaxRestarts && !overBudget(); ++restarts) {
        const std::optional<Restart> restart = search(from);
        if (!restart)
            break;
        const std::optional<std::uint64_t> again =
            restart->held && m_part.infer ? inferAfter(*restart, read) : decodeFrom(*restart, read);
        if (!again)
            break;
        from = std::max(*again, restart->bit + 1);
    }
    return read;
}

// Decodes from a vetted restart to the end of the part or to more damage, handing over its output
// as it becomes final; returns the bit to look for the next restart from, after more damage.
std::optional<std::uint64_t>
Resync::decodeFrom(const Restart& restart, std::uint64_t& read, HoleInference* collect,
                   const std::unordered_map<std::uint64_t, unsigned char>* inferred)
{
    Inflater decoder(m_part.data);
    // Collecting for the inference, the output goes there with each byte's origin, not to the
    // caller; decoding with what was inferred, the checks still see only what was decoded.
    std::vector<std::uint64_t> origins;
    std::uint64_t originsFrom = 0;
    bool collecting = collect != nullptr;
    const auto give = [&](const Chunk& chunk, std::size_t size) {
        if (!collect) {
            m_out.decoded(chunk.position, restart.anchored, chunk.bytes.data(), chunk.known.data(), size);
            return;
        }
        if (collecting)
            collecting = collect->feed(chunk.bytes.data(), chunk.known.data(),
                                       origins.data() + (chunk.position - originsFrom), size);
    };
    if (collect)
        decoder.recordOrigins(&origins);
    decoder.setInferred(inferred);
    decoder.setBase(m_windowStart, m_window, m_windowKnown);
    ParseCheck guard =
        restart.anchored ? ParseCheck(m_windowStart, m_window, m_windowKnown) : ParseCheck(kFar, {}, {});
    configure(guard);
    start(decoder, restart, restart.anchored);
    originsFrom = decoder.position();
    decoder.observe(&guard);
    TextCheck check(m_names, TextCheck::Names::Few, m_trustedEnd);
    // Output is handed over only once the decoding is well past it: damage found later takes back
    // what was decoded from a little before where it showed. A restart that never held for long may
    // have been inside the damage all along, so none of its output goes before it ends.
    std::deque<Chunk> pending;
    std::optional<std::uint64_t> again;
    std::uint64_t guardWork = 0;
    while (!overBudget()) {
        Chunk chunk;
        chunk.position = decoder.position();
        chunk.bit = decoder.bit();
        const std::uint64_t longer = decoder.longerMatches();
        const std::uint64_t before = decoder.work();
        const Inflater::Status status = decoder.run(kChunk, chunk.bytes, chunk.known);
        m_work += decoder.work() - before + guard.work() - guardWork;
        guardWork = guard.work();
        check.feed(chunk.bytes.data(), chunk.known.data(), chunk.bytes.size(), chunk.position);
        // The first symbol that more damage may have made.
        std::optional<std::uint64_t> suspect;
        for (const ParseCheck::Break& b : guard.breaks()) {
            if (b.reach >= restart.sureSymbol && (!suspect || b.reach < *suspect))
                suspect = b.reach;
        }
        guard.forgetBreaks();
        if (status == Inflater::Status::Error || !check.good() ||
            decoder.longerMatches() - longer > kLongerMatches || suspect) {
            // Damage again: the output is trusted up to a little before where it showed.
            std::uint64_t cutBit = suspect ? guard.symbolBit(*suspect) : chunk.bit;
            cutBit = cutBit > kHeadBits ? cutBit - kHeadBits : 0;
            std::uint64_t cutPosition = chunk.position;
            for (std::uint64_t k = guard.symbols();
                 k >= 1 && k + ParseCheck::kSymbols > guard.symbols() && guard.symbolBit(k) >= cutBit; --k)
                cutPosition = guard.symbolPosition(k);
            if (restart.held) {
                for (Chunk& kept : pending) {
                    if (kept.position >= cutPosition)
                        break;
                    const std::size_t size = static_cast<std::size_t>(
                        std::min<std::uint64_t>(kept.bytes.size(), cutPosition - kept.position));
                    give(kept, size);
                }
            }
            pending.clear();
            again = std::max(cutBit, restart.bit + 1);
            break;
        }
        pending.push_back(std::move(chunk));
        while (restart.held && !pending.empty() &&
               pending.front().position + pending.front().bytes.size() + kHoldBackBytes <=
                   decoder.position()) {
            give(pending.front(), pending.front().bytes.size());
            pending.pop_front();
        }
        // The inference has what it looks at.
        if (collect && !collecting)
            return std::nullopt;
        if (status != Inflater::Status::Limit) {
            for (const Chunk& last : pending)
                give(last, last.bytes.size());
            pending.clear();
            if (collect)
                return std::nullopt;
            m_out.ended(status == Inflater::Status::End);
            read += (decoder.bit() + 7) / 8 - restart.bit / 8;
            return std::nullopt;
        }
    }
    if (collect)
        return std::nullopt;
    m_out.ended(false);
    read += (decoder.bit() + 7) / 8 - restart.bit / 8;
    return again;
}

// Decodes after a restart twice: once to learn which bytes cannot be known and in what contexts
// their copies stand, and once more with the values inferred for them. The inference gets what
// work is left beyond twice that of the first decoding, so that the second one is not cut short.
std::optional<std::uint64_t> Resync::inferAfter(const Restart& restart, std::uint64_t& read)
{
    HoleInference inference;
    const std::uint64_t before = m_work;
    std::uint64_t ignored = 0;
    decodeFrom(restart, ignored, &inference);
    const std::uint64_t decoding = m_work - before;
    if (m_trustedEnd > m_prefixStart) {
        const std::uint64_t end = std::min<std::uint64_t>(m_trustedEnd, m_prefixStart + m_prefix.size());
        const std::uint64_t from = std::max<std::uint64_t>(
            m_prefixStart, end > HoleInference::kMostPrefix ? end - HoleInference::kMostPrefix : 0);
        if (from < end) {
            inference.learn(m_prefix.data() + (from - m_prefixStart), static_cast<std::size_t>(end - from));
            m_work += end - from;
        }
    }
    if (!overBudget() && m_work + decoding < m_workLimit)
        m_work += inference.solve(m_workLimit - m_work - decoding);
    return decodeFrom(restart, read, nullptr, inference.values().empty() ? nullptr : &inference.values());
}

} // namespace

std::uint64_t DecodePastDamage(const DamagedPart& part, PastDamageOutput& out)
{
    if (part.kind == PartKind::Unknown || part.kind == PartKind::None || part.data.empty())
        return 0;
    Resync resync(part, out);
    return resync.run();
}

} // namespace cindervale::unpack
