#include "WorkbookStream.h"

#include "BiffRecords.h"
#include "RecordFlow.h"
#include "SectorReassembly.h"
#include "cfb/CompoundFile.h"

#include <optional>

namespace cindervale::unpack::xls {

bool ReadWorkbookStream(std::span<const unsigned char> file, WorkMeter& meter,
                        const std::function<bool(const cfb::StreamView&)>& read, const StreamYield& yield)
{
    const cfb::StreamView physical(file);
    if (FindBof(physical, meter) >= physical.size() || meter.stopped())
        return false;
    std::optional<cfb::StreamView> chained = cfb::ChainedStream(file, meter, IsWorkbookBof);
    if (chained && !JoinRefuted(*chained, meter) && !meter.stopped()) {
        if (read(*chained))
            return true;
    }
    if (chained && !meter.stopped()) {
        // The chain holds together but its records break where it jumps: the order the sectors'
        // content gives is taken instead where it yields the reader more. Both are counted
        // first, so that what the caller had written stays.
        if (const std::optional<std::uint64_t> byChain = yield(*chained)) {
            std::optional<cfb::StreamView> reassembled = ReassembledStream(file, meter);
            if (reassembled) {
                const std::optional<std::uint64_t> byContent = yield(*reassembled);
                if (!byContent || *byContent <= *byChain)
                    reassembled.reset();
            }
            if (read(reassembled ? *reassembled : *chained))
                return true;
        }
    }
    // The chain is broken (it ends early, runs off the file or into itself, or the table or the
    // directory cannot be read): the sectors are put in order by what they hold.
    if (std::optional<cfb::StreamView> reassembled =
            meter.stopped() ? std::nullopt : ReassembledStream(file, meter)) {
        if (read(*reassembled))
            return true;
    }
    return read(cfb::PhysicalStream(file, IsWorkbookBof));
}

} // namespace cindervale::unpack::xls
