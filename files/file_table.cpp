// The file record and number tables and the system layer under the file statements:
// opening with creation kinds and share restrictions, positioned transfers, sizes, locks
// and the mapping of system errors onto the layer's codes.
#include <cstring>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "files/private/file_tables.h"
#include "files/private/serial_port.h"
#include "net/net.h"
#include "platform/platform.h"
#include "strings/strings.h"

FileRecordTable file_record_table;
FileNumberTable file_number_table;
int64_t file_os_last_read_count = 0;
// Negative file numbers are network connections; LINE INPUT # reads a whole message too.
FileNetworkHooks file_network_hooks{net_close,      net_close_all,    net_get_bytes,
                                    net_put_bytes,  net_get_string,   net_put_string,
                                    net_eof,        net_print,        net_input_string,
                                    net_input_string, net_input_number_value};

namespace {

bool record_in_use(int32_t r) {
    return r >= 0 && r < static_cast<int32_t>(file_record_table.records.size()) && file_record_table.records[r].in_use;
}

int32_t take_record() {
    FileRecordTable& t = file_record_table;
    int32_t r;
    if (!t.released.empty()) {
        r = t.released.back();
        t.released.pop_back();
    } else {
        r = static_cast<int32_t>(t.records.size());
        t.records.push_back(FileRecord{});
        t.handles.push_back(PlatformFile{});
    }
    t.records[r] = FileRecord{};
    t.handles[r] = PlatformFile{};
    return r;
}

void give_back_record(int32_t r) {
    file_record_table.records[r] = FileRecord{};
    file_record_table.released.push_back(r);
}

struct OpenAttempt {
    bool read;
    bool write;
};

}  // namespace

int32_t file_record_count() { return static_cast<int32_t>(file_record_table.records.size()); }
FileRecord& file_record(int32_t index) { return file_record_table.records[index]; }

int32_t file_number_record(int32_t n) {
    const auto found = file_number_table.bound.find(n);
    return found == file_number_table.bound.end() ? -1 : found->second;
}

// ---------------------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------------------

int64_t file_os_open_code(uint32_t windows_error) {
    switch (windows_error) {
    case kWinErrorPathNotFound:
        return kFileOsPathNotFound;
    case kWinErrorTooManyOpenFiles:
    case kWinErrorWriteFault:
    case kWinErrorReadFault:
        return kFileOsIo;
    case kWinErrorAccessDenied:
    case kWinErrorWriteProtect:
    case kWinErrorLockViolation:
    case kWinErrorSharingViolation:
        return kFileOsPermission;
    case kWinErrorInvalidDrive:
    case kWinErrorNotReady:
        return kFileOsDevice;
    default:
        return kFileOsOpenFailed;
    }
}

int64_t file_os_transfer_code(uint32_t windows_error) {
    if (windows_error == kWinErrorAccessDenied || windows_error == kWinErrorLockViolation) return kFileOsPermission;
    return kFileOsIo;
}

int32_t file_error_for_code(int64_t code) {
    switch (code) {
    case kFileOsNotInUse:
        return kErrorFileInvalidHandle;
    case kFileOsNoAccess:
        return kErrorBadFileMode;
    case kFileOsNegative:
        return kErrorIllegalFunctionCall;
    case kFileOsPermission:
        return kErrorPermissionDenied;
    default:
        return kErrorPathFileAccess;
    }
}

// ---------------------------------------------------------------------------------------
// System layer
// ---------------------------------------------------------------------------------------

int64_t file_os_open(const BasicString* name, uint32_t access, uint32_t deny, int32_t kind) {
    const int32_t r = take_record();
    FileRecord& record = file_record_table.records[r];
    record.readable = (access & 1) != 0;
    record.writable = (access & 2) != 0;
    record.deny_read = (deny & 1) != 0;
    record.deny_write = (deny & 2) != 0;

    const uint8_t* bytes = name != nullptr ? name->text : nullptr;
    const int32_t length = name != nullptr ? name->length : 0;
    // A zero byte would cut the name short and open some other file: such a name, like
    // an empty one, names nothing.
    if (length <= 0 || bytes == nullptr || std::memchr(bytes, 0, static_cast<size_t>(length)) != nullptr) {
        give_back_record(r);
        return kFileOsBadName;
    }
    // "COMn:" names open a serial port.
    switch (file_serial_parse(bytes, static_cast<size_t>(length), &record.serial)) {
    case SerialNameKind::bad_name:
        give_back_record(r);
        return kFileOsBadName;
    case SerialNameKind::port:
        record.device = FileDevice::serial;
        if (file_serial_open(r) != 0) {
            give_back_record(r);
            return kFileOsDevice;
        }
        record.in_use = 1;
        return r;
    case SerialNameKind::disk_file:
        record.serial = SerialSettings{};
        break;
    }
    // DOS-style names (backslashes, any letter case) as the file system knows them.
    const std::string path =
        platform_host_path(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    record.device = FileDevice::disk;

    OpenAttempt attempts[3] = {{record.readable != 0, record.writable != 0}, {}, {}};
    int32_t attempt_count = 1;
    if (kind == kFileCreateAnyAccess) {
        attempts[0] = {true, true};
        attempts[1] = {true, false};
        attempts[2] = {false, true};
        attempt_count = 3;
    }
    uint32_t failure = kWinErrorNone;
    for (int32_t i = 0; i < attempt_count; ++i) {
        PlatformOpenRequest request{};
        request.read = attempts[i].read;
        request.write = attempts[i].write;
        request.deny_read = record.deny_read != 0;
        request.deny_write = record.deny_write != 0;
        request.create = kind != kFileMustExist;
        request.truncate = kind == kFileCreateEmpty;
        PlatformFile handle;
        failure = platform_file_open(path.c_str(), request, handle);
        if (failure == kWinErrorNone) {
            file_record_table.handles[r] = handle;
            record.readable = request.read;
            record.writable = request.write;
            record.in_use = 1;
            return r;
        }
    }
    give_back_record(r);
    return file_os_open_code(failure);
}

int64_t file_os_close(int32_t r) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (file_is_serial(r)) file_serial_close(r);
    else platform_file_close(file_record_table.handles[r]);
    give_back_record(r);
    return 0;
}

int64_t file_os_seek(int32_t r, int64_t offset) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (offset < 0) return kFileOsNegative;
    file_record_table.records[r].position = offset;
    return 0;
}

int64_t file_os_tell(int32_t r) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    return file_record_table.records[r].position;
}

int64_t file_os_read(int32_t r, int64_t offset, void* buffer, int64_t count) {
    file_os_last_read_count = 0;
    if (!record_in_use(r)) return kFileOsNotInUse;
    FileRecord& record = file_record_table.records[r];
    if (!record.readable) return kFileOsNoAccess;
    if (count < 0 || offset < -1) return kFileOsNegative;
    if (offset != -1) record.position = offset;
    int64_t done = 0;
    uint32_t failure = kWinErrorNone;
    if (record.device == FileDevice::serial) {
        // A line has no positions: the offset only keeps the count of bytes moved.
        done = file_serial_read(r, static_cast<uint8_t*>(buffer), count, false);
        if (done < 0) return done;
    } else {
        failure = platform_file_read(file_record_table.handles[r], record.position, buffer, count, done);
    }
    record.position += done;
    file_os_last_read_count = done;
    if (failure != kWinErrorNone) return file_os_transfer_code(failure);
    if (done < count) {
        std::memset(static_cast<uint8_t*>(buffer) + done, 0, static_cast<size_t>(count - done));
        record.end_of_file = 1;
        return kFileOsShortRead;
    }
    record.end_of_file = 0;
    return 0;
}

int64_t file_os_write(int32_t r, int64_t offset, const void* data, int64_t count) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    FileRecord& record = file_record_table.records[r];
    if (!record.writable) return kFileOsNoAccess;
    if (count < 0 || offset < -1) return kFileOsNegative;
    if (offset != -1) record.position = offset;
    int64_t done = 0;
    uint32_t failure = kWinErrorNone;
    if (record.device == FileDevice::serial) {
        done = file_serial_write(r, data, count);
        if (done < 0) return done;
    } else {
        failure = platform_file_write(file_record_table.handles[r], record.position, data, count, done);
    }
    record.position += done;
    if (failure != kWinErrorNone) return file_os_transfer_code(failure);
    return done < count ? kFileOsShortWrite : 0;
}

int64_t file_os_size(int32_t r) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (file_is_serial(r)) return file_serial_waiting(r);  // a line's "size": what waits to be read
    int64_t size = 0;
    if (platform_file_size(file_record_table.handles[r], size) != kWinErrorNone) return kFileOsNoAccess;
    return size;
}

namespace {

int64_t lock_range(int32_t r, int64_t first, int64_t last, bool lock) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (first < 0 || last < -1) return kFileOsNegative;
    const int64_t length = last == -1 ? kPlatformFileLockLimit - first : last - first + 1;
    if (length <= 0) return kFileOsNegative;
    if (file_is_serial(r)) return 0;  // the line is held exclusively already
    const PlatformFile& handle = file_record_table.handles[r];
    const uint32_t failure = lock ? platform_file_lock(handle, first, length) : platform_file_unlock(handle, first, length);
    return failure == kWinErrorNone ? 0 : file_os_transfer_code(failure);
}

}  // namespace

int64_t file_os_lock(int32_t r, int64_t first, int64_t last) { return lock_range(r, first, last, true); }
int64_t file_os_unlock(int32_t r, int64_t first, int64_t last) { return lock_range(r, first, last, false); }

// ---------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------

int32_t file_lookup(int32_t n) {
    const int32_t r = n < 1 ? -1 : file_number_record(n);
    if (r < 0) error_raise(kErrorBadFileNameOrNumber);
    return r;
}

void file_release_record(int32_t r) {
    if (!record_in_use(r)) return;
    const int32_t n = file_record_table.records[r].file_number;
    if (n != 0) file_number_table.bound.erase(n);
    file_os_close(r);
}

void file_release_number(int32_t n) {
    const auto found = file_number_table.bound.find(n);
    if (found == file_number_table.bound.end()) return;
    const int32_t r = found->second;
    file_number_table.bound.erase(found);
    file_os_close(r);
}
