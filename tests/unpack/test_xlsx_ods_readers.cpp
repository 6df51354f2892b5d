// The .xlsx and .ods cell readers on small workbooks written here, part by part: what LibreOffice
// never writes or writes only in some files (cells without r, inline strings, phonetic runs, every
// t kind, dates by custom and built-in formats, ODS spaces, breaks, repeats and value types), a
// cell cut short by the end of the file, and the cells of a sheet part after a hole in its
// deflated bytes, each held against the intact part's cell at its place.
#include "TestZip.h"
#include "cells/CellValues.h"
#include "cells/SheetLosses.h"
#include "ods/OdsReader.h"
#include "zip/ZipCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

// Every cell as one line: "sheet!B7 type value formula".
class Lines : public CellSink
{
public:
    void sheet(std::uint32_t, std::string_view name) override { m_name = name; }
    void cell(const Cell& cell) override
    {
        std::string line = m_name + "!" + CellName(cell.row, cell.column) + " " +
                           std::string(CellTypeName(cell.type)) + " " + cell.value;
        if (!cell.formula.empty())
            line += " " + cell.formula;
        lines.push_back(std::move(line));
    }
    std::vector<std::string> lines;

private:
    std::string m_name;
};

std::vector<std::string> CellLines(const Bytes& file)
{
    Lines lines;
    EXPECT_TRUE(ReadZipCells(file, lines));
    return lines.lines;
}

const char* const kSheetHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const char* const kSheetTail = "</sheetData></worksheet>";

struct XlsxBook
{
    std::string sheetData;
    std::string strings = {}; // the <si> of xl/sharedStrings.xml; none when empty
    std::string numFmts = {}; // the <numFmt> of xl/styles.xml
    std::string xfs = "0";    // the numFmtId of each cellXfs <xf>, by space
    bool date1904 = false;
    std::string date1904Text = {}; // date1904="..." as written, when not empty
};

std::string StylesPart(const XlsxBook& book)
{
    std::string xml = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    xml += "<numFmts>" + book.numFmts + "</numFmts><cellXfs>";
    std::size_t at = 0;
    while (at < book.xfs.size()) {
        const std::size_t space = std::min(book.xfs.find(' ', at), book.xfs.size());
        xml += R"(<xf numFmtId=")" + book.xfs.substr(at, space - at) + R"(" fontId="0"/>)";
        at = space + 1;
    }
    return xml + "</cellXfs></styleSheet>";
}

std::vector<Member> XlsxMembers(const XlsxBook& book)
{
    std::vector<Member> members = {
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             (!book.date1904Text.empty() ? R"(<workbookPr date1904=")" + book.date1904Text + R"("/>)"
              : book.date1904            ? std::string(R"(<workbookPr date1904="1"/>)")
                                         : std::string("<workbookPr/>")) +
             R"(<sheets><sheet name="Book" sheetId="1" r:id="rId2"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId2" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/styles.xml", StylesPart(book)},
    };
    if (!book.strings.empty())
        members.push_back({"xl/sharedStrings.xml",
                           R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                               book.strings + "</sst>"});
    members.push_back({"xl/worksheets/sheet1.xml", kSheetHead + book.sheetData + kSheetTail});
    return members;
}

struct Case
{
    const char* what;
    XlsxBook book;
    std::vector<std::string> cells;
};

TEST(XlsxReaderTest, EveryKindOfCellAsItIsStored)
{
    const std::vector<Case> cases = {
        {"rows and cells without r follow the one before",
         {R"(<row r="3"><c r="B3"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c>)"
          R"(<c r="D4"><v>4</v></c><c><v>5</v></c></row><row><c><v>6</v></c></row>)"},
         {"Book!B3 number 1", "Book!C3 number 2", "Book!A4 number 3", "Book!D4 number 4", "Book!E4 number 5",
          "Book!A5 number 6"}},
        {"a sheet whose first row and cell have no r starts at A1",
         {R"(<row><c><v>1</v></c><c><v>2</v></c></row>)"},
         {"Book!A1 number 1", "Book!B1 number 2"}},
        {"inline strings, plain and in rich runs, with their phonetic runs left out; an empty one is no cell",
         {R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve"> in line </t></is></c>)"
          R"(<c r="B1" t="inlineStr"><is><r><t>ri</t></r><r><t>ch</t></r>)"
          R"(<rPh sb="0" eb="1"><t>ル</t></rPh></is></c><c r="C1" t="inlineStr"><is><t/></is></c></row>)"},
         {"Book!A1 text  in line ", "Book!B1 text rich"}},
        {"rich shared strings without their phonetic runs; an index past them is lost",
         {R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
          R"(<c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>x</v></c></row>)",
          R"(<si><r><t>Tok</t></r><r><rPr><b/></rPr><t>yo</t></r><rPh sb="0" eb="1"><t>トウキョウ</t></rPh>)"
          R"(<phoneticPr fontId="1"/></si><si><t xml:space="preserve"> a &amp; b </t></si>)"},
         {"Book!A1 text Tokyo", "Book!B1 text  a & b ", "Book!C1 lost ", "Book!D1 lost "}},
        {"a shared formula's text stands in its first cell only",
         {R"(<row r="2"><c r="C2"><f t="shared" ref="C2:C3" si="0">A2*B2</f><v>6</v></c></row>)"
          R"(<row r="3"><c r="C3"><f t="shared" si="0"/><v>12</v></c></row>)"},
         {"Book!C2 number 6 =A2*B2", "Book!C3 number 12"}},
        {"t=\"d\" holds an ISO date or date and time",
         {R"(<row r="1"><c r="A1" t="d"><v>2024-03-01</v></c><c r="B1" t="d"><v>2024-03-01T12:30:05</v></c>)"
          R"(<c r="C1" t="d"><v>2024-02-30</v></c></row>)"},
         {"Book!A1 date 2024-03-01", "Book!B1 datetime 2024-03-01T12:30:05", "Book!C1 lost "}},
        {"errors, formula text results and booleans",
         {R"(<row r="1"><c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="B1" t="e"><v>#N/A</v></c>)"
          R"(<c r="C1" t="str"><f>A2&amp;"x"</f><v>ax</v></c><c r="D1" t="b"><v>1</v></c>)"
          R"(<c r="E1" t="b"><f>1&gt;2</f><v>0</v></c><c r="F1" t="b"><v>2</v></c></row>)"},
         {"Book!A1 error #DIV/0! =1/0", "Book!B1 error #N/A", "Book!C1 text ax =A2&\"x\"",
          "Book!D1 boolean TRUE", "Book!E1 boolean FALSE =1>2", "Book!F1 lost "}},
        {"dates by a custom format and by built-in ids; a style without a date format leaves a number",
         {R"(<row r="1"><c r="A1" s="1"><v>45352</v></c><c r="B1" s="2"><v>45352.5</v></c>)"
          R"(<c r="C1" s="3"><v>0.75</v></c><c r="D1" s="4"><v>1.5</v></c><c r="E1" s="5"><v>45352</v></c>)"
          R"(<c r="F1" s="6"><v>45352.25</v></c><c r="G1" s="7"><v>45352</v></c><c r="H1" s="9"><v>45352</v></c>)"
          R"(<c r="I1" s="1"><v>60</v></c><c r="J1" s="1"><v>61</v></c></row>)",
          "",
          R"(<numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="hh:mm"/>)"
          R"(<numFmt numFmtId="166" formatCode="[h]:mm:ss"/><numFmt numFmtId="167" formatCode="&quot;y&quot;0.00"/>)",
          "0 164 22 165 166 14 14 167 2"},
         {"Book!A1 date 2024-03-01", "Book!B1 datetime 2024-03-01T12:00:00", "Book!C1 time 18:00:00",
          "Book!D1 time 36:00:00", "Book!E1 date 2024-03-01", "Book!F1 datetime 2024-03-01T06:00:00",
          "Book!G1 number 45352", "Book!H1 number 45352", "Book!I1 number 60", "Book!J1 date 1900-03-01"}},
        {"the 1904 date system counts from 1904-01-01",
         {R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="1"><v>43890</v></c><c r="C1"><v>0</v></c></row>)",
          "", "", "0 14", true},
         {"Book!A1 date 1904-01-01", "Book!B1 date 2024-03-01", "Book!C1 number 0"}},
        {"LibreOffice's TRUE/FALSE format shows 1 and 0 as booleans, other numbers as numbers",
         {R"(<row r="1"><c r="A1" s="1"><f>TRUE()</f><v>1</v></c><c r="B1" s="1"><v>0</v></c>)"
          R"(<c r="C1" s="1"><v>2</v></c></row>)",
          "", R"(<numFmt numFmtId="164" formatCode="&quot;TRUE&quot;;&quot;TRUE&quot;;&quot;FALSE&quot;"/>)",
          "0 164"},
         {"Book!A1 boolean TRUE =TRUE()", "Book!B1 boolean FALSE", "Book!C1 number 2"}},
        {"a conditional format's number format (dxfs) with a cell format's id is no cell's",
         {R"(<row r="1"><c r="A1" s="1"><v>45352</v></c></row>)", "",
          R"(<numFmt numFmtId="164" formatCode="0.00"/></numFmts><dxfs><dxf>)"
          R"(<numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></dxf></dxfs><numFmts>)",
          "0 164"},
         {"Book!A1 number 45352"}},
        {"a value no spreadsheet holds is the error it shows for one, a date's format or not",
         {R"(<row r="1"><c r="A1"><v>inf</v></c><c r="B1"><v>-INF</v></c><c r="C1"><v>nan</v></c>)"
          R"(<c r="D1" s="1"><v>inf</v></c></row>)",
          "", "", "0 14"},
         {"Book!A1 error #NUM!", "Book!B1 error #NUM!", "Book!C1 error #NUM!", "Book!D1 error #NUM!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CellLines(MakeZip(XlsxMembers(c.book))), c.cells);
    }
}

// The workbook's date system flag is an xsd:boolean, read as such: a workbook of the 1904 system
// read as one of 1900 would put every date four years and a day early. A flag that says neither
// leaves the system unknown, and the dates numbers.
TEST(XlsxReaderTest, TheDateSystemFlagIsAnXsdBoolean)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1", "Book!A1 date 1904-01-02"},
        {"true", "Book!A1 date 1904-01-02"},
        {" true\n", "Book!A1 date 1904-01-02"},
        {"0", "Book!A1 date 1900-01-01"},
        {"false", "Book!A1 date 1900-01-01"},
        {"TRUE", "Book!A1 number 1"},
        {"yes", "Book!A1 number 1"},
    };
    for (const auto& [flag, cell] : cases) {
        SCOPED_TRACE(flag);
        XlsxBook book{R"(<row r="1"><c r="A1" s="1"><v>1</v></c></row>)", "", "", "0 14"};
        book.date1904Text = flag;
        EXPECT_EQ(CellLines(MakeZip(XlsxMembers(book))), std::vector<std::string>{cell});
    }
}

// Text as Excel stores it: _xHHHH_ escapes for characters XML cannot hold (decoded within one
// run's text; _x005F_ escapes the underscore of a literal one; one that does not parse stays as
// written), and CDATA sections, in shared strings, inline strings and formula text results alike.
TEST(XlsxReaderTest, EscapesAndCdataInStrings)
{
    const struct
    {
        const char* what;
        const char* stored; // a <t> element's content
        const char* text;
    } cases[] = {
        {"a carriage return", "a_x000D_b", "a\rb"},
        {"a tab, hex digits in either case", "c_x0009_d_x000a_e", "c\td\ne"},
        {"characters past ASCII", "_x00E9_t_x00e9_ _x6771_", "\u00e9t\u00e9 \u6771"},
        {"an escaped underscore keeps a literal escape", "_x005F_x000D_", "_x000D_"},
        {"an escape that does not parse stays", "e_x00zz_f_x004_g_X000D_h_x000D",
         "e_x00zz_f_x004_g_X000D_h_x000D"},
        {"no character: NUL and a surrogate stay", "_x0000__xD800_", "_x0000__xD800_"},
        {"the end of one escape is not the start of the next", "_x0041_x0042_", "Ax0042_"},
        {"a broken escape's last underscore starts the next", "__x0041_", "_A"},
        {"CDATA with brackets in it", "<![CDATA[a]]b]]>", "a]]b"},
        {"CDATA ending in brackets", "<![CDATA[x]]]]]>", "x]]]"},
        {"CDATA among plain text, its escapes decoded too", "p<![CDATA[<q> & _x0041_]]>r", "p<q> & Ar"},
        {"raw line ends read as one line feed each", "a\r\nb\rc\nd\r\r\ne", "a\nb\nc\nd\n\ne"},
        {"a character reference keeps its carriage return", "e&#13;f&#13;\ng", "e\rf\r\ng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same text as a shared string, an inline string and a formula's text result.
        XlsxBook book{
            std::string(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>)") +
                c.stored + R"(</t></is></c><c r="C1" t="str"><f>T(A1)</f><v>)" + c.stored + "</v></c></row>",
            std::string("<si><t>") + c.stored + "</t></si>"};
        const std::vector<std::string> want = {std::string("Book!A1 text ") + c.text,
                                               std::string("Book!B1 text ") + c.text,
                                               std::string("Book!C1 text ") + c.text + " =T(A1)"};
        EXPECT_EQ(CellLines(MakeZip(XlsxMembers(book))), want);
    }
    // An escape is decoded within one run: split across two it is two runs of plain text.
    XlsxBook runs{R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><r><t>_x00</t></r>)"
                  R"(<r><t>41_</t></r><r><t>_x0042_</t></r></is></c></row>)",
                  "<si><r><t>_x00</t></r><r><t>41_</t></r><r><t>_x0042_</t></r></si>"};
    EXPECT_EQ(CellLines(MakeZip(XlsxMembers(runs))),
              (std::vector<std::string>{"Book!A1 text _x0041_B", "Book!B1 text _x0041_B"}));
}

// With the workbook's relationships lost, the sheets' parts take the workbook's names in its order
// where as many parts as names are numbered from 1; otherwise a part's placeholder name never
// equals a sheet's real name, so one sheet's cells never pass for another's.
TEST(XlsxReaderTest, SheetPartsWithoutTheirRelationships)
{
    const auto book = [](const std::string& sheets, int parts) {
        std::vector<Member> members = {
            {"xl/workbook.xml",
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
             R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
             "<sheets>" +
                 sheets + "</sheets></workbook>"}};
        for (int n = 1; n <= parts; ++n)
            members.push_back({"xl/worksheets/sheet" + std::to_string(n) + ".xml",
                               kSheetHead +
                                   (R"(<row r="1"><c r="A1"><v>)" + std::to_string(n) + "</v></c></row>") +
                                   kSheetTail});
        return MakeZip(members);
    };
    EXPECT_EQ(CellLines(book(R"(<sheet name="Sheet2" sheetId="2" r:id="rId1"/>)"
                             R"(<sheet name="Sheet1" sheetId="1" r:id="rId2"/>)",
                             2)),
              (std::vector<std::string>{"Sheet2!A1 number 1", "Sheet1!A1 number 2"}));
    EXPECT_EQ(CellLines(book(R"(<sheet name="sheet2" sheetId="2" r:id="rId1"/>)", 2)),
              (std::vector<std::string>{"Sheet1!A1 number 1", "Sheet2 (2)!A1 number 2"}));
}

// An empty string shows as an empty cell, as LibreOffice reads it: no cell, and never a lost one
// in an intact file. A formula whose result is empty text is a cell all the same.
TEST(XlsxReaderTest, EmptyStringsAndValuesAreNoCell)
{
    XlsxBook book{
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
        R"(<c r="C1" t="s"><v>2</v></c><c r="D1" t="inlineStr"><is><t/></is></c>)"
        R"(<c r="E1" t="inlineStr"><is/></c><c r="F1" t="inlineStr"><is><r><t></t></r></is></c>)"
        R"(<c r="G1"><v/></c><c r="H1" t="s"><v/></c><c r="I1" t="b"><v></v></c><c r="J1" t="e"><v/></c>)"
        R"(<c r="K1" t="d"><v/></c><c r="L1" t="str"><f>""</f><v></v></c><c r="M1" t="str"><v/></c>)"
        R"(<c r="N1" t="s"><v>3</v></c><c r="O1" t="s"><v>4</v></c>)"
        R"(<c r="P1"><f>N1+1</f><v/></c><c r="Q1"><f>N1+2</f></c></row>)",
        R"(<si><t/></si><si/><si><t xml:space="preserve"></t></si><si><t>x</t></si>)"
        R"(<si><t>_x0041_</t></si>)"};
    // A formula whose result was never stored (openpyxl writes them so) holds a value not known.
    EXPECT_EQ(CellLines(MakeZip(XlsxMembers(book))),
              (std::vector<std::string>{"Book!L1 text  =\"\"", "Book!N1 text x", "Book!O1 text A",
                                        "Book!P1 lost  =N1+1", "Book!Q1 lost  =N1+2"}));
}

// Each cell says whether the bytes it rests on were confirmed: the sheet part's checksum, and
// those of the workbook, its relationships and styles, and of the shared strings for a cell that
// takes one.
TEST(XlsxReaderTest, ACellIsCheckedWhereEveryPartItRestsOnMatchedItsChecksum)
{
    class Checked : public CellSink
    {
    public:
        void sheet(std::uint32_t, std::string_view) override {}
        void cell(const Cell& cell) override
        {
            text += CellName(cell.row, cell.column) + (cell.checked ? " yes " : " no ");
        }
        std::string text;
    };
    const auto checked = [](const std::vector<Member>& members) {
        Checked sink;
        EXPECT_TRUE(ReadZipCells(MakeZip(members), sink));
        return sink.text;
    };
    XlsxBook book{R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45000</v></c>)"
                  R"(<c r="C1"><v>7</v></c></row>)",
                  "<si><t>x</t></si>", "", "0 14"};
    const auto with = [&](const std::string& name, const std::function<void(Member&)>& change) {
        std::vector<Member> members = XlsxMembers(book);
        for (Member& member : members) {
            if (member.name == name)
                change(member);
        }
        return members;
    };
    const auto overwrite = [](Member& member) {
        // Damage that keeps the markup sound: only the checksum tells.
        member.written = member.data;
        const std::size_t digit = member.written.find_first_of("0123456789", member.written.find("<v>"));
        member.written[digit] = member.written[digit] == '9' ? '8' : '9';
    };
    EXPECT_EQ(checked(XlsxMembers(book)), "A1 yes B1 yes C1 yes ");
    EXPECT_EQ(checked(with(
                  "xl/sharedStrings.xml",
                  [](Member& m) { m.written = std::string(m.data).replace(m.data.find(">x<"), 3, ">y<"); })),
              "A1 no B1 yes C1 yes ");
    // A part that small is one deflate block: nothing tells where in it the damage begins.
    EXPECT_EQ(checked(with("xl/worksheets/sheet1.xml", overwrite)), "");
    EXPECT_EQ(
        checked(with("xl/styles.xml",
                     [](Member& m) { m.written = std::string(m.data).replace(m.data.find("14"), 2, "15"); })),
        "A1 no B1 no C1 no ");
    EXPECT_EQ(checked(with("xl/_rels/workbook.xml.rels", [](Member& m) { m.name = "xl/_rels/lost.rels"; })),
              "A1 no B1 no C1 no ");
    // Styles that are not there cannot say a styled number is no date; an unstyled one is a number.
    EXPECT_EQ(checked(with("xl/styles.xml", [](Member& m) { m.name = "xl/lost.xml"; })),
              "A1 yes B1 no C1 yes ");
    // Bytes missing inside a member's data that still decode to an end: its descriptor names
    // other data, and nothing is checked.
    std::vector<Member> members = XlsxMembers(book);
    members.back().deflate = false;
    Bytes zip = MakeZip(members);
    Checked whole;
    ASSERT_TRUE(ReadZipCells(zip, whole));
    EXPECT_EQ(whole.text, "A1 yes B1 yes C1 yes ");
    const std::string cell = R"(<c r="C1"><v>7</v></c>)";
    const auto at = std::search(zip.begin(), zip.end(), cell.begin(), cell.end());
    ASSERT_NE(at, zip.end());
    zip.erase(at, at + static_cast<std::ptrdiff_t>(cell.size()));
    Checked shorter;
    ASSERT_TRUE(ReadZipCells(zip, shorter));
    EXPECT_EQ(shorter.text.find("yes"), std::string::npos) << shorter.text;
}

// A zip written to twice holds two copies of a part: the central directory lists the current one,
// wherever it stands.
TEST(XlsxReaderTest, TheCentralDirectoryNamesTheCurrentCopyOfAPart)
{
    std::vector<Member> members = XlsxMembers(XlsxBook{R"(<row r="1"><c r="A1"><v>2</v></c></row>)"});
    Member stale = members.back();
    stale.data = kSheetHead + std::string(R"(<row r="1"><c r="A1"><v>1</v></c></row>)") + kSheetTail;
    stale.listed = false;
    members.insert(members.end() - 1, stale);
    EXPECT_EQ(CellLines(MakeZip(members)), (std::vector<std::string>{"Book!A1 number 2"}));
    // Listed first, the current copy is still the one listed.
    std::swap(members[members.size() - 1], members[members.size() - 2]);
    EXPECT_EQ(CellLines(MakeZip(members)), (std::vector<std::string>{"Book!A1 number 2"}));
}

// Damage in one sheet cannot take the work another sheet needs: the search past a hole in a large
// sheet leaves an intact sheet stored before it its cells, and a shared-strings part that
// swells far past what XML inflates to leaves the sheet its numbers. Each stop at the work bound
// is told, naming what was not read.
TEST(XlsxReaderTest, ADamagedOrSwollenPartLeavesTheOthersTheirWork)
{
    class Sheets : public CellSink
    {
    public:
        void sheet(std::uint32_t, std::string_view name) override { m_name = name; }
        void cell(const Cell& cell) override
        {
            if (cell.type != CellType::Lost)
                cells[m_name] += CellName(cell.row, cell.column) + "=" + cell.value + " ";
        }
        void bound(std::string_view text) override { note = text; }
        std::map<std::string, std::string> cells;
        std::string note;

    private:
        std::string m_name;
    };
    const std::string workbook =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
        R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
        R"(<sheet name="Big" sheetId="1" r:id="rId1"/><sheet name="Small" sheetId="2" r:id="rId2"/>)"
        "</sheets></workbook>";
    const std::string relations =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="worksheet" Target="worksheets/sheet2.xml"/></Relationships>)";
    std::mt19937 random(7);
    std::string big;
    for (int row = 1; row <= 12000; ++row) {
        big += R"(<row r=")" + std::to_string(row) + R"(">)";
        for (const char column : {'A', 'B', 'C'})
            big += std::string(R"(<c r=")") + column + std::to_string(row) + R"("><v>)" +
                   std::to_string(random() % 100000) + "</v></c>";
        big += "</row>";
    }
    const std::string small = R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)";
    std::vector<std::size_t> dataAt;
    Bytes zip = MakeZip({{"xl/workbook.xml", workbook},
                         {"xl/_rels/workbook.xml.rels", relations},
                         {"xl/worksheets/sheet2.xml", kSheetHead + small + kSheetTail},
                         {"xl/worksheets/sheet1.xml", kSheetHead + big + kSheetTail}},
                        true, &dataAt);
    std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(dataAt[3] + 2000), 4096, 0);
    Sheets damaged;
    ASSERT_TRUE(ReadZipCells(zip, damaged));
    EXPECT_EQ(damaged.cells["Small"], "A1=1 B1=2 ");
    EXPECT_EQ(damaged.note.find("Small"), std::string::npos) << damaged.note;

    Sheets swollen;
    ASSERT_TRUE(
        ReadZipCells(MakeZip({{"xl/workbook.xml", workbook},
                              {"xl/_rels/workbook.xml.rels", relations},
                              {"xl/sharedStrings.xml",
                               "<sst><si><t>" + std::string(std::size_t{32} << 20, 'a') + "</t></si></sst>"},
                              {"xl/worksheets/sheet1.xml",
                               kSheetHead + std::string(R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)") +
                                   R"(<c r="B1"><v>5</v></c></row>)" + kSheetTail},
                              {"xl/worksheets/sheet2.xml", kSheetHead + small + kSheetTail}}),
                     swollen));
    EXPECT_EQ(swollen.cells["Big"], "B1=5 ");
    EXPECT_EQ(swollen.cells["Small"], "A1=1 B1=2 ");
    EXPECT_EQ(
        swollen.note,
        "stopped at the work a file of this size may take; not read, or not whole: xl/sharedStrings.xml");
}

// A t="d" cell holds an ISO 8601 date, date and time, or a time of day alone; a negative serial
// in a date or time format is a day before the system's first (see CellValues' tests).
TEST(XlsxReaderTest, TimesOfDayAndDaysBeforeTheFirst)
{
    XlsxBook times{R"(<row r="1"><c r="A1" t="d"><v>12:30:00</v></c><c r="B1" t="d"><v>T12:30:00</v></c>)"
                   R"(<c r="C1" t="d"><v>06:00:00.5</v></c><c r="D1" t="d"><v>1899-12-29T18:00:00</v></c>)"
                   R"(<c r="E1" t="d"><v>25:00:00</v></c></row>)"};
    EXPECT_EQ(
        CellLines(MakeZip(XlsxMembers(times))),
        (std::vector<std::string>{"Book!A1 time 12:30:00", "Book!B1 time 12:30:00", "Book!C1 time 06:00:01",
                                  "Book!D1 datetime 1899-12-29T18:00:00", "Book!E1 lost "}));
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        XlsxBook negative{R"(<row r="1"><c r="A1" s="1"><v>-123.456</v></c><c r="B1" s="2"><v>-1</v></c>)"
                          R"(<c r="C1" s="3"><v>-1.5</v></c><c r="D1"><v>-1</v></c></row>)",
                          "",
                          R"(<numFmt numFmtId="164" formatCode="hh:mm:ss AM/PM"/>)"
                          R"(<numFmt numFmtId="165" formatCode="[h]:mm:ss"/>)",
                          "0 164 14 165", date1904};
        EXPECT_EQ(CellLines(MakeZip(XlsxMembers(negative))),
                  (std::vector<std::string>{date1904 ? "Book!A1 datetime 1903-08-30T13:03:22"
                                                     : "Book!A1 datetime 1899-08-28T13:03:22",
                                            date1904 ? "Book!B1 date 1903-12-31" : "Book!B1 date 1899-12-29",
                                            "Book!C1 number -1.5", "Book!D1 number -1"}));
    }
}

// A file that ends inside a cell: the cell is known to exist and its value is lost, when its start
// tag was read whole and its value had begun; what ends earlier stays as it was.
TEST(XlsxReaderTest, ACellCutShortByTheFileEndIsLost)
{
    XlsxBook book{R"(<row r="7"><c r="A7"><v>1</v></c><c r="B7" s="0"><v>12.5</v></c>)"
                  R"(<c r="C7" s="0"/><c r="D7" t="inlineStr"><is><t>x</t></is></c></row>)"};
    std::vector<Member> members = XlsxMembers(book);
    for (Member& member : members) {
        // Stored with its sizes, so that the file can end at any byte of the sheet, last in it.
        member.deflate = false;
        member.descriptor = false;
    }
    const Bytes whole = MakeZip(members, false);
    const std::string& sheet = members.back().data;
    const std::size_t sheetAt = whole.size() - sheet.size();
    struct CutCase
    {
        const char* cutAfter;
        std::vector<std::string> cells;
    };
    const std::vector<CutCase> cases = {
        {R"(<c r="B7" s="0"><v>12)", {"Book!A7 number 1", "Book!B7 lost "}},
        {R"(<c r="B7" s="0"><v>)", {"Book!A7 number 1", "Book!B7 lost "}},
        {R"(<c r="D7" t="inlineStr"><is><t>x)", {"Book!A7 number 1", "Book!B7 number 12.5", "Book!D7 lost "}},
        // Its value not begun: it may be an empty styled cell.
        {R"(<c r="B7" s="0">)", {"Book!A7 number 1"}},
        // Its place not read whole: B7 might be B70.
        {R"(<c r="B7)", {"Book!A7 number 1"}},
        {R"(<c r="B7" s="0"><v>12.5</v></c>)", {"Book!A7 number 1", "Book!B7 number 12.5"}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.cutAfter);
        const std::size_t at = sheet.find(c.cutAfter);
        ASSERT_NE(at, std::string::npos);
        const Bytes cut(whole.begin(),
                        whole.begin() + static_cast<std::ptrdiff_t>(sheetAt + at + std::strlen(c.cutAfter)));
        EXPECT_EQ(CellLines(cut), c.cells);
    }
    // What came before the file's end is as written unless it says otherwise: bytes that break
    // the markup are damage, and nothing after them is given, though the file ends cleanly after.
    std::vector<Member> broken = members;
    Member& last = broken.back();
    last.data.replace(last.data.find(R"(<c r="C7")"), 0, "<<&&");
    const Bytes damaged = MakeZip(broken, false);
    const std::size_t end = last.data.find(R"(<c r="D7")");
    EXPECT_EQ(CellLines(Bytes(damaged.begin(),
                              damaged.end() - static_cast<std::ptrdiff_t>(last.data.size() - end))),
              (std::vector<std::string>{"Book!A7 number 1", "Book!B7 number 12.5"}));
}

// The rows of a sheet part as LibreOffice writes them: rows and cells with r, styles, shared
// strings, numbers, dates and formulas.
std::string LedgerSheet(std::uint32_t rows)
{
    std::mt19937 random(11);
    std::string xml;
    for (std::uint32_t r = 1; r <= rows; ++r) {
        const std::string row = std::to_string(r);
        xml +=
            R"(<row r=")" + row +
            R"(" customFormat="false" ht="12.8" hidden="false" customHeight="false" outlineLevel="0" collapsed="false">)";
        xml += R"(<c r="A)" + row + R"(" s="0" t="s"><v>)" + std::to_string(random() % 40) + "</v></c>";
        xml += R"(<c r="B)" + row + R"(" s="0" t="n"><v>)" + std::to_string(random() % 100000) + "." +
               std::to_string(random() % 100) + "</v></c>";
        xml += R"(<c r="C)" + row + R"(" s="1" t="n"><v>)" + std::to_string(44000 + random() % 2000) +
               "</v></c>";
        xml += R"(<c r="D)" + row + R"(" s="0" t="n"><f>B)" + row + "*2</f><v>" +
               std::to_string(random() % 1000) + "</v></c>";
        if (r % 7 == 0)
            xml += R"(<c r="E)" + row + R"(" s="0" t="b"><v>1</v></c>)";
        xml += "</row>";
    }
    return xml;
}

// The seeds of the holes' bytes; the checked build, many times slower, takes one.
#if defined(CINDERVALE_CHECKED_BUILD)
constexpr unsigned kHoleSeeds[] = {1};
#else
constexpr unsigned kHoleSeeds[] = {1, 2, 3};
#endif

// Cells after a hole in the deflated sheet part come back, each the intact part's cell at its
// place: the search past the hole restarts the sheet reader at a row or cell with r.
TEST(XlsxReaderTest, CellsAfterAHoleInTheSheetAreTheIntactCells)
{
    XlsxBook book{LedgerSheet(3000), "", "", "0 14"};
    for (int i = 0; i < 40; ++i)
        book.strings += "<si><t>item " + std::to_string(i) + "</t></si>";
    const std::vector<Member> members = XlsxMembers(book);
    std::vector<std::size_t> dataAt;
    const Bytes intact = MakeZip(members, true, &dataAt);
    const std::size_t sheetData = dataAt.back();
    const std::size_t sheetSize = RawDeflate(members.back().data).size();

    std::map<std::string, std::string> cells;
    std::vector<std::string> order;
    for (const std::string& line : CellLines(intact)) {
        const std::size_t space = line.find(' ');
        cells[line.substr(0, space)] = line;
        order.push_back(line.substr(0, space));
    }
    std::size_t past = 0;
    for (const unsigned seed : kHoleSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        Bytes damaged = intact;
        const std::size_t at = sheetData + sheetSize / 2 - 256;
        for (std::size_t i = 0; i < 512; ++i)
            damaged[at + i] = static_cast<unsigned char>(random());
        const std::vector<std::string> got = CellLines(damaged);
        std::size_t before = 0; // the cells given in order from the first, up to the first missing
        while (before < got.size() && before < order.size() && got[before] == cells[order[before]])
            ++before;
        EXPECT_LT(before, order.size()) << "the hole cost no cell";
        std::size_t wrong = 0, lost = 0;
        for (std::size_t i = before; i < got.size(); ++i) {
            const std::string place = got[i].substr(0, got[i].find(' '));
            const auto found = cells.find(place);
            const bool isLost = got[i] == place + " lost ";
            lost += isLost ? 1 : 0;
            if (found == cells.end() || (found->second != got[i] && !isLost)) {
                ADD_FAILURE() << got[i] << " where the intact file holds "
                              << (found == cells.end() ? "nothing" : found->second);
                ++wrong;
            }
        }
        std::printf("seed %u: %zu of %zu cells before the hole, %zu after it (%zu lost), %zu wrong\n", seed,
                    before, order.size(), got.size() - before - wrong, lost, wrong);
        past += got.size() - before;
    }
    EXPECT_GT(past, 0u) << "no cell after the hole came back";
}

std::vector<Member> OdsMembers(const std::string& rows, const std::string& styles = "")
{
    return {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false, false},
        {"content.xml",
         R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
         R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
         R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
         R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")"
         R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0">)"
         "<office:automatic-styles>" +
             styles +
             R"(</office:automatic-styles><office:body><office:spreadsheet><table:table table:name="Book">)" +
             rows + "</table:table></office:spreadsheet></office:body></office:document-content>"},
    };
}

// A content.xml whose stream ends cleanly where its sheets do not, with nothing to vouch for it
// (no descriptor, no central directory: the file's end came after the stream's): its cells are
// given, and the reading says that the rest, and the sheets after, were not read.
TEST(OdsReaderTest, AStreamThatEndsBeforeItsSheetsIsSaidToBeCutShort)
{
    const std::string row =
        R"(<table:table-row><table:table-cell office:value-type="float" office:value="1">)"
        R"(<text:p>1</text:p></table:table-cell></table:table-row>)";
    std::vector<Member> members = OdsMembers(row + row + row);
    const std::string& content = members[1].data;
    members[1].data = content.substr(0, content.find("</table:table>") - row.size());
    Bytes zip = MakeZip(members, false);
    ASSERT_GT(zip.size(), 16u);
    zip.erase(zip.end() - 16, zip.end()); // its descriptor
    LossTally tally;
    ASSERT_TRUE(ReadZipCells(zip, tally));
    ASSERT_EQ(tally.sheets().size(), 1u);
    EXPECT_EQ(tally.sheets()[0].cells, 2u);
    EXPECT_EQ(LossLine(tally),
              "damaged: Book: rows 2 onward not read; other sheets may be lost; 0 cells lost");
}

struct OdsCase
{
    const char* what;
    std::string rows;
    std::vector<std::string> cells;
    std::string styles = {};
};

TEST(OdsReaderTest, EveryKindOfCellAsItIsStored)
{
    const std::string text = R"(<table:table-cell office:value-type="string">)";
    const std::vector<OdsCase> cases = {
        {"spaces with and without a count, tabs, line breaks and paragraphs",
         "<table:table-row>" + text + R"(<text:p>a<text:s/>b<text:s text:c="3"/>c<text:tab/>d</text:p>)" +
             "</table:table-cell>" + text +
             R"(<text:p>one<text:line-break/>two</text:p><text:p><text:span>thr</text:span>ee</text:p>)" +
             "</table:table-cell></table:table-row>",
         {"Book!A1 text a b   c\td", "Book!B1 text one\ntwo\nthree"}},
        {"a comment or a note inside a paragraph is not the cell's text, and the paragraph goes on after it",
         "<table:table-row>" + text +
             R"(<text:p>ab<office:annotation><dc:creator>me</dc:creator><text:p>a comment</text:p>)"
             R"(</office:annotation>cd</text:p></table:table-cell>)" +
             text +
             R"(<text:p>x<text:note><text:note-citation>1</text:note-citation><text:note-body>)"
             R"(<text:p>the note</text:p></text:note-body></text:note>y<text:s/>z</text:p></table:table-cell>)"
             "</table:table-row>",
         {"Book!A1 text abcd", "Book!B1 text xy z"}},
        {"a value repeated across columns and rows is every one of its cells",
         R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2")"
         R"( office:value-type="float" office:value="7"/><table:table-cell/>)"
         R"(<table:table-cell office:value-type="float" office:value="8"/></table:table-row>)",
         {"Book!A1 number 7", "Book!B1 number 7", "Book!D1 number 8", "Book!A2 number 7", "Book!B2 number 7",
          "Book!D2 number 8"}},
        {"empty repeats to the sheet's end are counted, never expanded",
         R"(<table:table-row><table:table-cell table:number-columns-repeated="16000"/>)"
         R"(<table:table-cell office:value-type="float" office:value="1"/>)"
         R"(<table:table-cell table:number-columns-repeated="383"/></table:table-row>)"
         R"(<table:table-row table:number-rows-repeated="1048574"><table:table-cell)"
         R"( table:number-columns-repeated="16384"/></table:table-row>)"
         R"(<table:table-row><table:table-cell office:value-type="float" office:value="2"/></table:table-row>)",
         {"Book!WQK1 number 1", "Book!A1048576 number 2"}},
        {"covered cells take their places and give what they hold",
         R"(<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string">)"
         R"(<text:p>merged</text:p></table:table-cell><table:covered-table-cell/>)"
         R"(<table:table-cell office:value-type="float" office:value="3"/></table:table-row><table:table-row>)"
         R"(<table:covered-table-cell office:value-type="float" office:value="4"/></table:table-row>)",
         {"Book!A1 text merged", "Book!C1 number 3", "Book!A2 number 4"}},
        {"every value type, from its value attribute",
         R"(<table:table-row><table:table-cell office:value-type="percentage" office:value="0.25">)"
         R"(<text:p>25%</text:p></table:table-cell><table:table-cell office:value-type="currency")"
         R"( office:currency="EUR" office:value="12.5"><text:p>12,50 €</text:p></table:table-cell>)"
         R"(<table:table-cell office:value-type="date" office:date-value="2024-03-01"/>)"
         R"(<table:table-cell office:value-type="date" office:date-value="2024-03-01T12:30:00"/>)"
         R"(<table:table-cell office:value-type="time" office:time-value="PT12H30M05S"/>)"
         R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)"
         R"(<table:table-cell office:value-type="boolean" office:boolean-value="false"/>)"
         R"(<table:table-cell office:value-type="string" office:string-value="stored"><text:p>shown</text:p>)"
         R"(</table:table-cell><table:table-cell table:formula="of:=[.A1]*2" office:value-type="float")"
         R"( office:value="0.5"/><table:table-cell office:value-type="date" office:date-value="soon"/>)"
         R"(</table:table-row>)",
         {"Book!A1 number 0.25", "Book!B1 number 12.5", "Book!C1 date 2024-03-01",
          "Book!D1 datetime 2024-03-01T12:30:00", "Book!E1 time 12:30:05", "Book!F1 boolean TRUE",
          "Book!G1 boolean FALSE", "Book!H1 text stored", "Book!I1 number 0.5 of:=[.A1]*2", "Book!J1 lost "}},
        {"a formula without a value type: LibreOffice's empty text result, or a result never stored",
         R"(<table:table-row><table:table-cell table:formula="of:=&quot;&quot;"><text:p/></table:table-cell>)"
         R"(<table:table-cell table:formula="of:=[.A1]+1"/></table:table-row>)",
         {"Book!A1 text  of:=\"\"", "Book!B1 lost  of:=[.A1]+1"}},
        {"LibreOffice's TRUE and FALSE: numbers in a boolean style or from TRUE()",
         R"(<table:table-row><table:table-cell table:style-name="ce1" office:value-type="float")"
         R"~( office:value="0"/><table:table-cell table:formula="of:=TRUE()" office:value-type="float")~"
         R"( office:value="1"/><table:table-cell office:value-type="float" office:value="1"/></table:table-row>)",
         {"Book!A1 boolean FALSE", "Book!B1 boolean TRUE of:=TRUE()", "Book!C1 number 1"},
         R"(<number:boolean-style style:name="N99"><number:boolean/></number:boolean-style>)"
         R"(<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N99"/>)"},
    };
    for (const OdsCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CellLines(MakeZip(OdsMembers(c.rows, c.styles))), c.cells);
    }
}

// A row cut short by the file's end: its cells that ended are given, the one whose value had
// begun is lost, one not begun is not known to hold anything; a repeated row gives every copy.
TEST(OdsReaderTest, ARowCutShortByTheFileEndGivesItsWholeCells)
{
    const std::string rows =
        R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"/>)"
        R"(<table:table-cell office:value-type="string"><text:p>two</text:p></table:table-cell>)"
        R"(<table:table-cell/><table:table-cell office:value-type="string"><text:p>four</text:p>)"
        R"(</table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="float")"
        R"( office:value="5"/><table:table-cell office:value-type="float" office:value="6"/></table:table-row>)";
    std::vector<Member> members = OdsMembers(rows);
    for (Member& member : members) {
        member.deflate = false;
        member.descriptor = false;
    }
    std::rotate(members.begin(),
                std::find_if(members.begin(), members.end(),
                             [](const Member& m) { return m.name == "content.xml"; }) +
                    1,
                members.end()); // content.xml last, so that the file's end cuts it
    const Bytes whole = MakeZip(members, false);
    const std::string& content = members.back().data;
    const std::size_t contentAt = whole.size() - content.size();
    struct CutCase
    {
        const char* cutAfter;
        std::vector<std::string> cells;
    };
    const std::vector<CutCase> cases = {
        {"<text:p>fo", {"Book!A1 number 1", "Book!B1 text two", "Book!D1 lost "}},
        {"<table:table-cell/>", {"Book!A1 number 1", "Book!B1 text two"}},
        {"<text:p>tw", {"Book!A1 number 1", "Book!B1 lost "}},
        {R"(<table:table-cell office:value-type="float" office:value="6"/>)",
         {"Book!A1 number 1", "Book!B1 text two", "Book!D1 text four", "Book!A2 number 5", "Book!B2 number 6",
          "Book!A3 number 5", "Book!B3 number 6"}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.cutAfter);
        const std::size_t at = content.find(c.cutAfter);
        ASSERT_NE(at, std::string::npos);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(contentAt + at +
                                                                                   std::strlen(c.cutAfter)));
        EXPECT_EQ(CellLines(cut), c.cells);
    }
}

// Repeated rows of repeated non-empty cells could make billions of cells from a few bytes: the
// reading stops at OdsReader::kMostCopies copies, keeps the cells before, and tells the limit.
// Exactly as many copies as the limit are all given. Without rows after the repeat the part ends
// within one piece of its bytes; with them, its reading is stopped for holding too many cells.
TEST(OdsReaderTest, RepeatsStopAtTheLimitOfCopies)
{
    class Count : public CellSink
    {
    public:
        void sheet(std::uint32_t, std::string_view name) override { sheets.emplace_back(name); }
        void cell(const Cell& cell) override
        {
            ++cells;
            last = sheets.back() + "!" + CellName(cell.row, cell.column) + " " + cell.value;
        }
        void limit(std::uint64_t most) override { limits.push_back(most); }
        std::vector<std::string> sheets;
        std::uint64_t cells = 0;
        std::string last;
        std::vector<std::uint64_t> limits;
    };
    const auto value = [](int v, const std::string& repeat = "") {
        return "<table:table-cell" + repeat + R"( office:value-type="float" office:value=")" +
               std::to_string(v) + R"("/>)";
    };
    std::string padding;
    for (int i = 0; i < 3000; ++i)
        padding += "<table:table-row>" + value(i) + "</table:table-row>";
    constexpr std::uint64_t kMost = OdsReader::kMostCopies;
    const struct
    {
        const char* what;
        std::string rows;
        std::uint64_t cells;
        std::string last;
        bool limited;
    } cases[] = {
        {"a million rows of a thousand copies",
         "<table:table-row>" + value(5) +
             R"(</table:table-row><table:table-row table:number-rows-repeated="1000000">)" +
             value(7, R"( table:number-columns-repeated="1000")") + "</table:table-row><table:table-row>" +
             value(9) + "</table:table-row>",
         // A1, then the repeated cell and its copies, row by row: the last at 4194304 = 4194 * 1000 + 304.
         2 + kMost, "Book!KS4196 7", true},
        {"the same with rows after it",
         "<table:table-row>" + value(5) +
             R"(</table:table-row><table:table-row table:number-rows-repeated="1000000">)" +
             value(7, R"( table:number-columns-repeated="1000")") + "</table:table-row>" + padding,
         2 + kMost, "Book!KS4196 7", true},
        {"exactly as many copies as the limit",
         R"(<table:table-row table:number-rows-repeated="4096">)" +
             value(7, R"( table:number-columns-repeated="1024")") + "</table:table-row><table:table-row>" +
             value(8, R"( table:number-columns-repeated="2")") + "</table:table-row>" + padding,
         kMost + 2 + 3000 + 1, "Two!A1 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Member> members = OdsMembers(c.rows);
        // A second sheet after the repeats: past the limit it is not read.
        members[1].data.insert(members[1].data.find("</office:spreadsheet>"),
                               R"(<table:table table:name="Two"><table:table-row>)" + value(1) +
                                   "</table:table-row></table:table>");
        Count count;
        EXPECT_TRUE(ReadZipCells(MakeZip(members), count));
        EXPECT_EQ(count.cells, c.cells);
        EXPECT_EQ(count.limits, c.limited ? std::vector<std::uint64_t>{kMost} : std::vector<std::uint64_t>{});
        EXPECT_EQ(count.sheets,
                  c.limited ? std::vector<std::string>{"Book"} : (std::vector<std::string>{"Book", "Two"}));
        EXPECT_EQ(count.last, c.last);
    }
}

// The kinds of cell are closed lists in both formats: one no writer makes is damage (a flipped
// bit in "float" copied to every cell of a column), and its value is lost, never its text; so is
// a formula whose value type is gone but whose paragraph shows a value.
TEST(XlsxReaderTest, AKindOfCellNoFormatHasIsLost)
{
    EXPECT_EQ(CellLines(MakeZip(XlsxMembers(XlsxBook{R"(<row r="1"><c r="A1" t="x"><v>45351</v></c>)"
                                                     R"(<c r="B1" t="n"><v>7</v></c></row>)"}))),
              (std::vector<std::string>{"Book!A1 lost ", "Book!B1 number 7"}));
    EXPECT_EQ(CellLines(MakeZip(OdsMembers(
                  R"(<table:table-row><table:table-cell office:value-type="floct" office:value="2">)"
                  R"(<text:p>2E+05</text:p></table:table-cell><table:table-cell office:value-type="void"/>)"
                  R"(<table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell>)"
                  R"(<table:table-cell table:formula="of:=[.A1]"><text:p>2E+05</text:p></table:table-cell>)"
                  R"(</table:table-row>)"))),
              (std::vector<std::string>{"Book!A1 lost ", "Book!C1 text x", "Book!D1 lost  of:=[.A1]"}));
}

} // namespace
} // namespace cindervale::unpack::testing
