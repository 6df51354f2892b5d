/*
 * Keeps the state a folder walk shares: the reporter, an optional event pump and the identities of
 * admitted folders. Only the outermost Level guard clears that set, so nested levels share it.
 */
#include "WalkContext.h"

#include <utility>

namespace cindervale::filelist {

WalkContext::WalkContext(ErrorReporter& reporter, std::function<void()> processEvents)
    : m_reporter(reporter), m_processEvents(std::move(processEvents))
{}

void WalkContext::processEvents() const
{
    if (m_processEvents)
        m_processEvents();
}

bool WalkContext::admitFolder(const platform::FolderIdentity& identity)
{
    // A second insert of the same identity yields false.
    return m_admitted.insert(identity).second;
}

std::size_t WalkContext::IdentityHash::operator()(const platform::FolderIdentity& identity) const noexcept
{
    return std::hash<std::uint64_t>()(identity.inode * 0x9E3779B97F4A7C15ull ^ identity.device);
}

WalkContext::Level::Level(WalkContext& context) : m_context(context)
{
    if (m_context.m_depth == 0)
        m_context.m_admitted.clear();
    ++m_context.m_depth;
}

WalkContext::Level::~Level()
{
    --m_context.m_depth;
}

} // namespace cindervale::filelist
