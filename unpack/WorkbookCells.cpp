#include "WorkbookCells.h"

#include "cfb/CompoundFile.h"
#include "xls/EarlySheet.h"
#include "xls/XlsCells.h"
#include "zip/ZipCells.h"

#include <cstring>

namespace cindervale::unpack {

bool IsCompoundFile(std::span<const unsigned char> file) noexcept
{
    return file.size() >= sizeof cfb::kSignature &&
           std::memcmp(file.data(), cfb::kSignature, sizeof cfb::kSignature) == 0;
}

bool ReadWorkbookCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter)
{
    // A zip inside a compound file is an object embedded in it (an .xlsx pasted into an .xls),
    // never the file's own workbook.
    if (IsCompoundFile(file))
        return ReadBiffCells(file, out, meter);
    if (ReadZipCells(file, out, meter))
        return true;
    return !meter.stopped() && ReadBiffCells(file, out, meter);
}

std::string NoWorkbookFound(std::span<const unsigned char> file)
{
    // Of the Excel 2.x-4.0 files, worksheets are read: charts, macro sheets and Excel 4.0's
    // workbooks are not.
    if (const std::optional<xls::EarlyBiff> early = xls::EarlyBiffFile(file);
        early && early->type != xls::EarlyBiff::kWorksheet)
        return xls::EarlyBiffName(*early) + ", which is not read";
    return "no workbook found";
}

} // namespace cindervale::unpack
