/*
 * Builds Failure values that carry the runtime's failure numbers and descriptions, from a number,
 * an errno value, a missing path or the exception being handled. Every route except a caught
 * Failure ends in MakeFailure, which takes the source and description from the number. A number
 * that RuntimeDescription does not list still yields a failure, with the generic description.
 */
#include "Failure.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace cindervale {

namespace {
constexpr const char* kSource = "Cindervale";
}

Failure::Failure(int number, std::string source, std::string description, std::string helpFile,
                 int helpContext)
    : number(number), source(std::move(source)), description(std::move(description)),
      helpFile(std::move(helpFile)), helpContext(helpContext)
{}

std::string RuntimeDescription(int number)
{
    switch (number) {
    case kOverflow:
        return "Overflow";
    case kOutOfMemory:
        return "Out of memory";
    case kInternalError:
        return "Internal error";
    case kBadFileNameOrNumber:
        return "Bad file name or number";
    case kFileNotFound:
        return "File not found";
    case kFileAlreadyOpen:
        return "File already open";
    case kDeviceIOError:
        return "Device I/O error";
    case kDiskFull:
        return "Disk full";
    case kTooManyFiles:
        return "Too many files";
    case kPermissionDenied:
        return "Permission denied";
    case kPathFileAccessError:
        return "Path/File access error";
    case kPathNotFound:
        return "Path not found";
    case kInvalidPicture:
        return "Invalid picture";
    // Any number not listed here, including 0, gets this generic text.
    default:
        return "Application-defined or object-defined error";
    }
}

Failure MakeFailure(int number)
{
    return Failure(number, kSource, RuntimeDescription(number));
}

int FailureNumberFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kFileNotFound;
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
        return kPermissionDenied;
    case EISDIR:
    case EROFS:
        return kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kDiskFull;
    case EIO:
        return kDeviceIOError;
    case EMFILE:
    case ENFILE:
        return kTooManyFiles;
    case ENOMEM:
        return kOutOfMemory;
    case ENAMETOOLONG:
        return kBadFileNameOrNumber;
    default:
        // Any errno value not listed above, such as EBADF, falls to 75.
        return kPathFileAccessError;
    }
}

Failure FailureFromErrno(int error)
{
    return MakeFailure(FailureNumberFromErrno(error));
}

Failure NotFoundFailure(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    // With the error_code overload, a parent that cannot be checked counts as missing and gives
    // 76. A bare name such as "notes.txt" has an empty parent, so it always gives 53.
    if (!parent.empty() && !fs::is_directory(parent, ec))
        return MakeFailure(kPathNotFound);
    return MakeFailure(kFileNotFound);
}

Failure CurrentFailure()
{
    try {
        // Rethrowing the exception being handled lets the catch clauses sort it by type. With no
        // exception active, throw; calls std::terminate.
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return MakeFailure(kOutOfMemory);
    } catch (const std::length_error&) {
        // A std::length_error, as from a container asked to grow past its limit, is reported as
        // out of memory (7) as well.
        return MakeFailure(kOutOfMemory);
    } catch (...) {
        return MakeFailure(kInternalError);
    }
}

} // namespace cindervale
