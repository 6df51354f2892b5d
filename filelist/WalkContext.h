#pragma once

#include "ErrorReport.h"
#include "Failure.h"
#include "FileSystem.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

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

    // Asked between folders, after each event pass: a true answer ends the walk there, keeping
    // the folders reached so far (Esc in the window). Without one the walk runs to its end.
    void setStopRequest(std::function<bool()> stopRequested) { m_stopRequested = std::move(stopRequested); }
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

    // Receives a folder (its walk text, ending in "/") whose work ended with a failure.
    using FolderFailureHandler = std::function<void(const std::string& folder, const Failure& failure)>;

    // Opt-in, for callers that account for every folder on their own (the command line): the walk
    // treats a failing folder as it always does (dropped for 70 and 76, else kept unwalked) and
    // tells the handler; a drop's listing passes a folder whose files cannot be listed to the
    // handler and goes on with the next folder, and counts the files it leaves out
    // (filesLeftOut). Without a handler the walk says nothing and a failed listing ends the
    // drop's listing.
    void setFolderFailureHandler(FolderFailureHandler handler) { m_folderFailed = std::move(handler); }
    const FolderFailureHandler& folderFailureHandler() const { return m_folderFailed; }

    // Files a drop's listing left out since the handler was set: hidden ones (attribute value 34)
    // and those whose path cannot be a row.
    std::size_t& filesLeftOut() { return m_filesLeftOut; }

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
    std::function<bool()> m_stopRequested;
    FolderFailureHandler m_folderFailed;
    std::size_t m_filesLeftOut = 0;
    std::unordered_set<platform::FolderIdentity, IdentityHash> m_admitted;
    int m_depth = 0;
};

} // namespace cindervale::filelist
