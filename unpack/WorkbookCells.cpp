#include "WorkbookCells.h"

#include "xls/XlsCells.h"
#include "zip/ZipCells.h"

namespace cindervale::unpack {

bool ReadWorkbookCells(std::span<const unsigned char> file, CellSink& out, WorkMeter& meter)
{
    if (ReadZipCells(file, out, meter))
        return true;
    return !meter.stopped() && ReadBiffCells(file, out, meter);
}

} // namespace cindervale::unpack
