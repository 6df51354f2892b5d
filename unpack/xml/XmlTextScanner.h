#pragma once

#include "WordWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack {

// Which elements of a part carry text.
enum class PartKind
{
    Unknown,        // decided by the part's root element
    SharedStrings,  // <t> of <si>, not of phonetic runs <rPh>
    Worksheet,      // <t> of inline strings <is>, <v> of a formula's text result (t="str")
    Workbook,       // the name attribute of <sheet>
    OpenDocument,   // <text:p>, <text:span>, <text:h>
    WordProcessing, // <w:t>
    None,           // no text: the part is not read further
};

// What a reader of a part's structure (the cell readers) is told as the scanner reads it: every
// element with its attributes decoded, and the character data decoded, in the order of the part.
// Offsets count the part's bytes from 0: each is where the tag's closing '>' stands.
class XmlEvents
{
public:
    struct Attribute
    {
        std::string_view name;  // as written, with its prefix
        std::string_view value; // entities and references decoded
    };

    virtual ~XmlEvents() = default;
    virtual void startElement(std::string_view name, std::span<const Attribute> attributes,
                              std::uint64_t offset) = 0;
    // Told for an empty element too, right after its start.
    virtual void endElement(std::string_view name, std::uint64_t offset) = 0;
    // Character data, UTF-8: runs of any size, told between the tags they stand between.
    virtual void text(std::string_view data) = 0;
};

// A tolerant, streaming scan of one XML part for the character data of its text-bearing
// elements: no tree is built, fed pieces of any size. Entities, character references and CDATA
// sections are decoded, and SpreadsheetML's _xHHHH_ escapes in its strings; every element
// boundary ends a word, but those between the runs of one SpreadsheetML string; tag names,
// attributes (but the workbook's sheet names), namespaces and the text of other elements give
// nothing. Whatever is not well-formed is
// noted as the first fault, with where the output stood then, so that a caller who learns that
// the part is damaged can cut its words there.
class XmlTextScanner
{
public:
    XmlTextScanner(WordWriter& out, PartKind kind);
    // The same, telling events every element and all character data as well, whatever the kind of
    // part: the words come out as without them, and a part with no text is still read to its end.
    XmlTextScanner(WordWriter& out, PartKind kind, XmlEvents& events);

    void feed(const unsigned char* data, std::size_t size);

    // The part's end. complete says that its bytes ended where the part ends; otherwise an
    // unfinished word is dropped.
    void finish(bool complete);

    PartKind kind() const noexcept { return m_kind; }
    // False once the part is known to hold no text (its root element says so).
    bool wantsMore() const noexcept { return m_kind != PartKind::None || m_events != nullptr; }

    // With events: the offsets of the last tag boundary before the first fault and the first
    // suspect (see below), for a reader that cuts its own output at them.
    std::optional<std::uint64_t> firstFaultOffset() const noexcept { return m_faultOffset; }
    std::optional<std::uint64_t> firstSuspectOffset() const noexcept { return m_suspectOffset; }

    // The marks below lie at the start of the text element they fall in: damage seldom starts
    // exactly where it is noticed, and a word cut short by it is no word of the document.

    // The first place where the bytes stopped being well-formed XML (a malformed tag or entity,
    // a byte that is not UTF-8, a control character, an end tag that closes no open element).
    std::optional<WordWriter::Mark> firstFault() const noexcept { return m_fault; }
    // The first thing that is well-formed but unlike the part's start: a tag named as no tag
    // before its first text or in its first KiBs was, a bare '>' in character data. Suspect only
    // when the part is known to be damaged, since a healthy part may bring new names late.
    std::optional<WordWriter::Mark> firstSuspect() const noexcept { return m_suspect; }
    // Where the output stood when the text element open now began (or stands, when none is
    // open): for a part that broke off in damage.
    WordWriter::Mark openTextStart() const { return faultMark(); }

    // Where the output stood at the start of the last text element that began at or before offset
    // (bytes fed), or earlier: for a part whose bytes are trusted only up to there. None when no
    // text element began that early.
    std::optional<WordWriter::Mark> markAt(std::uint64_t offset) const;

private:
    enum class State : unsigned char
    {
        Text,
        TagOpen,
        StartName,
        EndName,
        EndNameDone,
        InTag,
        EmptyTagEnd,
        AttrName,
        AttrEquals,
        AttrValueOpen,
        AttrValue,
        Entity,
        Markup, // <! ... : a comment, CDATA section or declaration
        Comment,
        Cdata,
        Declaration,
        Instruction, // <? ... ?>
    };

    struct Element
    {
        std::uint32_t nameStart = 0; // its name in m_openNames
        std::uint32_t nameSize = 0;
        bool capture = false;  // its character data is text
        bool excluded = false; // inside a phonetic run
        bool inlineString = false;
        bool inString = false;     // inside one SpreadsheetML string (<si>, <is>, a text <v>)
        bool stringRoot = false;   // the element that holds that string
        bool stringResult = false; // a cell <c t="str">
    };

    // SpreadsheetML's strings escape characters as _xHHHH_; no other part's text does.
    bool escapes() const noexcept
    {
        return m_kind == PartKind::SharedStrings || m_kind == PartKind::Worksheet;
    }
    // Captured text on its way to the writer, through the escape decoding where the part has it.
    void putText(char32_t c);
    // The hot path: a run of plain text with no escape begun and no underscore goes out whole.
    void putAsciiText(const unsigned char* text, std::size_t size)
    {
        if (m_escapeSize == 0 && (!escapes() || std::memchr(text, '_', size) == nullptr))
            m_out.putAscii(text, size);
        else
            putEscapableText(text, size);
    }
    void putEscapableText(const unsigned char* text, std::size_t size);
    void tellPlainText(const unsigned char* text, std::size_t size, std::uint64_t offset);
    void flushEscape()
    {
        if (m_escapeSize != 0)
            flushHeldEscape();
    }
    void flushHeldEscape();
    void endWord()
    {
        flushEscape();
        m_out.endWord();
    }
    void fault();
    void suspect();
    void noteTextStart();
    WordWriter::Mark faultMark() const;
    void byteOfText(unsigned char byte, bool capture);
    void codePoint(char32_t c, bool capture);
    bool utf8(unsigned char byte, char32_t& c);
    void tellCodePoint(char32_t c, bool attribute);
    void tellStart(bool empty);
    void startTagDone(bool empty);
    void endTagDone();
    void finishAttribute();
    void entityDone();
    void noteName();
    bool plainAttribute(const unsigned char*& p, const unsigned char* end);
    const unsigned char* simpleTag(const unsigned char* p, const unsigned char* end,
                                   const unsigned char* data, std::uint64_t fed);
    bool capturing() const noexcept
    {
        return !m_stack.empty() && m_stack.back().capture && !m_stack.back().excluded;
    }
    void decideKind(const std::string& root);

    WordWriter& m_out;
    PartKind m_kind;
    XmlEvents* m_events = nullptr;
    // With events: the tag being read, its attributes (names and values one after another in
    // m_attrText), and where it began and where the last tag boundary stood.
    struct AttributeSpan
    {
        std::uint32_t nameStart, nameSize, valueStart, valueSize;
    };
    std::string m_attrText;
    std::vector<AttributeSpan> m_attributes;
    std::vector<XmlEvents::Attribute> m_attributeViews;
    std::uint64_t m_tagStart = 0;
    std::uint64_t m_tagEnd = 0;
    std::optional<std::uint64_t> m_faultOffset;
    std::optional<std::uint64_t> m_suspectOffset;
    State m_state = State::Text;
    State m_entityReturn = State::Text;
    std::uint64_t m_offset = 0; // bytes fed so far
    // Where a line feed stands that ends a CR LF line end already told as one line feed.
    std::uint64_t m_lineFeedDropAt = UINT64_MAX;
    std::vector<Element> m_stack;
    std::string m_openNames; // the names of the open elements, one after another
    bool m_rootSeen = false;

    std::string m_name;     // the tag name being read
    std::string m_attrName; // the attribute name being read
    bool m_attrCapture = false;
    bool m_typeAttribute = false; // the attribute being read is a cell's t
    std::string m_typeValue;      // the t of the cell tag being read (its start)
    unsigned char m_quote = 0;
    std::string m_entity;
    std::array<char, 8> m_escape{}; // the start of a _xHHHH_ escape in captured text
    std::size_t m_escapeSize = 0;
    std::string m_markup; // the start of a <! construct, or the last bytes of one
    unsigned m_markupMatch = 0;

    // UTF-8 being decoded.
    char32_t m_pending = 0;
    unsigned m_needed = 0;
    char32_t m_minimum = 0;

    // Names of the tags in the part's first KiBs: a small open-addressed set of hashes.
    std::array<std::uint32_t, 256> m_names{};
    unsigned m_nameCount = 0;
    bool m_textSeen = false;           // a text-bearing element has opened
    std::uint64_t m_vocabularyEnd = 0; // names are learned up to here once text was seen

    std::optional<WordWriter::Mark> m_fault;
    std::optional<WordWriter::Mark> m_suspect;
    WordWriter::Mark m_textStart; // where the output stood when the open text element began
    // Where text elements began, with the output then: every one of the last ones, and one every
    // so often before them, so that any offset finds a start at or before it.
    struct Start
    {
        std::uint64_t offset;
        WordWriter::Mark mark;
    };
    std::vector<Start> m_recent; // a ring of kRecentStarts
    std::size_t m_recentNext = 0;
    std::vector<Start> m_sparse;
};

} // namespace cindervale::unpack
