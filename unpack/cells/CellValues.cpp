#include "CellValues.h"

#include <charconv>
#include <cmath>
#include <string>

namespace cindervale::unpack {

namespace {

// Days from 1970-01-01 of a day of the proleptic Gregorian calendar, and back (H. Hinnant's
// civil-day algorithms).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) noexcept
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Civil
{
    long long year;
    unsigned month;
    unsigned day;
};

constexpr Civil CivilFromDays(long long z) noexcept
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// Day 0 of the serial days this model keeps: 1899-12-30, so that the 1900 system's serials from
// 61 on are these days unchanged.
constexpr long long kEpoch = DaysFromCivil(1899, 12, 30);
constexpr long long kLastDay = DaysFromCivil(9999, 12, 31) - kEpoch; // 2958465
// Before the Gregorian calendar began the peers part ways (LibreOffice counts Julian days, openpyxl
// Gregorian ones): no day is given there.
constexpr long long kFirstGregorianDay = DaysFromCivil(1582, 10, 15) - kEpoch; // -115858
constexpr long long kSecondsADay = 86400;

// The day a count of seconds from the model's day 0 falls on, before it too: the time of day
// always counts forward from the day's start.
constexpr long long DayOf(long long seconds) noexcept
{
    return seconds >= 0 ? seconds / kSecondsADay : -((-seconds + kSecondsADay - 1) / kSecondsADay);
}

bool IsLeap(long long y) noexcept
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(long long y, unsigned m) noexcept
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Appends value with at least width digits, zeros in front (value >= 0).
void AppendDigits(std::string& out, long long value, int width)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 24);
    for (int i = count; i < width; ++i)
        out += '0';
    while (count > 0)
        out += digits[--count];
}

// Written for millions of cells: no formatting functions.
std::string Clock(long long hours, long long minutes, long long seconds)
{
    std::string text;
    text.reserve(8);
    AppendDigits(text, hours, 2);
    text += ':';
    AppendDigits(text, minutes, 2);
    text += ':';
    AppendDigits(text, seconds, 2);
    return text;
}

// A day (from the model's day 0) and the seconds into it, written as the type asks.
std::string DayText(long long day, long long second, bool withTime)
{
    const Civil civil = CivilFromDays(day + kEpoch);
    std::string written;
    written.reserve(withTime ? 19 : 10);
    AppendDigits(written, civil.year, 4);
    written += '-';
    AppendDigits(written, civil.month, 2);
    written += '-';
    AppendDigits(written, civil.day, 2);
    if (withTime)
        written += 'T' + Clock(second / 3600, second / 60 % 60, second % 60);
    return written;
}

// Reads exactly count digits.
bool Digits(std::string_view& text, std::size_t count, long long& value) noexcept
{
    if (text.size() < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool Literal(std::string_view& text, char c) noexcept
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// A decimal number of at most 15 digits before a point and any after it: "12", "0.5".
bool Decimal(std::string_view& text, double& value) noexcept
{
    std::size_t used = 0;
    while (used < text.size() && ((text[used] >= '0' && text[used] <= '9') || text[used] == '.'))
        ++used;
    if (used == 0 || used > 40)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + used, value);
    if (error != std::errc() || end != text.data() + used || !(value >= 0) || value > 1e15)
        return false;
    text.remove_prefix(used);
    return true;
}

} // namespace

std::string_view CellTypeName(CellType type) noexcept
{
    switch (type) {
    case CellType::Text:
        return "text";
    case CellType::Number:
        return "number";
    case CellType::Date:
        return "date";
    case CellType::DateTime:
        return "datetime";
    case CellType::Time:
        return "time";
    case CellType::Boolean:
        return "boolean";
    case CellType::Error:
        return "error";
    case CellType::Lost:
        return "lost";
    }
    return "lost";
}

std::string LimitNote(std::uint64_t most)
{
    return "stopped at the limit of " + std::to_string(most) +
           " cells made by repeated rows and columns per workbook; the rest of the workbook is left out";
}

std::string BoundNote(const std::vector<std::string>& unread)
{
    std::string note = "stopped at the work a file of this size may take; not read, or not whole:";
    for (std::size_t i = 0; i < unread.size(); ++i)
        note += (i == 0 ? " " : ", ") + unread[i];
    return note;
}

bool IsErrorText(std::string_view text) noexcept
{
    static constexpr std::string_view kErrors[] = {
        "#NULL!", "#DIV/0!", "#VALUE!",   "#REF!",     "#NAME?", "#NUM!",     "#N/A",          "#SPILL!",
        "#CALC!", "#FIELD!", "#BLOCKED!", "#CONNECT!", "#BUSY!", "#UNKNOWN!", "#GETTING_DATA",
    };
    for (const std::string_view error : kErrors) {
        if (text == error)
            return true;
    }
    // LibreOffice's numbered errors: Err:502.
    return text.size() == 7 && text.starts_with("Err:") && text[4] >= '0' && text[4] <= '9' &&
           text[5] >= '0' && text[5] <= '9' && text[6] >= '0' && text[6] <= '9';
}

FormatKind KindOfBuiltInFormat(unsigned id) noexcept
{
    if (id >= 14 && id <= 17)
        return FormatKind::Date;
    if (id >= 18 && id <= 21)
        return FormatKind::Time;
    if (id == 22)
        return FormatKind::DateTime;
    if (id == 45 || id == 47)
        return FormatKind::Time;
    if (id == 46)
        return FormatKind::Elapsed;
    // The ids East Asian and Thai locales give their own dates and times (e/m/d, yyyy"年"m"月"d"日",
    // h"時"mm"分", ว/ด/ปปปป, ช:นน ...).
    switch (id) {
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 36:
    case 50:
    case 51:
    case 54:
    case 57:
    case 58:
    case 71:
    case 72:
    case 73:
    case 74:
    case 81:
        return FormatKind::Date;
    case 32:
    case 33:
    case 34:
    case 35:
    case 52:
    case 53:
    case 55:
    case 56:
    case 75:
    case 76:
    case 78:
    case 80:
        return FormatKind::Time;
    case 77:
        return FormatKind::DateTime;
    case 79:
        return FormatKind::Elapsed;
    default:
        return FormatKind::Number;
    }
}

FormatKind KindOfFormatCode(std::string_view code) noexcept
{
    if (code == R"("TRUE";"TRUE";"FALSE")")
        return FormatKind::Boolean;
    bool day = false;   // d or y: a part of a date
    bool month = false; // m: a month, or minutes beside hours or seconds
    bool clock = false; // h or s
    bool elapsed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            break; // the first section decides
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                break;
            i = close;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is shown or padded, not a code
            continue;
        }
        if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos)
                break;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // [h], [mm], [ss]: elapsed time; anything else is a colour, a condition or a locale.
            if (!inside.empty() && inside.find_first_not_of(inside.front()) == std::string_view::npos) {
                const char unit = static_cast<char>(inside.front() | 0x20);
                if (unit == 'h' || unit == 'm' || unit == 's')
                    elapsed = true;
            }
            i = close;
            continue;
        }
        switch (c | 0x20) {
        case 'd':
        case 'y':
            day = true;
            break;
        case 'm':
            month = true;
            break;
        case 'h':
        case 's':
            clock = true;
            break;
        default:
            break;
        }
        // "AM/PM" and "A/P" name the half of the day, not minutes or a month.
        if ((c | 0x20) == 'a' && (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm")) {
            clock = true;
            i += 4;
        } else if ((c | 0x20) == 'a' && (code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p")) {
            clock = true;
            i += 2;
        }
    }
    if (elapsed)
        return day ? FormatKind::DateTime : FormatKind::Elapsed;
    const bool date = day || (month && !clock);
    if (date && clock)
        return FormatKind::DateTime;
    if (date)
        return FormatKind::Date;
    if (clock)
        return FormatKind::Time;
    return FormatKind::Number;
}

std::string FormatNumber(double number)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    return error == std::errc() ? std::string(text, end) : std::string();
}

TypedValue NumberValue(double number)
{
    if (!std::isfinite(number))
        return {CellType::Error, "#NUM!", 0};
    return {CellType::Number, FormatNumber(number), number};
}

TypedValue SerialValue(double serial, DateSystem system, FormatKind kind)
{
    if (kind == FormatKind::Boolean && (serial == 0 || serial == 1))
        return {CellType::Boolean, serial == 1 ? "TRUE" : "FALSE", serial};
    if (kind == FormatKind::Number || kind == FormatKind::Boolean || !std::isfinite(serial) ||
        std::fabs(serial) > 1e7)
        return NumberValue(serial);
    const long long serialSeconds = std::llround(serial * kSecondsADay);
    if (kind == FormatKind::Elapsed) {
        if (serialSeconds < 0)
            return NumberValue(serial);
        return {CellType::Time, Clock(serialSeconds / 3600, serialSeconds / 60 % 60, serialSeconds % 60),
                serial};
    }
    if (kind == FormatKind::Time && serialSeconds >= 0 && serialSeconds < kSecondsADay)
        return {CellType::Time, Clock(serialSeconds / 3600, serialSeconds / 60 % 60, serialSeconds % 60),
                serial};

    // The serial as seconds from 1899-12-30.
    long long seconds = serialSeconds;
    if (system == DateSystem::Days1904) {
        seconds += 1462 * kSecondsADay;
    } else if (serialSeconds >= 0 && serialSeconds < 61 * kSecondsADay) {
        // Before the fictitious 1900-02-29 the 1900 system's days are one later than the calendar
        // counts; day 0 and day 60 itself are no day.
        if (serialSeconds < kSecondsADay || serialSeconds >= 60 * kSecondsADay)
            return NumberValue(serial);
        seconds += kSecondsADay;
    }
    // A negative serial counts back from 1899-12-30 (1904-01-01), as LibreOffice and openpyxl
    // show it; the time of day counts forward from its day's start.
    const long long day = DayOf(seconds);
    const long long second = seconds - day * kSecondsADay;
    if (day < kFirstGregorianDay || day > kLastDay)
        return NumberValue(serial);
    const double days = static_cast<double>(seconds) / kSecondsADay;
    if (kind == FormatKind::Date && second == 0 &&
        serial * kSecondsADay < static_cast<double>(serialSeconds) && day - 1 >= kFirstGregorianDay) {
        // A date-only format shows the day the serial lies in: its time, rounded to the second,
        // must not carry it into the next (45000.999995 is 2023-03-15, as the spreadsheet shows).
        const double exact = serial + static_cast<double>(seconds - serialSeconds) / kSecondsADay;
        return {CellType::Date, DayText(day - 1, 0, false), exact};
    }
    if (kind == FormatKind::Date && second == 0)
        return {CellType::Date, DayText(day, 0, false), days};
    return {CellType::DateTime, DayText(day, second, true), days};
}

namespace {

// An ISO 8601 time of day, HH:MM:SS with any fraction of a second, that is all of text: its
// seconds, rounded to the second as serial days are.
std::optional<long long> ClockSeconds(std::string_view text)
{
    long long hour = 0, minute = 0, second = 0;
    if (!Digits(text, 2, hour) || !Literal(text, ':') || !Digits(text, 2, minute) || !Literal(text, ':') ||
        !Digits(text, 2, second) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    long long seconds = hour * 3600 + minute * 60 + second;
    if (Literal(text, '.')) {
        if (text.empty() || text.size() > 40 ||
            text.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        if (text.front() >= '5')
            ++seconds;
        text = {};
    }
    if (!text.empty())
        return std::nullopt;
    return seconds;
}

} // namespace

std::optional<TypedValue> IsoDateValue(std::string_view text)
{
    long long year = 0, month = 0, dayOfMonth = 0;
    if (!Digits(text, 4, year) || !Literal(text, '-') || !Digits(text, 2, month) || !Literal(text, '-') ||
        !Digits(text, 2, dayOfMonth))
        return std::nullopt;
    if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 ||
        dayOfMonth > DaysInMonth(year, static_cast<unsigned>(month)))
        return std::nullopt;
    const long long day =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(dayOfMonth)) - kEpoch;
    if (text.empty())
        return TypedValue{CellType::Date, DayText(day, 0, false), static_cast<double>(day)};
    if (!Literal(text, 'T'))
        return std::nullopt;
    const std::optional<long long> clock = ClockSeconds(text);
    if (!clock)
        return std::nullopt;
    const long long seconds = day * kSecondsADay + *clock;
    return TypedValue{CellType::DateTime,
                      DayText(DayOf(seconds), seconds - DayOf(seconds) * kSecondsADay, true),
                      static_cast<double>(seconds) / kSecondsADay};
}

std::optional<TypedValue> IsoDateOrTimeValue(std::string_view text)
{
    if (auto value = IsoDateValue(text))
        return value;
    Literal(text, 'T');
    const std::optional<long long> clock = ClockSeconds(text);
    if (!clock)
        return std::nullopt;
    const long long seconds = *clock;
    return TypedValue{CellType::Time, Clock(seconds / 3600, seconds / 60 % 60, seconds % 60),
                      static_cast<double>(seconds) / kSecondsADay};
}

std::optional<TypedValue> IsoDurationValue(std::string_view text)
{
    const bool negative = Literal(text, '-');
    if (!Literal(text, 'P'))
        return std::nullopt;
    double total = 0; // seconds
    bool any = false;
    bool inTime = false;
    while (!text.empty()) {
        if (!inTime && Literal(text, 'T')) {
            inTime = true;
            continue;
        }
        double amount = 0;
        if (!Decimal(text, amount) || text.empty())
            return std::nullopt;
        const char unit = text.front();
        text.remove_prefix(1);
        if (!inTime && unit == 'D')
            total += amount * kSecondsADay;
        else if (inTime && unit == 'H')
            total += amount * 3600;
        else if (inTime && unit == 'M')
            total += amount * 60;
        else if (inTime && unit == 'S')
            total += amount;
        else
            return std::nullopt; // years and months are no fixed length
        any = true;
    }
    if (!any || total > 1e12)
        return std::nullopt;
    const long long seconds = std::llround(total);
    std::string written = Clock(seconds / 3600, seconds / 60 % 60, seconds % 60);
    if (negative && seconds != 0)
        written.insert(0, 1, '-');
    const double days = (negative ? -total : total) / kSecondsADay;
    return TypedValue{CellType::Time, std::move(written), days};
}

std::string ColumnName(std::uint32_t column)
{
    char letters[8];
    int count = 0;
    std::uint64_t n = std::uint64_t{column} + 1;
    while (n > 0) {
        letters[count++] = static_cast<char>('A' + (n - 1) % 26);
        n = (n - 1) / 26;
    }
    std::string name;
    name.reserve(static_cast<std::size_t>(count) + 8);
    while (count > 0)
        name += letters[--count];
    return name;
}

std::string CellName(std::uint32_t row, std::uint32_t column)
{
    std::string name = ColumnName(column);
    AppendDigits(name, std::int64_t{row} + 1, 1);
    return name;
}

std::optional<CellPlace> ParseCellName(std::string_view name) noexcept
{
    std::size_t i = 0;
    std::uint64_t column = 0;
    while (i < name.size() && i < 4 && ((name[i] | 0x20) >= 'a' && (name[i] | 0x20) <= 'z')) {
        column = column * 26 + static_cast<std::uint64_t>((name[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == 0 || i == name.size() || name[i] == '0' || name.size() - i > 7)
        return std::nullopt;
    std::uint64_t row = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    if (column > 16384 || row > 1048576)
        return std::nullopt;
    return CellPlace{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

} // namespace cindervale::unpack
