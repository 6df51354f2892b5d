#pragma once

#include "StreamView.h"
#include "WorkMeter.h"

#include <optional>
#include <span>

namespace cindervale::unpack::cfb {

// A compound file's signature, its first eight bytes.
inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The workbook stream's sectors in the order of the compound file's chain, when the sector table
// and the chain are intact (with the header, or rebuilt without it); otherwise nothing.
std::optional<StreamView> ChainedStream(std::span<const unsigned char> file, WorkMeter& meter);

} // namespace cindervale::unpack::cfb
