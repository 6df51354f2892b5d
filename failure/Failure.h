#pragma once

#include <exception>
#include <string>

namespace cindervale {

// The runtime failure numbers the program raises or reports.
enum FailureNumber : int
{
    kOverflow = 6,
    kOutOfMemory = 7,
    kInternalError = 51,
    kBadFileNameOrNumber = 52,
    kFileNotFound = 53,
    kFileAlreadyOpen = 55,
    kDeviceIOError = 57,
    kDiskFull = 61,
    kTooManyFiles = 67,
    kPermissionDenied = 70,
    kPathFileAccessError = 75,
    kPathNotFound = 76,
    kInvalidPicture = 481,
};

// A failure as the runtime carries it: five fields that travel together. Re-raising a
// Failure (throw; or throw failure;) keeps all five unchanged.
struct Failure : std::exception
{
    int number = 0;
    std::string source;
    std::string description;
    std::string helpFile;
    int helpContext = 0;

    Failure() = default;
    Failure(int number, std::string source, std::string description, std::string helpFile = {},
            int helpContext = 0);

    const char* what() const noexcept override { return description.c_str(); }
};

// The runtime's description of a failure number ("File not found" for 53, ...).
std::string RuntimeDescription(int number);

// A failure with the runtime's description for its number.
Failure MakeFailure(int number);

// Maps an errno value to the runtime's failure: ENOENT 53, EACCES/EPERM 70, EISDIR/EROFS 75,
// ENOSPC 61, EIO 57, EMFILE/ENFILE 67, ENOMEM 7; anything else is 75.
int FailureNumberFromErrno(int error);
Failure FailureFromErrno(int error);

// The failure for a path that does not exist: 76 when its folder is missing too, else 53.
Failure NotFoundFailure(const std::string& path);

// Turns whatever is being handled into a Failure: a Failure stays as it is, std::bad_alloc
// becomes 7, anything else 51. Call only from inside a catch block.
Failure CurrentFailure();

} // namespace cindervale
