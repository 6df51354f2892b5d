/*
 * Walks a zip container member by member from its local headers, sending each member whose name
 * may hold text through an XmlTextScanner that writes its words to a WordWriter. Members whose
 * names hold no text, and members that are not readable, are skipped by jumping past them. After
 * each read, the way the member ended decides how much of what was written stays. A clean end
 * keeps everything, a truncated end cuts at the scanner's first fault, and damage cuts at the
 * earliest of three marks, after which the search past the damage may cut further back. The result
 * tells whether any member's scanner settled on a kind other than Unknown or None.
 */
#include "ZipText.h"

#include "PastDamageWords.h"
#include "ZipArchive.h"

#include <algorithm>
#include <string_view>

namespace cindervale::unpack {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    // Only ASCII letters fold: OR-ing 0x20 maps 'A'..'Z' onto 'a'..'z' and leaves every other byte
    // as it is, so the sizes must match before any byte is compared.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
               };
               return lower(x) == lower(y);
           });
}

// The words of one member, as its scanner finds them.
class ScannerFeed : public MemberConsumer
{
public:
    explicit ScannerFeed(XmlTextScanner& scanner) : m_scanner(scanner) {}
    bool feed(const unsigned char* data, std::size_t size) override
    {
        m_scanner.feed(data, size);
        // The return tells the archive whether this member's scanner still wants bytes.
        return m_scanner.wantsMore();
    }

private:
    XmlTextScanner& m_scanner;
};

class ZipWords
{
public:
    ZipWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
        : m_archive(file, meter), m_out(out)
    {}

    bool run()
    {
        std::size_t from = 0;
        // from moves to where the next member may begin, and the loop ends once memberFrom finds
        // no further member.
        while (const auto member = m_archive.memberFrom(from)) {
            const PartKind kind = KindOfMemberName(member->name);
            if (kind == PartKind::None || !member->readable()) {
                from = m_archive.after(*member);
                continue;
            }
            from = readMember(*member, kind);
        }
        return m_found;
    }

private:
    // Reads one member's words; returns where the next member may begin.
    std::size_t readMember(const ZipMember& member, PartKind kind)
    {
        // This is the fallback cut for when the search past damage trusts a point the scanner has
        // no mark for; cutting there drops all of this member's words.
        const WordWriter::Mark memberStart = m_out.mark();
        XmlTextScanner scanner(m_out, kind);
        ScannerFeed feed(scanner);
        const MemberRead read = m_archive.read(member, feed);
        // This is set from the scanner's kind before any cut, so a member counts as found even
        // when all its words are later cut away.
        if (scanner.kind() != PartKind::Unknown && scanner.kind() != PartKind::None)
            m_found = true;
        switch (read.end) {
        case MemberEnd::Clean:
            scanner.finish(true);
            break;
        case MemberEnd::Truncated:
            // What came before the end of the file is as it was written, unless it says otherwise.
            scanner.finish(false);
            if (const auto fault = scanner.firstFault())
                m_out.cutTo(*fault);
            break;
        case MemberEnd::Damaged: {
            // The damage lies somewhere inside: the text is trusted up to where it stops looking
            // like the text it was.
            WordWriter::Mark cut = scanner.openTextStart();
            scanner.finish(false);
            for (const auto& mark : {scanner.firstFault(), scanner.firstSuspect()}) {
                // Marks are compared by length, so the earliest point written wins: with open text
                // at 40 and a suspect at 25, the cut goes to 25.
                if (mark && mark->length < cut.length)
                    cut = *mark;
            }
            m_out.cutTo(cut);
            // The search past the damage may find that it began earlier than the text shows.
            if (member.deflated())
                ReadWordsPastDamage(m_archive.damagedPart(member, read, scanner.kind()), m_out,
                                    [&](std::uint64_t trusted) {
                                        // trusted is a byte count within the member, and the
                                        // scanner maps it back to a mark of the words written.
                                        m_out.cutTo(scanner.markAt(trusted).value_or(memberStart));
                                    });
            break;
        }
        case MemberEnd::Stopped:
            break;
        }
        // Passing the read lets the archive place the next member by how far this read actually
        // got.
        return m_archive.after(member, read);
    }

    ZipArchive m_archive;
    WordWriter& m_out;
    bool m_found = false;
};

} // namespace

PartKind KindOfMemberName(std::span<const unsigned char> name)
{
    const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    if (text.empty())
        return PartKind::Unknown;
    for (const unsigned char c : name) {
        // Control bytes mark the name as damaged.
        if (c < 0x20 || c == 0x7F)
            return PartKind::Unknown; // a damaged name: the content decides
    }
    if (EqualsIgnoringCase(text, "xl/sharedStrings.xml"))
        return PartKind::SharedStrings;
    if (EqualsIgnoringCase(text, "xl/workbook.xml"))
        return PartKind::Workbook;
    if (EqualsIgnoringCase(text, "content.xml"))
        return PartKind::OpenDocument;
    if (EqualsIgnoringCase(text, "word/document.xml"))
        return PartKind::WordProcessing;
    const std::string_view sheets = "xl/worksheets/";
    // The size must exceed 4, so a bare ".xml" does not count as an XML name.
    const bool xml = text.size() > 4 && EqualsIgnoringCase(text.substr(text.size() - 4), ".xml");
    // Only direct children count: "xl/worksheets/sheet1.xml" is a Worksheet, while
    // "xl/worksheets/a/b.xml" falls through to Unknown.
    if (xml && text.size() > sheets.size() && EqualsIgnoringCase(text.substr(0, sheets.size()), sheets) &&
        text.find('/', sheets.size()) == std::string_view::npos)
        return PartKind::Worksheet;
    // Other XML parts are left to their content, and non-XML members are skipped.
    return xml ? PartKind::Unknown : PartKind::None;
}

bool ReadZipWords(std::span<const unsigned char> file, WordWriter& out)
{
    WorkMeter meter(file.size(), {});
    return ReadZipWords(file, out, meter);
}

bool ReadZipWords(std::span<const unsigned char> file, WordWriter& out, WorkMeter& meter)
{
    ZipWords reader(file, out, meter);
    return reader.run();
}

} // namespace cindervale::unpack
