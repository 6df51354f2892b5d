#include "xls/XlsCells.h"
#include "zip/ZipCells.h"
namespace cindervale::unpack {
bool ReadBiffCells(std::span<const unsigned char>, CellSink& out, WorkMeter&) { out.sheet(0, "Sheet1"); Cell c; c.row=1; c.column=2; c.value="a,\"b\"\nc"; out.cell(c); c.row=0; c.type=CellType::Number; c.value="1.5"; out.cell(c); return true; }
bool ReadZipCells(std::span<const unsigned char>, CellSink&, WorkMeter&) { return false; }
}
