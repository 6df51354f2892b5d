#pragma once

#include "StreamView.h"
#include "WorkMeter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cindervale::unpack::cfb {

// A compound file's signature, its first eight bytes.
inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Whether the bytes at p (eight at least) start the stream sought, its first record: how that
// stream's first sector is told where the directory cannot say. The format that keeps its stream
// in the file knows; the compound file knows nothing of it.
using StreamStart = bool (*)(const unsigned char* p) noexcept;

// The workbook stream's sectors in the order of the compound file's chain, when the sector table
// and the chain are intact (with the header, or rebuilt without it); otherwise nothing.
std::optional<StreamView> ChainedStream(std::span<const unsigned char> file, WorkMeter& meter,
                                        StreamStart isStart);

// The sectors that the header names as the sector table's own and as the sectors that list
// them beyond the header's first 109: they hold no stream, whatever their bytes now are. Empty
// when the header does not hold together (its unused slots not free, counts that do not fit
// the file), as a header written over can name any sector.
std::vector<std::uint32_t> HeaderTableSectors(std::span<const unsigned char> file);

// The bytes read as a sector of a sector table written in one run: every entry a sector number
// or a mark, and most of those not free one more than the entry before (a chain on to the next
// sector). No workbook's records look so: read as records, the entries are empty records of
// ascending ids.
bool LooksLikeTableSector(std::span<const unsigned char> bytes, std::size_t sectorCount);

// For each of the file's sectors of 1 << shift bytes (a last one cut short counted), whether it is
// one of the sector table's: named so by the header or read so from its entries.
std::vector<bool> TableSectorMap(std::span<const unsigned char> file, unsigned shift);

// The file in physical order, without the sector table's sectors where they lie among the
// workbook's (after the first sector that starts with its first record): a stream written in one
// run reads there as its own bytes at its own positions, but nothing vouches for the order, so
// the view counts as put together from the sectors. The whole file where no such sector lies
// there.
StreamView PhysicalStream(std::span<const unsigned char> file, StreamStart isStart);

// The workbook stream's length as its directory entry, wherever in the file it lies, gives it for
// a stream that starts at sector first; nothing where no entry names such a stream, or entries
// disagree.
std::optional<std::uint64_t> WorkbookLength(std::span<const unsigned char> file, unsigned shift,
                                            std::size_t first, WorkMeter& meter);

} // namespace cindervale::unpack::cfb
