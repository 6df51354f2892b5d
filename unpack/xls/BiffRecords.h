#pragma once

#include <cstddef>
#include <cstdint>

namespace cindervale::unpack::xls {

// The record ids of a BIFF8 (and BIFF5) workbook stream that the readers act on.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kMulBlank = 0x00BE;
// A record's body is at most this long.
constexpr std::size_t kMaxRecord = 8224;

inline std::uint16_t Le16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Le32(const unsigned char* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The id is one that BIFF8 or BIFF5 workbook streams hold: damage is left behind where a run of
// records with such ids parses.
bool IsKnownId(std::uint16_t id) noexcept;

// The id lies where record ids are given out (a writer's own or a later version's record may be
// one no list holds); zero, which zeroed bytes read as, is none.
bool IsPossibleId(std::uint16_t id) noexcept;

// The six bytes at p start a BIFF8 BOF record.
inline bool IsBiff8Bof(const unsigned char* p) noexcept
{
    return Le16(p) == kBof && Le16(p + 2) >= 8 && Le16(p + 2) <= 32 && Le16(p + 4) == 0x0600;
}

// The BOF versions of the workbook streams read: BIFF8 (Excel 97 and later) and BIFF5 (Excel 5.0
// and 95, whose BIFF7 says 0x0500 too).
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;

// The six bytes at p start a BOF record of a BIFF5 workbook stream (a `Book` stream).
inline bool IsBiff5Bof(const unsigned char* p) noexcept
{
    return Le16(p) == kBof && Le16(p + 2) >= 8 && Le16(p + 2) <= 32 && Le16(p + 4) == kBiff5;
}

// The six bytes at p start a BOF record of a BIFF8 or a BIFF5 workbook stream.
inline bool IsWorkbookBof(const unsigned char* p) noexcept
{
    return IsBiff8Bof(p) || IsBiff5Bof(p);
}

} // namespace cindervale::unpack::xls
