#include "XlsCells.h"

#include "BiffRecords.h"
#include "BiffValues.h"
#include "CodePage.h"
#include "EarlySheet.h"
#include "IndexedStrings.h"
#include "RecordFlow.h"
#include "RecordWalker.h"
#include "SstParser.h"
#include "TextCollector.h"
#include "WorkbookStream.h"
#include "cells/CellValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cindervale::unpack {

namespace xls {

namespace {

// A BIFF record carries no checksum: junk written over a stream leaves the record it starts in
// with a junk body, and the header chain breaks only at the next header the junk covers. So the
// records just before a break are held back and dropped with it, and the records just after the
// place where reading picks up again (which may be junk that happens to chain into real records)
// give nothing. Measured by tools/measure-xls-cells (see the tests' notes).
constexpr std::size_t kHeldBeforeBreak = 3;
constexpr int kDistrustedAfterResync = 3;
// Without an EXTSST to check the table's strings by, these many strings before damage in it go.
constexpr std::size_t kStringsBeforeFault = 8;

// Whether a FORMULA record's parsed expression (its cce and rgce after the 20 bytes of place,
// result and flags) ends in a text.
bool FormulaGivesText(const unsigned char* body, std::size_t size, bool byteStrings)
{
    if (size < 22)
        return false;
    const std::size_t cce = static_cast<std::size_t>(body[20] | (body[21] << 8));
    return 22 + cce <= size && ExpressionGivesText(body + 22, cce, byteStrings);
}

constexpr std::uint16_t kShrFmla = 0x04BC;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;
constexpr std::uint16_t kGlobalsType = 0x0005;
constexpr std::uint16_t kWorksheetType = 0x0010;

// Most ids that the walk takes are of two ranges, and a header junk makes up there, whose length
// may carry the walk far past records it never sees (to a record of another sheet), is told by
// what the range's records are: a record of the future range (0x0800-0x08FF, but for BOF)
// repeats its id in its first two bytes, so that readers that do not know it can tell it is one;
// a chart's record (0x1000-0x10FF) stands only in a chart's substream.
bool MadeUpRecord(std::uint16_t id, const unsigned char* body, std::size_t size, bool whole,
                  bool inChart) noexcept
{
    if (id >= 0x1000 && id <= 0x10FF)
        return !inChart;
    // An EOF has no body: one with a body is bytes that only look like it, and would end a
    // substream early without a word.
    if (id == kEof)
        return size != 0;
    if (id < 0x0800 || id > 0x08FF || id == kBof)
        return false;
    return size >= 2 ? Le16(body) != id : whole;
}

constexpr std::uint16_t kChartType = 0x0020;
// Substreams within substreams followed at most: more are no workbook's.
constexpr std::size_t kMostNested = 16;
// Rows of a sheet whose spans are kept at most (an .xls sheet has 65,536).
constexpr std::size_t kMostRowSpans = 65536;

// The records that stand only in a sheet: its cells and rows.
bool IsSheetRecord(std::uint16_t id) noexcept
{
    return id == kNumber || id == kRk || id == kMulRk || id == kLabelSst || id == kLabel || id == kRString ||
           id == kBoolErr || id == kFormula || id == kBlank || id == kMulBlank || id == kRow;
}

// The XLUnicodeString at `at` of a body (16-bit count, or 8-bit for shortCount); nullopt when it
// does not parse whole or cannot be decoded exactly.
std::optional<std::string> BodyString(const unsigned char* body, std::size_t size, std::size_t at,
                                      bool shortCount, EightBit mode)
{
    TextCollector text;
    text.mode = mode;
    if (!PlainString(body, size, at, shortCount, nullptr, &text) || text.entries.size() != 1)
        return std::nullopt;
    return text.entries.front().text;
}

// The BIFF5 byte string at `at` of a body, the same way.
std::optional<std::string> BodyByteString(const unsigned char* body, std::size_t size, std::size_t at,
                                          bool shortCount, bool endsBody, const CodePage& codePage)
{
    const std::optional<ByteString> string = FindByteString(body, size, at, shortCount, endsBody);
    if (!string)
        return std::nullopt;
    return ByteStringText(string->bytes, string->count, codePage);
}

// Counts the cells a reading gives, and keeps nothing.
class CellCount final : public CellSink
{
public:
    void sheet(std::uint32_t, std::string_view) override {}
    void cell(const Cell& cell) override { cells += cell.type != CellType::Lost ? 1 : 0; }
    std::uint64_t cells = 0;
};

// Takes note of damage a reading meets, and keeps nothing else. Cells going back within a sheet
// count as damage too: the writers store a sheet's cells row by row, left to right, and a stretch
// of the stream read twice gives its cells again.
class DamageSeen final : public CellSink
{
public:
    void sheet(std::uint32_t index, std::string_view) override
    {
        // A sheet's substream met twice is a stretch read twice as well.
        if (!m_sheets.insert(index).second)
            damaged = true;
        m_haveLast = false;
    }
    void cell(const Cell& cell) override
    {
        const std::uint64_t place = (std::uint64_t{cell.row} << 32) | cell.column;
        if (m_haveLast && place <= m_last)
            damaged = true;
        m_haveLast = true;
        m_last = place;
    }
    void damage(std::string_view, std::uint64_t) override { damaged = true; }
    // Rows skipped that their ROW records say hold cells: records stepped over that were not.
    void gap(std::string_view, std::uint64_t) override { damaged = true; }
    void notRead(std::uint32_t, std::uint32_t, std::uint32_t) override { damaged = true; }
    bool damaged = false;

private:
    std::set<std::uint32_t> m_sheets;
    std::uint64_t m_last = 0;
    bool m_haveLast = false;
};

class CellsHandler final : public RecordHandler
{
public:
    // positionsTrusted: the stream's order and positions are the workbook stream's own (its
    // chain, or a file that is the stream), so BOUNDSHEET8 positions tell where sheets start and
    // substreams come in the workbook's order. In a stream put together from its sectors, a join
    // may skip a stretch that comes later: sheets are then known only by their positions.
    // checked: a reading of the same stream before found no sign of damage, and the stream is
    // the workbook's whole by its chain: the cells given are checked.
    CellsHandler(CellSink& out, bool positionsTrusted, bool checked = false)
        : m_out(out), m_positionsTrusted(positionsTrusted), m_checked(checked)
    {}

    void record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size,
                bool whole) override
    {
        m_streamEnd = std::max(m_streamEnd, pos + 4 + size);
        // The substreams as the walk meets them, before any record is held back.
        if (id == kBof && size >= 4 && m_walkTypes.size() < kMostNested)
            m_walkTypes.push_back(Le16(body + 2));
        else if (id == kEof && !m_walkTypes.empty())
            m_walkTypes.pop_back();
        if (MadeUpRecord(id, body, size, whole, !m_walkTypes.empty() && m_walkTypes.back() == kChartType)) {
            damage(pos, pos + 4 + size);
            return;
        }
        // The table's records are kept before any is held back: a run of its strings read by its
        // index vouches for itself.
        if (m_positionsTrusted)
            m_indexed.record(pos, id, body, size, whole);
        m_held.push_back({pos, id, std::vector<unsigned char>(body, body + size), whole, m_distrusted > 0});
        if (m_distrusted > 0)
            --m_distrusted;
        while (m_held.size() > kHeldBeforeBreak) {
            process(m_held.front());
            m_held.pop_front();
        }
    }
    void pieceStart(std::uint64_t pos) override
    {
        // A join of pieces put together drops the records held before it: their cells are unknown.
        if (m_sheet && m_depth == 1 && !m_held.empty())
            m_out.gap("Workbook stream", pos);
        m_indexed.broken();
        broken(pos);
    }
    void damage(std::uint64_t from, std::uint64_t to) override
    {
        m_out.damage("Workbook stream", from);
        sheetGap(from);
        m_indexed.broken();
        broken(to);
    }
    void pieceCut(std::uint64_t from, std::uint64_t to) override
    {
        m_out.damage("Workbook stream", from);
        sheetGap(from);
        m_indexed.broken();
        broken(to);
    }
    void finish() override
    {
        for (const Held& held : m_held)
            process(held);
        m_held.clear();
        resolveString(std::nullopt);
        // A stream that ends inside the globals or a sheet, before its EOF, was cut short: what
        // it held after is lost, and a report must not call it whole.
        if (m_inGlobals || m_depth > 0) {
            m_out.damage("Workbook stream", m_streamEnd);
            sheetGap(m_streamEnd);
        }
        settleRows();
        if (m_globalsDamaged || !m_boundSheetsComplete || m_inGlobals)
            m_out.sheetsUnknown();
        // Sheets the workbook lists whose substreams were never met: nothing of them was read.
        for (const BoundSheet& sheet : m_boundSheets) {
            if (!sheet.index || !sheet.worksheet || sheet.told)
                continue;
            m_out.sheet(*sheet.index,
                        sheet.name.empty() ? "Sheet" + std::to_string(*sheet.index + 1) : sheet.name);
            m_out.gap({}, 0);
        }
    }

private:
    struct Held
    {
        std::uint64_t pos;
        std::uint16_t id;
        std::vector<unsigned char> body;
        bool whole;
        bool suspect;
    };
    struct BoundSheet
    {
        std::uint64_t pos;
        std::string name;
        std::optional<std::uint32_t> index;
        bool worksheet = true; // not a chart's or a module's
        bool told = false;     // its substream was met and its cells are given
    };

    void broken(std::uint64_t resumeAt);
    // Damage from pos: in a sheet's substream, what it held from there is not all read.
    void sheetGap(std::uint64_t pos)
    {
        // A formula read before the damage whose text was to follow is lost: it comes before.
        if (m_pendingString) {
            Cell cell = std::move(*m_pendingString);
            m_pendingString.reset();
            lost(cell.row, cell.column);
        }
        if (m_sheet && m_depth == 1)
            m_out.gap("Workbook stream", pos);
    }
    void process(const Held& held);
    void beginSubstream(std::uint64_t pos, const unsigned char* body, std::size_t size);
    void foreignSubstream(std::uint64_t pos);
    void unseenSheet(std::uint64_t pos);
    void endSubstream();
    // The rows of the sheet just read after the last one read that the ROW records say hold
    // cells are told as not read.
    void settleRows();
    void declare(const unsigned char* body, std::size_t size);
    void closeTable();
    std::size_t trustedStrings();
    // What the cell format xf shows a number as (Number where it is not known).
    FormatKind shownBy(std::uint16_t xf) const;
    void cellRecord(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size,
                    bool whole);
    void number(std::uint32_t row, std::uint32_t column, std::uint16_t xf, double value);
    void give(Cell cell);
    void lost(std::uint32_t row, std::uint32_t column)
    {
        Cell cell;
        cell.row = row;
        cell.column = column;
        cell.type = CellType::Lost;
        give(std::move(cell));
    }
    void resolveString(std::optional<std::string> text);
    // The workbook's strings are BIFF5's byte strings, in its code page.
    bool byteStrings() const noexcept { return m_version == kBiff5; }
    CodePage codePage() const noexcept
    {
        if (!m_codePage)
            return m_globalsDamaged ? CodePage::AsciiOnly() : CodePage::Windows1252();
        return CodePage::Named(*m_codePage);
    }
    EightBit eightBit() const
    {
        if (!m_codePage)
            return m_globalsDamaged ? EightBit::Ascii : EightBit::Latin1;
        if (*m_codePage == 1200)
            return EightBit::Latin1;
        if (*m_codePage == 1252)
            return EightBit::Windows1252;
        return EightBit::Ascii;
    }

    CellSink& m_out;
    bool m_positionsTrusted;
    bool m_checked;
    std::uint64_t m_streamEnd = 0; // where the last record read ends
    std::deque<Held> m_held;
    int m_distrusted = 0;
    bool m_encrypted = false;
    std::optional<std::uint16_t> m_version; // the BIFF version of the stream's first BOF
    std::vector<std::uint16_t> m_walkTypes; // the types of the substreams the walk is in

    // The globals.
    bool m_inGlobals = false;
    bool m_globalsSeen = false;
    bool m_strayTold = false; // a record between substreams was told as damage
    std::uint64_t m_pos = 0;  // where the record being processed starts
    // The current sheet's rows and the columns their ROW records say hold cells; the last row a
    // cell or blank record was read of.
    std::map<std::uint32_t, std::pair<std::uint16_t, std::uint16_t>> m_rowSpans;
    std::optional<std::uint32_t> m_lastReadRow;
    std::optional<std::uint32_t> m_spanless; // the last row told as met without its ROW record
    bool m_lastSheetOpen = false;            // the last substream was a sheet told to out
    bool m_globalsDamaged = false;
    std::uint64_t m_globalsPos = 0;
    std::optional<std::uint16_t> m_codePage;
    std::optional<DateSystem> m_dateSystem;
    struct Format
    {
        FormatKind kind;
        std::string code;
    };
    std::map<std::uint16_t, Format> m_formats; // by the id FORMAT records give them
    std::vector<std::uint16_t> m_xfFormats;
    bool m_xfsComplete = true; // no XF record can have been lost before the ones read
    std::vector<BoundSheet> m_boundSheets;
    bool m_boundSheetsComplete = true;

    // The shared-string table.
    SstParser m_sst{nullptr};
    TextCollector m_strings;
    bool m_inSst = false;
    bool m_sstSeen = false;
    std::optional<std::uint32_t> m_sstUnique;
    std::uint16_t m_extSstBucket = 0;
    std::vector<std::uint64_t> m_extSstStarts;
    std::optional<std::size_t> m_trusted;
    IndexedStrings m_indexed; // past damage, the strings the table's index vouches for

    // The substreams.
    int m_depth = 0;                      // 1 inside a sheet's substream, more inside one within it
    std::optional<std::uint32_t> m_sheet; // the sheet whose cells are read, where known
    bool m_ordinalKnown = false;          // no sheet's BOF can have been lost since m_ordinal's
    std::optional<std::uint32_t> m_ordinal;
    std::uint64_t m_sheetPos = 0;
    bool m_checkOrder = false; // after damage, cells must go on in the order cells are stored
    std::uint32_t m_lastRow = 0;
    std::uint32_t m_lastColumn = 0;
    bool m_haveLast = false;
    std::optional<Cell> m_pendingString; // a formula whose text result comes in a STRING record
};

void CellsHandler::broken(std::uint64_t resumeAt)
{
    m_held.clear();
    m_distrusted = kDistrustedAfterResync;
    if (m_inSst) {
        m_strings.faulted = true;
        closeTable();
    }
    if (m_pendingString) {
        // Its record was read; its text is lost.
        Cell cell = std::move(*m_pendingString);
        m_pendingString.reset();
        lost(cell.row, cell.column);
    }
    if (m_depth == 0 || m_inGlobals) {
        m_globalsDamaged = true;
        m_xfsComplete = false;
        m_boundSheetsComplete = false;
    }
    m_ordinalKnown = false;
    if (m_sheet) {
        // The cells after the damage belong to the same sheet only if no other sheet's
        // substream starts before them, and they must go on in order.
        bool same = m_positionsTrusted && m_boundSheetsComplete && m_depth == 1;
        const std::uint64_t at = resumeAt - m_globalsPos;
        for (const BoundSheet& sheet : m_boundSheets) {
            if (sheet.pos > m_sheetPos && sheet.pos <= at)
                same = false;
        }
        if (!same)
            m_sheet.reset();
        m_checkOrder = true;
    }
    if (m_depth > 1)
        m_sheet.reset();
}

void CellsHandler::process(const Held& held)
{
    m_pos = held.pos;
    const unsigned char* body = held.body.data();
    const std::size_t size = held.body.size();
    if (m_encrypted)
        return;
    if (held.id != kContinue && m_inSst)
        closeTable();
    if (m_pendingString && held.id != kString && held.id != kShrFmla && held.id != kArray &&
        held.id != kTable)
        resolveString(std::nullopt);
    if (held.id == kBof) {
        const std::uint16_t version = size >= 4 ? Le16(body) : 0;
        if (version != kBiff8 && version != kBiff5)
            return;
        if (!m_version)
            m_version = version;
        if (version == *m_version)
            beginSubstream(held.pos, body, size);
        else
            foreignSubstream(held.pos);
        return;
    }
    if (held.id == kEof) {
        endSubstream();
        return;
    }
    if (m_globalsSeen && !m_inGlobals && m_depth == 0 && !m_strayTold) {
        // Between substreams only a BOF may come: the EOF before was bytes that looked like one
        // (damage decoded in step), and the sheet it ended was not read to its end.
        m_strayTold = true;
        m_out.damage("Workbook stream", held.pos);
        if (m_lastSheetOpen)
            m_out.gap("Workbook stream", held.pos);
    }
    if (m_inGlobals && !held.suspect && IsSheetRecord(held.id))
        unseenSheet(held.pos);
    if (held.suspect)
        return;
    switch (held.id) {
    case kFilePass:
        m_encrypted = true;
        return;
    case kCodePage:
        if (m_inGlobals && size >= 2 && held.whole)
            m_codePage = Le16(body);
        return;
    case kDateMode:
        if (m_inGlobals && size >= 2 && held.whole && Le16(body) <= 1)
            m_dateSystem = Le16(body) == 1 ? DateSystem::Days1904 : DateSystem::Days1900;
        return;
    case kFormat:
        if (m_inGlobals && size >= 5 && held.whole && !byteStrings()) {
            if (std::optional<std::string> code = BodyString(body, size, 2, false, EightBit::Ascii))
                m_formats[Le16(body)] = {KindOfFormatCode(*code), std::move(*code)};
        } else if (m_inGlobals && size >= 3 && held.whole && byteStrings()) {
            if (std::optional<std::string> code = BodyByteString(body, size, 2, true, true, codePage()))
                m_formats[Le16(body)] = {KindOfFormatCode(*code), std::move(*code)};
        }
        return;
    case kXf:
        if (m_inGlobals && m_xfsComplete && size >= 4 && held.whole)
            m_xfFormats.push_back(Le16(body + 2));
        return;
    case kBoundSheet:
        if (m_inGlobals && size >= (byteStrings() ? 7 : 8) && held.whole) {
            std::optional<std::string> name = byteStrings()
                                                  ? BodyByteString(body, size, 6, true, true, codePage())
                                                  : BodyString(body, size, 6, true, EightBit::Latin1);
            BoundSheet sheet{Le32(body), name.value_or(""), {}};
            sheet.worksheet = body[5] == 0;
            if (m_boundSheetsComplete)
                sheet.index = static_cast<std::uint32_t>(m_boundSheets.size());
            else
                sheet.index.reset();
            if (!m_boundSheetsComplete && sheet.name.empty())
                return;
            m_boundSheets.push_back(std::move(sheet));
        }
        return;
    case kSst:
        if (!m_inGlobals || m_sstSeen || byteStrings())
            return;
        m_sstSeen = true;
        m_inSst = true;
        m_sst = SstParser(nullptr, &m_strings);
        m_strings.mode = eightBit();
        m_strings.oneEmptyAtMost = true;
        m_strings.bodyPos = held.pos + 4;
        if (size < 8) {
            m_strings.faulted = true;
            return;
        }
        m_sstUnique = Le32(body + 4);
        if (!m_sst.feed(body, size, 8, false, held.whole) || !held.whole)
            m_strings.faulted = true;
        return;
    case kContinue:
        if (m_inSst && !m_strings.faulted) {
            m_strings.bodyPos = held.pos + 4;
            if (!m_sst.feed(body, size, 0, true, held.whole) || !held.whole)
                m_strings.faulted = true;
        }
        return;
    case kExtSst:
        if (m_inGlobals && size >= 2 && held.whole && m_extSstStarts.empty()) {
            m_extSstBucket = Le16(body);
            for (std::size_t at = 2; at + 8 <= size; at += 8)
                m_extSstStarts.push_back(Le32(body + at));
        }
        return;
    case kDimensions:
        if (m_sheet && m_depth == 1 && held.whole)
            declare(body, size);
        return;
    case kColInfo:
        // Columns first to last, their width in 1/256 of a character.
        if (m_sheet && m_depth == 1 && held.whole && size >= 6) {
            const std::uint32_t first = Le16(body);
            const std::uint32_t last = std::min<std::uint32_t>(Le16(body + 2), 255);
            if (first <= last)
                m_out.columns(first, last, Le16(body + 4) / 256.0);
        }
        return;
    case kRow:
        // The row's cells lie in columns first to last: what of them is not read is told.
        if (m_sheet && m_depth == 1 && held.whole && size >= 6 && m_rowSpans.size() < kMostRowSpans) {
            const std::uint16_t first = Le16(body + 2);
            const std::uint16_t end = Le16(body + 4);
            if (first < end && end <= 256)
                m_rowSpans[Le16(body)] = {first, static_cast<std::uint16_t>(end - 1)};
        }
        return;
    case kBlank:
    case kMulBlank:
        // A row of blanks (formatted, empty) was read all the same.
        if (m_sheet && m_depth == 1 && size >= 4 && (!m_lastReadRow || Le16(body) > *m_lastReadRow))
            m_lastReadRow = Le16(body);
        return;
    case kString:
        if (m_pendingString && !held.whole)
            resolveString(std::nullopt);
        else if (m_pendingString && byteStrings())
            resolveString(BodyByteString(body, size, 0, false, true, codePage()));
        else if (m_pendingString)
            resolveString(BodyString(body, size, 0, false, eightBit()));
        return;
    default:
        break;
    }
    if (m_sheet && m_depth == 1)
        cellRecord(held.pos, held.id, body, size, held.whole);
}

void CellsHandler::beginSubstream(std::uint64_t pos, const unsigned char* body, std::size_t size)
{
    const std::uint16_t type = size >= 4 ? Le16(body + 2) : 0;
    if (type == kGlobalsType && m_depth == 0 && !m_inGlobals && m_boundSheets.empty() && !m_sstSeen) {
        m_inGlobals = true;
        m_globalsSeen = true;
        m_globalsPos = pos;
        m_ordinalKnown = true;
        m_ordinal.reset();
        return;
    }
    if (m_depth > 0 && !m_inGlobals) {
        ++m_depth; // a chart within a sheet
        return;
    }
    if (!m_globalsSeen && !m_globalsDamaged) {
        // The workbook stream begins with its globals: the first substream met is another, so
        // what came before it was lost, the globals and the list of sheets with it.
        m_globalsDamaged = true;
        m_out.damage("Workbook stream", 0);
    }
    if (m_inGlobals) {
        // The globals' EOF was lost.
        m_inGlobals = false;
        m_ordinalKnown = false;
    }
    if (m_lastSheetOpen)
        settleRows(); // the sheet before lost its EOF
    m_depth = 1;
    m_sheet.reset();
    m_strayTold = false;
    m_lastSheetOpen = false;
    m_checkOrder = false;
    m_haveLast = false;
    const std::uint64_t at = pos - m_globalsPos;
    std::optional<std::uint32_t> index;
    std::string name;
    for (const BoundSheet& sheet : m_boundSheets) {
        if (sheet.pos == at) {
            index = sheet.index;
            name = sheet.name;
            break;
        }
    }
    // Where the sheet's record is lost, its place among the substreams tells, if none was missed.
    if (!index && m_ordinalKnown && m_positionsTrusted)
        index = m_ordinal ? *m_ordinal + 1 : 0;
    m_ordinal = index;
    m_ordinalKnown = index.has_value();
    m_sheetPos = at;
    if (!index || type != kWorksheetType)
        return;
    if (name.empty())
        name = "Sheet" + std::to_string(*index + 1);
    m_sheet = index;
    for (BoundSheet& sheet : m_boundSheets) {
        if (sheet.index == index)
            sheet.told = true;
    }
    m_lastSheetOpen = true;
    m_out.sheet(*index, name);
}

void CellsHandler::foreignSubstream(std::uint64_t pos)
{
    // A workbook stream holds one BIFF version: a BOF of another is damage, and the records up
    // to the next BOF of the workbook's own version give nothing.
    m_out.damage("Workbook stream", pos);
    sheetGap(pos);
    m_strayTold = true; // its records are the same damage
    m_inGlobals = false;
    m_ordinalKnown = false;
    m_sheet.reset();
}

void CellsHandler::unseenSheet(std::uint64_t pos)
{
    // The globals ended, and a sheet began, where no record said so: a record whose header junk
    // made up can chain on to a record far past both. The sheet is not known, and what the
    // globals held after the junk's start may be lost.
    m_out.damage("Workbook stream", pos);
    m_inGlobals = false;
    m_globalsDamaged = true;
    m_xfsComplete = false;
    m_boundSheetsComplete = false;
    m_ordinalKnown = false;
    if (m_lastSheetOpen)
        settleRows(); // the sheet before lost its EOF
    m_depth = 1;
    m_sheet.reset();
    m_strayTold = false;
    m_lastSheetOpen = false;
}

void CellsHandler::settleRows()
{
    // Rows after the last one read that their ROW records say hold cells, none of which came: the
    // sheet ended early (an EOF made by damage). A stream that came whole is not asked. Rows are
    // taken whole or not at all: some writers give every row the columns of the widest.
    if (!m_checked && m_lastSheetOpen) {
        for (auto at = m_lastReadRow ? m_rowSpans.upper_bound(*m_lastReadRow) : m_rowSpans.begin();
             at != m_rowSpans.end(); ++at)
            m_out.notRead(at->first, at->second.first, at->second.second);
    }
    m_rowSpans.clear();
    m_lastReadRow.reset();
    m_spanless.reset();
}

void CellsHandler::endSubstream()
{
    if (m_inGlobals) {
        m_inGlobals = false;
        return;
    }
    if (m_depth == 1)
        settleRows();
    if (m_depth > 0 && --m_depth == 0)
        m_sheet.reset();
}

void CellsHandler::declare(const unsigned char* body, std::size_t size)
{
    // BIFF8: first row, last row + 1 (32 bits each), first column, last column + 1; BIFF5 has
    // 16-bit rows. A sheet without cells declares none.
    const bool wide = !byteStrings();
    if (size < (wide ? 12u : 8u))
        return;
    const std::uint32_t firstRow = wide ? Le32(body) : Le16(body);
    const std::uint32_t rowsEnd = wide ? Le32(body + 4) : Le16(body + 2);
    const std::size_t at = wide ? 8 : 4;
    const std::uint32_t firstColumn = Le16(body + at);
    const std::uint32_t columnsEnd = Le16(body + at + 2);
    if (firstRow >= rowsEnd || rowsEnd > 65536 || firstColumn >= columnsEnd || columnsEnd > 256)
        return;
    m_out.extent({firstRow, firstColumn, rowsEnd - 1, columnsEnd - 1});
}

void CellsHandler::closeTable()
{
    if (m_strings.open)
        m_strings.faulted = true;
    m_inSst = false;
}

std::size_t CellsHandler::trustedStrings()
{
    if (m_trusted)
        return *m_trusted;
    const std::size_t n = m_strings.entries.size();
    const bool clean = !m_strings.faulted && !m_inSst && m_sstUnique && n == *m_sstUnique;
    const auto verified = [&](std::size_t bucket) {
        const std::size_t index = bucket * m_extSstBucket;
        return index < n && m_strings.entries[index].start == m_extSstStarts[bucket];
    };
    std::size_t trusted = 0;
    if (m_extSstBucket > 0 && !m_extSstStarts.empty() && verified(0)) {
        // The table's index says where every few strings start: the strings are known up to the
        // last such start that the reading met, before the first it missed.
        std::size_t bucket = 0;
        while (bucket < m_extSstStarts.size() && verified(bucket))
            ++bucket;
        const bool all = bucket == m_extSstStarts.size() ||
                         std::size_t{bucket} * m_extSstBucket >= n; // no bucket past the strings
        // Junk that begins in the characters of the string before a start and runs on over it
        // leaves that start met, and the reading breaking soon after: a start met vouches for the
        // strings before it once the reading went on past it for a few strings.
        std::size_t last = bucket - 1;
        if (last > 0 && !clean && n < last * m_extSstBucket + kStringsBeforeFault)
            --last;
        trusted = clean && all ? n : last * std::size_t{m_extSstBucket};
    } else {
        trusted = clean ? n : (n > kStringsBeforeFault ? n - kStringsBeforeFault : 0);
    }
    m_trusted = trusted;
    // A table that did not read whole (a string broken, fewer than it counts) was damaged, though
    // its index may have given its strings back: a report says so.
    if (m_sstSeen && !clean)
        m_out.damage("Workbook stream", m_strings.bodyPos);
    if (!clean || trusted < n)
        m_indexed.resume(static_cast<std::uint32_t>(std::min<std::size_t>(trusted, UINT32_MAX)),
                         m_sstSeen ? m_strings.mode : eightBit());
    return trusted;
}

FormatKind CellsHandler::shownBy(std::uint16_t xf) const
{
    if (xf >= m_xfFormats.size())
        return FormatKind::Number;
    const std::uint16_t format = m_xfFormats[xf];
    if (const auto found = m_formats.find(format); found != m_formats.end())
        return found->second.kind;
    if (format < kFirstCustomFormat)
        return KindOfBuiltInFormat(format);
    return FormatKind::Number; // a format of the workbook's own that was lost
}

void CellsHandler::number(std::uint32_t row, std::uint32_t column, std::uint16_t xf, double value)
{
    if (!std::isfinite(value))
        return; // no cell holds these: the record is not what it seems
    const FormatKind shown = shownBy(xf);
    TypedValue typed;
    if (shown == FormatKind::Boolean)
        typed = SerialValue(value, DateSystem::Days1900, shown); // no day: the system does not matter
    else if (shown != FormatKind::Number && m_dateSystem)
        typed = SerialValue(value, *m_dateSystem, shown);
    else if (shown != FormatKind::Number && !m_globalsDamaged)
        typed = SerialValue(value, DateSystem::Days1900, shown); // no DATEMODE: the 1900 system
    else
        typed = NumberValue(value);
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.type = typed.type;
    cell.value = std::move(typed.value);
    cell.number = typed.number;
    // The workbook's own format, not a built-in one it happens to spell out. BIFF5 writers number
    // their own formats below the first custom id of BIFF8 too (Gnumeric from 50 on): there, every
    // format that no built-in id shows as a date is the workbook's own.
    if (IsDayOrTime(cell.type) && xf < m_xfFormats.size() &&
        (m_xfFormats[xf] >= kFirstCustomFormat ||
         (byteStrings() && KindOfBuiltInFormat(m_xfFormats[xf]) == FormatKind::Number))) {
        if (const auto found = m_formats.find(m_xfFormats[xf]); found != m_formats.end())
            cell.format = found->second.code;
    }
    give(std::move(cell));
}

void CellsHandler::cellRecord(std::uint64_t pos, std::uint16_t id, const unsigned char* body,
                              std::size_t size, bool whole)
{
    const auto isCell = id == kNumber || id == kRk || id == kMulRk || id == kLabelSst || id == kLabel ||
                        id == kRString || id == kBoolErr || id == kFormula;
    if (!isCell || size < 4)
        return;
    const std::uint32_t row = Le16(body);
    const std::uint32_t column = Le16(body + 2);
    if (column >= 256)
        return;
    if (!m_checked) {
        // Writers put the ROW records of a block of rows before its cells: a cell of a row none
        // was met for follows a stretch lost without a sign (bytes missing at a record's
        // boundary), and what lay between it and the cell before is not known.
        if (!m_rowSpans.empty() && m_rowSpans.count(row) == 0 && m_spanless != row) {
            m_spanless = row;
            m_out.gap("Workbook stream", pos);
        } else if (m_lastReadRow && row > *m_lastReadRow + 1) {
            // Rows skipped that their ROW records say hold cells: the same.
            const auto skipped = m_rowSpans.upper_bound(*m_lastReadRow);
            if (skipped != m_rowSpans.end() && skipped->first < row)
                m_out.gap("Workbook stream", pos);
        }
        if (!m_lastReadRow || row > *m_lastReadRow)
            m_lastReadRow = row;
    }
    const std::uint16_t xf = size >= 6 ? Le16(body + 4) : 0;
    switch (id) {
    case kNumber:
        if (size < 14) {
            if (!whole)
                lost(row, column);
            return;
        }
        {
            double value = 0;
            std::memcpy(&value, body + 6, sizeof value);
            number(row, column, xf, value);
        }
        return;
    case kRk:
        if (size < 10) {
            if (!whole)
                lost(row, column);
            return;
        }
        number(row, column, xf, RkNumber(Le32(body + 6)));
        return;
    case kMulRk: {
        // Row, first column, then an XF and RK number per column, then the last column.
        if (whole && (size < 12 || (size - 6) % 6 != 0))
            return;
        const std::size_t count = whole ? (size - 6) / 6 : (size - 4) / 6;
        if (whole && Le16(body + size - 2) != column + count - 1)
            return;
        if (column + count > 256)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* p = body + 4 + 6 * i;
            number(row, static_cast<std::uint32_t>(column + i), Le16(p), RkNumber(Le32(p + 2)));
        }
        return;
    }
    case kLabelSst: {
        if (byteStrings())
            return; // BIFF5 has no shared-string table: this is no cell of it
        if (size < 10) {
            if (!whole)
                lost(row, column);
            return;
        }
        const std::uint32_t index = Le32(body + 6);
        const TextCollector::Entry* entry =
            index < trustedStrings() ? &m_strings.entries[index] : m_indexed.find(index);
        if (entry != nullptr && entry->text) {
            if (entry->text->empty())
                return; // an empty text shows as an empty cell
            Cell cell;
            cell.row = row;
            cell.column = column;
            cell.value = *entry->text;
            give(std::move(cell));
        } else {
            lost(row, column);
        }
        return;
    }
    case kLabel:
    case kRString:
        // A BIFF5 LABEL is its string to the end; an RSTRING's formatting runs follow it.
        if (std::optional<std::string> text =
                !whole          ? std::nullopt
                : byteStrings() ? BodyByteString(body, size, 6, false, id == kLabel, codePage())
                                : BodyString(body, size, 6, false, eightBit())) {
            if (text->empty())
                return;
            Cell cell;
            cell.row = row;
            cell.column = column;
            cell.value = std::move(*text);
            give(std::move(cell));
        } else if (!whole || size >= (byteStrings() ? 8u : 9u)) {
            lost(row, column);
        }
        return;
    case kBoolErr: {
        if (size < 8) {
            if (!whole)
                lost(row, column);
            return;
        }
        Cell cell;
        cell.row = row;
        cell.column = column;
        const BooleanOrError read = ReadBooleanOrError(body[7], body[6], cell);
        if (read == BooleanOrError::Value)
            give(std::move(cell));
        else if (read == BooleanOrError::Lost)
            lost(row, column);
        return;
    }
    case kFormula: {
        if (size < 20) {
            if (!whole)
                lost(row, column);
            return;
        }
        const unsigned char* result = body + 6;
        if (Le16(result + 6) != 0xFFFF) {
            double value = 0;
            std::memcpy(&value, result, sizeof value);
            if (FormulaGivesText(body, size, byteStrings()))
                lost(row, column);
            else if (std::isfinite(value))
                number(row, column, xf, value);
            else
                lost(row, column);
            return;
        }
        Cell cell;
        cell.row = row;
        cell.column = column;
        switch (result[0]) {
        case 0: // the text follows in a STRING record
            m_pendingString = std::move(cell);
            return;
        case 1: // a boolean
        case 2: // an error
            if (ReadBooleanOrError(result[0] - 1u, result[2], cell) != BooleanOrError::Value)
                return lost(row, column);
            break;
        case 3:
            break; // empty text
        default:
            return lost(row, column);
        }
        give(std::move(cell));
        return;
    }
    default:
        return;
    }
}

void CellsHandler::resolveString(std::optional<std::string> text)
{
    if (!m_pendingString)
        return;
    Cell cell = std::move(*m_pendingString);
    m_pendingString.reset();
    if (text) {
        cell.value = std::move(*text);
        give(std::move(cell));
    } else {
        lost(cell.row, cell.column);
    }
}

void CellsHandler::give(Cell cell)
{
    if (!m_sheet)
        return;
    if (m_checkOrder && m_haveLast &&
        (cell.row < m_lastRow || (cell.row == m_lastRow && cell.column <= m_lastColumn))) {
        // Cells going back after damage: these records may be another sheet's, and the rest of
        // this one is not read.
        m_out.gap("Workbook stream", m_pos);
        m_sheet.reset();
        return;
    }
    m_haveLast = true;
    m_lastRow = cell.row;
    m_lastColumn = cell.column;
    cell.checked = m_checked && cell.type != CellType::Lost;
    m_out.cell(cell);
}

} // namespace

} // namespace xls

bool ReadBiffCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter)
{
    // Excel 2.x-4.0 files are one bare stream of their own records.
    if (xls::EarlyBiffFile(file))
        return xls::ReadEarlySheetCells(file, out, meter);
    const bool bareStream = file.size() >= 6 && xls::IsWorkbookBof(file.data());
    // A compound file read in physical order (a workbook small enough for the mini stream, or a
    // broken chain) has no positions of its own.
    const auto positionsTrusted = [&](const cfb::StreamView& stream) {
        return !stream.reassembled() && (!stream.sectors().empty() || bareStream);
    };
    // Of two orders of the sectors, the one that gives more cells.
    const auto yield = [&](const cfb::StreamView& stream) -> std::optional<std::uint64_t> {
        xls::CellCount count;
        xls::CellsHandler handler(count, positionsTrusted(stream));
        if (!xls::RecordWalker(stream, handler, meter).run())
            return std::nullopt;
        return count.cells;
    };
    const auto read = [&](const cfb::StreamView& stream) {
        if (stream.reassembled() && stream.pieced()) {
            // A stream put together from its sectors with joins that nothing vouches for: a join
            // may skip a stretch and put one sheet's cells in another (measured: it does). The
            // file is read in physical order instead, where sheets are known only by the
            // positions their BOUNDSHEET8 records give.
            return false;
        }
        // A stream that came whole by its chain, its joins holding, is read once to see whether
        // any record shows damage; if none does, its cells are checked. A bare stream or one put
        // together otherwise has nothing that vouches for it.
        bool checked = false;
        if (!stream.reassembled() && !stream.sectors().empty() && !xls::JoinRefuted(stream, meter)) {
            xls::DamageSeen seen;
            xls::CellsHandler look(seen, positionsTrusted(stream));
            checked = xls::RecordWalker(stream, look, meter).run() && !seen.damaged && !meter.done();
        }
        xls::CellsHandler handler(out, positionsTrusted(stream), checked);
        return xls::RecordWalker(stream, handler, meter).run();
    };
    return xls::ReadWorkbookStream(file, meter, read, yield);
}

} // namespace cindervale::unpack
