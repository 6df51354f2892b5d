#pragma once

#include "cells/Cell.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace cindervale::unpack::xls {

// The values of cell records, alike in every BIFF version.

// An RK number: bit 1 set, a signed 30-bit integer in the upper bits, else the upper 30 bits of a
// double; bit 0 set, divided by 100.
inline double RkNumber(std::uint32_t rk) noexcept
{
    double value = 0;
    if ((rk & 0x02) != 0) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) != 0 ? value / 100 : value;
}

// An error code as the spreadsheet shows it; nullopt for a code no error has.
inline std::optional<std::string_view> ErrorName(unsigned code) noexcept
{
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    default:
        return std::nullopt;
    }
}

// Whether a formula's parsed expression (cce bytes at rgce) ends in a text: a lone string constant
// (ptgStr) or a concatenation (ptgConcat, one byte, last). Such a formula's result is a text that
// a STRING record must carry; a writer that stores a number instead (LibreOffice stores 0) has
// left the value unknown. A last byte of 0x08 that belongs to another token's operand is taken
// the same way: the cell is then lost rather than a number perhaps wrong. Before BIFF8 the
// string constant is a byte string (its count, then its bytes); BIFF8's has an option byte after
// the count.
inline bool ExpressionGivesText(const unsigned char* rgce, std::size_t cce, bool byteStrings) noexcept
{
    if (cce == 0)
        return false;
    if (rgce[cce - 1] == 0x08)
        return true;
    if (rgce[0] == 0x17 && byteStrings)
        return cce >= 2 && cce == 2 + std::size_t{rgce[1]};
    if (rgce[0] == 0x17 && cce >= 3) {
        const std::size_t characters = rgce[1];
        const std::size_t width = (rgce[2] & 1) != 0 ? 2 : 1;
        return cce == 3 + characters * width;
    }
    return false;
}

// What a BOOLERR record's or a FORMULA record's result bytes hold: a boolean (kind 0) or an error
// (kind 1), put into cell; Lost for an error code that no error has; Nothing for a truth value
// other than 0 or 1, or another kind.
enum class BooleanOrError
{
    Value,
    Lost,
    Nothing,
};

inline BooleanOrError ReadBooleanOrError(unsigned kind, unsigned value, Cell& cell)
{
    if (kind == 0) {
        if (value > 1)
            return BooleanOrError::Nothing;
        cell.type = CellType::Boolean;
        cell.value = value == 1 ? "TRUE" : "FALSE";
        cell.number = value;
        return BooleanOrError::Value;
    }
    if (kind == 1) {
        const std::optional<std::string_view> name = ErrorName(value);
        if (!name)
            return BooleanOrError::Lost;
        cell.type = CellType::Error;
        cell.value = *name;
        return BooleanOrError::Value;
    }
    return BooleanOrError::Nothing;
}

} // namespace cindervale::unpack::xls
