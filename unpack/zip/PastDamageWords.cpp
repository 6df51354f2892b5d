#include "PastDamageWords.h"

#include <optional>
#include <string>
#include <string_view>

namespace cindervale::unpack {

namespace {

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

// The words of the stretches the search past damage hands over.
class StretchWords : public PastDamageOutput
{
public:
    StretchWords(WordWriter& out, PartKind kind, const std::function<void(std::uint64_t)>& trustedUpTo)
        : m_words(out, kind), m_trustedUpTo(trustedUpTo)
    {}

    void decoded(std::uint64_t, bool, const unsigned char* bytes, const unsigned char* known,
                 std::size_t size) override
    {
        m_words.feed(bytes, known, size);
    }
    void ended(bool complete) override { m_words.gap(complete); }
    void trustedUpTo(std::uint64_t position) override
    {
        if (m_trustedUpTo)
            m_trustedUpTo(position);
    }

private:
    KnownTextWords m_words;
    const std::function<void(std::uint64_t)>& m_trustedUpTo;
};

} // namespace

std::uint64_t ReadWordsPastDamage(const DamagedPart& part, WordWriter& out,
                                  const std::function<void(std::uint64_t)>& trustedUpTo)
{
    StretchWords words(out, part.kind, trustedUpTo);
    return DecodePastDamage(part, words);
}

} // namespace cindervale::unpack
