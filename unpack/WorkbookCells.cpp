#include "WorkbookCells.h"

#include "xls/EarlySheet.h"
#include "xls/XlsCells.h"
#include "zip/ZipCells.h"

namespace cindervale::unpack {

bool ReadWorkbookCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter)
{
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
