#pragma once

#include "Failure.h"

#include <cstddef>
#include <optional>
#include <string>

namespace cindervale::platform {

// A new file for a target path that appears only when complete: the bytes go to a temporary file
// in the target's own folder, which is renamed over the target at commit(). The target is always
// either the earlier file or the whole new one, and no partial file is ever left behind. Writing
// to a link replaces the file it leads to and keeps the link, as editors do.
class ReplacingFile
{
public:
    // Creates the temporary file. Throws the Failure: 75 for a target that is a folder or
    // anything else that is no regular file (a pipe or device cannot be replaced by a file, and
    // must not be), 70 for a file the user may not write, and the creation's own failure (76 for
    // a missing folder, 70 for a folder that takes no new file, ...).
    explicit ReplacingFile(const std::string& target);
    // Without a successful commit, removes the temporary file and leaves the target as it was.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Writes every byte or throws the Failure (61 for a full disk, ...). After a failed write
    // every later write and the commit throw that failure again.
    void write(const char* data, std::size_t size);
    // Puts the complete file in place of the target; throws the Failure when it cannot.
    void commit();

    // The temporary file's path while it exists (empty once renamed or removed), for a caller
    // that must be able to remove it on its own, as from a signal handler.
    const std::string& temporaryPath() const noexcept { return m_temporary; }

private:
    void discard() noexcept;

    std::string m_target;    // where the file goes, links followed
    std::string m_temporary; // empty once renamed or removed
    int m_fd = -1;
    std::optional<Failure> m_writeFailure;
};

} // namespace cindervale::platform
