#include "BiffWords.h"

#include "BiffRecords.h"
#include "CodePage.h"
#include "EarlySheet.h"
#include "RecordWalker.h"
#include "SstParser.h"
#include "WorkbookStream.h"

#include <algorithm>
#include <array>
#include <optional>

namespace cindervale::unpack {

namespace xls {

namespace {

// Bytes the trials that look for strings after damage may read in one record, per byte of it,
// at most.
constexpr std::uint64_t kTrialWorkPerByte = 32;

// The words of the workbook's strings: the shared-string table (picked up again past damage),
// sheet names and label cells.
class WordsHandler final : public RecordHandler
{
public:
    WordsHandler(const cfb::StreamView& stream, WordWriter& out, WorkMeter& meter)
        : m_stream(stream), m_out(out), m_meter(meter), m_sst(&out)
    {}

    void record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size,
                bool whole) override;
    void pieceStart(std::uint64_t pos) override
    {
        // A record ended right where a piece ends: the table's strings do not run on into
        // the next piece, which may begin among strings of its own.
        if (m_inSst) {
            m_sst.cutShort();
            m_sstLost = true;
        }
        if (m_stream.tableStartsAt(pos) && !m_encrypted) {
            m_inSst = true;
            m_sstLost = true;
        }
    }
    void damage(std::uint64_t from, std::uint64_t to) override
    {
        if (m_inSst && !m_encrypted) {
            m_sst.end();
            m_sstLost = true;
        }
        lostTable(from, to);
    }
    void pieceCut(std::uint64_t end, std::uint64_t to) override
    {
        if (m_inSst) {
            m_sst.cutShort();
            m_sstLost = true;
        }
        lostTable(end, to);
    }
    void finish() override { endSst(); }

private:
    void lostTable(std::uint64_t from, std::uint64_t to);
    // A BIFF5 byte string at `at` of a body gives its words.
    void byteString(const unsigned char* body, std::size_t size, std::size_t at, bool shortCount,
                    bool endsBody)
    {
        if (const std::optional<ByteString> string = FindByteString(body, size, at, shortCount, endsBody))
            PutByteStringWords(string->bytes, string->count, m_codePage, m_out);
    }
    void sstRecord(const unsigned char* body, std::size_t size, std::size_t offset, bool continuation,
                   bool whole);
    void endSst()
    {
        if (m_inSst)
            m_sst.end();
        m_inSst = false;
        m_sstLost = false;
    }

    const cfb::StreamView& m_stream;
    WordWriter& m_out;
    WorkMeter& m_meter;
    SstParser m_sst;
    bool m_inSst = false;
    bool m_sstLost = false;
    bool m_encrypted = false;
    // The stream's BIFF version, by its first BOF; BIFF5's strings are byte strings in the code
    // page its CODEPAGE record names (Windows-1252 where it names none).
    std::optional<std::uint16_t> m_version;
    CodePage m_codePage = CodePage::Windows1252();
    std::array<unsigned char, kMaxRecord> m_body{};
};

void WordsHandler::lostTable(std::uint64_t from, std::uint64_t to)
{
    if (m_encrypted)
        return;
    if (!m_stream.pieced()) {
        if (!m_inSst)
            return;
        // The damage hit a header inside the table: the body behind it, up to the next record
        // that parses, may hold whole strings still.
        const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, m_body.size()));
        const std::size_t got = m_stream.read(from, m_body.data(), skipped);
        sstRecord(m_body.data(), got, 0, true, true);
        return;
    }
    // Piece by piece, a record's worth at a time: no string is made of bytes from two pieces. A
    // piece that starts among the table's strings is read as the table after damage.
    const std::uint64_t start = from;
    while (from < to) {
        const std::uint64_t limit = m_stream.pieceEnd(from);
        const std::uint64_t end = std::min(limit, to);
        if (m_stream.tableStartsAt(from)) {
            m_inSst = true;
            m_sst.cutShort();
            m_sstLost = true;
        }
        if (!m_inSst) {
            from = end;
            continue;
        }
        const bool pieceStart = from == start || m_stream.pieceEnd(from - 1) == from;
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, m_body.size()));
        const std::size_t got = m_stream.read(from, m_body.data(), take);
        // A stretch goes on in the next stretch of the same piece; the last one before a record
        // that parses ends where a record does.
        sstRecord(m_body.data(), got, 0, pieceStart, from + take == to && to < limit);
        from += take;
        if (from == limit || got < take) {
            m_sst.cutShort();
            m_sstLost = true;
            from = end;
        }
    }
}

void WordsHandler::record(std::uint64_t, std::uint16_t id, const unsigned char* body, std::size_t size,
                          bool whole)
{
    if (id == kContinue) {
        if (m_inSst)
            sstRecord(body, size, 0, true, whole);
        return; // continues some other record
    }
    endSst();
    if (m_encrypted)
        return;
    const bool byteStrings = m_version == kBiff5;
    switch (id) {
    case kBof:
        if (!m_version && size >= 2 && (Le16(body) == kBiff8 || Le16(body) == kBiff5))
            m_version = Le16(body);
        break;
    case kCodePage:
        if (byteStrings && size >= 2 && whole)
            m_codePage = CodePage::Named(Le16(body));
        break;
    case kFilePass:
        // The records after it are encrypted: their bytes are no text.
        m_encrypted = true;
        break;
    case kSst:
        if (byteStrings)
            break; // BIFF5 has no shared-string table
        m_inSst = true;
        m_sst = SstParser(&m_out);
        m_sstLost = size < 8;
        if (!m_sstLost)
            sstRecord(body, size, 8, false, whole);
        break;
    case kBoundSheet:
        if (byteStrings)
            byteString(body, size, 6, true, true);
        else
            PlainString(body, size, 6, true, &m_out, nullptr);
        break;
    case kLabel:
    case kRString:
        if (byteStrings)
            byteString(body, size, 6, false, id == kLabel);
        else
            PlainString(body, size, 6, false, &m_out, nullptr);
        break;
    case kString:
        // A formula's text result: a text of the sheet as much as a label's.
        if (byteStrings)
            byteString(body, size, 0, false, true);
        else
            PlainString(body, size, 0, false, &m_out, nullptr);
        break;
    default:
        break;
    }
}

void WordsHandler::sstRecord(const unsigned char* body, std::size_t size, std::size_t offset,
                             bool continuation, bool whole)
{
    std::size_t from = offset;
    bool within = false; // damage was found in this record
    if (!m_sstLost) {
        if (m_sst.feed(body, size, offset, continuation, whole))
            return;
        from = m_sst.faultAt() + 1;
        within = true;
    }
    // After damage the table is picked up at the first place from which whole strings follow
    // one another cleanly to the record's end (or into the next record), or for a good many
    // strings: in the next record, or past the damage in this one.
    // A trial from a place that leads nowhere may run far before it fails (a long string that
    // the record's end cuts): the trials in one record stop at a multiple of its size. Damage in
    // real tables shows within a few bytes of each place.
    std::uint64_t trialWork = 0;
    const std::uint64_t mostTrialWork = kTrialWorkPerByte * std::uint64_t{size};
    while (from < size) {
        std::size_t start = from;
        for (; start < size; ++start) {
            SstParser trial(nullptr);
            trial.makeTrial();
            const bool clean = trial.feed(body, size, start, false, whole);
            if (clean && trial.completed() > 0)
                break;
            const std::size_t reached = clean ? size : std::max(trial.faultAt(), start + 3);
            trialWork += reached - start;
            if (trialWork > mostTrialWork || !m_meter.pace(reached - start)) {
                start = size;
                break;
            }
        }
        if (start >= size)
            break;
        m_sst = SstParser(&m_out);
        if (within)
            m_sst.dropFirstString();
        if (m_sst.feed(body, size, start, false, whole)) {
            m_sstLost = false;
            return;
        }
        // The trial looked at a few strings only: the rest of the record failed still.
        from = std::max(m_sst.faultAt(), start) + 1;
        within = true;
    }
    m_sstLost = true;
}

} // namespace

bool WalkWords(const cfb::StreamView& stream, WordWriter& out, WorkMeter& meter)
{
    WordsHandler handler(stream, out, meter);
    return RecordWalker(stream, handler, meter).run();
}

} // namespace xls

bool ReadBiffWords(std::span<const unsigned char> file, WordWriter& out)
{
    WorkMeter meter(file.size(), {});
    return ReadBiffWords(file, out, meter);
}

bool ReadBiffWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
{
    // Excel 2.x-4.0 files are one bare stream of their own records.
    if (xls::EarlyBiffFile(file))
        return xls::ReadEarlySheetWords(file, out, meter);
    return xls::ReadWorkbookStream(
        file, meter, [&](const cfb::StreamView& stream) { return xls::WalkWords(stream, out, meter); },
        [&](const cfb::StreamView& stream) -> std::optional<std::uint64_t> {
            WordWriter counted = WordWriter::Counting();
            if (!xls::WalkWords(stream, counted, meter))
                return std::nullopt;
            return counted.wordCount();
        });
}

} // namespace cindervale::unpack
