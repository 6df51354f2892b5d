#pragma once

#include "WordWriter.h"
#include "XmlTextScanner.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>

namespace cindervale::unpack {

// A deflated XML part known to be damaged somewhere inside.
struct DamagedPart
{
    std::span<const unsigned char> data; // its compressed bytes, from the first on
    bool endKnown = false;               // data ends where the compressed bytes end
    std::optional<std::uint64_t> size;   // its inflated size, from a header or the directory
    PartKind kind = PartKind::Unknown;   // as its intact start showed it
    // Work the search may do beyond its share for each byte of the part (a fixed floor, so that a
    // small part still gets a real search); fuzzing lowers it to run more inputs.
    std::uint64_t floorWork = std::uint64_t{1} << 20;
    // Work it may do at most, share and floor together: what the file's bound has left.
    std::uint64_t mostWork = std::numeric_limits<std::uint64_t>::max();
    // Told the work done so far (symbols decoded and bytes copied) whenever the search looks at
    // its limit after a few thousand more steps; false stops the search there.
    std::function<bool(std::uint64_t work)> goOn;
};

// Adds to out the words of the part that lie after its damage: decoding starts again where the
// data turns plausible once more, and, where the part's size fixes where that output stands,
// back-references into the intact start are resolved. Bytes that cannot be known are never
// guessed: they end words, and a text element holding one gives only its whole known words.
// Words before the damage are the caller's. Returns the compressed bytes it decoded, at most a
// small multiple of the part's size.
std::uint64_t ReadWordsPastDamage(const DamagedPart& part, WordWriter& out);

} // namespace cindervale::unpack
