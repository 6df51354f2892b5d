#include "HoleInference.h"

#include "Inflater.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <deque>
#include <string>

namespace cindervale::unpack {

namespace {

// The bytes of a context on one side of a place.
constexpr std::size_t kLongest = 8;
// Known bytes in a row that show the decoding in step with the data.
constexpr std::size_t kInStep = 8;
// A byte that is not inferred (see feed); -1 is a known byte.
constexpr std::int32_t kNever = -2;
// Places of one origin that are looked at, at most: the first ones.
constexpr std::size_t kMostPlaces = 32;
// Bytes seen beside one context that are told apart; a context seen with more allows any.
constexpr unsigned kListed = 8;
// Times a context of markup must have come, always with one byte beside it, to tell that byte.
constexpr unsigned kFirm = 16;
// The longest word looked at, and how often the one word that completes another must have come.
constexpr std::size_t kLongestWord = 40;
constexpr std::uint32_t kWordFirm = 2;
// A word completed must be this many times as long as the bytes it leaves to the inference.
constexpr std::size_t kKnownPerUnknown = 5;
// Times the text must have shown the bytes on both sides with one byte between them.
constexpr unsigned kBetweenFirm = 2;
// The bytes on each side of the byte between them that the table of middles keys on.
constexpr std::size_t kSide = 4;

std::uint64_t Key(const unsigned char* bytes, std::size_t length) noexcept
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < length; ++i)
        key = (key << 8) | bytes[i];
    return key;
}

std::uint64_t Mix(std::uint64_t key) noexcept
{
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return key;
}

bool IsLetter(unsigned char b) noexcept
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80;
}

bool IsDigit(unsigned char b) noexcept
{
    return b >= '0' && b <= '9';
}

// Whether the byte next to a context stands inside a tag: one side alone tells a byte only in the
// part's markup, whose order its grammar fixes. Text seen many times before one byte may still
// come before another: a word that always followed a space can end a text. The context's bytes
// run from the place outwards when after is false (those before it, nearest last), inwards
// otherwise.
bool InsideTag(std::uint64_t key, bool after) noexcept
{
    for (int i = 0; i < 8; ++i) {
        // Nearest to the place first.
        const int shift = after ? 8 * (7 - i) : 8 * i;
        const auto b = static_cast<unsigned char>(key >> shift);
        if (b == '<' || b == '>')
            return after ? b == '>' : b == '<';
    }
    return false;
}

} // namespace

// Open addressing: a context (its bytes are the key), how often it came and the bytes seen beside it.
class HoleInference::ContextTable
{
public:
    struct Entry
    {
        std::uint64_t key = 0;
        std::uint32_t count = 0; // 0: the slot is free
        std::uint16_t distinct = 0;
        std::array<unsigned char, kListed> bytes{};
    };

    ContextTable() : m_slots(std::size_t{1} << 12) {}

    void add(std::uint64_t key, unsigned char byte)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow();
        Entry& entry = slot(key);
        if (entry.count == 0) {
            entry.key = key;
            ++m_used;
        }
        if (entry.count == ~std::uint32_t{0})
            return;
        ++entry.count;
        const unsigned listed = std::min<unsigned>(entry.distinct, kListed);
        for (unsigned i = 0; i < listed; ++i) {
            if (entry.bytes[i] == byte)
                return;
        }
        if (listed < kListed)
            entry.bytes[listed] = byte;
        // Beyond the listed bytes, a new one cannot be told from one seen before: counted once.
        if (entry.distinct != 0xFFFF)
            ++entry.distinct;
    }

    const Entry* find(std::uint64_t key) const noexcept
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(Mix(key)) & mask;; i = (i + 1) & mask) {
            if (m_slots[i].count == 0)
                return nullptr;
            if (m_slots[i].key == key)
                return &m_slots[i];
        }
    }

private:
    Entry& slot(std::uint64_t key) noexcept
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(Mix(key)) & mask;; i = (i + 1) & mask) {
            if (m_slots[i].count == 0 || m_slots[i].key == key)
                return m_slots[i];
        }
    }

    void grow()
    {
        std::vector<Entry> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Entry& entry : old) {
            if (entry.count != 0)
                slot(entry.key) = entry;
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_used = 0;
};

HoleInference::HoleInference()
    : m_before(std::make_unique<ContextTable>()), m_after(std::make_unique<ContextTable>()),
      m_between(std::make_unique<ContextTable>())
{}

HoleInference::~HoleInference() = default;

void HoleInference::learn(const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (i >= kLongest)
            m_before->add(Key(bytes + i - kLongest, kLongest), bytes[i]);
        if (i + kLongest < size)
            m_after->add(Key(bytes + i + 1, kLongest), bytes[i]);
        if (i >= kSide && i + kSide < size)
            m_between->add((Key(bytes + i - kSide, kSide) << (8 * kSide)) | Key(bytes + i + 1, kSide),
                           bytes[i]);
    }
    // The words that stand whole in the text: a word at either end may go on beyond it.
    for (std::size_t i = 1; i < size; ++i) {
        if (!IsLetter(bytes[i]) || IsLetter(bytes[i - 1]))
            continue;
        std::size_t j = i;
        while (j < size && IsLetter(bytes[j]))
            ++j;
        if (j < size && j - i <= kLongestWord && !IsDigit(bytes[j]) && !IsDigit(bytes[i - 1])) {
            auto& words = m_words[j - i];
            ++words[std::string(reinterpret_cast<const char*>(bytes + i), j - i)];
        }
        i = j;
    }
}

bool HoleInference::feed(const unsigned char* bytes, const unsigned char* known, const std::uint64_t* origins,
                         std::size_t size)
{
    for (std::size_t i = 0; i < size && m_bytes.size() < kMostOutput; ++i) {
        const std::size_t at = m_bytes.size();
        m_bytes.push_back(bytes[i]);
        if (known[i] == Inflater::kKnown) {
            m_variable.push_back(-1);
            if (at + 1 - m_runStart >= kInStep)
                m_inStep = true;
            continue;
        }
        // A known stretch has ended: it is trusted text too.
        if (at > m_runStart)
            learn(m_bytes.data() + m_runStart, at - m_runStart);
        m_runStart = at + 1;
        // A byte of an unsure symbol stands where the decoding put it, not surely where the data
        // has it: its copies are left unknown.
        // Until text is known, the decoding may still be out of step with the data, unseen: the
        // copies it makes of unknown bytes need not be copies of the bytes it names.
        if ((origins[i] & Inflater::kUnsureOrigin) != 0 || !m_inStep) {
            m_variable.push_back(kNever);
            continue;
        }
        auto [found, added] =
            m_variableOf.try_emplace(origins[i], static_cast<std::int32_t>(m_originOf.size()));
        if (added) {
            m_originOf.push_back(origins[i]);
            m_places.emplace_back();
            m_value.push_back(-1);
        }
        m_variable.push_back(found->second);
        std::vector<std::uint32_t>& places = m_places[static_cast<std::size_t>(found->second)];
        if (places.size() < kMostPlaces)
            places.push_back(static_cast<std::uint32_t>(at));
    }
    return m_bytes.size() < kMostOutput;
}

bool HoleInference::resolved(std::size_t at, unsigned char& byte) const noexcept
{
    const std::int32_t variable = m_variable[at];
    if (variable == kNever)
        return false;
    if (variable < 0) {
        byte = m_bytes[at];
        return true;
    }
    const std::int16_t value = m_value[static_cast<std::size_t>(variable)];
    byte = static_cast<unsigned char>(value);
    return value >= 0;
}

bool HoleInference::context(std::size_t from, std::size_t length, std::uint64_t& key) const noexcept
{
    if (from + length > m_bytes.size())
        return false;
    unsigned char bytes[kLongest];
    for (std::size_t i = 0; i < length; ++i) {
        if (!resolved(from + i, bytes[i]))
            return false;
    }
    key = Key(bytes, length);
    return true;
}

// The value of a variable that the trusted text makes certain, or -1. Every context of its places
// that the text holds must have been seen with the value (a context seen with more bytes than are
// listed allows any), and one of them must tell it alone:
// - the 8 bytes on one side, seen at least kFirm times, always with this byte beside them (the
//   part's markup: `</t></si` is followed by `>` wherever it stands), or
// - the 4 bytes on each side together, seen with this byte between them and no other: the byte
//   completes a stretch of text the part holds, and no other byte would.
// Places of one origin that are copies of one stretch bring the same contexts: each counts once.
int HoleInference::decide(std::uint32_t variable, std::uint64_t& work)
{
    std::bitset<256> allowed;
    allowed.set();
    std::bitset<256> told;
    std::vector<std::uint64_t> counted[3];
    // Whether the place is inside a word: between two letters.
    bool word = false;
    const auto look = [&](const ContextTable& table, std::uint64_t key, int kind, unsigned firm) {
        ++work;
        if (std::find(counted[kind].begin(), counted[kind].end(), key) != counted[kind].end())
            return;
        counted[kind].push_back(key);
        const ContextTable::Entry* entry = table.find(key);
        // Text around a place that the part never showed with any byte between: whatever stands
        // there is new, and this place cannot vouch for any value.
        if (entry == nullptr && kind == 2)
            allowed.reset();
        if (entry == nullptr || entry->distinct > kListed)
            return;
        std::bitset<256> these;
        for (unsigned i = 0; i < entry->distinct; ++i)
            these.set(entry->bytes[i]);
        allowed &= these;
        const unsigned char value = entry->bytes[0];
        const bool vouches =
            kind == 2 ? word || !(IsLetter(value) || IsDigit(value)) : InsideTag(key, kind == 1);
        if (entry->distinct == 1 && entry->count >= firm && vouches && !IsDigit(value)) {
            told.set(entry->bytes[0]);
        }
    };
    for (const std::uint32_t at : m_places[variable]) {
        std::uint64_t before = 0;
        std::uint64_t after = 0;
        const bool left = at >= kLongest && context(at - kLongest, kLongest, before);
        const bool right = context(at + 1, kLongest, after);
        if (left)
            look(*m_before, before, 0, kFirm);
        if (right)
            look(*m_after, after, 1, kFirm);
        std::uint64_t shortBefore = 0;
        std::uint64_t shortAfter = 0;
        if (at >= kSide && context(at - kSide, kSide, shortBefore) && context(at + 1, kSide, shortAfter)) {
            word = IsLetter(static_cast<unsigned char>(shortBefore)) &&
                   IsLetter(static_cast<unsigned char>(shortAfter >> (8 * (kSide - 1))));
            look(*m_between, (shortBefore << (8 * kSide)) | shortAfter, 2, kBetweenFirm);
        }
    }
    if (allowed.count() != 1 || (allowed & told).none())
        return -1;
    for (int byte = 0; byte < 256; ++byte) {
        if (allowed.test(static_cast<std::size_t>(byte)))
            return byte;
    }
    return -1;
}

void HoleInference::assign(std::uint32_t v, unsigned char value, std::deque<std::uint32_t>& queue,
                           std::vector<bool>& queued)
{
    m_value[v] = value;
    m_values.emplace(m_originOf[v], value);
    // Its neighbours may be told now.
    for (const std::uint32_t at : m_places[v]) {
        const std::size_t from = at >= kLongest ? at - kLongest : 0;
        const std::size_t to = std::min(m_bytes.size(), std::size_t{at} + kLongest + 1);
        for (std::size_t j = from; j < to; ++j) {
            const std::int32_t u = m_variable[j];
            if (u >= 0 && m_value[static_cast<std::size_t>(u)] < 0 && !queued[static_cast<std::size_t>(u)]) {
                queued[static_cast<std::size_t>(u)] = true;
                queue.push_back(static_cast<std::uint32_t>(u));
            }
        }
    }
}

void HoleInference::contexts(std::deque<std::uint32_t>& queue, std::vector<bool>& queued, std::uint64_t& work,
                             std::uint64_t mostWork)
{
    while (!queue.empty() && work < mostWork) {
        const std::uint32_t v = queue.front();
        queue.pop_front();
        queued[v] = false;
        if (m_value[v] >= 0)
            continue;
        const int value = decide(v, work);
        if (value >= 0)
            assign(v, static_cast<unsigned char>(value), queue, queued);
    }
}

// Words with bytes still unknown inside them, completed by the one word of the text that fits:
// a word between two known bytes that are not letters, beginning and ending with known letters,
// at least kKnownPerUnknown times as long as its unknown bytes; of the words of that length the
// text holds, exactly one may agree with every known letter, and it must have come at least
// kWordFirm times. A byte that two words would give different values gets none. Out of work before
// every value is checked, none is given.
bool HoleInference::words(std::deque<std::uint32_t>& queue, std::vector<bool>& queued, std::uint64_t& work,
                          std::uint64_t mostWork)
{
    std::unordered_map<std::uint32_t, int> proposed; // -1: words disagree
    unsigned char b = 0;
    for (std::size_t i = 1; i < m_bytes.size(); ++i) {
        if (work >= mostWork)
            return false;
        // A word begins after a known byte that is not a letter, with a known letter.
        if (!resolved(i, b) || !IsLetter(b) || !resolved(i - 1, b) || IsLetter(b) || IsDigit(b))
            continue;
        std::size_t j = i;
        std::size_t unknown = 0;
        while (j < m_bytes.size() && j - i <= kLongestWord) {
            if (resolved(j, b)) {
                if (!IsLetter(b))
                    break;
            } else if (m_variable[j] < 0) {
                break; // never inferred
            } else {
                ++unknown;
            }
            ++j;
        }
        const std::size_t length = j - i;
        if (j >= m_bytes.size() || length > kLongestWord || unknown == 0 ||
            kKnownPerUnknown * unknown > length || !resolved(j, b) || IsDigit(b) || !resolved(j - 1, b)) {
            i = j;
            continue;
        }
        const auto sameLength = m_words.find(length);
        if (sameLength == m_words.end()) {
            i = j;
            continue;
        }
        const std::string* match = nullptr;
        std::uint32_t matchCount = 0;
        bool several = false;
        for (const auto& [word, count] : sameLength->second) {
            ++work;
            bool fits = true;
            for (std::size_t k = 0; k < length && fits; ++k) {
                if (resolved(i + k, b))
                    fits = static_cast<unsigned char>(word[k]) == b;
            }
            if (!fits)
                continue;
            several = match != nullptr;
            match = &word;
            matchCount = count;
            if (several)
                break;
        }
        if (match != nullptr && !several && matchCount >= kWordFirm) {
            for (std::size_t k = 0; k < length; ++k) {
                if (resolved(i + k, b))
                    continue;
                const auto v = static_cast<std::uint32_t>(m_variable[i + k]);
                const int value = static_cast<unsigned char>((*match)[k]);
                auto [at, added] = proposed.emplace(v, value);
                if (!added && at->second != value)
                    at->second = -1;
            }
        }
        i = j;
    }
    // Each value must also make a word that the text holds at every other place of its byte whose
    // word it completes: a word seen elsewhere can fit a word of the hole that was never seen.
    const auto letterAt = [&](std::size_t at, unsigned char& byte) {
        if (resolved(at, byte))
            return 1;
        if (m_variable[at] < 0)
            return -1;
        const auto found = proposed.find(static_cast<std::uint32_t>(m_variable[at]));
        if (found == proposed.end() || found->second < 0)
            return 0;
        byte = static_cast<unsigned char>(found->second);
        return 1;
    };
    for (bool vetoed = true; vetoed;) {
        if (work >= mostWork)
            return false;
        vetoed = false;
        for (auto& [v, value] : proposed) {
            if (value < 0)
                continue;
            for (const std::uint32_t at : m_places[v]) {
                std::size_t from = at;
                std::size_t to = at + 1;
                bool whole = true;
                unsigned char c = 0;
                int state = 0;
                while (from > 0 && (state = letterAt(from - 1, c)) == 1 && IsLetter(c) &&
                       at - from < kLongestWord)
                    --from;
                whole = state == 1 && !IsDigit(c) && from > 0;
                while (whole && to < m_bytes.size() && (state = letterAt(to, c)) == 1 && IsLetter(c) &&
                       to - at < kLongestWord)
                    ++to;
                whole = whole && to < m_bytes.size() && state == 1 && !IsDigit(c);
                if (!whole)
                    continue;
                std::string word;
                for (std::size_t k = from; k < to; ++k) {
                    letterAt(k, c);
                    word.push_back(static_cast<char>(c));
                }
                const auto sameLength = m_words.find(word.size());
                work += 1;
                if (sameLength == m_words.end() || !sameLength->second.contains(word)) {
                    value = -1;
                    vetoed = true;
                    break;
                }
            }
        }
    }
    bool any = false;
    for (const auto& [v, value] : proposed) {
        if (value < 0 || m_value[v] >= 0)
            continue;
        assign(v, static_cast<unsigned char>(value), queue, queued);
        any = true;
    }
    return any;
}

std::uint64_t HoleInference::solve(std::uint64_t mostWork)
{
    if (m_bytes.size() > m_runStart)
        learn(m_bytes.data() + m_runStart, m_bytes.size() - m_runStart);
    m_runStart = m_bytes.size();
    std::uint64_t work = 0;
    std::deque<std::uint32_t> queue;
    std::vector<bool> queued(m_originOf.size(), true);
    for (std::uint32_t v = 0; v < m_originOf.size(); ++v)
        queue.push_back(v);
    for (;;) {
        contexts(queue, queued, work, mostWork);
        if (work >= mostWork || !words(queue, queued, work, mostWork))
            break;
    }
    return work;
}

} // namespace cindervale::unpack
