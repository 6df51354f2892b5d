/*
 * Scans one XML part as it arrives in pieces of any size, without building a tree. feed runs a
 * byte-level state machine over tags, attributes, entities, comments, CDATA and instructions, and
 * keeps its state between calls, so a tag or a UTF-8 sequence may straddle two pieces. Depending
 * on the part's kind, which comes from the root element unless it was given, the text of the
 * elements that kind names goes to the WordWriter, with _xHHHH_ escapes decoded where escapes()
 * holds. With an XmlEvents listener, every start tag, end tag and text run is also reported, each
 * tag with the byte offset of its '>'. The first break of well-formedness is recorded as a fault,
 * and the first tag name missing from the part's early vocabulary as a suspect; each gets a
 * WordWriter mark and, with a listener, the offset of the last '<'. Call feed for each piece in
 * order, then finish once.
 */
#include "XmlTextScanner.h"

#include "SchemaValues.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace cindervale::unpack {

namespace {

// Text element starts remembered one by one, and one in every so many bytes before those.
constexpr std::size_t kRecentStarts = 4096;
// m_sparse takes a text start only when it lies at least kSparseStep past the last one it holds,
// so it grows with the part's size rather than its number of texts. m_recent keeps the last
// kRecentStarts starts exactly.
constexpr std::uint64_t kSparseStep = 64 * 1024;

// Tags named in the first bytes of a part make up its vocabulary.
constexpr std::uint64_t kVocabularyBytes = 4096;
// Longer tag or attribute names, entities, or deeper nesting are not XML that any workbook
// writer makes: they mark damage and keep garbage from growing the scanner's state.
constexpr std::size_t kMaxName = 256;
// Example: the longest numeric reference to a real character, #1114111, has 8 characters, and the
// predefined entities have at most 4.
constexpr std::size_t kMaxEntity = 12;
constexpr std::size_t kMaxDepth = 4096;

bool IsSpace(unsigned char b) noexcept
{
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// Every byte from 0x80 up counts as a name byte, so a non-ASCII name is taken without decoding its
// UTF-8.
bool IsNameStart(unsigned char b) noexcept
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

// Built at compile time, so IsNameChar and NameRun cost one lookup per byte. Name characters are
// those of IsNameStart plus digits, '-' and '.'.
struct NameTable
{
    bool name[256] = {};
    constexpr NameTable()
    {
        for (int b = 0; b < 256; ++b)
            name[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '_' || b == ':' || b == '-' || b == '.' || b >= 0x80;
    }
};
constexpr NameTable kName;

bool IsNameChar(unsigned char b) noexcept
{
    return kName.name[b];
}

// The length of the run of name characters at p.
std::size_t NameRun(const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned char* q = p;
    while (q < end && kName.name[*q])
        ++q;
    return static_cast<std::size_t>(q - p);
}

// Bytes of character data that need no more than a glance outside text-bearing elements.
struct PlainTable
{
    // Plain bytes are printable ASCII other than '<' and '&', plus tab, LF and CR. Bytes from 0x80
    // up and other control bytes are not plain, so they go through UTF-8 decoding and the
    // control-character check.
    bool plain[256] = {};
    constexpr PlainTable()
    {
        for (int b = 0x20; b < 0x80; ++b)
            plain[b] = b != '<' && b != '&';
        plain[0x09] = plain[0x0A] = plain[0x0D] = true; // tab, line feed, carriage return
    }
};
constexpr PlainTable kPlain;

std::string_view LocalName(std::string_view name) noexcept
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Unlike LocalName, which cuts at the last colon, this cuts at the first: for "a:b:c" the prefix
// is "a" and the local name is "c".
std::string_view Prefix(std::string_view name) noexcept
{
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// Elements that a healthy part brings wherever a cell's text needs them, however late: the
// formatting inside a text (a run of two spaces, a tab, a line break, a span, a link, a comment;
// rich-text runs and phonetic runs of a shared string) and the rarer cells. A name first seen late
// is suspect only when it is none of these.
bool IsInlineName(std::string_view name) noexcept
{
    static constexpr std::string_view kNames[] = {
        // OpenDocument
        "text:s",
        "text:tab",
        "text:line-break",
        "text:span",
        "text:a",
        "text:soft-page-break",
        "office:annotation",
        "office:annotation-end",
        "dc:creator",
        "dc:date",
        "text:date",
        "table:covered-table-cell",
        "text:sheet-name",
        "text:page-number",
        "text:title",
        // SpreadsheetML: rich-text and phonetic runs, their properties, formulas, inline strings
        "r",
        "rPr",
        "rPh",
        "phoneticPr",
        "b",
        "i",
        "u",
        "strike",
        "sz",
        "color",
        "rFont",
        "family",
        "scheme",
        "vertAlign",
        "charset",
        "outline",
        "shadow",
        "condense",
        "extend",
        "f",
        "is",
        "mergeCells",
        "mergeCell",
    };
    // Names match with their prefix as written, so x:r is not taken as r.
    for (const std::string_view known : kNames) {
        if (name == known)
            return true;
    }
    return false;
}

std::uint32_t HashOf(std::string_view name) noexcept
{
    std::uint32_t hash = 2166136261u;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    // FNV-1a over the bytes. A hash of 0 becomes 1 because 0 marks an empty slot in m_names. Two
    // names can share a hash, and the second is then taken as already seen.
    return hash == 0 ? 1 : hash;
}

bool IsXmlChar(char32_t c) noexcept
{
    // The XML 1.0 character range: of the C0 controls only tab, LF and CR are allowed, and no
    // surrogate, U+FFFE, U+FFFF or value past U+10FFFF.
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

} // namespace

// Without a listener, m_events stays null and only text capture runs; every event call below
// checks it.
XmlTextScanner::XmlTextScanner(WordWriter& out, PartKind kind) : m_out(out), m_kind(kind) {}

XmlTextScanner::XmlTextScanner(WordWriter& out, PartKind kind, XmlEvents& events)
    : m_out(out), m_kind(kind), m_events(&events)
{}

void XmlTextScanner::putText(char32_t c)
{
    if (!escapes()) {
        m_out.put(c);
        return;
    }
    // With nothing held, only '_' can begin an escape, so it is held and anything else is written
    // at once.
    if (m_escapeSize == 0) {
        if (c == '_')
            m_escape[m_escapeSize++] = '_';
        else
            m_out.put(c);
        return;
    }
    // An escape is ASCII only. A character from 0x80 up writes the held bytes as they were, then
    // itself.
    if (c >= 0x80) {
        flushEscape();
        m_out.put(c);
        return;
    }
    m_escape[m_escapeSize++] = static_cast<char>(c);
    const std::string_view held(m_escape.data(), m_escapeSize);
    // Example: "_xq" fails at q, so "_x" is written and q is fed again. A '_' that breaks "_x0"
    // writes "_x0" and starts a new hold.
    if (!MayBeginEscape(held)) {
        // What is held is plain text; the character that broke it may begin an escape itself.
        --m_escapeSize;
        flushEscape();
        putText(c);
        return;
    }
    if (m_escapeSize < kEscapeSize)
        return;
    // Seven bytes of the right shape: "_x000D_" puts a carriage return and empties the hold, so
    // its closing '_' cannot start the next escape.
    if (const auto decoded = EscapedCharacter(held)) {
        m_escapeSize = 0;
        m_out.put(*decoded); // never the start of another escape
        return;
    }
    // The shape fits but the value does not, as with _x0000_ or a surrogate. The first six bytes
    // are written as they are and the closing '_' is fed again, so "_x0000_x0041_" gives "_x0000"
    // followed by 'A'.
    --m_escapeSize;
    flushEscape();
    putText(c);
}

void XmlTextScanner::putEscapableText(const unsigned char* text, std::size_t size)
{
    const unsigned char* const end = text + size;
    // Only a '_' or a pending hold needs putText. Between those, memchr finds the next '_' and the
    // run before it is written in one call.
    while (text < end) {
        if (m_escapeSize != 0 || *text == '_') {
            putText(*text++);
            continue;
        }
        const void* const underscore = std::memchr(text, '_', static_cast<std::size_t>(end - text));
        const unsigned char* const plain = underscore ? static_cast<const unsigned char*>(underscore) : end;
        m_out.putAscii(text, static_cast<std::size_t>(plain - text));
        text = plain;
    }
}

void XmlTextScanner::flushHeldEscape()
{
    m_out.putAscii(reinterpret_cast<const unsigned char*>(m_escape.data()), m_escapeSize);
    m_escapeSize = 0;
}

void XmlTextScanner::tellCodePoint(char32_t c, bool attribute)
{
    // Encodes the code point as one to four UTF-8 bytes, for example U+20AC as E2 82 AC.
    char bytes[4];
    std::size_t size = 0;
    if (c < 0x80) {
        bytes[size++] = static_cast<char>(c);
    } else if (c < 0x800) {
        bytes[size++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[size++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[size++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes[size++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[size++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    // Attribute bytes collect in m_attrText until the tag ends. Text goes to the listener at once,
    // one code point per call.
    if (attribute)
        m_attrText.append(bytes, size);
    else
        m_events->text(std::string_view(bytes, size));
}

void XmlTextScanner::tellPlainText(const unsigned char* text, std::size_t size, std::uint64_t offset)
{
    // XML reads every line end as one line feed, a carriage return and line feed or a lone carriage
    // return alike (a character reference &#13; keeps its carriage return): a writer that stores
    // a cell's CR raw means the LF every reader gives.
    const char* const chars = reinterpret_cast<const char*>(text);
    // Example at offset 100 with "a\r\nb": "a" and "\n" are reported, m_lineFeedDropAt becomes 102
    // and the LF there is skipped, then "b" follows. Because it is an absolute offset, it also
    // drops an LF at the start of the next piece.
    std::size_t from = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (chars[i] == '\r') {
            if (i > from)
                m_events->text(std::string_view(chars + from, i - from));
            m_events->text("\n");
            from = i + 1;
            m_lineFeedDropAt = offset + i + 1;
        } else if (chars[i] == '\n' && offset + i == m_lineFeedDropAt) {
            from = i + 1;
        }
    }
    if (from < size)
        m_events->text(std::string_view(chars + from, size - from));
}

void XmlTextScanner::tellStart(bool empty)
{
    // Views are built only here, after the last append to m_attrText. The spans store positions
    // because an append may move the buffer, and views taken earlier would then dangle.
    m_attributeViews.clear();
    for (const AttributeSpan& a : m_attributes)
        m_attributeViews.push_back({std::string_view(m_attrText).substr(a.nameStart, a.nameSize),
                                    std::string_view(m_attrText).substr(a.valueStart, a.valueSize)});
    m_events->startElement(m_name, m_attributeViews, m_tagEnd);
    // An empty element is reported as a start and an end with the same offset, the '>' of its tag.
    if (empty)
        m_events->endElement(m_name, m_tagEnd);
}

void XmlTextScanner::noteTextStart()
{
    const Start start{m_offset, m_textStart};
    // The mark is paired with m_offset, which feed set to the byte just after the element's name.
    if (m_sparse.empty() || m_offset >= m_sparse.back().offset + kSparseStep)
        m_sparse.push_back(start);
    if (m_recent.size() < kRecentStarts)
        m_recent.push_back(start);
    else
        m_recent[m_recentNext] = start;
    // Once full, m_recent is a ring: m_recentNext points at the oldest entry, which the next start
    // overwrites.
    m_recentNext = (m_recentNext + 1) % kRecentStarts;
}

std::optional<WordWriter::Mark> XmlTextScanner::markAt(std::uint64_t offset) const
{
    std::optional<Start> best;
    // Takes the latest start at or before offset from both lists. On equal offsets the one
    // considered later, from m_recent, wins. If no start is that early, the result is nullopt.
    const auto consider = [&](const Start& start) {
        if (start.offset <= offset && (!best || start.offset >= best->offset))
            best = start;
    };
    for (const Start& start : m_sparse)
        consider(start);
    for (const Start& start : m_recent)
        consider(start);
    if (!best)
        return std::nullopt;
    return best->mark;
}

WordWriter::Mark XmlTextScanner::faultMark() const
{
    // Inside captured text this is the mark of that text's start, so the whole text holding the
    // bad bytes is marked, not only what follows them.
    return capturing() ? m_textStart : m_out.mark();
}

void XmlTextScanner::fault()
{
    // Only the first fault is kept. Its offset is m_tagStart, the '<' of the last tag begun, and
    // it is set only when there is a listener.
    if (!m_fault)
        m_fault = faultMark();
    if (m_events && !m_faultOffset)
        m_faultOffset = m_tagStart;
    // What is not well-formed is no letter either.
    if (capturing())
        endWord();
}

void XmlTextScanner::suspect()
{
    // Works like fault, keeping only the first, but a suspect leaves the current word going.
    if (!m_suspect)
        m_suspect = faultMark();
    if (m_events && !m_suspectOffset)
        m_suspectOffset = m_tagStart;
}

bool XmlTextScanner::utf8(unsigned char b, char32_t& c)
{
    // m_needed counts the continuation bytes still due. A false return means no character is
    // complete yet, either because a sequence continues or because the byte was bad.
    if (m_needed == 0) {
        if (b < 0x80) {
            c = b;
            return true;
        }
        // Leads C0 and C1 could only start an overlong two-byte form, and F5 to FF would go past
        // U+10FFFF. They fault, as do lone continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            m_pending = b & 0x1F;
            m_needed = 1;
            m_minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_pending = b & 0x0F;
            m_needed = 2;
            m_minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_pending = b & 0x07;
            m_needed = 3;
            m_minimum = 0x10000;
        } else {
            fault();
        }
        return false;
    }
    // A byte that is not a continuation ends the sequence with a fault and is read again as a
    // lead, so "C3 41" faults and still gives 'A'.
    if ((b & 0xC0) != 0x80) {
        fault();
        m_needed = 0;
        return utf8(b, c);
    }
    m_pending = (m_pending << 6) | (b & 0x3F);
    if (--m_needed != 0)
        return false;
    // m_minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates,
    // U+FFFE and U+FFFF fail IsXmlChar.
    if (m_pending < m_minimum || !IsXmlChar(m_pending)) {
        fault();
        return false;
    }
    c = m_pending;
    return true;
}

void XmlTextScanner::byteOfText(unsigned char b, bool capture)
{
    char32_t c = 0;
    if (!utf8(b, c))
        return;
    // Control characters other than tab, LF and CR are not XML. They fault and are neither
    // captured nor reported.
    if (c < 0x20 && !IsSpace(static_cast<unsigned char>(c))) {
        fault();
        return;
    }
    if (capture)
        putText(c);
    else if (m_typeAttribute && m_state == State::AttrValue)
        m_typeValue.push_back('?'); // no plain letter: not a type the scan knows
    // m_state tells whether the character belongs to an attribute value or to text; inside CDATA
    // it is text.
    if (m_events)
        tellCodePoint(c, m_state == State::AttrValue);
}

void XmlTextScanner::codePoint(char32_t c, bool capture)
{
    // Does what byteOfText does, for a character an entity produced. Here m_entityReturn, not
    // m_state (which is Entity), tells where the character belongs.
    if (capture)
        putText(c);
    else if (m_typeAttribute && m_entityReturn == State::AttrValue)
        m_typeValue.push_back('?');
    if (m_events)
        tellCodePoint(c, m_entityReturn == State::AttrValue);
}

void XmlTextScanner::decideKind(const std::string& root)
{
    // Called once, at the first start tag, and only when the kind was left Unknown. An unknown
    // root makes the kind None, and feed then reads no further unless there is a listener.
    const std::string_view local = LocalName(root);
    if (local == "sst")
        m_kind = PartKind::SharedStrings;
    else if (local == "worksheet")
        m_kind = PartKind::Worksheet;
    else if (local == "workbook")
        m_kind = PartKind::Workbook;
    else if (local == "document-content")
        m_kind = PartKind::OpenDocument;
    else if (local == "document" && Prefix(root) != "office")
        m_kind = PartKind::WordProcessing;
    else
        m_kind = PartKind::None;
}

void XmlTextScanner::noteName()
{
    // m_names is an open-addressing set of hashes with linear probing. The mask works as a modulo
    // only when its size is a power of two. Finding the hash already present ends the search.
    const std::uint32_t hash = HashOf(m_name);
    const std::size_t mask = m_names.size() - 1;
    std::size_t slot = hash & mask;
    while (m_names[slot] != 0) {
        if (m_names[slot] == hash)
            return;
        slot = (slot + 1) & mask;
    }
    // An OpenDocument content part spends its first KiBs on styles and names its table first
    // after them: the vocabulary takes in every name before the first text and a few KiBs
    // after it.
    if (!m_textSeen || m_offset < m_vocabularyEnd || IsInlineName(m_name)) {
        // The set takes new names only up to half its size, so probing always reaches an empty
        // slot. Past that point, new names inside the window are neither stored nor suspected.
        if (m_nameCount < m_names.size() / 2) {
            m_names[slot] = hash;
            ++m_nameCount;
        }
    } else {
        // A name first seen after the vocabulary window that is not an inline name is suspect. It
        // is not added, so each later use of it is checked again.
        suspect();
    }
}

void XmlTextScanner::startTagDone(bool empty)
{
    // The runs of one string are one text: a word goes on across the tags between them.
    if (m_stack.empty() || !m_stack.back().inString)
        endWord();
    else
        flushEscape(); // an escape stands within one element's text
    // The first start tag is the root, and its name sets the kind if none was given.
    if (!m_rootSeen) {
        m_rootSeen = true;
        if (m_kind == PartKind::Unknown)
            decideKind(m_name);
    }
    // The listener hears of the tag even when the depth limit below keeps the scanner from pushing
    // it.
    if (m_events)
        tellStart(empty);
    if (empty)
        return;
    // Past kMaxDepth open elements the tag faults and is not pushed. Its end tag then closes
    // nothing, unless an element of the same name is open further out.
    if (m_stack.size() >= kMaxDepth) {
        fault();
        return;
    }
    Element element;
    bool stringResultCell = false; // the parent is a cell whose value is a formula's text
    // Capture, exclusion and string state pass from parent to child. A t nested in si is read, and
    // everything under rPh stays excluded.
    if (!m_stack.empty()) {
        const Element& parent = m_stack.back();
        element.capture = parent.capture;
        element.excluded = parent.excluded;
        element.inlineString = parent.inlineString;
        element.inString = parent.inString;
        stringResultCell = parent.stringResult;
    }
    const std::string_view local = LocalName(m_name);
    bool text = false;
    switch (m_kind) {
    // In shared strings, each si is one string and its t elements are its text. rPh and everything
    // inside it are left out.
    case PartKind::SharedStrings:
        element.excluded = element.excluded || local == "rPh";
        element.stringRoot = !element.inString && local == "si";
        text = local == "t";
        break;
    case PartKind::Worksheet:
        element.inlineString = element.inlineString || local == "is";
        element.excluded = element.excluded || (element.inlineString && local == "rPh");
        // m_typeValue holds the t attribute of this very tag, so only a c with t="str" marks its
        // children. Its v child is then read as text: <c t="str"><f>..</f><v>Total</v></c> gives
        // Total.
        element.stringResult = local == "c" && m_typeValue == "str";
        text = (element.inlineString && local == "t") || (stringResultCell && local == "v");
        element.stringRoot = !element.inString && (local == "is" || (stringResultCell && local == "v"));
        break;
    case PartKind::OpenDocument:
        // OpenDocument paragraphs, headings and spans carry text; WordProcessing parts carry it in
        // t.
        text = local == "p" || local == "span" || local == "h";
        break;
    case PartKind::WordProcessing:
        text = local == "t";
        break;
    default:
        break;
    }
    if (text && !m_textSeen) {
        m_textSeen = true;
        // Example: a first text element at offset 10000 keeps the vocabulary open up to 14096.
        m_vocabularyEnd = std::max(kVocabularyBytes, m_offset + kVocabularyBytes);
    }
    // A new text starts only at the outermost text element that is not excluded. A t inside
    // another text continues it, and m_textStart is the point that faultMark and markAt go back
    // to.
    if (text && !element.capture && !element.excluded) {
        m_textStart = m_out.mark();
        noteTextStart();
    }
    element.capture = element.capture || text;
    element.inString = element.inString || element.stringRoot;
    // Open names are kept back to back in m_openNames, each element holding its start and size, so
    // the stack stores no strings of its own.
    element.nameStart = static_cast<std::uint32_t>(m_openNames.size());
    element.nameSize = static_cast<std::uint32_t>(m_name.size());
    m_openNames.append(m_name);
    m_stack.push_back(element);
}

void XmlTextScanner::endTagDone()
{
    // The word goes on only when this end tag closes the innermost element of a string and that
    // element is not the string's root. Closing the root, or a mismatched end tag, ends the word.
    if (m_stack.empty() || !m_stack.back().inString || m_stack.back().stringRoot ||
        std::string_view(m_openNames).substr(m_stack.back().nameStart, m_stack.back().nameSize) != m_name)
        endWord();
    else
        flushEscape();
    if (m_events)
        m_events->endElement(m_name, m_tagEnd);
    // Searches from the innermost element outward. With a, b and c open, </b> faults for c and
    // closes both c and b. A name that is not open faults and leaves the stack alone.
    for (std::size_t i = m_stack.size(); i > 0; --i) {
        const Element& open = m_stack[i - 1];
        if (std::string_view(m_openNames).substr(open.nameStart, open.nameSize) == m_name) {
            if (i != m_stack.size())
                fault(); // elements left open inside it
            m_openNames.resize(open.nameStart);
            m_stack.resize(i - 1);
            return;
        }
    }
    fault(); // closes nothing that is open
}

void XmlTextScanner::finishAttribute()
{
    // Only a captured attribute value, a sheet's name, makes a word, and it ends at the closing
    // quote.
    if (m_attrCapture)
        m_out.endWord();
    m_attrCapture = false;
    m_typeAttribute = false;
}

void XmlTextScanner::entityDone()
{
    char32_t c = 0;
    bool ok = true;
    if (m_entity == "amp")
        c = '&';
    else if (m_entity == "lt")
        c = '<';
    else if (m_entity == "gt")
        c = '>';
    else if (m_entity == "quot")
        c = '"';
    else if (m_entity == "apos")
        c = '\'';
    else if (m_entity.size() >= 2 && m_entity[0] == '#') {
        // Only a lowercase x marks hex: #x41 and #65 both give 'A', #X41 fails on the X, and #x
        // alone has no digits.
        const bool hex = m_entity[1] == 'x';
        const std::size_t first = hex ? 2 : 1;
        ok = m_entity.size() > first;
        for (std::size_t i = first; ok && i < m_entity.size(); ++i) {
            const char d = m_entity[i];
            unsigned digit = 0;
            if (d >= '0' && d <= '9')
                digit = static_cast<unsigned>(d - '0');
            else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
                digit = static_cast<unsigned>((d | 0x20) - 'a' + 10);
            else
                ok = false;
            c = c * (hex ? 16 : 10) + digit;
            // Stopping once past U+10FFFF keeps c from wrapping, since 0x10FFFF times 16 plus 15
            // still fits in 32 bits. ok turning false ends the loop.
            if (c > 0x10FFFF)
                ok = false;
        }
        ok = ok && IsXmlChar(c);
    } else {
        ok = false;
    }
    // A bad reference gives no character, and in captured text the word ends there.
    if (!ok) {
        fault();
        if (m_entityReturn == State::Text && capturing())
            endWord();
        return;
    }
    // In text the element's capture decides; in an attribute value the attribute's capture
    // decides.
    codePoint(c, m_entityReturn == State::Text ? capturing() : m_attrCapture);
}

bool XmlTextScanner::plainAttribute(const unsigned char*& p, const unsigned char* end)
{
    // The common case, name="value" with a plain value that gives no words, is read in one go;
    // anything else goes through the states one byte at a time.
    const std::size_t run = NameRun(p, end);
    const unsigned char* const q = p + run;
    const std::string_view name(reinterpret_cast<const char*>(p), run);
    // Returns false with p unmoved unless the form is a name, '=', a quote and a plain value with
    // its closing quote inside the piece. The byte states then start over from the same byte.
    if (run > kMaxName || q + 1 >= end || *q != '=' || (q[1] != '"' && q[1] != '\''))
        return false;
    // A sheet's name in the workbook gives words, and only the byte-wise path captures them.
    if (m_kind == PartKind::Workbook && LocalName(m_name) == "sheet" && name == "name")
        return false;
    const unsigned char quote = q[1];
    const unsigned char* v = q + 2;
    while (v < end && kPlain.plain[*v] && *v != quote)
        ++v;
    if (v == end || *v != quote)
        return false;
    // A c's t attribute is copied, at most eight bytes, for startTagDone to compare with "str".
    if (m_kind == PartKind::Worksheet && name == "t" && LocalName(m_name) == "c")
        m_typeValue.assign(reinterpret_cast<const char*>(q + 2), std::min<std::size_t>(v - (q + 2), 8));
    // With a listener, the name and value go into m_attrText back to back and the span records
    // where each begins. For r="A1" appended at size 20, the name is at 20 with size 1 and the
    // value at 21 with size 2.
    if (m_events) {
        const auto start = static_cast<std::uint32_t>(m_attrText.size());
        m_attrText.append(name);
        m_attrText.append(reinterpret_cast<const char*>(q + 2), static_cast<std::size_t>(v - (q + 2)));
        m_attributes.push_back({start, static_cast<std::uint32_t>(run),
                                start + static_cast<std::uint32_t>(run),
                                static_cast<std::uint32_t>(v - (q + 2))});
    }
    p = v + 1;
    return true;
}

const unsigned char* XmlTextScanner::simpleTag(const unsigned char* p, const unsigned char* end,
                                               const unsigned char* data, std::uint64_t fed)
{
    // Most tags are a name, plain attributes and '>', whole within the piece: read here in one
    // go, as the states would read them. At anything else the states take over where this
    // stopped, in the state it stopped in.
    const auto at = [&](const unsigned char* q) { return fed + static_cast<std::uint64_t>(q - data); };
    // An empty remainder leaves the state at TagOpen for the next piece.
    if (p == end)
        return p;
    // EndName is set before the checks, so an end tag that does not fit the fast form is read on
    // by the states from its name, with m_name still empty.
    if (*p == '/') {
        ++p;
        m_state = State::EndName;
        const std::size_t run = NameRun(p, end);
        if (run == 0 || run > kMaxName || p + run == end || p[run] != '>')
            return p;
        m_name.assign(reinterpret_cast<const char*>(p), run);
        p += run;
        if (m_events)
            m_tagEnd = at(p);
        endTagDone();
        m_state = State::Text;
        return p + 1;
    }
    if (!IsNameStart(*p))
        return p;
    const std::size_t run = NameRun(p, end);
    // A name that reaches the piece's end or is too long is left in TagOpen, which reads it again
    // byte by byte.
    if (run > kMaxName || p + run == end)
        return p;
    m_name.assign(reinterpret_cast<const char*>(p), run);
    p += run;
    m_state = State::StartName;
    // The name is whole but is followed by a byte no tag allows; StartName will fault on that
    // byte.
    if (*p != '>' && *p != '/' && !IsSpace(*p))
        return p;
    // As in StartName, m_offset is the byte just after the name.
    m_offset = at(p);
    noteName();
    m_state = State::InTag;
    for (;;) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end)
            return p;
        if (*p == '>') {
            if (m_events)
                m_tagEnd = at(p);
            startTagDone(false);
            m_state = State::Text;
            return p + 1;
        }
        if (*p == '/') {
            // A '/' whose '>' lies beyond the piece, or is absent, leaves the next byte to
            // EmptyTagEnd.
            if (p + 1 == end || p[1] != '>') {
                m_state = State::EmptyTagEnd;
                return p + 1;
            }
            if (m_events)
                m_tagEnd = at(p + 1);
            startTagDone(true);
            m_state = State::Text;
            return p + 2;
        }
        // An attribute the fast form cannot read is read by InTag, starting from its first byte.
        if (!IsNameStart(*p) || !plainAttribute(p, end))
            return p;
    }
}

void XmlTextScanner::feed(const unsigned char* data, std::size_t size)
{
    const unsigned char* p = data;
    const unsigned char* const end = data + size;
    // m_offset is brought up to date only where it is looked at: the loop is the hot path.
    const std::uint64_t fed = m_offset;
    // A part whose kind is None and that has no listener is skipped to the end, though m_offset
    // still counts its bytes.
    while (p < end && (m_kind != PartKind::None || m_events)) {
        const unsigned char b = *p;
        switch (m_state) {
        case State::Text:
            // A pending UTF-8 sequence bars the fast path, so the bytes after a lead still go
            // through utf8. '>' is left out so that it reaches the suspect below.
            if (m_needed == 0 && kPlain.plain[b] && b != '>') {
                // A run of plain ASCII character data, taken whole.
                const unsigned char* q = p + 1;
                while (q < end && kPlain.plain[*q] && *q != '>')
                    ++q;
                if (capturing())
                    putAsciiText(p, static_cast<std::size_t>(q - p));
                if (m_events)
                    tellPlainText(p, static_cast<std::size_t>(q - p),
                                  fed + static_cast<std::uint64_t>(p - data));
                p = q;
                continue;
            }
            if (b == '<') {
                // A tag that cuts a UTF-8 sequence faults, and the partial character is dropped.
                if (m_needed != 0) {
                    fault();
                    m_needed = 0;
                }
                // The word ends with the tag, once it is known to be one: a comment or a CDATA
                // section inside a text goes on with it.
                m_name.clear();
                // Cleared at every tag, so a c's type comes only from its own t attribute.
                m_typeValue.clear();
                if (m_events) {
                    // m_tagStart is the '<', the offset that faults and suspects report. The
                    // attribute buffers start empty for each tag.
                    m_tagStart = fed + static_cast<std::uint64_t>(p - data);
                    m_attrText.clear();
                    m_attributes.clear();
                }
                m_state = State::TagOpen;
                // simpleTag returns the next unread byte, so the loop continues without its ++p.
                p = simpleTag(p + 1, end, data, fed);
                continue;
            } else if (b == '&') {
                m_entity.clear();
                m_entityReturn = State::Text;
                m_state = State::Entity;
            } else {
                if (b == '>')
                    suspect(); // legal, but writers escape it: more often a tag broken by damage
                byteOfText(b, capturing());
            }
            break;
        case State::TagOpen:
            if (b == '/') {
                m_state = State::EndName;
            } else if (b == '?') {
                // A processing instruction ends the current word, whereas a comment or CDATA
                // section does not.
                endWord();
                m_markupMatch = 0;
                m_state = State::Instruction;
            } else if (b == '!') {
                m_markup.clear();
                m_state = State::Markup;
            } else if (IsNameStart(b)) {
                m_name.push_back(static_cast<char>(b));
                m_state = State::StartName;
            } else {
                fault();
                m_state = State::Text;
            }
            break;
        case State::StartName:
            if (IsNameChar(b)) {
                const std::size_t run = NameRun(p, end);
                m_name.append(reinterpret_cast<const char*>(p), run);
                p += run;
                // A name longer than kMaxName faults and scanning drops back to text.
                if (m_name.size() > kMaxName) {
                    fault();
                    m_state = State::Text;
                }
                continue;
            } else if (IsSpace(b)) {
                // m_offset is set to the byte after the name, which noteName and noteTextStart
                // use.
                m_offset = fed + static_cast<std::uint64_t>(p - data);
                noteName();
                m_state = State::InTag;
            } else if (b == '>') {
                m_offset = fed + static_cast<std::uint64_t>(p - data);
                noteName();
                if (m_events)
                    m_tagEnd = fed + static_cast<std::uint64_t>(p - data);
                startTagDone(false);
                m_state = State::Text;
            } else if (b == '/') {
                m_offset = fed + static_cast<std::uint64_t>(p - data);
                noteName();
                m_state = State::EmptyTagEnd;
            } else {
                fault();
                m_state = State::Text;
            }
            break;
        case State::InTag:
            if (b == '>') {
                if (m_events)
                    m_tagEnd = fed + static_cast<std::uint64_t>(p - data);
                startTagDone(false);
                m_state = State::Text;
            } else if (b == '/') {
                m_state = State::EmptyTagEnd;
            } else if (IsNameStart(b)) {
                if (plainAttribute(p, end))
                    continue;
                const std::size_t run = NameRun(p, end);
                // A slow-path attribute name is cut at kMaxName bytes and the rest of its run is
                // skipped.
                m_attrName.assign(reinterpret_cast<const char*>(p), std::min(run, kMaxName));
                p += run;
                m_state = State::AttrName;
                continue;
            } else if (!IsSpace(b)) {
                fault();
                m_state = State::Text;
            }
            break;
        case State::EmptyTagEnd:
            if (b == '>') {
                if (m_events)
                    m_tagEnd = fed + static_cast<std::uint64_t>(p - data);
                startTagDone(true);
            } else {
                fault();
            }
            m_state = State::Text;
            break;
        case State::AttrName:
            // Once the name reaches kMaxName, a further name byte is taken as bad and faults.
            if (IsNameChar(b) && m_attrName.size() < kMaxName) {
                const std::size_t run = std::min(NameRun(p, end), kMaxName - m_attrName.size());
                m_attrName.append(reinterpret_cast<const char*>(p), run);
                p += run;
                continue;
            } else if (IsSpace(b)) {
                m_state = State::AttrEquals;
            } else if (b == '=') {
                m_state = State::AttrValueOpen;
            } else {
                fault();
                m_state = State::Text;
            }
            break;
        case State::AttrEquals:
            if (b == '=') {
                m_state = State::AttrValueOpen;
            } else if (!IsSpace(b)) {
                fault();
                m_state = State::Text;
            }
            break;
        case State::AttrValueOpen:
            if (b == '"' || b == '\'') {
                m_quote = b;
                // Decides at the opening quote whether this value is a workbook sheet's name,
                // captured as words, or a worksheet c's t, kept in m_typeValue.
                m_attrCapture =
                    m_kind == PartKind::Workbook && LocalName(m_name) == "sheet" && m_attrName == "name";
                m_typeAttribute =
                    m_kind == PartKind::Worksheet && LocalName(m_name) == "c" && m_attrName == "t";
                if (m_typeAttribute)
                    m_typeValue.clear();
                if (m_events) {
                    const auto start = static_cast<std::uint32_t>(m_attrText.size());
                    m_attrText.append(m_attrName);
                    // The value starts where the name ends in m_attrText; its size is filled in at
                    // the closing quote.
                    m_attributes.push_back({start, static_cast<std::uint32_t>(m_attrName.size()),
                                            static_cast<std::uint32_t>(m_attrText.size()), 0});
                }
                m_state = State::AttrValue;
            } else if (!IsSpace(b)) {
                fault();
                m_state = State::Text;
            }
            break;
        case State::AttrValue:
            // A captured value never takes this path, so every byte of a sheet name goes through
            // putText and its escapes. m_typeValue grows by at most eight bytes at a time and only
            // while under eight, which is enough to compare with "str".
            if (m_needed == 0 && !m_attrCapture && kPlain.plain[b] && b != m_quote) {
                // An attribute value that gives no words: only looked at.
                const unsigned char* q = p + 1;
                while (q < end && kPlain.plain[*q] && *q != m_quote)
                    ++q;
                if (m_events)
                    m_attrText.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
                if (m_typeAttribute && m_typeValue.size() < 8)
                    m_typeValue.append(reinterpret_cast<const char*>(p),
                                       std::min<std::size_t>(static_cast<std::size_t>(q - p), 8));
                p = q;
                continue;
            }
            if (b == m_quote) {
                if (m_needed != 0) {
                    fault();
                    m_needed = 0;
                }
                // The value's size is everything appended since valueStart, including characters
                // that entities produced.
                if (m_events && !m_attributes.empty())
                    m_attributes.back().valueSize =
                        static_cast<std::uint32_t>(m_attrText.size() - m_attributes.back().valueStart);
                finishAttribute();
                m_state = State::InTag;
            } else if (b == '<') {
                // '<' cannot appear in a value, so the attribute ends with a fault and scanning
                // goes back to text.
                fault();
                finishAttribute();
                m_state = State::Text;
            } else if (b == '&') {
                m_entity.clear();
                m_entityReturn = State::AttrValue;
                m_state = State::Entity;
            } else {
                byteOfText(b, m_attrCapture);
            }
            break;
        case State::Entity:
            if (b == ';') {
                entityDone();
                m_state = m_entityReturn;
            } else if ((IsNameChar(b) || b == '#') && b < 0x80 && m_entity.size() < kMaxEntity) {
                m_entity.push_back(static_cast<char>(b));
            } else {
                fault();
                m_state = m_entityReturn;
                continue; // the byte is read again where the entity began
            }
            break;
        case State::EndName:
            // An end tag's name longer than kMaxName, or any other unexpected byte, faults.
            if (IsNameChar(b) && m_name.size() < kMaxName) {
                const std::size_t run = std::min(NameRun(p, end), kMaxName - m_name.size());
                m_name.append(reinterpret_cast<const char*>(p), run);
                p += run;
                continue;
            } else if (b == '>' && !m_name.empty()) {
                if (m_events)
                    m_tagEnd = fed + static_cast<std::uint64_t>(p - data);
                endTagDone();
                m_state = State::Text;
            } else if (IsSpace(b) && !m_name.empty()) {
                m_state = State::EndNameDone;
            } else {
                fault();
                m_state = State::Text;
            }
            break;
        case State::EndNameDone:
            if (b == '>') {
                if (m_events)
                    m_tagEnd = fed + static_cast<std::uint64_t>(p - data);
                endTagDone();
                m_state = State::Text;
            } else if (!IsSpace(b)) {
                fault();
                m_state = State::Text;
            }
            break;
        case State::Markup: {
            m_markup.push_back(static_cast<char>(b));
            const std::string_view seen = m_markup;
            const std::string_view comment = "--";
            const std::string_view cdata = "[CDATA[";
            // Markup is matched byte by byte against "--" and "[CDATA[": "<!--" enters a comment
            // and "<![CDATA[" a CDATA section. Anything that stops being a prefix of both, as in
            // <!DOCTYPE, is skipped to the next '>'.
            if (seen == comment) {
                m_markupMatch = 0;
                m_state = State::Comment;
            } else if (seen == cdata) {
                m_markupMatch = 0;
                m_state = State::Cdata;
            } else if (!comment.starts_with(seen) && !cdata.starts_with(seen)) {
                // A '>' that is the first byte to break the match, as in "<!>", ends the markup at
                // once.
                m_state = b == '>' ? State::Text : State::Declaration;
            }
            break;
        }
        case State::Comment:
            // m_markupMatch counts the '-' bytes just seen and is read before it is updated, so in
            // "-->" the '>' sees a count of 2 and ends the comment.
            if (b == '>' && m_markupMatch >= 2)
                m_state = State::Text;
            m_markupMatch = b == '-' ? m_markupMatch + 1 : 0;
            break;
        case State::Cdata:
            // "]]" is held back until the byte after it tells whether it ends the section.
            if (b == ']') {
                // Example: "]]]>" holds two ']', writes one on the third, and the '>' ends the
                // section, giving the text "]".
                if (m_markupMatch == 2)
                    byteOfText(']', capturing());
                else
                    ++m_markupMatch;
            } else if (b == '>' && m_markupMatch == 2) {
                m_markupMatch = 0;
                m_state = State::Text;
            } else {
                // Any other byte writes the held ']' first, so "]]x" gives all three bytes in
                // order.
                for (; m_markupMatch > 0; --m_markupMatch)
                    byteOfText(']', capturing());
                byteOfText(b, capturing());
            }
            break;
        case State::Declaration:
            if (b == '>')
                m_state = State::Text;
            break;
        case State::Instruction:
            // Ends at "?>"; m_markupMatch is 1 right after a '?'.
            if (b == '>' && m_markupMatch == 1)
                m_state = State::Text;
            m_markupMatch = b == '?' ? 1 : 0;
            break;
        }
        ++p;
    }
    // m_offset moves to the end of the piece, whichever path the loop took.
    m_offset = fed + size;
}

void XmlTextScanner::finish(bool complete)
{
    // Cut inside a tag, the text before it had ended, unless the tag might have gone on with the
    // same string.
    const bool inTag = m_state != State::Text && m_state != State::Markup && m_state != State::Comment &&
                       m_state != State::Cdata && m_state != State::Instruction &&
                       m_state != State::Declaration &&
                       !(m_state == State::Entity && m_entityReturn == State::Text);
    const bool inString = !m_stack.empty() && m_stack.back().inString;
    // A complete part that ends in text ends its last word, and so does a part cut inside a tag
    // outside any string. Otherwise the word may have been cut short, so it is dropped together
    // with any held escape bytes.
    if ((complete && m_state == State::Text) || (inTag && !inString)) {
        endWord();
    } else {
        m_escapeSize = 0;
        m_out.dropWord();
    }
}

} // namespace cindervale::unpack
