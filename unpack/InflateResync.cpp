#include "InflateResync.h"

#include "Inflater.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cindervale::unpack {

namespace {

// Output that the intact start is trusted with stops this far before the first sign of damage:
// decoded garbage seldom looks wrong at once, but random bytes decoded in step with the codes
// were seen to pass for at most some 120 bytes of output.
constexpr std::uint64_t kMargin = 256;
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
// Where a restart decodes as plausible XML from its very first symbol, only the symbols that begin
// in this many bits after it stay untrusted; such a restart is looked for this many bits on.
constexpr std::uint64_t kTightUnsureBits = 256;
constexpr std::uint64_t kTightTries = 64;
// Rounds of looking for where the output after a restart falls into step.
constexpr unsigned kSettleRounds = 8;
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
// Output decoded between the marks that a newly found damage cuts back to.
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
            if (known[i] == 0) {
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

// Hands the known stretches of decoded text to a scanner of their own each, so that an unknown
// byte ends the text it falls in and drops the word it cut into. A stretch that starts inside an
// element's text is read too when it goes on to that element's end tag: its text from the end of
// the start tag, or from the first word that begins after the unknown bytes.
class KnownTextWords
{
public:
    KnownTextWords(WordWriter& out, PartKind kind) : m_out(out), m_kind(kind) {}

    void feed(const unsigned char* bytes, const unsigned char* known, std::size_t size)
    {
        for (std::size_t i = 0; i < size;) {
            if (known[i] == 0) {
                gap();
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < size && known[j] != 0)
                ++j;
            feedKnown(bytes + i, j - i);
            i = j;
        }
    }

    // Text that cannot be known follows, or the text ends.
    void gap(bool complete = false)
    {
        if (m_phase == Phase::Lead && m_kind == PartKind::SharedStrings)
            floatingText();
        if (m_scanner) {
            // A stretch starts anywhere, so its first end tags close nothing: its faults say
            // nothing here, where the decoded text is judged on its own.
            m_scanner->finish(complete);
            m_scanner.reset();
        }
        m_phase = Phase::Lead;
        m_lead.clear();
        m_tag.clear();
    }

private:
    enum class Phase
    {
        Lead, // the stretch's first bytes, before any '<'
        Tag,  // its first tag
        Scan, // the rest, through the scanner
    };

    static constexpr std::size_t kMaxLead = 4096;
    static constexpr std::size_t kMaxTag = 80;

    static bool IsAsciiAlnum(unsigned char b) noexcept
    {
        return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
    }

    void feedKnown(const unsigned char* p, std::size_t n)
    {
        std::size_t k = 0;
        while (k < n && m_phase != Phase::Scan) {
            const unsigned char b = p[k++];
            if (m_phase == Phase::Lead) {
                if (b == '<') {
                    m_phase = Phase::Tag;
                    m_tag.assign(1, '<');
                } else if (m_lead.size() < kMaxLead) {
                    m_lead.push_back(static_cast<char>(b));
                } else {
                    m_lead.clear(); // too long to be one element's text: not read
                }
                continue;
            }
            m_tag.push_back(static_cast<char>(b));
            if (b == '>' || m_tag.size() > kMaxTag)
                firstTag();
        }
        if (k < n)
            m_scanner->feed(p + k, n - k);
    }

    // Where every piece of character data is cell text, a stretch between two unknown bytes that
    // holds no markup at all (nor a colon, as tag names with a prefix have) is such text: its whole
    // words are read, not the words cut at its ends.
    void floatingText()
    {
        std::string_view text = m_lead;
        if (text.find_first_of("\"'=>:") != std::string_view::npos)
            return;
        text.remove_prefix(std::min(text.size(), WordCharRun(text)));
        std::size_t keep = text.size();
        while (keep > 0 && (IsAsciiAlnum(static_cast<unsigned char>(text[keep - 1])) ||
                            static_cast<unsigned char>(text[keep - 1]) >= 0x80))
            --keep;
        text = text.substr(0, keep);
        if (text.empty())
            return;
        m_scanner.emplace(m_out, m_kind);
        feedText("<t>");
        feedText(text);
        feedText("</t>");
    }

    // The length of the run of bytes at the start of text that may belong to a word.
    static std::size_t WordCharRun(std::string_view text)
    {
        std::size_t run = 0;
        while (run < text.size() && (IsAsciiAlnum(static_cast<unsigned char>(text[run])) ||
                                     static_cast<unsigned char>(text[run]) >= 0x80))
            ++run;
        return run;
    }

    void feedText(std::string_view text)
    {
        m_scanner->feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }

    void firstTag()
    {
        m_phase = Phase::Scan;
        m_scanner.emplace(m_out, m_kind);
        std::string_view tag = m_tag;
        std::string_view name;
        if (tag.size() > 3 && tag.starts_with("</") && tag.ends_with(">")) {
            name = tag.substr(2, tag.size() - 3);
            while (!name.empty() &&
                   (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\r'))
                name.remove_suffix(1);
            for (const char c : name) {
                const auto b = static_cast<unsigned char>(c);
                if (!(IsAsciiAlnum(b) || b == ':' || b == '_' || b == '-' || b == '.' || b >= 0x80)) {
                    name = {};
                    break;
                }
            }
        }
        if (!name.empty()) {
            // The lead is the end of this element's text: from the end of its start tag when
            // that is known, else from the first word that starts in it.
            std::string_view text = m_lead;
            if (const std::size_t close = text.rfind('>'); close != std::string_view::npos) {
                text.remove_prefix(close + 1);
            } else {
                text.remove_prefix(WordCharRun(text));
            }
            std::string open = "<";
            open.append(name);
            open.push_back('>');
            feedText(open);
            feedText(text);
        }
        feedText(tag);
        m_lead.clear();
        m_tag.clear();
    }

    WordWriter& m_out;
    PartKind m_kind;
    std::optional<XmlTextScanner> m_scanner;
    Phase m_phase = Phase::Lead;
    std::string m_lead;
    std::string m_tag;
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
};

class Resync
{
public:
    Resync(const DamagedPart& part, WordWriter& out)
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
    Restart settled(Inflater& inflater, Restart restart);
    Restart tightened(Inflater& inflater, Restart restart, bool placed);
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
    WordWriter& m_out;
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
        inflater.restartAt(kFar);
        if (m_block)
            inflater.startInBlock(bit, m_block->codes, m_block->last);
        else
            inflater.startAtHeader(bit);
        Inflater::Status status = Inflater::Status::Limit;
        while (status == Inflater::Status::Limit && !overBudget()) {
            m_bytes.clear();
            m_known.clear();
            const std::uint64_t work = inflater.work();
            if (inflater.bit() < end + 8 * kProbeBytes) {
                status = inflater.run(1, m_bytes, m_known);
                m_path.emplace_back(inflater.bit(), inflater.position());
            } else {
                status = inflater.run(std::size_t{1} << 16, m_bytes, m_known);
            }
            m_work += inflater.work() - work;
        }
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
            if (placed) {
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
    const auto holds = [&](const Restart& restart) { return probe(inflater, restart, 0, kHoldBytes); };
    std::optional<Restart> first = nextPlausible(inflater, from, end, placed);
    if (!first)
        return std::nullopt;
    if (holds(*first)) {
        first->held = true;
        return settled(inflater, tightened(inflater, *first, placed));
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
        return settled(inflater, tightened(inflater, *first, placed));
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
    return settled(inflater, tightened(inflater, *good, placed));
}

// A restart found inside the damage decodes damage for a while before it falls into step with the
// data after it, so the output of its first bits is not trusted. Where a later bit decodes as the
// part's XML from its very first symbol, with every byte taken as known, the damage has ended
// there or very near before: only its first few bits stay untrusted.
Restart Resync::tightened(Inflater& inflater, Restart restart, bool placed)
{
    if (restart.atHeader || !m_block)
        return restart;
    for (std::uint64_t bit = restart.bit; bit < restart.bit + kTightTries && !overBudget(); ++bit) {
        Restart tight{bit, false, false, 0};
        tight.unsureBits = 0;
        if (placed) {
            const auto after = outputAfter(inflater, tight);
            if (!after || *after > *m_size)
                continue;
            tight.anchored = true;
            tight.position = *m_size - *after;
        }
        if (probe(inflater, tight, 0, kProbeBytes)) {
            tight.held = restart.held;
            // Never trusted later than the restart found would have been.
            tight.unsureBits = std::min(kTightUnsureBits, restart.bit + restart.unsureBits - bit);
            return tight;
        }
    }
    return restart;
}

// Damage decoded in step may reach well past the restart point, and the data after the damage
// is decoded out of step for a while before it falls into step. Where every byte is taken as
// known, such symbols give back-references that could have been longer, which the data as
// written never has: the output is trusted only from a little after the last of them.
Restart Resync::settled(Inflater& inflater, Restart restart)
{
    std::uint64_t sure = restart.bit;
    for (unsigned round = 0; round < kSettleRounds; ++round) {
        inflater.restartAt(restart.anchored ? restart.position : kFar, sure - restart.bit);
        if (restart.atHeader)
            inflater.startAtHeader(restart.bit);
        else
            inflater.startInBlock(restart.bit, m_block->codes, m_block->last);
        const std::uint64_t longer = inflater.longerMatches();
        Inflater::Status status = Inflater::Status::Limit;
        while (status == Inflater::Status::Limit && inflater.longerMatches() == longer && !overBudget()) {
            m_bytes.clear();
            m_known.clear();
            // Counted as it goes: a round may decode the rest of the part.
            const std::uint64_t before = inflater.work();
            status = inflater.run(4096, m_bytes, m_known);
            m_work += inflater.work() - before;
        }
        if (inflater.longerMatches() == longer)
            break;
        // A back-reference that could have been longer shows wrong bytes somewhere before it:
        // out-of-step output right after the restart, copied on. The trusted output begins
        // after it, or, when it is far on, twice as far from the restart as before.
        const std::uint64_t span = std::max<std::uint64_t>(2 * (sure - restart.bit), 2 * restart.unsureBits);
        sure = std::max(sure + 1,
                        std::min(inflater.firstLongerMatchBit() + restart.unsureBits, restart.bit + span));
    }
    restart.sureFrom = sure;
    return restart;
}

std::uint64_t Resync::run()
{
    // The intact start again, with our own decoder, to learn where the damage shows, the codes in
    // force there and the tag names of the part.
    Inflater inflater(m_part.data);
    inflater.startAtHeader(0);
    // Only where its faults show matters here: the words were had by the caller.
    WordWriter scratch = WordWriter::Counting();
    XmlTextScanner scanner(scratch, m_part.kind);
    TextCheck learner(m_names, TextCheck::Names::Learn, 0);
    std::deque<Block> blocks;
    std::uint64_t damage = 0;
    std::uint64_t damageBit = 0;
    std::uint64_t blockCount = 0;
    bool found = false;
    while (!overBudget()) {
        m_bytes.clear();
        m_known.clear();
        const std::uint64_t at = inflater.position();
        const std::uint64_t bit = inflater.bit();
        const Inflater::Status status = inflater.run(64, m_bytes, m_known);
        m_work = inflater.work();
        if (inflater.blocks() != blockCount) {
            blockCount = inflater.blocks();
            if (inflater.inHuffmanBlock()) {
                blocks.push_back({inflater.blockStart(), inflater.codes(), inflater.lastBlock()});
                if (blocks.size() > 4)
                    blocks.pop_front();
            }
        }
        scanner.feed(m_bytes.data(), m_bytes.size());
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
        if (status != Inflater::Status::Limit)
            break;
    }
    if (!found || overBudget())
        return (inflater.bit() + 7) / 8;
    m_trustedEnd = damage > kMargin ? damage - kMargin : 0;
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

    std::uint64_t from = damageBit;
    for (unsigned restarts = 0; restarts < kMaxRestarts && !overBudget(); ++restarts) {
        const std::optional<Restart> restart = search(from);
        if (!restart)
            break;
        Inflater decoder(m_part.data);
        decoder.setBase(m_windowStart, m_window, m_windowKnown);
        start(decoder, *restart, restart->anchored);
        KnownTextWords words(m_out, m_part.kind);
        TextCheck check(m_names, TextCheck::Names::Few, m_trustedEnd);
        const WordWriter::Mark segmentStart = m_out.mark();
        // Marks at the chunk boundaries: damage found later cuts the words back two chunks.
        std::deque<std::pair<WordWriter::Mark, std::uint64_t>> marks;
        bool again = false;
        while (!overBudget()) {
            marks.emplace_back(m_out.mark(), decoder.bit());
            if (marks.size() > 3)
                marks.pop_front();
            m_bytes.clear();
            m_known.clear();
            const std::uint64_t at = decoder.position();
            const std::uint64_t longer = decoder.longerMatches();
            const std::uint64_t before = decoder.work();
            const Inflater::Status status = decoder.run(kChunk, m_bytes, m_known);
            m_work += decoder.work() - before;
            check.feed(m_bytes.data(), m_known.data(), m_bytes.size(), at);
            if (status == Inflater::Status::Error || !check.good() ||
                decoder.longerMatches() - longer > kLongerMatches) {
                // Damage again: what was read since two marks ago is not trusted.
                words.gap();
                // A restart that never held for long may have been inside the damage all along.
                m_out.cutTo(restart->held ? marks.front().first : segmentStart);
                from = marks.front().second;
                again = true;
                break;
            }
            words.feed(m_bytes.data(), m_known.data(), m_bytes.size());
            if (status != Inflater::Status::Limit) {
                words.gap(status == Inflater::Status::End);
                break;
            }
        }
        read += (decoder.bit() + 7) / 8 - restart->bit / 8;
        if (!again)
            break;
        from = std::max(from, restart->bit + 1);
    }
    return read;
}

} // namespace

std::uint64_t ReadWordsPastDamage(const DamagedPart& part, WordWriter& out)
{
    if (part.kind == PartKind::Unknown || part.kind == PartKind::None || part.data.empty())
        return 0;
    Resync resync(part, out);
    return resync.run();
}

} // namespace cindervale::unpack
