#pragma once

#include "xml/XmlTextScanner.h"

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
    // Bytes that cannot be decoded after a restart are inferred where the part's own text makes
    // them certain (HoleInference), handed over as Inflater::kInferred.
    bool infer = true;
    // Told the work done so far (symbols decoded and bytes copied) whenever the search looks at
    // its limit after a few thousand more steps; false stops the search there.
    std::function<bool(std::uint64_t work)> goOn;
};

// What the search past damage decodes after the damage, handed over once it is final: stretches
// of output that each begin at a restart, every byte known or not.
class PastDamageOutput
{
public:
    virtual ~PastDamageOutput() = default;
    // The next bytes of the current stretch. placed: position is where the first of them stands
    // in the part's output (its inflated size fixed it); otherwise position counts from an
    // origin of its own, so only the distances between a stretch's bytes mean anything.
    virtual void decoded(std::uint64_t position, bool placed, const unsigned char* bytes,
                         const unsigned char* known, std::size_t size) = 0;
    // The stretch ends: at the part's end when complete, otherwise at more damage or a limit.
    virtual void ended(bool complete) = 0;
    // Told once, before any output: the part's output as decoded before the damage is trusted only
    // up to this position, since damage decoded in step seldom shows at once.
    virtual void trustedUpTo(std::uint64_t position) { (void)position; }
};

// Decodes the part after its damage: decoding starts again where the data turns plausible once
// more, and, where the part's size fixes where that output stands, back-references into the
// intact start are resolved. Bytes that cannot be known are never guessed, and output is trusted
// only where the part's writer could have written it: damage decoded in step with the codes makes
// symbols that a writer of zlib's kind never writes (ParseCheck), which tell how far the damage
// reaches, and a margin of bits is kept on either side of what they show. A part whose intact
// start breaks those rules gets no restart. Returns the compressed bytes it decoded, at most a
// small multiple of the part's size.
std::uint64_t DecodePastDamage(const DamagedPart& part, PastDamageOutput& out);

} // namespace cindervale::unpack
