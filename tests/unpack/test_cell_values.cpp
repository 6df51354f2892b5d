// The cell model's written values: numbers, serial days in both date systems, the OpenDocument
// date and duration forms, number formats that show dates, and A1 names.
#include "cells/CellValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cindervale::unpack::testing {
namespace {

TEST(CellValues, NumbersAreTheShortestDecimalThatReadsBack)
{
    EXPECT_EQ(FormatNumber(0.1), "0.1");
    EXPECT_EQ(FormatNumber(1234.5), "1234.5");
    EXPECT_EQ(FormatNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(FormatNumber(-7), "-7");
    EXPECT_EQ(FormatNumber(1e21), "1e+21");
    // No spreadsheet holds an infinity or NaN: it shows #NUM!.
    for (const double number : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        EXPECT_EQ(NumberValue(number).type, CellType::Error);
        EXPECT_EQ(NumberValue(number).value, "#NUM!");
        EXPECT_EQ(SerialValue(number, DateSystem::Days1900, FormatKind::Date).value, "#NUM!");
    }
}

TEST(CellValues, SerialDaysInBothSystems)
{
    struct Case
    {
        double serial;
        DateSystem system;
        FormatKind kind;
        CellType type;
        const char* value;
    };
    const Case cases[] = {
        {1, DateSystem::Days1900, FormatKind::Date, CellType::Date, "1900-01-01"},
        {59, DateSystem::Days1900, FormatKind::Date, CellType::Date, "1900-02-28"},
        {60, DateSystem::Days1900, FormatKind::Date, CellType::Number, "60"}, // the fictitious 29th
        {61, DateSystem::Days1900, FormatKind::Date, CellType::Date, "1900-03-01"},
        {0, DateSystem::Days1900, FormatKind::Date, CellType::Number, "0"},
        {45352, DateSystem::Days1900, FormatKind::Date, CellType::Date, "2024-03-01"},
        {45352.5, DateSystem::Days1900, FormatKind::Date, CellType::DateTime, "2024-03-01T12:00:00"},
        {45352, DateSystem::Days1900, FormatKind::DateTime, CellType::DateTime, "2024-03-01T00:00:00"},
        {0, DateSystem::Days1904, FormatKind::Date, CellType::Date, "1904-01-01"},
        {43890, DateSystem::Days1904, FormatKind::Date, CellType::Date, "2024-03-01"},
        {-1, DateSystem::Days1904, FormatKind::Date, CellType::Date, "1903-12-31"},
        {2958465, DateSystem::Days1900, FormatKind::Date, CellType::Date, "9999-12-31"},
        {2958466, DateSystem::Days1900, FormatKind::Date, CellType::Number, "2958466"},
        {0.5208333333333334, DateSystem::Days1900, FormatKind::Time, CellType::Time, "12:30:00"},
        {1.5, DateSystem::Days1900, FormatKind::Elapsed, CellType::Time, "36:00:00"},
        {45352.75, DateSystem::Days1900, FormatKind::Time, CellType::DateTime, "2024-03-01T18:00:00"},
        {45352.5, DateSystem::Days1900, FormatKind::Number, CellType::Number, "45352.5"},
        {0.99999999, DateSystem::Days1900, FormatKind::Time, CellType::DateTime, "1900-01-01T00:00:00"},
        {1, DateSystem::Days1900, FormatKind::Boolean, CellType::Boolean, "TRUE"},
        {0, DateSystem::Days1900, FormatKind::Boolean, CellType::Boolean, "FALSE"},
        {2, DateSystem::Days1900, FormatKind::Boolean, CellType::Number, "2"},
        // A date-only format shows the day the serial lies in, even where its time rounds to the
        // next day's midnight; a date-time format shows the rounded time.
        {45000.999995, DateSystem::Days1900, FormatKind::Date, CellType::Date, "2023-03-15"},
        {45000.999995, DateSystem::Days1900, FormatKind::DateTime, CellType::DateTime, "2023-03-16T00:00:00"},
        {43538.999995, DateSystem::Days1904, FormatKind::Date, CellType::Date, "2023-03-15"},
        {-0.0000001, DateSystem::Days1904, FormatKind::Date, CellType::Date, "1903-12-31"},
    };
    for (const Case& c : cases) {
        const TypedValue value = SerialValue(c.serial, c.system, c.kind);
        EXPECT_EQ(value.type, c.type) << c.serial;
        EXPECT_EQ(value.value, c.value) << c.serial;
    }
    // Both systems keep the same day as the same number; a date shown for the day its serial lies
    // in keeps the serial itself, never the next day's.
    EXPECT_EQ(SerialValue(43890, DateSystem::Days1904, FormatKind::Date).number, 45352);
    EXPECT_EQ(SerialValue(45000.999995, DateSystem::Days1900, FormatKind::Date).number, 45000.999995);
    EXPECT_EQ(SerialValue(43538.999995, DateSystem::Days1904, FormatKind::Date).number, 43538.999995 + 1462);
}

// A negative serial in a date or time format counts back from the system's day 0, its time of day
// forward from its day's start. The values are python3's, rounded to the second:
//   datetime.datetime(1899, 12, 30) + datetime.timedelta(days=serial)   (1900 system)
//   datetime.datetime(1904, 1, 1) + datetime.timedelta(days=serial)     (1904 system)
TEST(CellValues, NegativeSerialsAreDaysBeforeTheFirst)
{
    struct Case
    {
        double serial;
        DateSystem system;
        FormatKind kind;
        CellType type;
        const char* value;
    };
    const Case cases[] = {
        {-123.456, DateSystem::Days1900, FormatKind::Time, CellType::DateTime, "1899-08-28T13:03:22"},
        {-123.456, DateSystem::Days1904, FormatKind::Time, CellType::DateTime, "1903-08-30T13:03:22"},
        {-1, DateSystem::Days1900, FormatKind::Date, CellType::Date, "1899-12-29"},
        {-1, DateSystem::Days1900, FormatKind::DateTime, CellType::DateTime, "1899-12-29T00:00:00"},
        {-0.25, DateSystem::Days1900, FormatKind::DateTime, CellType::DateTime, "1899-12-29T18:00:00"},
        {-0.5, DateSystem::Days1900, FormatKind::Date, CellType::DateTime, "1899-12-29T12:00:00"},
        {-0.00001, DateSystem::Days1900, FormatKind::DateTime, CellType::DateTime, "1899-12-29T23:59:59"},
        {-0.999999, DateSystem::Days1900, FormatKind::Date, CellType::Date, "1899-12-29"},
        {-100000.75, DateSystem::Days1900, FormatKind::DateTime, CellType::DateTime, "1626-03-15T06:00:00"},
        {-1462, DateSystem::Days1904, FormatKind::Date, CellType::Date, "1899-12-30"},
        {-1462.5, DateSystem::Days1904, FormatKind::DateTime, CellType::DateTime, "1899-12-29T12:00:00"},
        // The first day of the Gregorian calendar, and the days before it, where LibreOffice shows
        // Julian days and openpyxl Gregorian ones.
        {-115858, DateSystem::Days1900, FormatKind::Date, CellType::Date, "1582-10-15"},
        {-115858.5, DateSystem::Days1900, FormatKind::DateTime, CellType::Number, "-115858.5"},
        {-693593, DateSystem::Days1900, FormatKind::Date, CellType::Number, "-693593"},
        {-5e6, DateSystem::Days1900, FormatKind::Date, CellType::Number, "-5e+06"},
        // Less than half a second before day 0 is day 0, no day of the 1900 system.
        {-0.000001, DateSystem::Days1900, FormatKind::DateTime, CellType::Number, "-1e-06"},
        // A negative duration stays a number.
        {-1.5, DateSystem::Days1900, FormatKind::Elapsed, CellType::Number, "-1.5"},
        {-0.25, DateSystem::Days1900, FormatKind::Number, CellType::Number, "-0.25"},
    };
    for (const Case& c : cases) {
        const TypedValue value = SerialValue(c.serial, c.system, c.kind);
        EXPECT_EQ(value.type, c.type) << c.serial;
        EXPECT_EQ(value.value, c.value) << c.serial;
    }
    // The number stays the days from 1899-12-30, whichever system counted them.
    EXPECT_EQ(SerialValue(-1462.5, DateSystem::Days1904, FormatKind::DateTime).number, -0.5);
    EXPECT_EQ(SerialValue(-0.25, DateSystem::Days1900, FormatKind::DateTime).number, -0.25);
}

TEST(CellValues, OpenDocumentDatesAndDurations)
{
    EXPECT_EQ(IsoDateValue("2024-03-01")->value, "2024-03-01");
    EXPECT_EQ(IsoDateValue("2024-03-01")->type, CellType::Date);
    EXPECT_EQ(IsoDateValue("2024-02-29T23:59:59.6")->value, "2024-03-01T00:00:00");
    EXPECT_EQ(IsoDateValue("1899-12-30T06:00:00")->number, 0.25);
    // Before 1899-12-30 the time of day still counts forward from the day's start.
    EXPECT_EQ(IsoDateValue("1899-12-29T12:00:00")->value, "1899-12-29T12:00:00");
    EXPECT_EQ(IsoDateValue("1899-12-29T12:00:00")->number, -0.5);
    EXPECT_EQ(IsoDateValue("1600-02-29T23:59:59.5")->value, "1600-03-01T00:00:00");
    EXPECT_EQ(IsoDateValue("0001-01-01T06:00:00")->value, "0001-01-01T06:00:00");
    for (const char* bad : {"2023-02-29", "2024-13-01", "24-03-01", "2024-03-01T25:00:00", "2024-03-01x", ""})
        EXPECT_FALSE(IsoDateValue(bad)) << bad;
    EXPECT_EQ(IsoDurationValue("PT12H30M00S")->value, "12:30:00");
    EXPECT_EQ(IsoDurationValue("P1DT2H")->value, "26:00:00");
    EXPECT_EQ(IsoDurationValue("-PT1H")->value, "-01:00:00");
    EXPECT_EQ(IsoDurationValue("PT0.5S")->value, "00:00:01");
    for (const char* bad : {"PT", "P1Y", "T12H", "PT12X", "PT-1H"})
        EXPECT_FALSE(IsoDurationValue(bad)) << bad;
}

// SpreadsheetML's t="d" cells: a date, a date and time, or a time of day alone.
TEST(CellValues, SpreadsheetDatesAndTimesOfDay)
{
    const struct
    {
        const char* text;
        CellType type;
        const char* value;
        double number;
    } cases[] = {
        {"2024-03-01", CellType::Date, "2024-03-01", 45352},
        {"2024-03-01T12:30:00", CellType::DateTime, "2024-03-01T12:30:00", 45352 + 0.5208333333333334},
        {"12:30:00", CellType::Time, "12:30:00", 0.5208333333333334},
        {"T12:30:00", CellType::Time, "12:30:00", 0.5208333333333334},
        {"00:00:00", CellType::Time, "00:00:00", 0},
        {"23:59:59.4", CellType::Time, "23:59:59", 86399.0 / 86400},
        {"06:00:00.5", CellType::Time, "06:00:01", 21601.0 / 86400},
    };
    for (const auto& c : cases) {
        const auto value = IsoDateOrTimeValue(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->type, c.type) << c.text;
        EXPECT_EQ(value->value, c.value) << c.text;
        EXPECT_DOUBLE_EQ(value->number, c.number) << c.text;
    }
    for (const char* bad : {"24:00:00", "12:60:00", "12:30", "T", "12:30:00Z", "12:30:00.", "TT12:30:00", ""})
        EXPECT_FALSE(IsoDateOrTimeValue(bad)) << bad;
}

TEST(CellValues, FormatsThatShowDates)
{
    EXPECT_EQ(KindOfBuiltInFormat(14), FormatKind::Date);
    EXPECT_EQ(KindOfBuiltInFormat(22), FormatKind::DateTime);
    EXPECT_EQ(KindOfBuiltInFormat(46), FormatKind::Elapsed);
    EXPECT_EQ(KindOfBuiltInFormat(2), FormatKind::Number);
    // East Asian and Thai locales' own: dates, times, a date-time and a duration; the ids
    // between them are numbers.
    for (const unsigned id : {27u, 31u, 36u, 50u, 58u, 71u, 81u})
        EXPECT_EQ(KindOfBuiltInFormat(id), FormatKind::Date) << id;
    for (const unsigned id : {32u, 35u, 52u, 56u, 75u, 80u})
        EXPECT_EQ(KindOfBuiltInFormat(id), FormatKind::Time) << id;
    EXPECT_EQ(KindOfBuiltInFormat(77), FormatKind::DateTime);
    EXPECT_EQ(KindOfBuiltInFormat(79), FormatKind::Elapsed);
    for (const unsigned id : {37u, 44u, 48u, 49u, 59u, 70u, 82u})
        EXPECT_EQ(KindOfBuiltInFormat(id), FormatKind::Number) << id;
    const std::pair<const char*, FormatKind> codes[] = {
        {"yyyy-mm-dd", FormatKind::Date},
        {"DD.MM.YYYY", FormatKind::Date},
        {"mmm-yy", FormatKind::Date},
        {"hh:mm:ss", FormatKind::Time},
        {"h:mm AM/PM", FormatKind::Time},
        {"mm:ss", FormatKind::Time},
        {"[h]:mm:ss", FormatKind::Elapsed},
        {"yyyy-mm-dd hh:mm", FormatKind::DateTime},
        {"[$-F800]dddd, mmmm dd, yyyy", FormatKind::Date},
        {"#,##0.00", FormatKind::Number},
        {"0.00E+00", FormatKind::Number},
        {"General", FormatKind::Number},
        {"#,##0 \"days\"", FormatKind::Number},
        {"[Red]0.00;[Blue]-0.00", FormatKind::Number},
        {"0\\d", FormatKind::Number},
        {"0;yyyy", FormatKind::Number},
        {"\"TRUE\";\"TRUE\";\"FALSE\"", FormatKind::Boolean},
    };
    for (const auto& [code, kind] : codes)
        EXPECT_EQ(KindOfFormatCode(code), kind) << code;
}

TEST(CellValues, ErrorTexts)
{
    for (const char* error : {"#DIV/0!", "#N/A", "#NAME?", "#SPILL!", "Err:502"})
        EXPECT_TRUE(IsErrorText(error)) << error;
    for (const char* other : {"", "#DIV/0", "DIV/0!", "Err:5", "Err:50x", "#div/0!", "nalsfalse\">B2"})
        EXPECT_FALSE(IsErrorText(other)) << other;
}

TEST(CellValues, CellNames)
{
    EXPECT_EQ(CellName(6, 1), "B7");
    EXPECT_EQ(CellName(0, 25), "Z1");
    EXPECT_EQ(CellName(0, 26), "AA1");
    EXPECT_EQ(CellName(1048575, 16383), "XFD1048576");
    for (const char* name : {"B7", "AA1", "XFD1048576"}) {
        const auto place = ParseCellName(name);
        ASSERT_TRUE(place) << name;
        EXPECT_EQ(CellName(place->row, place->column), name);
    }
    for (const char* bad : {"", "7", "B", "B0", "B07", "XFE1", "A1048577", "$B$7", "B7 "})
        EXPECT_FALSE(ParseCellName(bad)) << bad;
}

} // namespace
} // namespace cindervale::unpack::testing
