// The file statements on numbers: OPEN, CLOSE, FREEFILE, GET and PUT of spans and
// strings, SEEK, LOC, LOF, EOF, LOCK, UNLOCK, INPUT$ and the byte transfers.
#include <cstring>
#include <memory>
#include <new>

#include "errors/errors.h"
#include "files/private/file_tables.h"
#include "files/private/serial_port.h"
#include "files/private/text_reader.h"
#include "strings/strings.h"

namespace {

// Byte 26 (Ctrl-Z). When an INPUT file's first byte is this value, the file opens with its
// end-of-file flag already set.
constexpr uint8_t kCtrlZ = 26;

// PRINT # USING hands its formatted pieces to the file side. The hook is set here, beside
// OPEN, so any program that can have a file open also has the hook in place.
[[maybe_unused]] const bool print_using_sink_installed = (print_using_file_sink = file_print_formatted, true);

// r must be a record index from file_lookup or file_os_open. The reference points at the stored
// record, so writes through it change the open file's state.
FileRecord& rec(int32_t r) { return file_record_table.records[r]; }

// Only these two modes take GET, PUT, record positions and LOCK ranges. Every other mode is
// sequential.
bool random_or_binary(const FileRecord& f) { return f.mode == kFileModeRandom || f.mode == kFileModeBinary; }

// Byte offset of record (or byte) p, counted from 1; false when it cannot be one.
bool record_offset(const FileRecord& f, int64_t p, int64_t& offset) {
    // Record and byte numbers count from 1, so 0 and negative values have no offset.
    if (p < 1) return false;
    // The product is formed in 128 bits so it cannot overflow before the INT64_MAX check. For
    // example, RANDOM with record length 128 and p = 3 gives 256, while BINARY (unit 1) with p = 3
    // gives 2.
    const __int128 o = static_cast<__int128>(p - 1) * (f.mode == kFileModeRandom ? f.record_length : 1);
    if (o > INT64_MAX) return false;
    offset = static_cast<int64_t>(o);
    return true;
}

// Checks shared by GET and PUT; the record index, or -1 after raising the error.
int32_t record_transfer_start(int32_t n, bool for_write, int64_t length, int64_t position, int32_t position_given,
                              int64_t& offset) {
    // A negative index returns at once. Nothing is raised here for an unknown number.
    const int32_t r = file_lookup(n);
    if (r < 0) return -1;
    const FileRecord& f = rec(r);
    if (!random_or_binary(f)) {
        error_raise(kErrorBadFileMode);
        return -1;
    }
    // GET needs a readable file and PUT a writable one, so a file opened with ACCESS READ fails
    // PUT here.
    if (for_write ? !f.writable : !f.readable) {
        error_raise(kErrorPathFileAccess);
        return -1;
    }
    if (length < 0) {
        error_raise(kErrorIllegalFunctionCall);
        return -1;
    }
    // A RANDOM transfer may not exceed one record. BINARY has no such limit.
    if (f.mode == kFileModeRandom && length > f.record_length) {
        error_raise(kErrorBadRecordLength);
        return -1;
    }
    // The current position is the default. A given position replaces it: GET #1, 5 with record
    // length 64 starts at offset 256.
    offset = f.position;
    if (position_given && !record_offset(f, position, offset)) {
        error_raise(kErrorBadRecordNumber);
        return -1;
    }
    return r;
}

// After a complete transfer shorter than a RANDOM record: on to the next record.
void finish_record(int32_t r, int64_t record_start, int64_t transferred) {
    // This only applies to RANDOM transfers shorter than a record. With record length 128, a
    // 10-byte PUT at offset 256 leaves the position at 384, the start of record 4.
    const FileRecord& f = rec(r);
    if (f.mode != kFileModeRandom || transferred >= f.record_length) return;
    if (file_os_seek(r, record_start + f.record_length) != 0) error_raise(kErrorBadFileMode);
}

// Maps the codes returned by the OS lock calls to BASIC errors. Any code not listed becomes a
// path/file access error.
int32_t lock_error(int64_t code) {
    switch (code) {
    case kFileOsPermission:
        return kErrorPermissionDenied;
    case kFileOsNegative:
        return kErrorIllegalFunctionCall;
    case kFileOsNotInUse:
        return kErrorFileInvalidHandle;
    default:
        return kErrorPathFileAccess;
    }
}

// For sequential files the given bounds are ignored, and start 0 with end -1 is passed through. In
// RANDOM or BINARY, end stays -1 only when neither bound is given.
void lock_statement(int32_t n, int64_t first, int32_t first_given, int64_t last, int32_t last_given, bool lock) {
    if (error_pending()) return;
    const int32_t r = file_lookup(n);
    if (r < 0) return;
    const FileRecord& f = rec(r);
    int64_t start = 0, end = -1;
    if (random_or_binary(f)) {
        // Bounds count from 1, like record numbers.
        if ((first_given && first < 1) || (last_given && last < 1)) {
            error_raise(kErrorIllegalFunctionCall);
            return;
        }
        const int64_t unit = f.mode == kFileModeRandom ? f.record_length : 1;
        const __int128 start_wide = first_given ? static_cast<__int128>(first - 1) * unit : 0;
        __int128 end_wide = -1;
        // The last bound covers its whole record: last = 2 with unit 128 gives end 255. With only
        // first = 3 and unit 128, the range is 256..383.
        if (last_given) end_wide = static_cast<__int128>(last) * unit - 1;
        else if (first_given) end_wide = start_wide + unit - 1;
        if (start_wide > INT64_MAX || end_wide > INT64_MAX) {
            error_raise(kErrorIllegalFunctionCall);
            return;
        }
        start = static_cast<int64_t>(start_wide);
        end = static_cast<int64_t>(end_wide);
        // A first bound beyond the last, such as LOCK #1, 5 TO 3, is refused. The -1 end of the
        // no-bounds case is exempt.
        if (end != -1 && end < start) {
            error_raise(kErrorIllegalFunctionCall);
            return;
        }
    }
    const int64_t code = lock ? file_os_lock(r, start, end) : file_os_unlock(r, start, end);
    if (code != 0) error_raise(lock_error(code));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// OPEN, CLOSE, FREEFILE
// ---------------------------------------------------------------------------------------

void file_open(const BasicString* name, int32_t mode, int32_t access, int32_t lock, int32_t n, int64_t length,
               int32_t length_given) {
    // Each statement here does nothing while an earlier error is still pending.
    if (error_pending()) return;
    // Mode 0 means no mode was given, and that opens the file as RANDOM.
    if (mode == 0) mode = kFileModeRandom;
    // The range test relies on the mode constants running from kFileModeRandom up to
    // kFileOpenAppend.
    if (mode < kFileModeRandom || mode > kFileOpenAppend) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    // A length of -1 counts as not given, so RANDOM falls back to the default record length.
    if (length_given && length == -1) length_given = 0;
    if (length_given && length < 1) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    if (n < 1) {
        error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    if (file_number_record(n) >= 0) {
        error_raise(kErrorFileAlreadyOpen);
        return;
    }

    // want and deny use bit 1 for read and bit 2 for write. RANDOM and BINARY default to both,
    // with kFileCreateAnyAccess as the creation kind.
    uint32_t want = 3, deny = 0;
    int32_t kind = kFileCreateAnyAccess;
    switch (mode) {
    case kFileModeInput:
        want = 1;
        kind = kFileMustExist;
        break;
    case kFileModeOutput:
        want = 2;
        kind = kFileCreateEmpty;
        break;
    case kFileOpenAppend:
        want = 2;
        kind = kFileCreate;
        break;
    default:
        break;
    }
    // An explicit ACCESS clause replaces the mode's access bits. It also turns the any-access kind
    // into plain create.
    if (access != kFileAccessDefault) {
        want = access == kFileAccessRead ? 1 : access == kFileAccessWrite ? 2 : 3;
        if (kind == kFileCreateAnyAccess) kind = kFileCreate;
    }
    switch (lock) {
    case kFileLockRead:
        deny = 1;
        break;
    case kFileLockWrite:
        deny = 2;
        break;
    case kFileLockReadWrite:
        deny = 3;
        break;
    default:
        break;
    }

    // A negative result is an OS code, mapped to an error below. Zero or more is the new record's
    // index.
    const int64_t opened = file_os_open(name, want, deny, kind);
    if (opened < 0) {
        switch (opened) {
        case kFileOsPathNotFound:
            error_raise(kErrorPathNotFound);
            break;
        case kFileOsPermission:
            error_raise(kErrorPermissionDenied);
            break;
        case kFileOsDevice:
            error_raise(kErrorDeviceUnavailable);
            break;
        case kFileOsBadName:
            error_raise(kErrorBadFileName);
            break;
        default:
            error_raise(kErrorFileNotFound);
            break;
        }
        return;
    }
    const int32_t r = static_cast<int32_t>(opened);
    // Binding the number is what later file_lookup and file_number_record calls find.
    file_number_table.bound[n] = r;
    FileRecord& f = rec(r);
    f.file_number = n;
    // APPEND is stored as OUTPUT. After the seek to the end below, it writes like any output file.
    f.mode = static_cast<uint8_t>(mode == kFileOpenAppend ? kFileModeOutput : mode);
    f.print_column = 1;
    // Only RANDOM keeps a record length. The other modes use a unit of 1 in the position
    // arithmetic.
    if (mode == kFileModeRandom) f.record_length = length_given ? length : kFileDefaultRecordLength;

    // An empty file has nothing to skip, so the seek happens only when the size is above 0.
    if (mode == kFileOpenAppend) {
        const int64_t size = file_os_size(r);
        if (size > 0) file_os_seek(r, size);
    } else if (mode == kFileModeInput && !file_is_serial(r) && file_os_size(r) > 0) {
        uint8_t first = 0;
        const int64_t code = file_os_read(r, 0, &first, 1);
        if (code != 0 && code != kFileOsShortRead) {
            // Nothing is left half open: the number stays free.
            file_release_record(r);
            error_raise(code == kFileOsPermission ? kErrorPermissionDenied : kErrorPathFileAccess);
            return;
        }
        if (first == kCtrlZ) rec(r).end_of_file = 1;
        file_os_seek(r, 0);
    }
}

// Legacy OPEN "m", #n, name form. Clearing bit 0x20 upper-cases a letter ('r' 0x72 becomes 'R'
// 0x52). A null or empty mode string gives letter 0 and a bad file mode error.
void file_open_short(const BasicString* m, int32_t n, const BasicString* name, int64_t length, int32_t length_given) {
    if (error_pending()) return;
    const int32_t letter = (m != nullptr && m->length > 0) ? (m->text[0] & ~0x20) : 0;
    int32_t mode = 0;
    switch (letter) {
    case 'R':
        mode = kFileModeRandom;
        break;
    case 'B':
        mode = kFileModeBinary;
        break;
    case 'I':
        mode = kFileModeInput;
        break;
    case 'O':
        mode = kFileModeOutput;
        break;
    case 'A':
        mode = kFileOpenAppend;
        break;
    default:
        error_raise(kErrorBadFileMode);
        return;
    }
    // The short form has no ACCESS or LOCK clause, so both take their defaults.
    file_open(name, mode, kFileAccessDefault, kFileLockDefault, n, length, length_given);
}

// Negative numbers go to the network hook. Without a hook, closing one does nothing and raises no
// error.
void file_close(int32_t n) {
    if (error_pending()) return;
    if (n < 0) {
        if (file_network_hooks.close != nullptr) file_network_hooks.close(n);
        return;
    }
    file_release_number(n);
}

// There is no pending-error check here. The loop ends only if file_release_number removes the
// first bound number on each pass.
void file_close_all_at_exit() {
    if (file_network_hooks.close_all != nullptr) file_network_hooks.close_all();
    while (!file_number_table.bound.empty()) file_release_number(file_number_table.bound.begin()->first);
}

// CLOSE with no numbers, which respects a pending error unlike the exit path.
void file_close_all() {
    if (error_pending()) return;
    file_close_all_at_exit();
}

// The scan assumes bound yields its numbers in ascending order. With {1, 2, 4}, n steps 1 to 2 to
// 3, then 4 differs and 3 is returned. With nothing bound the result is 1.
int32_t file_free_number() {
    int32_t n = 1;
    for (const auto& entry : file_number_table.bound) {
        if (entry.first < n) continue;
        if (entry.first != n) break;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// GET and PUT
// ---------------------------------------------------------------------------------------

void file_get(int32_t n, int64_t position, int32_t position_given, void* data, int64_t length) {
    if (error_pending()) return;
    // Negative numbers are handled only by the network hook. Without one they are a bad file name
    // or number.
    if (n < 0) {
        if (file_network_hooks.get != nullptr) file_network_hooks.get(n, data, length);
        else error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    int64_t offset = 0;
    const int32_t r = record_transfer_start(n, false, length, position, position_given, offset);
    if (r < 0) return;
    const int64_t code = file_os_read(r, offset, data, length);
    if (code == kFileOsShortRead) return;  // the rest of the variable is zero, EOF is set
    if (code != 0) {
        error_raise(file_error_for_code(code));
        return;
    }
    // Only a full read advances a short RANDOM variable to the next record. An error or short read
    // returns before this step.
    finish_record(r, offset, length);
}

void file_put(int32_t n, int64_t position, int32_t position_given, const void* data, int64_t length) {
    if (error_pending()) return;
    if (n < 0) {
        if (file_network_hooks.put != nullptr) file_network_hooks.put(n, data, length);
        else error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    int64_t offset = 0;
    const int32_t r = record_transfer_start(n, true, length, position, position_given, offset);
    if (r < 0) return;
    const int64_t code = file_os_write(r, offset, data, length);
    if (code != 0) {
        error_raise(file_error_for_code(code));
        return;
    }
    finish_record(r, offset, length);
}

void file_put_string(int32_t n, int64_t position, int32_t position_given, const BasicString* value) {
    if (error_pending()) return;
    if (n < 0) {
        if (file_network_hooks.put_string != nullptr) file_network_hooks.put_string(n, value);
        else error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    // A null string is written as length 0.
    const int64_t length = value != nullptr ? value->length : 0;
    const uint8_t* text = length > 0 ? value->text : nullptr;
    const int32_t probe = file_lookup(n);
    if (probe < 0) return;
    // Outside RANDOM, the bytes are written with no length prefix.
    if (rec(probe).mode != kFileModeRandom) {
        file_put(n, position, position_given, text, length);
        return;
    }
    // RANDOM: a length prefix, then the bytes, written as one span (its memory may be
    // refused for a long string: error 7).
    const size_t span_size = (length <= 32767 ? 2 : 8) + static_cast<size_t>(length);
    std::unique_ptr<uint8_t[]> span(new (std::nothrow) uint8_t[span_size]);
    if (span == nullptr) {
        error_raise(kErrorOutOfMemory);
        return;
    }
    if (length <= 32767) {
        span[0] = static_cast<uint8_t>(length & 0xFF);
        span[1] = static_cast<uint8_t>(length >> 8);
    } else {
        const uint64_t l = static_cast<uint64_t>(length);
        const uint16_t low = static_cast<uint16_t>((l & 0x7FFF) | 0x8000);
        span[0] = static_cast<uint8_t>(low & 0xFF);
        span[1] = static_cast<uint8_t>(low >> 8);
        const uint64_t high = l >> 15;
        for (int i = 0; i < 6; ++i) span[2 + i] = static_cast<uint8_t>(high >> (8 * i));
    }
    // prefix is 2 or 8, so the text lands right after the length bytes.
    const size_t prefix = span_size - static_cast<size_t>(length);
    if (length > 0) std::memcpy(span.get() + prefix, text, static_cast<size_t>(length));
    // One PUT of prefix plus text means the record-length check covers both. A 127-byte string in
    // a 128-byte record (129 bytes) raises bad record length.
    file_put(n, position, position_given, span.get(), static_cast<int64_t>(span_size));
}

void file_get_string(int32_t n, int64_t position, int32_t position_given, BasicString* target) {
    if (error_pending()) return;
    if (n < 0) {
        if (file_network_hooks.get_string != nullptr) file_network_hooks.get_string(n, target);
        else error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    const int32_t probe = file_lookup(n);
    if (probe < 0) return;
    // held is the target's current length, which fixes how many bytes a BINARY read takes.
    const int64_t held = target != nullptr ? target->length : 0;
    if (rec(probe).mode != kFileModeRandom) {
        // BINARY: as many bytes as the string already holds, read into a temporary that
        // then becomes the value.
        BasicString* bytes = string_new_for_text(static_cast<uint64_t>(held));
        if (bytes == nullptr) return;
        file_get(n, position, position_given, bytes->text, held);
        // The target is replaced only when the read raised no error. A short read still assigns.
        if (!error_pending()) string_assign(target, bytes);
        return;
    }
    const int64_t record_length = rec(probe).record_length;
    // A RANDOM record must hold at least the 2-byte short prefix.
    if (record_length < 2) {
        error_raise(kErrorBadRecordLength);
        return;
    }
    int64_t start = 0;
    // A length of 0 passes the record-length test, so only the file, mode, access and position are
    // checked here.
    const int32_t r = record_transfer_start(n, false, 0, position, position_given, start);
    if (r < 0) return;

    // The prefix first, then exactly the bytes it announces: the whole record is never
    // held in memory, so a record length of any size costs no more than its string.
    uint8_t prefix[8] = {};
    // Up to 8 bytes are read, the size of a long prefix, but never more than the record itself.
    const int64_t prefix_room = record_length < 8 ? record_length : 8;
    int64_t code = file_os_read(r, start, prefix, prefix_room);
    if (code != 0 && code != kFileOsShortRead) {
        error_raise(file_error_for_code(code));
        return;
    }
    const int64_t size = file_os_size(r);
    // The record counts as short when the file ends inside it or its size cannot be had. That
    // decides the EOF flag afterwards.
    const bool short_record = size < 0 || size - start < record_length;
    // Whatever the string's length, the position moves to the start of the next record.
    auto to_record_end = [&]() {
        if (file_os_seek(r, start + record_length) != 0) error_raise(kErrorBadFileMode);
        rec(r).end_of_file = short_record ? 1 : 0;
    };
    // file_os_last_read_count is set by file_os_read. Zero bytes read means an empty string.
    if (file_os_last_read_count == 0) {
        string_assign_bytes(target, nullptr, 0);
        to_record_end();
        return;
    }
    // Decodes the prefix exactly as file_put_string encodes it.
    uint64_t length = static_cast<uint64_t>(prefix[0]) | (static_cast<uint64_t>(prefix[1]) << 8);
    int64_t prefix_length = 2;
    if (length & 0x8000) {
        // A long prefix needs 8 bytes inside the record. On failure the position is put back at
        // the record start.
        if (record_length < 8) {
            file_os_seek(r, start);
            error_raise(kErrorBadRecordLength);
            return;
        }
        uint64_t high = 0;
        for (int i = 0; i < 6; ++i) high |= static_cast<uint64_t>(prefix[2 + i]) << (8 * i);
        length = (length & 0x7FFF) | (high << 15);
        prefix_length = 8;
    }
    // The announced length must fit after the prefix and in a string. With record length 128 and a
    // 2-byte prefix, at most 126 is accepted.
    if (length > static_cast<uint64_t>(record_length - prefix_length) || length > static_cast<uint64_t>(INT32_MAX)) {
        file_os_seek(r, start);
        error_raise(kErrorBadRecordLength);
        return;
    }
    // The length comes from the file: the room for it is checked (errors 14 and 7).
    BasicString* bytes = string_new_for_text(length);
    if (bytes == nullptr) return;
    // The text follows the prefix within the same record. A short read is tolerated.
    code = file_os_read(r, start + prefix_length, bytes->text, static_cast<int64_t>(length));
    if (code != 0 && code != kFileOsShortRead) {
        error_raise(file_error_for_code(code));
        return;
    }
    string_assign(target, bytes);
    to_record_end();
}

// ---------------------------------------------------------------------------------------
// SEEK, LOC, LOF, EOF
// ---------------------------------------------------------------------------------------

void file_seek(int32_t n, int64_t position) {
    if (error_pending()) return;
    const int32_t r = file_lookup(n);
    if (r < 0) return;
    const FileRecord& f = rec(r);
    // Position 1 is offset 0. SEEK #1, 3 on a RANDOM file with record length 64 goes to offset
    // 128. Position 0 or below gives a negative offset and a bad record number.
    const int64_t unit = f.mode == kFileModeRandom ? f.record_length : 1;
    const __int128 offset = (static_cast<__int128>(position) - 1) * unit;
    if (offset < 0 || offset > INT64_MAX) {
        error_raise(kErrorBadRecordNumber);
        return;
    }
    const int64_t code = file_os_seek(r, static_cast<int64_t>(offset));
    if (code != 0) error_raise(file_error_for_code(code));
}

// The SEEK function returns the next record or byte, counted from 1. Position 130 with record
// length 128 gives 130 / 128 + 1 = 2. An unknown number gives 0.
int64_t file_seek_position(int32_t n) {
    const int32_t r = file_lookup(n);
    if (r < 0) return 0;
    const FileRecord& f = rec(r);
    if (f.mode == kFileModeRandom) return f.position / f.record_length + 1;
    return f.position + 1;
}

// LOC differs by kind. A serial port returns the bytes waiting, RANDOM the record number as SEEK
// does, and BINARY the 0-based position itself.
int64_t file_loc(int32_t n) {
    const int32_t r = file_lookup(n);
    if (r < 0) return 0;
    const FileRecord& f = rec(r);
    if (f.device == FileDevice::serial) return file_serial_waiting(r);
    switch (f.mode) {
    case kFileModeRandom:
        return f.position / f.record_length + 1;
    case kFileModeBinary:
        return f.position;
    default:
        // Sequential files count 128-byte blocks.
        return f.position == 0 ? 1 : (f.position - 1) / 128 + 1;
    }
}

// LOF is the current size. A negative size is an OS code and becomes an error with result 0.
int64_t file_lof(int32_t n) {
    const int32_t r = file_lookup(n);
    if (r < 0) return 0;
    const int64_t size = file_os_size(r);
    if (size < 0) {
        error_raise(file_error_for_code(size));
        return 0;
    }
    return size;
}

// EOF returns -1 for true and 0 for false. INPUT files ask the text reader, and the other modes
// read the end_of_file flag set by short reads and GET of strings.
int32_t file_eof(int32_t n) {
    if (n < 0) {
        if (file_network_hooks.eof != nullptr) return file_network_hooks.eof(n);
        error_raise(kErrorBadFileNameOrNumber);
        return 0;
    }
    const int32_t r = file_lookup(n);
    if (r < 0) return 0;
    const FileRecord& f = rec(r);
    // A line is at its end while nothing waits to be read.
    if (f.device == FileDevice::serial) return file_serial_waiting(r) == 0 ? -1 : 0;
    if (f.mode == kFileModeInput) return file_text_at_end(r) ? -1 : 0;
    return f.end_of_file ? -1 : 0;
}

// ---------------------------------------------------------------------------------------
// LOCK, UNLOCK
// ---------------------------------------------------------------------------------------

void file_lock(int32_t n, int64_t first, int32_t first_given, int64_t last, int32_t last_given) {
    // LOCK and UNLOCK share one range computation and differ only in the OS call.
    lock_statement(n, first, first_given, last, last_given, true);
}

void file_unlock(int32_t n, int64_t first, int32_t first_given, int64_t last, int32_t last_given) {
    lock_statement(n, first, first_given, last, last_given, false);
}

// ---------------------------------------------------------------------------------------
// INPUT$ and the byte transfers
// ---------------------------------------------------------------------------------------

BasicString* file_input_chars(int64_t count, int32_t n) {
    // The empty string is made first, so every early return hands back a string.
    BasicString* empty = string_new(0, true);
    if (error_pending()) return empty;
    const int32_t r = file_lookup(n);
    if (r < 0) return empty;
    const FileRecord& f = rec(r);
    const bool serial = f.device == FileDevice::serial;
    // A port is read with INPUT$ whatever its mode (RANDOM, the usual one, included).
    if (!serial && f.mode != kFileModeBinary && f.mode != kFileModeInput) {
        error_raise(kErrorInputPastEnd);
        return empty;
    }
    if (!f.readable) {
        error_raise(kErrorPathFileAccess);
        return empty;
    }
    if (count < 0) {
        error_raise(kErrorBadFileNameOrNumber);
        return empty;
    }
    // INPUT$(0) returns the empty string without touching the file.
    if (count == 0) return empty;
    if (count > INT32_MAX) {
        // No string holds that many characters.
        error_raise(kErrorIllegalFunctionCall);
        return empty;
    }
    // The bytes are read straight into the result, whose room is checked first: a count
    // no string holds is error 14, memory that cannot be had error 7. Nothing else
    // allocates string room before the read, so the text stays where it is.
    if (serial) {
        // The bytes that come within the read timeout; fewer when the time runs out.
        BasicString* result = string_new_for_text(static_cast<uint64_t>(count));
        if (result == nullptr) return empty;
        // Reads at offset -1, the same form the BINARY branch below uses, rather than a computed
        // position.
        const int64_t code = file_os_read(r, -1, result->text, count);
        if (code != 0 && code != kFileOsShortRead) {
            error_raise(file_error_for_code(code));
            return empty;
        }
        // The result shrinks to the bytes that actually came before the timeout.
        result->length = static_cast<int32_t>(file_os_last_read_count);
        return result;
    }
    // Never more than the file holds: a count beyond it cannot be met anyway.
    const int64_t size = file_os_size(r);
    // available is the number of bytes between the position and the end, or 0 when the position is
    // at or past the end.
    const int64_t available = size > f.position ? size - f.position : 0;
    if (f.mode == kFileModeInput) {
        // A stream's size says nothing of what is still to come.
        if (count > available && !file_is_sequential(r)) {
            // Running out: the characters there are are consumed up to the end mark.
            TextReader reader(r);
            while (file_read_char(reader) >= 0) {
            }
            reader.commit();
            if (!error_pending()) error_raise(kErrorInputPastEnd);
            return empty;
        }
        BasicString* result = string_new_for_text(static_cast<uint64_t>(count));
        if (result == nullptr) return empty;
        TextReader reader(r);
        // Characters go through TextReader one by one. A result of -1 means the end was reached,
        // and other negative results raise nothing here. Committing before the early return keeps
        // what was read consumed.
        for (int64_t i = 0; i < count; ++i) {
            const int32_t c = file_read_char(reader);
            if (c < 0) {
                reader.commit();
                if (c == -1) error_raise(kErrorInputPastEnd);
                return empty;
            }
            result->text[i] = static_cast<uint8_t>(c);
        }
        reader.commit();
        return result;
    }
    // BINARY is clamped to what remains. With size 100, position 90 and count 20, 10 bytes are
    // read and EOF is set.
    const int64_t wanted = count < available ? count : available;
    BasicString* result = string_new_for_text(static_cast<uint64_t>(wanted > 0 ? wanted : 0));
    if (result == nullptr) return empty;
    const int64_t code = file_os_read(r, -1, result->text, wanted);
    if (code != 0 && code != kFileOsShortRead) {
        error_raise(file_error_for_code(code));
        return empty;
    }
    if (wanted < count) rec(r).end_of_file = 1;  // as a short read of the whole count
    result->length = static_cast<int32_t>(file_os_last_read_count);
    return result;
}

void file_read_bytes(int32_t n, int64_t offset, void* buffer, int64_t count) {
    // The count is cleared first, so a caller reading it after an early return sees 0.
    file_os_last_read_count = 0;
    if (error_pending()) return;
    const int32_t r = file_lookup(n);
    if (r < 0) return;
    if (!rec(r).readable) {
        error_raise(kErrorPathFileAccess);
        return;
    }
    const int64_t code = file_os_read(r, offset, buffer, count);
    // A short read is not an error here, and file_os_last_read_count tells how many bytes arrived.
    if (code != 0 && code != kFileOsShortRead) error_raise(file_error_for_code(code));
}

void file_write_bytes(int32_t n, int64_t offset, const void* data, int64_t count) {
    if (error_pending()) return;
    const int32_t r = file_lookup(n);
    if (r < 0) return;
    if (!rec(r).writable) {
        error_raise(kErrorPathFileAccess);
        return;
    }
    const int64_t code = file_os_write(r, offset, data, count);
    // For writes, unlike reads, any nonzero code is an error.
    if (code != 0) error_raise(file_error_for_code(code));
}
