#pragma once

#include <cstddef>
#include <cstdint>

namespace cindervale::unpack {

// Whether a file may hold a container that the zip reader or the old binary workbook reader
// reads, decided from its bytes fed in order, piece by piece, without holding the file. It
// looks for exactly what both readers need before they recognise anything: a zip local header
// signature (PK 3 4) with at least 30 bytes of the file from its first byte on, a BIFF8 or BIFF5
// beginning-of-file record (09 08, a length of 8 to 32, version 06 00 or 05 00; all
// little-endian), or, as the file's first record, the BOF record of an Excel 2.x-4.0 worksheet.
// Without any, both readers give the file up and its words are the raw scan's. A signature
// split between two pieces is found all the same.
class ContainerSniff
{
public:
    // The next count bytes of the file.
    void feed(const unsigned char* bytes, std::size_t count) noexcept;

    // True once the bytes fed so far hold a signature as above; it stays true.
    bool found() const noexcept { return m_biff || (m_zipAt != kNone && m_fed - m_zipAt >= kZipHeader); }

    // The bytes fed so far.
    std::uint64_t fed() const noexcept { return m_fed; }

private:
    static constexpr std::uint64_t kNone = UINT64_MAX;
    static constexpr std::uint64_t kZipHeader = 30; // a local header's fixed part
    static constexpr std::size_t kLongest = 6;      // a BOF record's first bytes
    static constexpr std::size_t kEarlyHead = 8;    // an Excel 2.x-4.0 file's first record's first bytes

    void look(const unsigned char* bytes, std::size_t count, std::size_t starts, std::uint64_t at) noexcept;

    std::uint64_t m_fed = 0;
    std::uint64_t m_zipAt = kNone; // where the first zip signature starts
    bool m_biff = false;
    unsigned char m_tail[kLongest - 1] = {}; // the last bytes fed, for a signature that a piece cuts
    unsigned char m_head[kEarlyHead] = {};   // the first bytes fed
    std::size_t m_tailSize = 0;
};

} // namespace cindervale::unpack
