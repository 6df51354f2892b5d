#pragma once

#include "WorkMeter.h"
#include "cfb/StreamView.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace cindervale::unpack::xls {

// What a walk over a workbook stream's records tells, in stream order.
class RecordHandler
{
public:
    virtual ~RecordHandler() = default;
    // A record whose header parses, at pos; whole is false for one that the end of the stream or
    // of its piece cut short (size is then what there is of it).
    virtual void record(std::uint64_t pos, std::uint16_t id, const unsigned char* body, std::size_t size,
                        bool whole) = 0;
    // The record at pos begins a new piece of a stream put together from its sectors.
    virtual void pieceStart(std::uint64_t pos) = 0;
    // The chain of record headers breaks at from (a header no workbook holds, or one past its
    // piece); reading picks up again at to, the next place where records parse cleanly.
    virtual void damage(std::uint64_t from, std::uint64_t to) = 0;
    // The last record ran on past its piece's end, at end; reading picks up again at to.
    virtual void pieceCut(std::uint64_t end, std::uint64_t to) = 0;
    // The stream has been read.
    virtual void finish() = 0;
};

// Walks a workbook stream's records from its first BOF, by their headers; past damage, from the
// next place where a run of records parses. The words and the cells are read by the same walk.
class RecordWalker
{
public:
    RecordWalker(const cfb::StreamView& stream, RecordHandler& handler, WorkMeter& meter)
        : m_stream(stream), m_handler(handler), m_meter(meter)
    {}

    // False, having told nothing, when the stream holds no BIFF8 or BIFF5 BOF record.
    bool run();

private:
    bool header(std::uint64_t pos, std::uint16_t& id, std::uint16_t& size) const noexcept;
    bool cleanAt(std::uint64_t pos) const noexcept;
    bool chainsOn(std::uint64_t pos) const noexcept;
    std::uint64_t resync(std::uint64_t from);

    const cfb::StreamView& m_stream;
    RecordHandler& m_handler;
    WorkMeter& m_meter;
    std::array<unsigned char, 8224> m_body{};
};

} // namespace cindervale::unpack::xls
