#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace cindervale::unpack::cfb {

// The workbook stream as a sequence of the file's bytes: its sectors in chain order, or the
// whole file in physical order.
class StreamView
{
public:
    explicit StreamView(std::span<const unsigned char> file) : m_file(file), m_size(file.size()) {}
    StreamView(std::span<const unsigned char> file, std::vector<std::size_t> sectors, unsigned shift,
               std::uint64_t size)
        : m_file(file), m_sectors(std::move(sectors)), m_shift(shift), m_size(size)
    {}

    std::uint64_t size() const noexcept { return m_size; }

    // Sectors put together from their content come in pieces whose joins nothing vouches for:
    // these are the places where a new piece starts, in order.
    void setBreaks(std::vector<std::uint64_t> breaks, std::vector<std::uint64_t> tableBreaks)
    {
        m_breaks = std::move(breaks);
        m_tableBreaks = std::move(tableBreaks);
        m_reassembled = true;
    }
    // The stream was put together from its sectors' content, not read in its chain's order.
    bool reassembled() const noexcept { return m_reassembled; }
    bool pieced() const noexcept { return !m_breaks.empty(); }
    // A piece starts at pos among the strings of the shared-string table.
    bool tableStartsAt(std::uint64_t pos) const noexcept
    {
        return std::binary_search(m_tableBreaks.begin(), m_tableBreaks.end(), pos);
    }
    // Where the piece that holds pos ends: size() without pieces.
    std::uint64_t pieceEnd(std::uint64_t pos) const noexcept
    {
        const auto next = std::upper_bound(m_breaks.begin(), m_breaks.end(), pos);
        return next == m_breaks.end() ? m_size : *next;
    }

    // The file, and where each of the stream's sectors starts in it (none in physical order).
    std::span<const unsigned char> file() const noexcept { return m_file; }
    const std::vector<std::size_t>& sectors() const noexcept { return m_sectors; }
    unsigned shift() const noexcept { return m_shift; }

    // Copies up to n bytes from pos; fewer at the end of the stream or of the file.
    std::size_t read(std::uint64_t pos, unsigned char* dest, std::size_t n) const noexcept
    {
        if (pos >= m_size)
            return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_size - pos));
        if (m_sectors.empty()) {
            std::memcpy(dest, m_file.data() + pos, n);
            return n;
        }
        const std::size_t sectorSize = std::size_t{1} << m_shift;
        std::size_t done = 0;
        while (done < n) {
            const std::uint64_t at = pos + done;
            const std::size_t sector = static_cast<std::size_t>(at >> m_shift);
            const std::size_t within = static_cast<std::size_t>(at & (sectorSize - 1));
            const std::size_t offset = m_sectors[sector] + within;
            if (offset >= m_file.size())
                break;
            const std::size_t take = std::min({n - done, sectorSize - within, m_file.size() - offset});
            std::memcpy(dest + done, m_file.data() + offset, take);
            done += take;
        }
        return done;
    }

private:
    std::span<const unsigned char> m_file;
    std::vector<std::size_t> m_sectors;
    unsigned m_shift = 0;
    std::uint64_t m_size = 0;
    std::vector<std::uint64_t> m_breaks;
    std::vector<std::uint64_t> m_tableBreaks;
    bool m_reassembled = false;
};

} // namespace cindervale::unpack::cfb
