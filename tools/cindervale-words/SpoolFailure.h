#pragma once

#include "Failure.h"
#include "SpoolFile.h"

#include <string>
#include <string_view>

namespace cindervale::tools {

// A failure of the temporary folder's spool file, its description saying where and what for:
// "Disk full in the temporary folder /tmp, which holds ...".
inline Failure SpoolFailure(const Failure& failure, std::string_view holding)
{
    return Failure(failure.number, failure.source,
                   failure.description + " in the temporary folder " + platform::SpoolFile::Folder() +
                       ", which holds " + std::string(holding));
}

// Runs step, a use of a spool file, turning its Failure into SpoolFailure(failure, holding).
template <class Step> auto Spooled(std::string_view holding, Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const Failure& failure) {
        throw SpoolFailure(failure, holding);
    }
}

} // namespace cindervale::tools
