#pragma once

#include "Cell.h"

#include <cstdint>
#include <string_view>

namespace cindervale::unpack {

// Where a reader of one part puts what it finds, each with the offset in the part's bytes where
// what it rests on ends, so that the caller gives only what lies in bytes it trusts.
class PartCells
{
public:
    virtual ~PartCells() = default;
    virtual void sheet(std::uint32_t index, std::string_view name, std::uint64_t end) = 0;
    virtual void cell(const Cell& cell, std::uint64_t end) = 0;
    // The sheet declares where its cells lie.
    virtual void extent(const Extent& declared, std::uint64_t end)
    {
        static_cast<void>(declared);
        static_cast<void>(end);
    }
    // Columns first to last are width characters wide.
    virtual void columns(std::uint32_t first, std::uint32_t last, double width, std::uint64_t end)
    {
        static_cast<void>(first);
        static_cast<void>(last);
        static_cast<void>(width);
        static_cast<void>(end);
    }
    // The reader stopped at its limit of most cells made by repeats: nothing after end is given.
    virtual void limit(std::uint64_t most, std::uint64_t end)
    {
        static_cast<void>(most);
        static_cast<void>(end);
    }
};

} // namespace cindervale::unpack
