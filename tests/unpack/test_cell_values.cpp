// The cell model's written values: numbers, serial days in both date systems, the OpenDocument
// date and duration forms, number formats that show dates, and A1 names.
#include "cells/CellValues.h"

#include <gtest/gtest.h>

namespace cindervale::unpack::testing {
namespace {

TEST(CellValues, NumbersAreTheShortestDecimalThatReadsBack)
{
    EXPECT_EQ(FormatNumber(0.1), "0.1");
    EXPECT_EQ(FormatNumber(1234.5), "1234.5");
    EXPECT_EQ(FormatNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(FormatNumber(-7), "-7");
    EXPECT_EQ(FormatNumber(1e21), "1e+21");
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
        {-1, DateSystem::Days1904, FormatKind::Date, CellType::Number, "-1"},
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
    };
    for (const Case& c : cases) {
        const TypedValue value = SerialValue(c.serial, c.system, c.kind);
        EXPECT_EQ(value.type, c.type) << c.serial;
        EXPECT_EQ(value.value, c.value) << c.serial;
    }
    // Both systems keep the same day as the same number.
    EXPECT_EQ(SerialValue(43890, DateSystem::Days1904, FormatKind::Date).number, 45352);
}

TEST(CellValues, OpenDocumentDatesAndDurations)
{
    EXPECT_EQ(IsoDateValue("2024-03-01")->value, "2024-03-01");
    EXPECT_EQ(IsoDateValue("2024-03-01")->type, CellType::Date);
    EXPECT_EQ(IsoDateValue("2024-02-29T23:59:59.6")->value, "2024-03-01T00:00:00");
    EXPECT_EQ(IsoDateValue("1899-12-30T06:00:00")->number, 0.25);
    for (const char* bad : {"2023-02-29", "2024-13-01", "24-03-01", "2024-03-01T25:00:00", "2024-03-01x", ""})
        EXPECT_FALSE(IsoDateValue(bad)) << bad;
    EXPECT_EQ(IsoDurationValue("PT12H30M00S")->value, "12:30:00");
    EXPECT_EQ(IsoDurationValue("P1DT2H")->value, "26:00:00");
    EXPECT_EQ(IsoDurationValue("-PT1H")->value, "-01:00:00");
    EXPECT_EQ(IsoDurationValue("PT0.5S")->value, "00:00:01");
    for (const char* bad : {"PT", "P1Y", "T12H", "PT12X", "PT-1H"})
        EXPECT_FALSE(IsoDurationValue(bad)) << bad;
}

TEST(CellValues, FormatsThatShowDates)
{
    EXPECT_EQ(KindOfBuiltInFormat(14), FormatKind::Date);
    EXPECT_EQ(KindOfBuiltInFormat(22), FormatKind::DateTime);
    EXPECT_EQ(KindOfBuiltInFormat(46), FormatKind::Elapsed);
    EXPECT_EQ(KindOfBuiltInFormat(2), FormatKind::Number);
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
