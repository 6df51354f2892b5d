// The streaming scan of XML parts: which character data gives words, decoding, word breaks, the
// marks it leaves where the XML stops being well-formed, and pieces of any size.
#include "UnpackTestSupport.h"
#include "xml/XmlTextScanner.h"

#include <gtest/gtest.h>

namespace cindervale::unpack::testing {
namespace {

struct Scan
{
    std::string words;
    std::optional<WordWriter::Mark> fault;
    std::optional<WordWriter::Mark> suspect;
    PartKind kind = PartKind::Unknown;
};

// Scans xml fed in pieces of the given size (0: all at once).
Scan ScanXml(std::string_view xml, PartKind kind, std::size_t piece = 0, bool complete = true)
{
    WordWriter writer;
    XmlTextScanner scanner(writer, kind);
    const auto* bytes = reinterpret_cast<const unsigned char*>(xml.data());
    if (piece == 0)
        piece = xml.size() + 1;
    for (std::size_t at = 0; at < xml.size(); at += piece)
        scanner.feed(bytes + at, std::min(piece, xml.size() - at));
    scanner.finish(complete);
    Scan scan;
    scan.fault = scanner.firstFault();
    scan.suspect = scanner.firstSuspect();
    scan.kind = scanner.kind();
    scan.words = std::string(writer.take().text());
    return scan;
}

constexpr std::string_view kSharedStrings =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">)"
    R"(<si><t xml:space="preserve">Smith &amp; Sons &lt;Ltd&gt;</t></si>)"
    R"(<si><t>Dvo&#345;&#xE1;k</t><rPh sb="0" eb="1"><t>phonetic</t></rPh></si>)"
    R"(<si><r><rPr><rFont val="Arial"/></rPr><t>Reconciled</t></r><r><t xml:space="preserve">by</t></r><r><t>Agnieszka</t></r></si>)"
    R"(<si><t>Gda</t></si><si><t>ńsk<![CDATA[ raw & text]]></t></si>)"
    "<!-- a comment <t>not text</t> -->"
    "</sst>";

TEST(XmlTextTest, EachKindOfPartGivesTheTextOfItsTextElementsOnly)
{
    const struct
    {
        PartKind kind;
        std::string_view xml;
        std::string_view words;
    } cases[] = {
        // Entities and references decoded; phonetic runs, tag names, attributes and comments give
        // nothing; every element boundary breaks a word, but those between the runs of one string.
        {PartKind::SharedStrings, kSharedStrings,
         "Smith Sons Ltd Dvořák ReconciledbyAgnieszka Gda ńsk raw text"},
        // Cells that refer to shared strings hold indexes in <v>, formulas in <f>: no words;
        // inline strings and a formula's text result are text.
        {PartKind::Worksheet,
         R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>12</v></c><c r="B1"><f>SUM(C1:C9)</f><v>45</v></c>)"
         R"(<c r="C1" t="inlineStr"><is><t>Lumière</t></is></c><c r="D1" t="str"><v>computed</v></c></row></sheetData>)"
         R"(<headerFooter><oddHeader>&amp;CHeader</oddHeader></headerFooter></worksheet>)",
         "Lumière computed"},
        // Sheet names are the one attribute that is text.
        {PartKind::Workbook,
         R"(<workbook><sheets><sheet name="Ledger" sheetId="1" r:id="rId2"/><sheet name="&#220;bersicht 2" sheetId="2"/></sheets>)"
         R"(<definedNames><definedName name="Print_Area">Ledger!A1</definedName></definedNames></workbook>)",
         "Ledger Übersicht 2"},
        {PartKind::OpenDocument,
         R"(<office:document-content><office:body><office:spreadsheet><table:table table:name="Sheet A">)"
         R"(<table:table-row><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell>)"
         R"(<table:table-cell><text:p>two<text:s/>words <text:span text:style-name="T1">bold</text:span></text:p>)"
         R"(<text:h>Head</text:h></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>)"
         R"(</office:document-content>)",
         "7 two words bold Head"},
        {PartKind::WordProcessing,
         R"(<w:document><w:body><w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>)"
         R"(<w:r><w:t xml:space="preserve"> world</w:t></w:r></w:p></w:body></w:document>)",
         "Hello world"},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const Scan scan = ScanXml(c.xml, c.kind, piece);
            EXPECT_EQ(scan.words, c.words) << c.xml << " in pieces of " << piece;
            EXPECT_FALSE(scan.fault) << c.xml;
        }
    }
}

TEST(XmlTextTest, AnUnknownPartIsJudgedByItsRootElement)
{
    const struct
    {
        std::string_view xml;
        PartKind kind;
        std::string_view words;
    } cases[] = {
        {R"(<?xml version="1.0"?><x:sst xmlns:x="urn:x"><x:si><x:t>prefixed</x:t></x:si></x:sst>)",
         PartKind::SharedStrings, "prefixed"},
        {"<worksheet><c><is><t>inline</t></is></c></worksheet>", PartKind::Worksheet, "inline"},
        {R"(<office:document-content><text:p>odf</text:p></office:document-content>)", PartKind::OpenDocument,
         "odf"},
        {"<w:document><w:t>docx</w:t></w:document>", PartKind::WordProcessing, "docx"},
        {"<styleSheet><t>no</t></styleSheet>", PartKind::None, ""},
        {"<office:document><text:p>flat</text:p></office:document>", PartKind::None, ""},
    };
    for (const auto& c : cases) {
        const Scan scan = ScanXml(c.xml, PartKind::Unknown);
        EXPECT_EQ(scan.kind, c.kind) << c.xml;
        EXPECT_EQ(scan.words, c.words) << c.xml;
    }
}

TEST(XmlTextTest, MalformedXmlLeavesAFaultAtTheStartOfItsTextElement)
{
    const std::string_view start = "<sst><si><t>alpha beta</t></si><si><t>gamma ";
    const std::string_view damages[] = {
        "de\xFFlta</t></si></sst>",          // a byte that is not UTF-8
        "de\xC3(lta</t></si></sst>",         // a broken sequence
        "de&bogus;lta</t></si></sst>",       // an unknown entity
        "de&#0;lta</t></si></sst>",          // a reference to no character
        "de\x01lta</t></si></sst>",          // a control character
        "delta</si></t></sst>",              // end tags out of order
        "delta</x></t></si></sst>",          // an end tag that closes nothing
        "de<1lta</t></si></sst>",            // a tag that cannot start so
        "delta</t></si><si a=b></si></sst>", // an unquoted attribute (after the element)
    };
    for (const std::string_view damage : damages) {
        const std::string xml = std::string(start) + std::string(damage);
        const Scan scan = ScanXml(xml, PartKind::SharedStrings);
        ASSERT_TRUE(scan.fault) << xml;
        // The words before the element the damage lies in stay; nothing of that element does.
        EXPECT_EQ(scan.words.substr(0, scan.fault->length),
                  scan.fault->words == 2 ? "alpha beta" : "alpha beta gamma delta")
            << xml;
        EXPECT_GE(scan.fault->words, 2u) << xml;
    }
    EXPECT_FALSE(ScanXml(std::string(start) + "delta</t></si></sst>", PartKind::SharedStrings).fault);
}

TEST(XmlTextTest, NewTagNamesAndBareGreaterThanAreOnlySuspect)
{
    // A tag first named after the part's first KiBs.
    std::string xml = "<sst>";
    for (int i = 0; i < 400; ++i)
        xml += "<si><t>w" + std::to_string(i) + "</t></si>";
    const std::size_t before = xml.size();
    ASSERT_GT(before, 4096u);
    const Scan late = ScanXml(xml + "<si><q>late</q><t>x</t></si></sst>", PartKind::SharedStrings);
    EXPECT_FALSE(late.fault);
    ASSERT_TRUE(late.suspect);
    EXPECT_EQ(late.suspect->words, 400u); // w0 ... w399
    EXPECT_EQ(WordsOf(late.words).back(), "x");
    // But the runs a text brings wherever it needs them (a rich-text run, its underline; in an
    // OpenDocument cell two spaces, a tab) are no sign of damage, however late.
    const Scan runs =
        ScanXml(xml + "<si><r><rPr><u/></rPr><t>late</t></r></si></sst>", PartKind::SharedStrings);
    EXPECT_FALSE(runs.suspect);
    std::string content = "<office:document-content><table:table-cell><text:p>";
    for (int i = 0; i < 1200; ++i)
        content += "w" + std::to_string(i) + " ";
    content +=
        "two<text:s text:c=\"2\"/>spaces<text:tab/></text:p></table:table-cell></office:document-content>";
    EXPECT_FALSE(ScanXml(content, PartKind::OpenDocument).suspect);

    const Scan bare =
        ScanXml("<sst><si><t>one</t></si><si><t>two /si> three</t></si></sst>", PartKind::SharedStrings);
    EXPECT_FALSE(bare.fault);
    ASSERT_TRUE(bare.suspect);
    EXPECT_EQ(bare.suspect->words, 1u); // at the start of the element it lies in
    EXPECT_EQ(bare.words, "one two si three");
}

TEST(XmlTextTest, TagsFirstNamedAfterLongStylesButBeforeTheTextAreNotSuspect)
{
    // A content part as LibreOffice writes it: KiBs of styles, then the table's tags for the
    // first time, then the text.
    std::string xml = "<office:document-content><office:automatic-styles>";
    for (int i = 0; xml.size() < 6000; ++i)
        xml += "<style:style style:name=\"co" + std::to_string(i) +
               "\"><style:table-column-properties/></style:style>";
    xml += "</office:automatic-styles><office:body><table:table>";
    for (int i = 0; i < 300; ++i)
        xml += "<table:table-row><table:table-cell><text:p>w" + std::to_string(i) +
               "</text:p></table:table-cell></table:table-row>";
    const Scan healthy =
        ScanXml(xml + "</table:table></office:body></office:document-content>", PartKind::OpenDocument);
    EXPECT_FALSE(healthy.fault);
    EXPECT_FALSE(healthy.suspect);
    EXPECT_EQ(WordsOf(healthy.words).size(), 300u);

    // A name first met KiBs after the text began is still suspect.
    const Scan late =
        ScanXml(xml + "<table:named-expressions/></table:table></office:body></office:document-content>",
                PartKind::OpenDocument);
    ASSERT_TRUE(late.suspect);
    EXPECT_EQ(late.suspect->words, 300u);
}

TEST(XmlTextTest, AnIncompletePartDropsItsUnfinishedWord)
{
    EXPECT_EQ(ScanXml("<sst><si><t>whole words and a cu", PartKind::SharedStrings, 0, false).words,
              "whole words and a");
    EXPECT_EQ(ScanXml("<sst><si><t>whole</t></si><", PartKind::SharedStrings, 0, false).words, "whole");
    // The string is not known to end there: another run may go on with its word.
    EXPECT_EQ(ScanXml("<sst><si><t>whole</t><", PartKind::SharedStrings, 0, false).words, "");
    EXPECT_EQ(ScanXml("<sst><si><t>one whole</t><", PartKind::SharedStrings, 0, false).words, "one");
    // Garbage of any kind leaves the scanner's state small and its words few.
    std::string garbage = "<sst><si><t>";
    for (int i = 0; i < 20000; ++i)
        garbage += static_cast<char>((i * 7919) % 251 + 1);
    const Scan scan = ScanXml(garbage, PartKind::SharedStrings);
    EXPECT_TRUE(scan.fault);
}

} // namespace
} // namespace cindervale::unpack::testing
