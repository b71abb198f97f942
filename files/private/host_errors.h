// The one table that turns a Linux errno into the Windows error number and the C
// runtime's (msvcrt) errno a DOS-era program's error rules are written against.
#pragma once

#include <cerrno>
#include <cstdint>

// Windows error numbers the file statements tell apart.
inline constexpr uint32_t kWinFileNotFound = 2;
inline constexpr uint32_t kWinPathNotFound = 3;
inline constexpr uint32_t kWinTooManyOpenFiles = 4;
inline constexpr uint32_t kWinAccessDenied = 5;
inline constexpr uint32_t kWinInvalidDrive = 15;
inline constexpr uint32_t kWinNotSameDevice = 17;
inline constexpr uint32_t kWinWriteProtect = 19;
inline constexpr uint32_t kWinNotReady = 21;
inline constexpr uint32_t kWinWriteFault = 29;
inline constexpr uint32_t kWinReadFault = 30;
inline constexpr uint32_t kWinSharingViolation = 32;
inline constexpr uint32_t kWinLockViolation = 33;
inline constexpr uint32_t kWinFileExists = 80;
inline constexpr uint32_t kWinInvalidParameter = 87;
inline constexpr uint32_t kWinDiskFull = 112;
inline constexpr uint32_t kWinDirNotEmpty = 145;
inline constexpr uint32_t kWinFilenameTooLong = 206;

// The C runtime's errno numbers (msvcrt numbering, which differs from Linux for some).
inline constexpr int32_t kCrtNoEntry = 2;       // ENOENT
inline constexpr int32_t kCrtAccess = 13;       // EACCES
inline constexpr int32_t kCrtExists = 17;       // EEXIST
inline constexpr int32_t kCrtCrossDevice = 18;  // EXDEV
inline constexpr int32_t kCrtInvalid = 22;      // EINVAL
inline constexpr int32_t kCrtTooManyFiles = 24; // EMFILE
inline constexpr int32_t kCrtNoSpace = 28;      // ENOSPC
inline constexpr int32_t kCrtNotEmpty = 41;     // ENOTEMPTY

struct HostError {
    int host_errno;
    uint32_t windows_error;  // 0: no Windows counterpart ("any other failure")
    int32_t crt_errno;       // 0: no C runtime counterpart
};

// EAGAIN stands for a lock another opener holds; ETXTBSY and EBUSY for a file or
// device in use, which Windows reports as a sharing violation.
inline constexpr HostError kHostErrors[] = {
    {ENOENT, kWinFileNotFound, kCrtNoEntry},
    {ENOTDIR, kWinPathNotFound, kCrtNoEntry},
    {ELOOP, kWinPathNotFound, kCrtNoEntry},
    {ENAMETOOLONG, kWinFilenameTooLong, kCrtNoEntry},
    {EMFILE, kWinTooManyOpenFiles, kCrtTooManyFiles},
    {ENFILE, kWinTooManyOpenFiles, kCrtTooManyFiles},
    {EACCES, kWinAccessDenied, kCrtAccess},
    {EPERM, kWinAccessDenied, kCrtAccess},
    {EISDIR, kWinAccessDenied, kCrtAccess},
    {ENODEV, kWinInvalidDrive, kCrtNoEntry},
    {ENXIO, kWinNotReady, kCrtAccess},
    {EXDEV, kWinNotSameDevice, kCrtCrossDevice},
    {EROFS, kWinWriteProtect, kCrtAccess},
    {EIO, kWinReadFault, kCrtAccess},
    {ETXTBSY, kWinSharingViolation, kCrtAccess},
    {EBUSY, kWinSharingViolation, kCrtAccess},
    {EAGAIN, kWinLockViolation, kCrtAccess},
    {EEXIST, kWinFileExists, kCrtExists},
    {EINVAL, kWinInvalidParameter, kCrtInvalid},
    {ENOSPC, kWinDiskFull, kCrtNoSpace},
    {EDQUOT, kWinDiskFull, kCrtNoSpace},
    {ENOTEMPTY, kWinDirNotEmpty, kCrtNotEmpty},
};

// The row for a Linux errno; an errno without a row has no counterparts (0, 0).
constexpr HostError file_host_error(int host_errno) {
    for (const HostError& row : kHostErrors) {
        if (row.host_errno == host_errno) return row;
    }
    return HostError{host_errno, 0, 0};
}
