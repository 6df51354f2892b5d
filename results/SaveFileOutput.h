#pragma once

#include "Failure.h"
#include "OutputFile.h"

#include <QString>

#include <optional>
#include <string>

namespace cindervale::results {

// An OutputFile written to a new temporary file in the target's own folder and renamed over the
// target when complete, so the target is always either the earlier file or the whole new one.
class SaveFileOutput final : public OutputFile
{
public:
    // Creates the temporary file; throws the Failure for a target that cannot be written.
    static std::unique_ptr<OutputFile> open(const QString& path);

    // Without a successful commit, removes the temporary file and leaves the target as it was.
    ~SaveFileOutput() override;
    SaveFileOutput(const SaveFileOutput&) = delete;
    SaveFileOutput& operator=(const SaveFileOutput&) = delete;

    void write(const char* data, std::size_t size) override;
    void commit() override;

private:
    SaveFileOutput(std::string target, std::string temporary, int fd);
    void discard() noexcept;

    std::string m_target;    // where the file goes, links followed
    std::string m_temporary; // empty once renamed or removed
    int m_fd = -1;
    std::optional<Failure> m_writeFailure; // a file with a failed write is never put in place
};

} // namespace cindervale::results
