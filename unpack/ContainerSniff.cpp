#include "ContainerSniff.h"

#include "xls/BiffRecords.h"
#include "xls/EarlySheet.h"

#include <algorithm>
#include <cstring>

namespace cindervale::unpack {

namespace {

bool IsZipLocalHeader(const unsigned char* p) noexcept
{
    return p[0] == 'P' && p[1] == 'K' && p[2] == 3 && p[3] == 4;
}

// The first position before starts at which a signature of size bytes that test accepts lies whole
// within bytes[0, count); count when there is none. first is the signature's first byte.
template <class Test>
std::size_t Find(const unsigned char* bytes, std::size_t count, std::size_t starts, unsigned char first,
                 std::size_t size, Test test) noexcept
{
    if (count < size)
        return count;
    const std::size_t last = std::min(starts, count - size + 1); // positions [0, last) fit whole
    for (std::size_t from = 0; from < last;) {
        const void* hit = std::memchr(bytes + from, first, last - from);
        if (hit == nullptr)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
        if (test(bytes + at))
            return at;
        from = at + 1;
    }
    return count;
}

} // namespace

void ContainerSniff::look(const unsigned char* bytes, std::size_t count, std::size_t starts,
                          std::uint64_t at) noexcept
{
    if (m_zipAt == kNone) {
        const std::size_t zip = Find(bytes, count, starts, 'P', 4, IsZipLocalHeader);
        if (zip < count)
            m_zipAt = at + zip;
    }
    if (!m_biff)
        m_biff = Find(bytes, count, starts, 0x09, 6, xls::IsWorkbookBof) < count;
}

void ContainerSniff::feed(const unsigned char* bytes, std::size_t count) noexcept
{
    if (count == 0)
        return;
    if (m_fed < kEarlyHead) {
        // An Excel 2.x-4.0 worksheet is known by its first record only.
        const std::size_t take = std::min<std::size_t>(count, kEarlyHead - static_cast<std::size_t>(m_fed));
        std::memcpy(m_head + m_fed, bytes, take);
        if (m_fed + take == kEarlyHead) {
            const auto early = xls::EarlyBiffFile({m_head, kEarlyHead});
            m_biff = m_biff || (early && early->type == xls::EarlyBiff::kWorksheet);
        }
    }
    // Signatures that start in the bytes before this piece and end in it: the tail joined to the
    // piece's first bytes, looked at only where they start in the tail.
    if (m_tailSize > 0) {
        unsigned char joined[2 * (kLongest - 1)];
        std::memcpy(joined, m_tail, m_tailSize);
        const std::size_t more = std::min(count, kLongest - 1);
        std::memcpy(joined + m_tailSize, bytes, more);
        look(joined, m_tailSize + more, m_tailSize, m_fed - m_tailSize);
    }
    look(bytes, count, count, m_fed);
    m_fed += count;

    // The last bytes fed become the tail: the piece's own, or the old tail's end and the piece.
    if (count >= kLongest - 1) {
        std::memcpy(m_tail, bytes + count - (kLongest - 1), kLongest - 1);
        m_tailSize = kLongest - 1;
    } else {
        const std::size_t keep = std::min(m_tailSize, kLongest - 1 - count);
        std::memmove(m_tail, m_tail + m_tailSize - keep, keep);
        std::memcpy(m_tail + keep, bytes, count);
        m_tailSize = keep + count;
    }
}

} // namespace cindervale::unpack
