#pragma once

#include "ErrorReport.h"
#include "FileSystem.h"

#include <functional>
#include <unordered_set>

namespace cindervale::filelist {

// What one folder walk works with: where its reports go, how it lets the window handle pending
// events, and which folders are already part of it. Make one per operation: a walk started from
// inside processEvents (another drop, another scan) needs a context of its own.
class WalkContext
{
public:
    // processEvents is called often (per folder and per sub-folder); the caller paces it, e.g.
    // with platform::EventPacer. An empty function does nothing.
    explicit WalkContext(ErrorReporter& reporter, std::function<void()> processEvents = {});

    ErrorReporter& reporter() const { return m_reporter; }
    void processEvents() const;

    // Admits a folder into the current walk; false when the same folder (reached another way,
    // through a link) is already part of it.
    bool admitFolder(const platform::FolderIdentity& identity);

    // Brackets one call of the walk; the outermost call starts a new walk with no folder admitted.
    class Level
    {
    public:
        explicit Level(WalkContext& context);
        ~Level();
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        WalkContext& m_context;
    };

private:
    struct IdentityHash
    {
        std::size_t operator()(const platform::FolderIdentity& identity) const noexcept;
    };

    ErrorReporter& m_reporter;
    std::function<void()> m_processEvents;
    std::unordered_set<platform::FolderIdentity, IdentityHash> m_admitted;
    int m_depth = 0;
};

} // namespace cindervale::filelist
