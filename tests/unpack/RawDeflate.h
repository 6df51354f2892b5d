#pragma once

#include "UnpackTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <string_view>

namespace cindervale::unpack::testing {

// Raw deflate (no zlib header), as zip members hold it, made by zlib at the given level and
// strategy.
inline Bytes RawDeflate(const unsigned char* data, std::size_t size, int level = 6,
                        int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&stream, static_cast<uLong>(size)) + 64);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes RawDeflate(std::string_view data)
{
    return RawDeflate(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

} // namespace cindervale::unpack::testing
