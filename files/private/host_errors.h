// The C runtime's errno (msvcrt numbering) for a Windows error number, the way that
// runtime derives it: NAME, MKDIR and RMDIR decide their BASIC errors on it. Linux errno
// values reach the Windows numbers through platform_windows_error's one table.
#pragma once

#include <cstdint>

#include "platform/platform_files.h"

inline constexpr int32_t kCrtNone = 0;          // no counterpart: "any other failure"
inline constexpr int32_t kCrtNoEntry = 2;       // ENOENT
inline constexpr int32_t kCrtTooManyFiles = 24; // EMFILE
inline constexpr int32_t kCrtAccess = 13;       // EACCES
inline constexpr int32_t kCrtExists = 17;       // EEXIST
inline constexpr int32_t kCrtCrossDevice = 18;  // EXDEV
inline constexpr int32_t kCrtInvalid = 22;      // EINVAL
inline constexpr int32_t kCrtNoSpace = 28;      // ENOSPC
inline constexpr int32_t kCrtNotEmpty = 41;     // ENOTEMPTY

constexpr int32_t file_crt_errno(uint32_t windows_error) {
    switch (windows_error) {
        case kWinErrorFileNotFound:
        case kWinErrorPathNotFound:
        case kWinErrorInvalidDrive:
        case kWinErrorFilenameTooLong: return kCrtNoEntry;
        case kWinErrorTooManyOpenFiles: return kCrtTooManyFiles;
        case kWinErrorAccessDenied:
        case kWinErrorWriteProtect:
        case kWinErrorNotReady:
        case kWinErrorWriteFault:
        case kWinErrorReadFault:
        case kWinErrorSharingViolation:
        case kWinErrorLockViolation: return kCrtAccess;
        case kWinErrorNotSameDevice: return kCrtCrossDevice;
        case kWinErrorFileExists: return kCrtExists;
        case kWinErrorInvalidParameter: return kCrtInvalid;
        case kWinErrorDiskFull: return kCrtNoSpace;
        case kWinErrorDirNotEmpty: return kCrtNotEmpty;
        default: return kCrtNone;
    }
}

// The C runtime's errno after a failed call that set the Linux errno e.
inline int32_t file_crt_errno_for(int e) { return file_crt_errno(platform_windows_error(e, PlatformFileCall::other)); }
