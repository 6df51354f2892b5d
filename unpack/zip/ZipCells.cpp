#include "ZipCells.h"

#include "CellGate.h"
#include "Utf8Text.h"
#include "ZipArchive.h"
#include "ZipText.h"
#include "ods/OdsReader.h"
#include "xlsx/SharedStrings.h"
#include "xlsx/SheetReader.h"
#include "xlsx/XlsxParts.h"
#include "xml/XmlAttributes.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::unpack {

namespace {

// Sheet names are unique ignoring the case of ASCII letters.
bool SameSheetName(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

constexpr std::uint64_t kNoCut = CellGate::kNoCut;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
           });
}

// Feeds a member's bytes to its scanner; stops when the gate holds too much.
class ScanFeed : public MemberConsumer
{
public:
    ScanFeed(XmlTextScanner& scanner, const CellGate* gate) : m_scanner(scanner), m_gate(gate) {}
    bool feed(const unsigned char* data, std::size_t size) override
    {
        m_scanner.feed(data, size);
        return !(m_gate && m_gate->overflowing());
    }

private:
    XmlTextScanner& m_scanner;
    const CellGate* m_gate;
};

// Reads nothing: the member's checksum is all that is wanted.
class CheckFeed : public MemberConsumer
{
public:
    bool feed(const unsigned char*, std::size_t) override { return true; }
};

// What the search past damage gives: where the start is trusted up to, and then the stretches
// after the damage, for those who read them.
class PastDamage : public PastDamageOutput
{
public:
    PastDamage(std::function<void(std::uint64_t)> trusted, PastDamageOutput* stretches)
        : m_trusted(std::move(trusted)), m_stretches(stretches)
    {}
    void decoded(std::uint64_t position, bool placed, const unsigned char* bytes, const unsigned char* known,
                 std::size_t size) override
    {
        if (m_stretches)
            m_stretches->decoded(position, placed, bytes, known, size);
    }
    void ended(bool complete) override
    {
        if (m_stretches)
            m_stretches->ended(complete);
    }
    void trustedUpTo(std::uint64_t position) override
    {
        told = true;
        m_trusted(position);
    }
    bool told = false;

private:
    std::function<void(std::uint64_t)> m_trusted;
    PastDamageOutput* m_stretches;
};

// Gives the cells the stretches after damage in a sheet part hold, in bytes that are known: the
// scan starts again at each <c or <row, and places are known again from the first r on.
class SheetPastDamage : public PastDamageOutput, private PartCells
{
public:
    // gap tells the sink that what lies between the cells given so far and the next ones was
    // not read.
    SheetPastDamage(CellSink& sink, const SheetReader::Context& context, const CellGate& gate,
                    std::function<void()> gap)
        : m_sink(sink), m_context(context), m_gate(gate), m_gap(std::move(gap))
    {}

    // After the search: where the stretches stopped short of the part's end, what follows the
    // last cell they gave was not read.
    void finish()
    {
        if (m_gapPending && m_given)
            m_gap();
        m_gapPending = false;
    }

    void decoded(std::uint64_t, bool, const unsigned char* bytes, const unsigned char* known,
                 std::size_t size) override
    {
        for (std::size_t i = 0; i < size;) {
            if (known[i] == 0) {
                stop();
                m_gapPending = true;
                ++i;
                continue;
            }
            if (m_scanner) {
                std::size_t j = i;
                while (j < size && known[j] != 0)
                    ++j;
                m_scanner->feed(bytes + i, j - i);
                i = j;
                continue;
            }
            m_window.push_back(static_cast<char>(bytes[i++]));
            if (m_window.size() > 5)
                m_window.erase(0, 1);
            for (const std::string_view start : {std::string_view("<c "), std::string_view("<row ")}) {
                if (std::string_view(m_window).ends_with(start)) {
                    m_reader.emplace(static_cast<PartCells&>(*this), m_context, false);
                    m_scanner.emplace(m_words, PartKind::Worksheet, *m_reader);
                    m_scanner->feed(reinterpret_cast<const unsigned char*>(start.data()), start.size());
                    m_window.clear();
                    break;
                }
            }
        }
    }
    void ended(bool complete) override
    {
        stop();
        m_gapPending = m_gapPending || !complete;
    }

private:
    void sheet(std::uint32_t, std::string_view, std::uint64_t) override {}
    void cell(const Cell& cell, std::uint64_t) override
    {
        // Cells past the damage come after those before it, row by row: a place at or before one
        // given already is the part's earlier text again (a restart taken inside text already read).
        if (!m_floorKnown) {
            m_floor = m_gate.lastPlace();
            m_floorKnown = true;
        }
        const std::uint64_t place = (std::uint64_t{cell.row} << 32) | cell.column;
        if (m_floor && place <= *m_floor)
            return;
        m_floor = place;
        if (m_gapPending && m_given)
            m_gap(); // between the stretches, bytes that are not known
        m_gapPending = false;
        m_given = true;
        // Past damage nothing is checked: its bytes only decoded without breaking a rule.
        m_cell = cell;
        m_cell.checked = false;
        m_sink.cell(m_cell);
    }

    void stop()
    {
        // An element cut by unknown bytes gives nothing.
        m_scanner.reset();
        m_reader.reset();
        m_window.clear();
    }

    CellSink& m_sink;
    SheetReader::Context m_context;
    WordWriter m_words = WordWriter::Discarding();
    std::optional<SheetReader> m_reader;
    std::optional<XmlTextScanner> m_scanner;
    std::string m_window;
    Cell m_cell;
    const CellGate& m_gate;
    std::optional<std::uint64_t> m_floor; // the last place given
    bool m_floorKnown = false;
    std::function<void()> m_gap;
    bool m_gapPending = false; // bytes not known came after the last cell given
    bool m_given = false;      // a cell was given past the damage
};

class ZipCells
{
public:
    ZipCells(std::span<const unsigned char> file, CellSink& sink, WorkMeter& meter)
        : m_archive(file, meter), m_sink(sink), m_gate(sink)
    {}

    bool run();

private:
    // A part read into reader: returns the first offset of its bytes not trusted (kNoCut when all
    // are). cut, when given, learns it, and whether the part matched its checksum, before anything
    // past damage is given; stretches, when
    // given, is given the text after damage. A gate that overflows makes the part be checked
    // first, then read again by a fresh reader from makeReader, its cells given as they come.
    // cutShort, when given, is told the reader and where its trusted bytes end when the part
    // broke off (cut short or damaged), before the cells are given.
    std::uint64_t readPart(const ZipMember& member, XmlEvents& reader,
                           const std::function<void(std::uint64_t, bool)>& cut,
                           PastDamageOutput* stretches = nullptr,
                           const std::function<std::unique_ptr<XmlEvents>()>& makeReader = {},
                           const std::function<void(XmlEvents&, std::uint64_t)>& cutShort = {});
    std::uint64_t readAgain(const ZipMember& member,
                            const std::function<std::unique_ptr<XmlEvents>()>& makeReader,
                            PastDamageOutput* stretches,
                            const std::function<void(XmlEvents&, std::uint64_t)>& cutShort);
    // untold: what is trusted where the search cannot tell where the damage begins (nothing,
    // unless the part's stream decoded whole and only its end is in doubt).
    std::uint64_t searchPastDamage(const ZipMember& member, const MemberRead& read, PartKind kind,
                                   const std::function<void(std::uint64_t)>& trusted,
                                   PastDamageOutput* stretches, std::uint64_t untold = 0);
    const ZipMember* find(std::string_view name) const;
    // The work reading a member takes, as far as the file tells: its inflated size where known
    // (at most what XML inflates to), else some thirty times its compressed bytes, and those bytes
    // read.
    std::uint64_t need(const ZipMember* member) const;
    // After a part is read: where it did not end whole and the work bound is spent, the bound cut
    // it short, and what is named goes into the note of what was not read.
    void noteBound(std::string_view what);
    bool readXlsx();
    bool readOds(const ZipMember& content);

    ZipArchive m_archive;
    CellSink& m_sink;
    CellGate m_gate;
    std::vector<ZipMember> m_members;
    bool m_lastWhole = true; // the last part read ended whole
    // Where the gate's last release stopped giving what it held before its end, if it did.
    std::optional<std::uint64_t> m_stopped;
    // The damage the last gap named: what is read past it names it again.
    std::string m_gapWhere;
    std::uint64_t m_gapOffset = 0;
    bool m_gapTold = false; // since the last part began to be read
    // Set by the reader of the part being read where the part's sheets end (null: not watched).
    const bool* m_partEnded = nullptr;
    std::uint64_t m_lastInflated = 0;  // the bytes the last part inflated to
    std::vector<std::string> m_unread; // what the work bound left unread, or cut short
};

const ZipMember* ZipCells::find(std::string_view name) const
{
    // Of two copies of a member (an updated part appended to the file), the one the central
    // directory lists is the current one; without its word, the first.
    const ZipMember* found = nullptr;
    for (const ZipMember& member : m_members) {
        if (!member.readable() || !EqualsIgnoringCase(member.nameText(), name))
            continue;
        if (m_archive.listed(member))
            return &member;
        if (!found)
            found = &member;
    }
    return found;
}

std::uint64_t ZipCells::searchPastDamage(const ZipMember& member, const MemberRead& read, PartKind kind,
                                         const std::function<void(std::uint64_t)>& trusted,
                                         PastDamageOutput* stretches, std::uint64_t untold)
{
    if (!member.deflated()) {
        // A stored part shows no sign of where junk in it begins.
        trusted(untold);
        return 0;
    }
    std::uint64_t cut = 0;
    PastDamage past(
        [&](std::uint64_t position) {
            cut = position;
            trusted(position);
        },
        stretches);
    // A cell takes only decoded bytes: an inferred digit would make a wrong number, and an
    // inferred place a cell in the wrong row; the words alone take what is inferred.
    DamagedPart part = m_archive.damagedPart(member, read, kind);
    part.infer = false;
    DecodePastDamage(part, past);
    if (!past.told)
        trusted(untold); // the search could not tell where the damage begins
    return cut;
}

std::uint64_t ZipCells::readPart(const ZipMember& member, XmlEvents& reader,
                                 const std::function<void(std::uint64_t, bool)>& cut,
                                 PastDamageOutput* stretches,
                                 const std::function<std::unique_ptr<XmlEvents>()>& makeReader,
                                 const std::function<void(XmlEvents&, std::uint64_t)>& cutShort)
{
    WordWriter words = WordWriter::Discarding();
    const PartKind named = KindOfMemberName(member.name);
    XmlTextScanner scanner(words, named == PartKind::None ? PartKind::Unknown : named, reader);
    ScanFeed feed(scanner, makeReader ? &m_gate : nullptr);
    m_gapTold = false;
    const MemberRead read = m_archive.read(member, feed);
    m_lastInflated = read.inflated;
    scanner.finish(read.end == MemberEnd::Clean);
    if (makeReader && m_gate.overflowing()) {
        // The gate let go of cells once full, even where the part then ended: read it again.
        m_gate.clear();
        return readAgain(member, makeReader, stretches, cutShort);
    }
    MemberEnd end = read.end;
    if (end == MemberEnd::Clean && !read.confirmed && m_partEnded && !*m_partEnded) {
        // The stream came to an end, but nothing vouches for it and the sheets did not end: junk
        // that decoded to an end. Where the damage begins is searched for, as in any damage.
        end = MemberEnd::Damaged;
    }
    m_lastWhole = end == MemberEnd::Clean;
    std::uint64_t trusted = kNoCut;
    switch (end) {
    case MemberEnd::Clean:
        break;
    case MemberEnd::Truncated:
        // What came before the end of the file is as it was written, unless it says otherwise.
        trusted = scanner.firstFaultOffset().value_or(kNoCut);
        break;
    case MemberEnd::Damaged: {
        std::uint64_t shown = read.inflated;
        for (const auto& offset : {scanner.firstFaultOffset(), scanner.firstSuspectOffset()}) {
            if (offset)
                shown = std::min(shown, *offset);
        }
        std::uint64_t result = 0;
        searchPastDamage(
            member, read, scanner.kind(),
            [&](std::uint64_t position) {
                result = std::min(shown, position);
                if (cutShort)
                    cutShort(reader, result);
                cut(result, false);
                // What is read past the damage comes after the gap.
                if (makeReader) {
                    m_gapWhere = member.nameText();
                    m_gapOffset = result;
                    m_gapTold = true;
                    m_sink.gap(m_gapWhere, m_gapOffset);
                }
            },
            stretches, read.end == MemberEnd::Clean ? read.inflated : 0);
        m_sink.damage(member.nameText(), result);
        return result;
    }
    case MemberEnd::Stopped:
        break; // only the gate stops a read, and it is full then
    }
    if (read.end == MemberEnd::Truncated && cutShort)
        cutShort(reader, trusted);
    const std::uint64_t damagedFrom = trusted == kNoCut ? read.inflated : trusted;
    if (read.end == MemberEnd::Truncated)
        m_sink.damage(member.nameText(), damagedFrom);
    m_stopped.reset();
    cut(trusted, read.confirmed);
    if (makeReader && end == MemberEnd::Truncated) {
        m_gapTold = true;
        m_sink.gap(member.nameText(), damagedFrom);
    } else if (makeReader && m_stopped) {
        // Cells that went back in a part nothing confirmed: the rest of it is not given.
        m_sink.damage(member.nameText(), *m_stopped);
        m_gapTold = true;
        m_sink.gap(member.nameText(), *m_stopped);
    }
    return trusted;
}

std::uint64_t ZipCells::readAgain(const ZipMember& member,
                                  const std::function<std::unique_ptr<XmlEvents>()>& makeReader,
                                  PastDamageOutput* stretches,
                                  const std::function<void(XmlEvents&, std::uint64_t)>& cutShort)
{
    // Too many cells to hold: the part is checked whole first, so that its cells can be given as
    // they are read the second time. A part the first reading found none to give of (not a
    // spreadsheet's) gives nothing.
    const std::unique_ptr<XmlEvents> reader = makeReader();
    if (!reader)
        return kNoCut;
    CheckFeed check;
    const MemberRead first = m_archive.read(member, check);
    std::uint64_t trusted = kNoCut;
    const PartKind kind = KindOfMemberName(member.name);
    if (first.end == MemberEnd::Damaged)
        trusted = searchPastDamage(
            member, first, kind, [](std::uint64_t) {}, nullptr);
    if (first.end != MemberEnd::Clean)
        m_sink.damage(member.nameText(), trusted == kNoCut ? first.inflated : trusted);
    WordWriter words = WordWriter::Discarding();
    XmlTextScanner scanner(words, kind, *reader);
    ScanFeed feed(scanner, nullptr);
    m_gate.pass(trusted, scanner, first.end == MemberEnd::Damaged, first.confirmed);
    const MemberRead again = m_archive.read(member, feed);
    m_lastWhole = again.end == MemberEnd::Clean;
    m_lastInflated = again.inflated;
    if (again.end != MemberEnd::Clean && cutShort)
        cutShort(*reader, trusted);
    m_gate.hold();
    if (first.end != MemberEnd::Clean) {
        m_gapWhere = member.nameText();
        m_gapOffset = trusted == kNoCut ? first.inflated : trusted;
        m_gapTold = true;
        m_sink.gap(m_gapWhere, m_gapOffset);
    } else if (m_gate.wentBack()) {
        m_sink.damage(member.nameText(), first.inflated);
        m_gapTold = true;
        m_sink.gap(member.nameText(), first.inflated);
    }
    if (again.end == MemberEnd::Damaged && stretches)
        searchPastDamage(
            member, again, kind, [](std::uint64_t) {}, stretches);
    return trusted;
}

std::uint64_t ZipCells::need(const ZipMember* member) const
{
    if (!member)
        return 0;
    constexpr std::uint64_t kInflation = 32;
    // Reading overshoots its stop by up to a piece of inflated output, the search by a few
    // thousand steps.
    constexpr std::uint64_t kSlack = std::uint64_t{1} << 16;
    // A size claimed beyond what XML inflates to is not kept for.
    if (member->sized)
        return std::min(member->sizes.inflated.value_or(kInflation * member->sizes.compressed),
                        kInflation * member->sizes.compressed) +
               member->sizes.compressed + kSlack;
    // Without sizes, the member takes the bytes up to the next one's header.
    std::size_t end = m_archive.file().size();
    for (const ZipMember& other : m_members) {
        if (other.header > member->header)
            end = std::min(end, other.header);
    }
    const std::uint64_t span = end > member->data ? end - member->data : 0;
    return kInflation * span + span + kSlack;
}

void ZipCells::noteBound(std::string_view what)
{
    const WorkMeter& meter = m_archive.meter();
    if (!m_lastWhole && !meter.stopped() && m_archive.available() == 0)
        m_unread.emplace_back(what);
}

bool ZipCells::run()
{
    std::size_t from = 0;
    while (const auto member = m_archive.memberFrom(from)) {
        m_members.push_back(*member);
        from = m_archive.after(*member);
    }
    const ZipMember* content = find("content.xml");
    const bool found = content ? readOds(*content) : readXlsx();
    if (found && !m_unread.empty())
        m_sink.bound(BoundNote(m_unread));
    return found;
}

bool ZipCells::readOds(const ZipMember& content)
{
    bool spreadsheet = false;
    bool ended = false;
    OdsReader reader(m_gate);
    reader.watchEnd(&ended);
    m_partEnded = &ended;
    const auto makeReader = [&]() -> std::unique_ptr<XmlEvents> {
        // The first reading, stopped for holding too many cells, read far enough to know.
        spreadsheet = reader.spreadsheet();
        if (!spreadsheet)
            return nullptr;
        auto again = std::make_unique<OdsReader>(m_gate);
        again->watchEnd(&ended);
        return again;
    };
    // Rows after damage have no known place: nothing is read past it.
    readPart(
        content, reader,
        [&](std::uint64_t cut, bool whole) {
            spreadsheet = reader.spreadsheet();
            if (spreadsheet)
                m_stopped = m_gate.release(cut, whole);
            else
                m_gate.clear();
        },
        nullptr, makeReader,
        [](XmlEvents& open, std::uint64_t cut) { static_cast<OdsReader&>(open).finishOpenRow(cut); });
    m_partEnded = nullptr;
    // Every sheet lies in the one part: where it broke off, the sheets after are not known.
    if (spreadsheet && (!m_lastWhole || m_stopped || m_gate.wentBack()))
        m_sink.sheetsUnknown();
    noteBound("content.xml");
    return spreadsheet;
}

bool ZipCells::readXlsx()
{
    const ZipMember* workbookPart = find("xl/workbook.xml");
    std::vector<std::pair<std::string, const ZipMember*>> sheetParts; // by the name of their part
    for (const ZipMember& member : m_members) {
        const std::string_view name = member.nameText();
        if (member.readable() && KindOfMemberName(member.name) == PartKind::Worksheet)
            sheetParts.emplace_back(std::string(name), &member);
    }
    if (!workbookPart && sheetParts.empty())
        return false;

    // Every cell rests on the workbook (its date system, its sheets' names and order), the
    // relationships that find its sheets' parts and the styles (which numbers are dates); a
    // shared-string cell on the strings as well. A part that is not there vouches for nothing,
    // except styles and strings a workbook may do without.
    bool baseChecked = workbookPart != nullptr;
    // What the sheets and the shared strings will need is kept from the parts read before them.
    std::uint64_t sheetsNeed = 0;
    for (const auto& [name, part] : sheetParts)
        sheetsNeed += need(part);
    const ZipMember* stringsPart = find("xl/sharedStrings.xml");
    m_archive.setReserve(sheetsNeed + need(stringsPart));
    const auto checkedIf = [](bool& checked) {
        return [&checked](std::uint64_t, bool whole) { checked = checked && whole; };
    };
    WorkbookReader workbook;
    bool workbookKnown = false;
    if (workbookPart) {
        const std::uint64_t cut = readPart(*workbookPart, workbook, checkedIf(baseChecked));
        workbook.keepUpTo(cut);
        workbookKnown = cut == kNoCut || workbook.dateSystemKnown();
    }
    RelationsReader relations;
    if (const ZipMember* part = find("xl/_rels/workbook.xml.rels"))
        relations.keepUpTo(readPart(*part, relations, checkedIf(baseChecked)));
    else
        baseChecked = false;
    StylesReader styles;
    if (const ZipMember* part = find("xl/styles.xml"))
        styles.keepUpTo(readPart(*part, styles, checkedIf(baseChecked)));
    styles.resolve();
    SharedStrings strings;
    bool stringsChecked = true;
    m_archive.setReserve(sheetsNeed);
    if (stringsPart) {
        SharedStringsReader reader(strings);
        reader.keepUpTo(readPart(*stringsPart, reader, checkedIf(stringsChecked)));
        noteBound(stringsPart->nameText());
    }

    SheetReader::Context context;
    context.strings = &strings;
    context.styles = &styles;
    context.dateSystem = workbook.dateSystem();
    context.dateSystemKnown = workbookKnown && workbook.dateSystemKnown();
    context.baseChecked = baseChecked;
    context.stringsChecked = stringsChecked;

    // The sheets in the workbook's order, each with its part; where the workbook or its
    // relationships are lost, the sheet parts by their number, named by it.
    struct Sheet
    {
        std::uint32_t index;
        std::string name;
        const ZipMember* part;
    };
    std::vector<Sheet> sheets;
    bool allFound = !workbook.sheets().empty();
    bool sheetsKnown = workbook.sheetsComplete();
    for (std::size_t i = 0; i < workbook.sheets().size(); ++i) {
        const auto& entry = workbook.sheets()[i];
        const auto target = relations.target(entry.relation);
        const ZipMember* part = target ? find(*target) : nullptr;
        allFound = allFound && target.has_value();
        sheets.push_back({static_cast<std::uint32_t>(i), entry.name, part});
    }
    if (!allFound) {
        // Sheets known by their parts' names alone: nothing vouches for which sheet is which.
        context.baseChecked = false;
        sheets.clear();
        for (const auto& [name, part] : sheetParts) {
            const std::string_view stem =
                std::string_view(name).substr(std::string_view("xl/worksheets/sheet").size());
            const auto number = stem.size() > 4
                                    ? ParseUnsigned<std::uint32_t>(stem.substr(0, stem.size() - 4))
                                    : std::nullopt;
            if (!name.starts_with("xl/worksheets/sheet") || !number || *number == 0 || *number > 65536)
                continue;
            if (std::any_of(sheets.begin(), sheets.end(),
                            [&](const Sheet& s) { return s.index == *number - 1; }))
                continue;
            sheets.push_back({*number - 1, "Sheet" + std::to_string(*number), part});
        }
        std::sort(sheets.begin(), sheets.end(),
                  [](const Sheet& a, const Sheet& b) { return a.index < b.index; });
        // Without the list, a sheet whose part was lost is not known to have been.
        sheetsKnown = false;
        // Writers number the sheets' parts in the workbook's order: where the workbook names as
        // many sheets as there are parts, numbered from 1 without a gap, each part takes the name
        // in its place. Otherwise a part's placeholder name never passes for another sheet's.
        const auto& named = workbook.sheets();
        bool byOrder = !named.empty() && named.size() == sheets.size();
        for (std::size_t i = 0; byOrder && i < sheets.size(); ++i)
            byOrder = sheets[i].index == i && !named[i].name.empty();
        sheetsKnown = byOrder && workbook.sheetsComplete();
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (byOrder) {
                sheets[i].name = named[i].name;
                continue;
            }
            const auto taken = [&](const std::string& candidate) {
                return std::any_of(named.begin(), named.end(),
                                   [&](const auto& entry) { return SameSheetName(entry.name, candidate); });
            };
            for (int copy = 2; taken(sheets[i].name); ++copy)
                sheets[i].name =
                    "Sheet" + std::to_string(sheets[i].index + 1) + " (" + std::to_string(copy) + ")";
        }
    }

    if (!sheetsKnown)
        m_sink.sheetsUnknown();
    // What the sheets after each one need, counted once.
    std::vector<std::uint64_t> needs;
    std::uint64_t later = 0;
    for (const Sheet& sheet : sheets) {
        needs.push_back(need(sheet.part));
        later += needs.back();
    }
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const Sheet& sheet = sheets[i];
        m_sink.sheet(sheet.index, sheet.name);
        if (!sheet.part) {
            // Not one of its cells can be known.
            m_sink.gap({}, 0);
            continue;
        }
        later -= std::min(later, needs[i]);
        m_archive.setReserve(later);
        bool ended = false;
        context.sheetDataEnded = &ended;
        m_partEnded = &ended;
        SheetReader reader(m_gate, context);
        SheetPastDamage past(m_sink, context, m_gate, [&] { m_sink.gap(m_gapWhere, m_gapOffset); });
        const auto makeReader = [&]() -> std::unique_ptr<XmlEvents> {
            return std::make_unique<SheetReader>(m_gate, context);
        };
        readPart(
            *sheet.part, reader,
            [&](std::uint64_t cut, bool whole) { m_stopped = m_gate.release(cut, whole); }, &past, makeReader,
            [](XmlEvents& open, std::uint64_t cut) { static_cast<SheetReader&>(open).finishOpenCell(cut); });
        past.finish();
        if (!ended && !m_gapTold) {
            // The part came to an end, but its sheet did not: the rest was lost without a sign.
            m_sink.damage(sheet.part->nameText(), m_lastInflated);
            m_sink.gap(sheet.part->nameText(), m_lastInflated);
        }
        context.sheetDataEnded = nullptr;
        m_partEnded = nullptr;
        noteBound(sheet.name);
    }
    m_archive.setReserve(0);
    return true;
}

// A sheet's stored name that damage left empty or broke inside a character is lost: the sheet is
// named by its number, as where the name is not there at all.
class SheetNamesKept final : public CellSink
{
public:
    explicit SheetNamesKept(CellSink& out) : m_out(out) {}
    void sheet(std::uint32_t index, std::string_view name) override
    {
        if (!name.empty() && filelist::IsValidUtf8(name))
            m_out.sheet(index, name);
        else
            m_out.sheet(index, "Sheet" + std::to_string(std::uint64_t{index} + 1));
    }
    void cell(const Cell& cell) override { m_out.cell(cell); }
    void damage(std::string_view where, std::uint64_t offset) override { m_out.damage(where, offset); }
    void extent(const Extent& declared) override { m_out.extent(declared); }
    void gap(std::string_view where, std::uint64_t offset) override { m_out.gap(where, offset); }
    void sheetsUnknown() override { m_out.sheetsUnknown(); }
    void columns(std::uint32_t first, std::uint32_t last, double width) override
    {
        m_out.columns(first, last, width);
    }
    void notRead(std::uint32_t row, std::uint32_t first, std::uint32_t last) override
    {
        m_out.notRead(row, first, last);
    }
    void limit(std::uint64_t most) override { m_out.limit(most); }
    void bound(std::string_view note) override { m_out.bound(note); }

private:
    CellSink& m_out;
};

} // namespace

bool ReadZipCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter)
{
    SheetNamesKept named(out);
    ZipCells reader(file, named, meter);
    return reader.run();
}

bool ReadZipCells(std::span<const unsigned char> file, CellSink& out)
{
    WorkMeter meter(file.size(), {});
    return ReadZipCells(file, out, meter);
}

} // namespace cindervale::unpack
