// The file record and number tables and the system layer under the file statements:
// opening with creation kinds and share restrictions, positioned transfers, sizes, locks
// and the mapping of system errors onto the layer's codes.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "files/private/file_tables.h"
#include "files/private/serial_port.h"
#include "net/net.h"
#include "platform/platform.h"
#include "strings/strings.h"

// Three parallel vectors (records, handles, streams) share one index per open file, and released
// holds indices that are free again. take_record grows all three together, so they always have the
// same length.
FileRecordTable file_record_table;
// bound maps a BASIC file number to its record index. file_release_number and file_release_record
// remove the binding before they close the record.
FileNumberTable file_number_table;
// Reset to 0 at the start of every file_os_read, so a call that fails before transferring anything
// reports 0 bytes.
int64_t file_os_last_read_count = 0;
// The one record whose stream.out holds bytes not yet written, or -1 when none does. Only
// file_os_gather sets it, and write_gathered clears it.
int32_t file_output_waiting = -1;
// Negative file numbers are network connections; LINE INPUT # reads a whole message too.
FileNetworkHooks file_network_hooks{net_close,      net_close_all,    net_get_bytes,
                                    net_put_bytes,  net_get_string,   net_put_string,
                                    net_eof,        net_print,        net_input_string,
                                    net_input_string, net_input_number_value};

namespace {

// The bounds are checked before indexing, so -1 from file_number_record, any other negative index,
// or one past the end all count as not in use.
bool record_in_use(int32_t r) {
    return r >= 0 && r < static_cast<int32_t>(file_record_table.records.size()) && file_record_table.records[r].in_use;
}

// Reuses the most recently released index first; otherwise it appends a new slot to all three
// vectors. The caller sets in_use only once the open succeeds.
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
        t.streams.emplace_back();
    }
    // Cleared even for a reused slot, so a new file inherits no flags, position or handle from the
    // previous one.
    t.records[r] = FileRecord{};
    t.handles[r] = PlatformFile{};
    // The buffers stay allocated for the next file of this record; their contents go.
    FileStream& stream = t.streams[r];
    // A released slot already has read_filled 0, because give_back_record called drop_read_ahead,
    // so zeroing it here leaves read_ahead_count correct.
    stream.read_base = 0;
    stream.read_filled = 0;
    stream.read_chunk = 0;
    stream.out_base = 0;
    stream.out_filled = 0;
    return r;
}

// Read-ahead records alive: writes look for other records of their file only then.
int32_t read_ahead_count = 0;

// Decrements only when the buffer held bytes. This keeps read_ahead_count equal to the number of
// streams with read_filled above 0. A zero read_chunk makes the next fill start small again.
void drop_read_ahead(int32_t r) {
    FileStream& stream = file_record_table.streams[r];
    if (stream.read_filled > 0) --read_ahead_count;
    stream.read_filled = 0;
    stream.read_chunk = 0;
}

// This process writes to (or empties) the file of record r: every read-ahead of that
// file may hold old bytes now. A stream that cannot seek keeps its bytes: they were
// taken off the stream and exist nowhere else.
void drop_read_ahead_of_file(int32_t r) {
    // With no read-ahead alive anywhere, a write skips the scan over every record.
    if (read_ahead_count == 0) return;
    const PlatformFile& written = file_record_table.handles[r];
    // Matching is by device and inode, and the written record itself is included, so its own
    // read-ahead is dropped as well.
    for (size_t i = 0; i < file_record_table.records.size(); ++i) {
        const PlatformFile& other = file_record_table.handles[i];
        if (file_record_table.streams[i].read_filled > 0 && file_record_table.records[i].in_use &&
            !other.sequential && other.device == written.device && other.inode == written.inode) {
            drop_read_ahead(static_cast<int32_t>(i));
        }
    }
}

// Writes the gathered output; the layer's code. The record's position already counts
// the gathered bytes; after a failure it counts what reached the file.
int64_t write_gathered() {
    // file_output_waiting and out_filled are cleared before the write, so a failed write is never
    // retried and its bytes are not gathered again.
    const int32_t r = file_output_waiting;
    file_output_waiting = -1;
    if (!record_in_use(r)) return 0;
    FileStream& stream = file_record_table.streams[r];
    // For example, with out_base 1000 and count 300, a write that returns done 120 without an
    // error moves the position to 1120 and returns kFileOsShortWrite.
    const int32_t count = stream.out_filled;
    stream.out_filled = 0;
    if (count == 0) return 0;
    // Read-ahead of this file is dropped before writing, so no record can keep serving bytes that
    // the write replaces.
    drop_read_ahead_of_file(r);
    int64_t done = 0;
    const uint32_t failure =
        platform_file_write(file_record_table.handles[r], stream.out_base, stream.out.get(), count, done);
    if (failure == kWinErrorNone && done == count) return 0;
    file_record_table.records[r].position = stream.out_base + done;
    // A system failure takes precedence over a short count.
    return failure != kWinErrorNone ? file_os_transfer_code(failure) : kFileOsShortWrite;
}

// Everything gathered reaches the file before anything else touches a file.
inline int64_t settle_output() { return file_output_waiting >= 0 ? write_gathered() : 0; }

// Does not close the handle. Callers have either closed it already (file_os_close) or it was never
// opened (a failed open). The index goes back on released for take_record.
void give_back_record(int32_t r) {
    drop_read_ahead(r);
    file_record_table.records[r] = FileRecord{};
    file_record_table.released.push_back(r);
}

// One read/write combination that file_os_open tries in turn.
struct OpenAttempt {
    bool read;
    bool write;
};

}  // namespace

// Released slots are counted too, because the vectors never shrink.
int32_t file_record_count() { return static_cast<int32_t>(file_record_table.records.size()); }
FileRecord& file_record(int32_t index) { return file_record_table.records[index]; }

// Uses find, so asking about an unbound number never inserts it into the map.
int32_t file_number_record(int32_t n) {
    const auto found = file_number_table.bound.find(n);
    return found == file_number_table.bound.end() ? -1 : found->second;
}

// ---------------------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------------------

int64_t file_os_open_code(uint32_t windows_error) {
    // Any error not listed here becomes kFileOsOpenFailed.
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
    // Write-protect and sharing violations are not listed here, so after a transfer they become
    // kFileOsIo, unlike after an open.
    if (windows_error == kWinErrorAccessDenied || windows_error == kWinErrorLockViolation) return kFileOsPermission;
    if (windows_error == kWinErrorFileTooLarge) return kFileOsTooLarge;
    return kFileOsIo;
}

// Short reads and writes, kFileOsIo, kFileOsDevice and open codes all fall through to
// kErrorPathFileAccess.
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
    case kFileOsTooLarge:
        return kErrorDiskFull;
    default:
        return kErrorPathFileAccess;
    }
}

// ---------------------------------------------------------------------------------------
// System layer
// ---------------------------------------------------------------------------------------

int64_t file_os_open(const BasicString* name, uint32_t access, uint32_t deny, int32_t kind) {
    // Output gathered for any record is written first. Its error is raised, but the open still
    // goes ahead.
    if (const int64_t code = settle_output(); code != 0) error_raise(file_error_for_code(code));
    // The record is taken before the name is checked, so every failing path below hands it back
    // with give_back_record.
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

    // Example: with kFileCreateAnyAccess on a file where read+write is refused, the read-only
    // attempt can succeed, leaving readable 1 and writable 0.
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
        // Only kFileMustExist forbids creation, and only kFileCreateEmpty truncates.
        request.create = kind != kFileMustExist;
        request.truncate = kind == kFileCreateEmpty;
        PlatformFile handle;
        failure = platform_file_open(path.c_str(), request, handle);
        if (failure == kWinErrorNone) {
            file_record_table.handles[r] = handle;
            record.readable = request.read;
            record.writable = request.write;
            record.in_use = 1;
            // Truncation empties the file, so read-ahead held by other records of the same file is
            // stale.
            if (request.truncate) drop_read_ahead_of_file(r);
            return r;
        }
    }
    give_back_record(r);
    // failure holds the error from the last attempt.
    return file_os_open_code(failure);
}

int64_t file_os_close(int32_t r) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    // settle_output writes whichever record is waiting, not only r, before the handle closes.
    if (const int64_t code = settle_output(); code != 0) error_raise(file_error_for_code(code));
    if (file_is_serial(r)) file_serial_close(r);
    else platform_file_close(file_record_table.handles[r]);
    give_back_record(r);
    return 0;
}

// Only stores the position, with no system call, so an offset past the end is accepted. Gathered
// bytes carry their own out_base and need no flush here.
int64_t file_os_seek(int32_t r, int64_t offset) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (offset < 0) return kFileOsNegative;
    file_record_table.records[r].position = offset;
    return 0;
}

int64_t file_os_tell(int32_t r) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    // The position already counts gathered bytes that are not yet written.
    return file_record_table.records[r].position;
}

int64_t file_os_read(int32_t r, int64_t offset, void* buffer, int64_t count) {
    file_os_last_read_count = 0;
    if (!record_in_use(r)) return kFileOsNotInUse;
    FileRecord& record = file_record_table.records[r];
    if (!record.readable) return kFileOsNoAccess;
    if (count < 0 || offset < -1) return kFileOsNegative;
    if (const int64_t code = settle_output(); code != 0) return code;
    // An offset of -1 keeps the current position. Any other value repositions the record even if
    // the read then fails.
    if (offset != -1) record.position = offset;
    int64_t done = 0;
    uint32_t failure = kWinErrorNone;
    if (record.device == FileDevice::serial) {
        // A line has no positions: the offset only keeps the count of bytes moved.
        done = file_serial_read(r, static_cast<uint8_t*>(buffer), count, false);
        // A negative result from the serial read is already a layer code and returns with the
        // position unchanged.
        if (done < 0) return done;
    } else {
        failure = platform_file_read(file_record_table.handles[r], record.position, buffer, count, done);
    }
    // The position advances by the bytes read even when an error follows.
    record.position += done;
    file_os_last_read_count = done;
    if (failure != kWinErrorNone) return file_os_transfer_code(failure);
    // Example: count 128 and done 50 zeroes bytes 50 to 127, sets end_of_file, moves the position
    // by 50 and returns kFileOsShortRead.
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
    // Mirrors file_os_read, but end_of_file is left untouched.
    if (!record.writable) return kFileOsNoAccess;
    if (count < 0 || offset < -1) return kFileOsNegative;
    if (const int64_t code = settle_output(); code != 0) return code;
    if (offset != -1) record.position = offset;
    int64_t done = 0;
    uint32_t failure = kWinErrorNone;
    if (record.device == FileDevice::serial) {
        done = file_serial_write(r, data, count);
        if (done < 0) return done;
    } else {
        drop_read_ahead_of_file(r);
        failure = platform_file_write(file_record_table.handles[r], record.position, data, count, done);
    }
    record.position += done;
    if (failure != kWinErrorNone) return file_os_transfer_code(failure);
    return done < count ? kFileOsShortWrite : 0;
}

int64_t file_os_size(int32_t r) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (file_is_serial(r)) return file_serial_waiting(r);  // a line's "size": what waits to be read
    // Settling first makes this record's gathered bytes count in the size.
    if (const int64_t code = settle_output(); code != 0) return code;
    int64_t size = 0;
    if (platform_file_size(file_record_table.handles[r], size) != kWinErrorNone) return kFileOsNoAccess;
    return size;
}

namespace {

int64_t lock_range(int32_t r, int64_t first, int64_t last, bool lock) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (first < 0 || last < -1) return kFileOsNegative;
    // Example: first 10 and last 19 give length 10. first 20 and last 19 give 0, which is rejected
    // below. last -1 runs up to kPlatformFileLockLimit.
    const int64_t length = last == -1 ? kPlatformFileLockLimit - first : last - first + 1;
    if (length <= 0) return kFileOsNegative;
    // A serial record succeeds before any output is settled.
    if (file_is_serial(r)) return 0;  // the line is held exclusively already
    if (const int64_t code = settle_output(); code != 0) return code;
    const PlatformFile& handle = file_record_table.handles[r];
    const uint32_t failure = lock ? platform_file_lock(handle, first, length) : platform_file_unlock(handle, first, length);
    return failure == kWinErrorNone ? 0 : file_os_transfer_code(failure);
}

}  // namespace

int64_t file_os_lock(int32_t r, int64_t first, int64_t last) { return lock_range(r, first, last, true); }
int64_t file_os_unlock(int32_t r, int64_t first, int64_t last) { return lock_range(r, first, last, false); }

void file_flush_output() {
    if (const int64_t code = settle_output(); code != 0) error_raise(file_error_for_code(code));
}

int64_t file_os_gather(int32_t r, const void* data, int64_t count) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    FileRecord& record = file_record_table.records[r];
    if (!record.writable) return kFileOsNoAccess;
    if (count < 0) return kFileOsNegative;
    FileStream& stream = file_record_table.streams[r];
    // Gathered bytes continue the ones before them, in one record's output only.
    if (file_output_waiting >= 0 &&
        (file_output_waiting != r || stream.out_base + stream.out_filled != record.position ||
         count > kFileGatherBytes - stream.out_filled)) {
        if (const int64_t code = write_gathered(); code != 0) return code;
    }
    // Non-disk records and writes larger than the whole buffer bypass gathering.
    if (record.device != FileDevice::disk || count > kFileGatherBytes) return file_os_write(r, -1, data, count);
    if (stream.out == nullptr) {
        stream.out.reset(new (std::nothrow) uint8_t[kFileGatherBytes]);
        // If the buffer cannot be allocated, the bytes are written directly instead.
        if (stream.out == nullptr) return file_os_write(r, -1, data, count);
    }
    if (count == 0) return 0;
    // out_base is fixed when the buffer is empty. After that, out_base plus out_filled tracks
    // record.position.
    if (stream.out_filled == 0) stream.out_base = record.position;
    std::memcpy(stream.out.get() + stream.out_filled, data, static_cast<size_t>(count));
    stream.out_filled += static_cast<int32_t>(count);
    // The position moves now, although the bytes reach the file later in write_gathered.
    record.position += count;
    file_output_waiting = r;
    return 0;
}

// The pointer stays valid until the next fill or drop of r. Example: with base 1000, filled 512
// and offset 1200, available is 312 and the pointer is read plus 200.
const uint8_t* file_read_ahead_at(int32_t r, int64_t offset, int64_t& available) {
    available = 0;
    const FileStream& stream = file_record_table.streams[r];
    if (stream.read_filled == 0 || offset < stream.read_base || offset >= stream.read_base + stream.read_filled) {
        return nullptr;
    }
    available = stream.read_base + stream.read_filled - offset;
    return stream.read.get() + (offset - stream.read_base);
}

int64_t file_read_ahead_fill(int32_t r, int64_t offset) {
    if (!record_in_use(r)) return kFileOsNotInUse;
    if (const int64_t code = settle_output(); code != 0) return code;
    FileStream& stream = file_record_table.streams[r];
    const PlatformFile& handle = file_record_table.handles[r];
    if (stream.read == nullptr) {
        stream.read.reset(new (std::nothrow) uint8_t[kFileReadAheadBytes]);
        if (stream.read == nullptr) return kFileOsIo;
    }
    // What is held from offset on stays and moves to the front.
    int32_t kept = 0;
    // Example: with base 0, filled 512 and offset 400, 112 bytes move to the front and base
    // becomes 400.
    if (stream.read_filled > 0 && offset >= stream.read_base && offset < stream.read_base + stream.read_filled) {
        kept = static_cast<int32_t>(stream.read_base + stream.read_filled - offset);
        std::memmove(stream.read.get(), stream.read.get() + (offset - stream.read_base), static_cast<size_t>(kept));
    } else if (stream.read_filled > 0) {
        // A buffer that keeps nothing stops counting. It counts again below only if the read
        // brings bytes.
        --read_ahead_count;
    }
    stream.read_base = offset;
    stream.read_filled = kept;
    // A first statement reads a little; a file read on is read in ever larger chunks.
    if (stream.read_chunk == 0) stream.read_chunk = 512;
    const int64_t room = kFileReadAheadBytes - kept;
    const int64_t wanted = stream.read_chunk < room ? stream.read_chunk : room;
    if (stream.read_chunk < kFileReadAheadBytes) stream.read_chunk *= 2;
    const int64_t from = offset + kept;
    const int64_t span = platform_file_readable_span(handle, from, wanted);
    int64_t done = 0;
    uint32_t failure = kWinErrorNone;
    // Only span bytes are read. A zero span leaves done at 0.
    if (span > 0) failure = platform_file_read(handle, from, stream.read.get() + kept, span, done, false);
    // Counted only when an empty buffer gains bytes, matching drop_read_ahead.
    if (kept == 0 && done > 0) ++read_ahead_count;
    stream.read_filled = kept + static_cast<int32_t>(done);
    // An error is reported only when nothing is held. Otherwise the count of bytes held from
    // offset on is returned.
    if (failure != kWinErrorNone && stream.read_filled == 0) return file_os_transfer_code(failure);
    if (span == 0 && stream.read_filled == 0) return kFileOsPermission;
    return stream.read_filled;
}

// Records that are not in use report false.
bool file_is_sequential(int32_t r) { return record_in_use(r) && file_record_table.handles[r].sequential; }

// ---------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------

int32_t file_lookup(int32_t n) {
    // Numbers below 1 are refused without a lookup. The error is raised and -1 is returned.
    const int32_t r = n < 1 ? -1 : file_number_record(n);
    if (r < 0) error_raise(kErrorBadFileNameOrNumber);
    return r;
}

void file_release_record(int32_t r) {
    if (!record_in_use(r)) return;
    const int32_t n = file_record_table.records[r].file_number;
    // File number 0 means unbound. The binding goes before the close, whose code is ignored.
    if (n != 0) file_number_table.bound.erase(n);
    file_os_close(r);
}

void file_release_number(int32_t n) {
    const auto found = file_number_table.bound.find(n);
    if (found == file_number_table.bound.end()) return;
    const int32_t r = found->second;
    // The entry is erased through the iterator before closing. Any close error is raised inside
    // file_os_close.
    file_number_table.bound.erase(found);
    file_os_close(r);
}
