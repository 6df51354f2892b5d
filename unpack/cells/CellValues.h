#pragma once

#include "Cell.h"

#include <optional>
#include <string>
#include <string_view>

namespace cindervale::unpack {

// A cell's type with its written value and, for the numeric types, its number (see Cell).
struct TypedValue
{
    CellType type = CellType::Text;
    std::string value;
    double number = 0;
};

// What a number format shows a number as.
enum class FormatKind : unsigned char
{
    Number,   // not a date
    Date,     // a day
    DateTime, // a day and a time of day
    Time,     // a time of day
    Elapsed,  // a duration in hours, minutes or seconds ([h]:mm:ss)
    Boolean,  // 1 and 0 shown as TRUE and FALSE, as LibreOffice writes its boolean cells
};

// Where a workbook's serial day numbers count from: day 1 is 1900-01-01 (with the fictitious
// 1900-02-29 as day 60), or day 0 is 1904-01-01.
enum class DateSystem : unsigned char
{
    Days1900,
    Days1904,
};

// Number formats of a workbook's own take ids from here on, in .xlsx and .xls alike; lower ids
// are built in, unless a workbook redefines them.
constexpr std::uint32_t kFirstCustomFormat = 164;

// The kind of the built-in number formats of .xlsx and .xls by their id (14-22 and 45-47 show
// dates and times; so do 27-36, 50-58 and 71-81 in East Asian and Thai locales); Number for
// every other id.
FormatKind KindOfBuiltInFormat(unsigned id) noexcept;
// The kind of a format code ("yyyy-mm-dd", "[h]:mm:ss", "#,##0.00"), decided by its first
// section: the date and time letters outside quoted text, escapes and brackets. The code
// "TRUE";"TRUE";"FALSE" is Boolean.
FormatKind KindOfFormatCode(std::string_view code) noexcept;

// Whether text is an error value as a spreadsheet shows it: Excel's (#DIV/0!, #N/A, #SPILL! ...)
// or LibreOffice's own (Err:502). Any other text in an error cell is not one: damage, or a value
// the reader cannot vouch for.
bool IsErrorText(std::string_view text) noexcept;

// The shortest decimal that reads back as the same double ("0.1", "1e+21"); "NaN", "inf" never
// come from a cell, but are written as to_chars writes them.
std::string FormatNumber(double number);

// A number as a cell holds it; one no spreadsheet holds (an infinity, NaN: a file may store its
// bits) is the error a spreadsheet shows for it, #NUM!.
TypedValue NumberValue(double number);

// A serial number shown in a format of the given kind: a date (YYYY-MM-DD), a date and time
// (YYYY-MM-DDTHH:MM:SS), a time (HH:MM:SS; an elapsed time counts its hours past 24), rounded
// to the second. A day with a time of day in a date format is a date and time, and so is a serial
// outside the first day in a time format; a negative serial counts back from 1899-12-30 in the
// 1900 system (1904-01-01 in the 1904 system). A serial that is no day of the calendar (the 1900
// system's day 0 and day 60, a day before 1582-10-15 or after 9999-12-31) stays a number, as does
// any serial of a Number format and a negative elapsed time. In a Boolean format 1 and 0
// are TRUE and FALSE, any other number a number.
TypedValue SerialValue(double serial, DateSystem system, FormatKind kind);

// The OpenDocument forms: office:date-value ("2024-03-01", "2024-03-01T12:30:00", with or without
// fractions of a second) and office:time-value (an ISO 8601 duration, "PT12H30M00S"). nullopt
// when the text is not such a value.
std::optional<TypedValue> IsoDateValue(std::string_view text);
std::optional<TypedValue> IsoDurationValue(std::string_view text);
// SpreadsheetML's t="d" cells: IsoDateValue's forms, and a time of day alone ("12:30:00",
// "T12:30:00", with or without fractions of a second), a time.
std::optional<TypedValue> IsoDateOrTimeValue(std::string_view text);

// A column and row from 0 in A1 form ("B7"); a column name alone ("AB").
std::string CellName(std::uint32_t row, std::uint32_t column);
std::string ColumnName(std::uint32_t column);
// The column and row of an A1 name ("B7", "$B$7" is not one); nullopt when the text is no cell
// name within 16,384 columns and 1,048,576 rows.
struct CellPlace
{
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};
std::optional<CellPlace> ParseCellName(std::string_view name) noexcept;

} // namespace cindervale::unpack
