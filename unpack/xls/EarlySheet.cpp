#include "EarlySheet.h"

#include "BiffRecords.h"
#include "BiffValues.h"
#include "CodePage.h"
#include "RecordWalker.h"
#include "cells/CellValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

namespace cindervale::unpack::xls {

namespace {

// A record's body before BIFF8 is at most this long.
constexpr std::size_t kMaxEarlyRecord = 2080;
// As in the workbook reader: records in a row that must parse for damage to count as left
// behind, records held back before a break and dropped with it, records after it that give
// nothing.
constexpr int kCleanRun = 3;
constexpr std::size_t kHeldBeforeBreak = 3;
constexpr int kDistrustedAfterResync = 3;

// The record ids of BIFF2-BIFF4 worksheet streams, sorted (BIFF2's DIMENSIONS, id 0, apart).
constexpr std::uint16_t kEarlyIds[] = {
    0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019, 0x001A,
    0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002F, 0x0031, 0x0032, 0x0036, 0x0037, 0x003C, 0x003D, 0x003E, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x004D, 0x0050, 0x0051, 0x0052, 0x0055, 0x0056, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0063, 0x007D, 0x007F, 0x0080, 0x0081, 0x0082, 0x0083,
    0x0084, 0x0086, 0x0087, 0x0088, 0x0089, 0x008C, 0x008D, 0x0090, 0x0091, 0x0092, 0x0094, 0x0095, 0x0096,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x00A0, 0x00A1, 0x00A9, 0x00AB, 0x00BC, 0x0200,
    0x0201, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x020B, 0x0218, 0x0221, 0x0223, 0x0225,
    0x0231, 0x0236, 0x023E, 0x0243, 0x027E, 0x0293, 0x0406, 0x0409, 0x041E, 0x0443, 0x04BC,
};

bool IsEarlyRecord(std::uint16_t id, std::uint16_t size) noexcept
{
    if (size > kMaxEarlyRecord)
        return false;
    // BIFF2's DIMENSIONS: by its length too, or a run of zeros would read as records.
    if (id == 0x0000)
        return size == 8;
    return std::binary_search(std::begin(kEarlyIds), std::end(kEarlyIds), id);
}

constexpr std::uint16_t kEarlyBof[] = {0x0009, 0x0209, 0x0409};

// The record ids the readers act on. BIFF2's cell records, and BIFF3's and BIFF4's where they
// differ from BIFF5's.
constexpr std::uint16_t kBlank2 = 0x0001;
constexpr std::uint16_t kInteger2 = 0x0002;
constexpr std::uint16_t kNumber2 = 0x0003;
constexpr std::uint16_t kLabel2 = 0x0004;
constexpr std::uint16_t kBoolErr2 = 0x0005;
constexpr std::uint16_t kFormula2 = 0x0006;
constexpr std::uint16_t kString2 = 0x0007;
constexpr std::uint16_t kFormat2 = 0x001E; // BIFF2 and BIFF3
constexpr std::uint16_t kXf2 = 0x0043;
constexpr std::uint16_t kXf3 = 0x0243;
constexpr std::uint16_t kXf4 = 0x0443;
constexpr std::uint16_t kFormula3 = 0x0206;
constexpr std::uint16_t kFormula4 = 0x0406;
// Records that may stand between a FORMULA and its STRING.
constexpr std::uint16_t kEarlyBetweenFormulaAndString[] = {0x0021, 0x0036, 0x0037, 0x00BC,
                                                           0x0221, 0x0236, 0x04BC};

// Walks the records of a bare BIFF2-BIFF4 stream from its start, by their headers; past damage,
// from the next place where a run of records parses.
class EarlyRecordWalker
{
public:
    EarlyRecordWalker(std::span<const unsigned char> file, RecordHandler& handler, WorkMeter& meter)
        : m_file(file), m_handler(handler), m_meter(meter)
    {}

    void run()
    {
        std::uint64_t pos = 0;
        while (pos + 4 <= m_file.size()) {
            const std::uint16_t id = Le16(m_file.data() + pos);
            const std::uint16_t size = Le16(m_file.data() + pos + 2);
            if (!m_meter.pace(4 + std::uint64_t{size}))
                break;
            if (!IsEarlyRecord(id, size)) {
                const std::uint64_t damaged = pos;
                pos = resync(pos + 1);
                m_handler.damage(damaged, pos);
                continue;
            }
            const std::size_t got = std::min<std::size_t>(size, m_file.size() - pos - 4);
            m_handler.record(pos, id, m_file.data() + pos + 4, got, got == size);
            pos += 4 + std::uint64_t{size};
        }
        m_handler.finish();
    }

private:
    bool cleanAt(std::uint64_t pos) const noexcept
    {
        for (int i = 0; i < kCleanRun; ++i) {
            if (pos + 4 > m_file.size())
                return i > 0 && pos == m_file.size(); // the run may end with the file
            const std::uint16_t size = Le16(m_file.data() + pos + 2);
            if (!IsEarlyRecord(Le16(m_file.data() + pos), size) || pos + 4 + size > m_file.size())
                return false;
            pos += 4 + std::uint64_t{size};
        }
        return true;
    }

    std::uint64_t resync(std::uint64_t from)
    {
        for (std::uint64_t pos = from; pos + 4 <= m_file.size(); ++pos) {
            if (cleanAt(pos))
                return pos;
            if (!m_meter.pace(1))
                break;
        }
        return m_file.size();
    }

    std::span<const unsigned char> m_file;
    RecordHandler& m_handler;
    WorkMeter& m_meter;
};

class EarlyCellsHandler final : public RecordHandler
{
public:
    EarlyCellsHandler(int version, CellSink& out) : m_version(version), m_out(out) {}

    void record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size,
                bool whole) override
    {
        m_held.push_back({pos, id, std::vector<unsigned char>(body, body + size), whole, m_distrusted > 0});
        if (m_distrusted > 0)
            --m_distrusted;
        while (m_held.size() > kHeldBeforeBreak) {
            process(m_held.front());
            m_held.pop_front();
        }
    }
    void pieceStart(std::uint64_t) override {}
    void damage(std::uint64_t from, std::uint64_t) override { broken(from); }
    void pieceCut(std::uint64_t from, std::uint64_t) override { broken(from); }
    void finish() override
    {
        for (const Held& held : m_held)
            process(held);
        m_held.clear();
        resolveString(std::nullopt);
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
    struct Format
    {
        FormatKind kind;
        std::string code;
    };

    void broken(std::uint64_t from);
    void process(const Held& held);
    void cellRecord(std::uint16_t id, const unsigned char* body, std::size_t size, bool whole);
    // The format a cell shows its number in, by its XF (or, in BIFF2, its own attributes);
    // nullptr where it is not known.
    const Format* formatOf(const unsigned char* body) const;
    void number(std::uint32_t row, std::uint32_t column, const Format* format, double value);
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
    CodePage codePage() const noexcept
    {
        if (!m_codePage)
            return m_headerDamaged ? CodePage::AsciiOnly() : CodePage::Windows1252();
        return CodePage::Named(*m_codePage);
    }
    // Where a cell's value starts: after the 3 attribute bytes in BIFF2, the XF index later.
    std::size_t valueAt() const noexcept { return m_version == 2 ? 7 : 6; }

    int m_version;
    CellSink& m_out;
    std::deque<Held> m_held;
    int m_distrusted = 0;
    bool m_encrypted = false;
    int m_depth = 0;              // 1 inside the worksheet, more inside a substream within it
    bool m_ended = false;         // the worksheet's EOF was read
    bool m_anyCell = false;       // a cell record was read: the records before the cells are behind
    bool m_headerDamaged = false; // damage before the cells: the code page and date system may be lost
    std::optional<std::uint16_t> m_codePage;
    std::optional<DateSystem> m_dateSystem;
    // FORMAT and XF records count by their place in the file: past damage, one may be lost
    // before those read, so no more are taken.
    std::vector<std::optional<Format>> m_formats;
    std::vector<unsigned> m_xfFormats;
    bool m_listsComplete = true;
    std::optional<Cell> m_pendingString; // a formula whose text result comes in a STRING record
};

void EarlyCellsHandler::broken(std::uint64_t)
{
    m_held.clear();
    m_distrusted = kDistrustedAfterResync;
    m_listsComplete = false;
    if (!m_anyCell)
        m_headerDamaged = true;
    if (m_pendingString) {
        // Its record was read; its text is lost.
        Cell cell = std::move(*m_pendingString);
        m_pendingString.reset();
        lost(cell.row, cell.column);
    }
}

void EarlyCellsHandler::process(const Held& held)
{
    const unsigned char* body = held.body.data();
    const std::size_t size = held.body.size();
    if (m_encrypted || m_ended)
        return;
    const std::uint16_t stringId = m_version == 2 ? kString2 : kString;
    if (m_pendingString && held.id != stringId &&
        std::find(std::begin(kEarlyBetweenFormulaAndString), std::end(kEarlyBetweenFormulaAndString),
                  held.id) == std::end(kEarlyBetweenFormulaAndString))
        resolveString(std::nullopt);
    if (std::find(std::begin(kEarlyBof), std::end(kEarlyBof), held.id) != std::end(kEarlyBof)) {
        if (m_depth++ == 0)
            m_out.sheet(0, "Sheet1");
        return;
    }
    if (held.id == kEof) {
        if (m_depth > 0 && --m_depth == 0)
            m_ended = true;
        return;
    }
    if (held.suspect)
        return;
    const bool inSheet = m_depth == 1 && held.whole;
    switch (held.id) {
    case kFilePass:
        m_encrypted = true;
        return;
    case kCodePage:
        if (inSheet && size >= 2)
            m_codePage = Le16(body);
        return;
    case kDateMode:
        if (inSheet && size >= 2 && Le16(body) <= 1)
            m_dateSystem = Le16(body) == 1 ? DateSystem::Days1904 : DateSystem::Days1900;
        return;
    case kFormat2:
    case kFormat:
        // BIFF2 and BIFF3: the code; BIFF4: two bytes no reader uses, then the code.
        if (inSheet && m_listsComplete && (held.id == kFormat) == (m_version == 4)) {
            const std::optional<ByteString> code =
                FindByteString(body, size, m_version == 4 ? 2 : 0, true, true);
            std::optional<std::string> text =
                code ? ByteStringText(code->bytes, code->count, codePage()) : std::nullopt;
            if (text)
                m_formats.push_back(Format{KindOfFormatCode(*text), std::move(*text)});
            else
                m_formats.emplace_back(); // its place is known, its code is not
        }
        return;
    case kString2:
    case kString:
        if (m_pendingString && held.id == stringId) {
            const std::optional<ByteString> text =
                held.whole ? FindByteString(body, size, 0, m_version == 2, true) : std::nullopt;
            resolveString(text ? ByteStringText(text->bytes, text->count, codePage()) : std::nullopt);
        }
        return;
    case kXf2:
    case kXf3:
    case kXf4:
        // The format's place in the list: in BIFF2 the third byte's low 6 bits, later the second.
        if (inSheet && m_listsComplete &&
            held.id == (m_version == 2   ? kXf2
                        : m_version == 3 ? kXf3
                                         : kXf4) &&
            size >= (m_version == 2 ? 3u : 2u))
            m_xfFormats.push_back(m_version == 2 ? (body[2] & 0x3Fu) : body[1]);
        return;
    default:
        break;
    }
    if (m_depth == 1)
        cellRecord(held.id, body, size, held.whole);
}

const EarlyCellsHandler::Format* EarlyCellsHandler::formatOf(const unsigned char* body) const
{
    std::size_t index = 0;
    if (m_version == 2) {
        // The cell's attributes name its format, and its XF (index 63: one an IXFE record
        // names); where XF records give that XF's format too, the two must agree.
        index = body[5] & 0x3Fu;
        const unsigned xf = body[4] & 0x3Fu;
        if (xf != 63 && xf < m_xfFormats.size() && m_xfFormats[xf] != index)
            return nullptr;
    } else {
        const std::size_t xf = Le16(body + 4);
        if (xf >= m_xfFormats.size())
            return nullptr;
        index = m_xfFormats[xf];
    }
    if (index >= m_formats.size() || !m_formats[index])
        return nullptr;
    return &*m_formats[index];
}

void EarlyCellsHandler::number(std::uint32_t row, std::uint32_t column, const Format* format, double value)
{
    if (!std::isfinite(value))
        return; // no cell holds these: the record is not what it seems
    const FormatKind shown = format != nullptr ? format->kind : FormatKind::Number;
    TypedValue typed;
    if (shown == FormatKind::Boolean)
        typed = SerialValue(value, DateSystem::Days1900, shown); // no day: the system does not matter
    else if (shown != FormatKind::Number && m_dateSystem)
        typed = SerialValue(value, *m_dateSystem, shown);
    else if (shown != FormatKind::Number && !m_headerDamaged)
        typed = SerialValue(value, DateSystem::Days1900, shown); // no 1904 record: the 1900 system
    else
        typed = NumberValue(value);
    Cell cell;
    cell.row = row;
    cell.column = column;
    cell.type = typed.type;
    cell.value = std::move(typed.value);
    cell.number = typed.number;
    // Every format of these files is the file's own: none is built in.
    if (IsDayOrTime(cell.type))
        cell.format = format->code;
    give(std::move(cell));
}

void EarlyCellsHandler::cellRecord(std::uint16_t id, const unsigned char* body, std::size_t size, bool whole)
{
    const bool biff2 = m_version == 2;
    const bool isCell = biff2 ? (id >= kBlank2 && id <= kFormula2)
                              : (id == kNumber || id == kRk || id == kLabel || id == kBoolErr ||
                                 id == (m_version == 3 ? kFormula3 : kFormula4));
    if (!isCell || size < 4)
        return;
    m_anyCell = true;
    const std::uint32_t row = Le16(body);
    const std::uint32_t column = Le16(body + 2);
    if (column >= 256 || id == kBlank2)
        return;
    const std::size_t at = valueAt();
    // A record too short for its fixed part: lost where the stream cut it short.
    const auto tooShort = [&](std::size_t need) {
        if (size >= need)
            return false;
        if (!whole)
            lost(row, column);
        return true;
    };
    if (id == kInteger2) {
        if (!tooShort(at + 2))
            number(row, column, formatOf(body), Le16(body + at));
    } else if (id == kNumber2 || id == kNumber) {
        if (!tooShort(at + 8)) {
            double value = 0;
            std::memcpy(&value, body + at, sizeof value);
            number(row, column, formatOf(body), value);
        }
    } else if (id == kRk) {
        if (!tooShort(at + 4))
            number(row, column, formatOf(body), RkNumber(Le32(body + at)));
    } else if (id == kLabel2 || id == kLabel) {
        // The string is the rest of the record: its count must say so.
        const std::optional<ByteString> string =
            whole ? FindByteString(body, size, at, biff2, true) : std::nullopt;
        std::optional<std::string> text =
            string ? ByteStringText(string->bytes, string->count, codePage()) : std::nullopt;
        if (text && text->empty()) {
            return; // an empty text shows as an empty cell
        } else if (text) {
            Cell cell;
            cell.row = row;
            cell.column = column;
            cell.value = std::move(*text);
            give(std::move(cell));
        } else if (!whole || size >= at + (biff2 ? 1 : 2)) {
            lost(row, column);
        }
    } else if (id == kBoolErr2 || id == kBoolErr) {
        if (tooShort(at + 2))
            return;
        Cell cell;
        cell.row = row;
        cell.column = column;
        const BooleanOrError read = ReadBooleanOrError(body[at + 1], body[at], cell);
        if (read == BooleanOrError::Value)
            give(std::move(cell));
        else if (read == BooleanOrError::Lost)
            lost(row, column);
    } else {
        // FORMULA: the result, the flags (1 byte in BIFF2, else 2), the expression's length (the
        // same) and the expression.
        const std::size_t cceAt = at + 8 + (biff2 ? 1 : 2);
        const std::size_t rgceAt = cceAt + (biff2 ? 1 : 2);
        if (tooShort(rgceAt))
            return;
        const unsigned char* result = body + at;
        if (Le16(result + 6) != 0xFFFF) {
            const std::size_t cce = biff2 ? body[cceAt] : Le16(body + cceAt);
            double value = 0;
            std::memcpy(&value, result, sizeof value);
            if (rgceAt + cce <= size && ExpressionGivesText(body + rgceAt, cce, true))
                lost(row, column);
            else if (std::isfinite(value))
                number(row, column, formatOf(body), value);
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
        default:
            return lost(row, column);
        }
        give(std::move(cell));
    }
}

void EarlyCellsHandler::resolveString(std::optional<std::string> text)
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

void EarlyCellsHandler::give(Cell cell)
{
    m_out.cell(cell);
}

// The words of the labels.
class EarlyWordsHandler final : public RecordHandler
{
public:
    EarlyWordsHandler(int version, WordWriter& out) : m_version(version), m_out(out) {}

    void record(std::uint64_t, std::uint16_t id, const unsigned char* body, std::size_t size,
                bool whole) override
    {
        if (m_encrypted || !whole)
            return;
        if (id == kFilePass) {
            m_encrypted = true;
        } else if (id == kCodePage && size >= 2) {
            m_codePage = CodePage::Named(Le16(body));
        } else if (id == (m_version == 2 ? kLabel2 : kLabel)) {
            const std::size_t at = m_version == 2 ? 7 : 6;
            if (const std::optional<ByteString> string = FindByteString(body, size, at, m_version == 2, true))
                PutByteStringWords(string->bytes, string->count, m_codePage, m_out);
        }
    }
    void pieceStart(std::uint64_t) override {}
    void damage(std::uint64_t, std::uint64_t) override {}
    void pieceCut(std::uint64_t, std::uint64_t) override {}
    void finish() override {}

private:
    int m_version;
    WordWriter& m_out;
    CodePage m_codePage = CodePage::Windows1252();
    bool m_encrypted = false;
};

} // namespace

std::optional<EarlyBiff> EarlyBiffFile(std::span<const unsigned char> file) noexcept
{
    if (file.size() < 8)
        return std::nullopt;
    const unsigned char* p = file.data();
    const std::uint16_t id = Le16(p);
    const std::uint16_t size = Le16(p + 2);
    EarlyBiff early;
    early.version = id == 0x0009 ? 2 : id == 0x0209 ? 3 : id == 0x0409 ? 4 : 0;
    early.type = Le16(p + 6);
    if (early.version == 0 || size < 4 || size > 16)
        return std::nullopt;
    if (early.type != EarlyBiff::kWorksheet && early.type != EarlyBiff::kChart &&
        early.type != EarlyBiff::kMacroSheet && !(early.type == EarlyBiff::kWorkbook && early.version == 4))
        return std::nullopt;
    return early;
}

std::string EarlyBiffName(const EarlyBiff& file)
{
    const std::string excel = file.version == 2 ? "Excel 2.x" : file.version == 3 ? "Excel 3.0" : "Excel 4.0";
    switch (file.type) {
    case EarlyBiff::kWorksheet:
        return "an " + excel + " worksheet";
    case EarlyBiff::kChart:
        return "an " + excel + " chart";
    case EarlyBiff::kMacroSheet:
        return "an " + excel + " macro sheet";
    default:
        return "an " + excel + " workbook";
    }
}

bool ReadEarlySheetCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter)
{
    const std::optional<EarlyBiff> early = EarlyBiffFile(file);
    if (!early || early->type != EarlyBiff::kWorksheet)
        return false;
    EarlyCellsHandler handler(early->version, out);
    EarlyRecordWalker(file, handler, meter).run();
    return true;
}

bool ReadEarlySheetWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
{
    const std::optional<EarlyBiff> early = EarlyBiffFile(file);
    if (!early || early->type != EarlyBiff::kWorksheet)
        return false;
    EarlyWordsHandler handler(early->version, out);
    EarlyRecordWalker(file, handler, meter).run();
    return true;
}

} // namespace cindervale::unpack::xls
