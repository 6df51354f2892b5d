#pragma once

#include "Failure.h"

#include <cstddef>
#include <optional>
#include <string>

namespace cindervale::platform {

// A new file for a target path that appears only when complete: the bytes go to a temporary file
// in the target's own folder, which is renamed over the target at commit(). The target is always
// either the earlier file or the whole new one, and no partial file is left behind (but for the
// in-place writes below). Writing to a link replaces the file it leads to and keeps the link, as
// editors do. A replaced file's permission bits, and its owner and group where the user may set
// them, pass to the new one.
//
// An existing file that a rename cannot replace, or must not, is written where it is, as a plain
// save writes it: when its folder takes no new file or refuses the rename (a sticky folder, for a
// file of another user), and when the file has other names (hard links) that must keep seeing it.
// It is emptied at the first write or at commit(), so until then it stays as it was; a failure
// after that leaves what was written.
class ReplacingFile
{
public:
    // Creates the temporary file, or opens the target to write it in place. Throws the Failure:
    // 75 for a target that is a folder or anything else that is no regular file (a pipe or
    // device cannot be replaced by a file, and must not be), 70 for a file the user may not
    // write, and the creation's own failure (76 for a missing folder, 70 for a new file in a
    // folder that takes none, ...).
    explicit ReplacingFile(const std::string& target);
    // Without a successful commit, removes the temporary file and leaves the target as it was
    // (in place: as it was before the first write, or with what was written since).
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Writes every byte or throws the Failure (61 for a full disk, ...). After a failed write
    // every later write and the commit throw that failure again.
    void write(const char* data, std::size_t size);
    // Puts the complete file in place of the target; throws the Failure when it cannot.
    void commit();

    // True when the target itself is being written rather than replaced by a rename.
    bool writesInPlace() const noexcept { return m_inPlace; }

    // The temporary file's path while it exists (empty once renamed or removed), for a caller
    // that must be able to remove it on its own, as from a signal handler.
    const std::string& temporaryPath() const noexcept { return m_temporary; }

private:
    void openInPlace();
    void truncateInPlace();
    void discard() noexcept;

    std::string m_target;    // where the file goes, links followed
    std::string m_temporary; // empty once renamed or removed
    int m_fd = -1;
    bool m_inPlace = false;
    bool m_truncatePending = false; // in place: not yet emptied
    std::optional<Failure> m_writeFailure;
};

} // namespace cindervale::platform
