// Serial ports: recognising "COMn:" names, parsing their option strings into settings,
// and the port behind a file record.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "files/files.h"
#include "files/private/file_tables.h"
#include "files/private/serial_port.h"
#include "platform/ascii_case.h"
#include "platform/platform.h"

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// One option token: up to three letters, then a decimal number without leading zeros.
struct Token {
    std::string letters;
    bool has_number = false;
    uint64_t number = 0;
};

constexpr uint64_t kLargestNumber = 0xFFFFFFFFull;  // numbers must fit the 32-bit fields
constexpr uint32_t kLargestOptionValue = 65535;

// Gathers the leading A–Z letters, then a number that must run to the end of the field. "CS500"
// gives letters "CS" and number 500. An empty field gives an empty token with no number, and "05"
// or "5X" fail.
bool lex_token(std::string_view text, Token* token) {
    size_t i = 0;
    while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') token->letters += text[i++];
    if (token->letters.size() > 3) return false;
    if (i == text.size()) return true;
    // A lone "0" passes this check, so fields that need a positive value test for zero themselves.
    if (text[i] == '0' && i + 1 < text.size()) return false;  // a leading zero
    token->has_number = true;
    for (; i < text.size(); ++i) {
        if (!is_digit(static_cast<uint8_t>(text[i]))) return false;  // letters after digits, other characters
        token->number = token->number * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after every digit, so the value before the next multiply is at most 2^32 and
        // uint64 cannot overflow.
        if (token->number > kLargestNumber) return false;
    }
    return true;
}

// Parity is a bare letter word. A number attached to it, as in "N2", fails.
bool parse_parity(const Token& t, SerialParity* parity) {
    if (t.has_number) return false;
    if (t.letters == "N") *parity = SerialParity::none;
    else if (t.letters == "E") *parity = SerialParity::even;
    else if (t.letters == "O") *parity = SerialParity::odd;
    else if (t.letters == "S") *parity = SerialParity::space;
    else if (t.letters == "M") *parity = SerialParity::mark;
    else if (t.letters == "PE") *parity = SerialParity::pe;
    else return false;
    return true;
}

// The options after the four positional fields.
struct OptionsSeen {
    bool rs = false, mode = false, tb = false, rb = false, lf = false, cd = false, cs = false, ds = false, op = false;
};

// Each word may appear once, and a repeat fails the whole string. Timed words take at most 65535,
// and a bare word sets its default, so "DS" alone gives 1000. TB and RB are only marked as seen,
// and any number they carry is not stored.
bool parse_option(const Token& t, OptionsSeen* seen, SerialSettings* s) {
    auto once = [](bool* flag) {
        if (*flag) return false;
        *flag = true;
        return true;
    };
    auto timed = [&](bool* flag, uint32_t* field, uint32_t default_ms) {
        if (!once(flag)) return false;
        if (t.has_number && t.number > kLargestOptionValue) return false;
        *field = t.has_number ? static_cast<uint32_t>(t.number) : default_ms;
        return true;
    };
    const std::string& w = t.letters;
    if (w == "TB") return once(&seen->tb);
    if (w == "RB") return once(&seen->rb);
    if (w == "CD") return timed(&seen->cd, &s->cd_ms, 0);
    if (w == "CS") return timed(&seen->cs, &s->cs_ms, 1000);
    if (w == "DS") return timed(&seen->ds, &s->ds_ms, 1000);
    if (w == "OP") return timed(&seen->op, &s->op_ms, 10000);
    if (t.has_number) return false;  // the remaining words take no number
    if (w == "RS") {
        // The flag is set before the repeat check, but a repeat makes the whole parse fail, so it
        // does no harm.
        s->no_rts = 1;
        return once(&seen->rs);
    }
    if (w == "BIN" || w == "ASC") {
        s->text_mode = w == "ASC" ? 1 : 0;
        return once(&seen->mode);
    }
    if (w == "LF") {
        s->line_feed = 1;
        return once(&seen->lf);
    }
    return false;
}

// Fields 1 to 4 are positional: baud, parity, data bits and stop bits. An empty positional field
// keeps its default. From the fifth field on, each field must be a non-empty option word. Defaults
// for everything not given are filled in after the loop.
bool parse_options(std::string_view text, SerialSettings* s) {
    // "1200,N,8,1," parses the same as "1200,N,8,1".
    if (!text.empty() && text.back() == ',') text.remove_suffix(1);  // one trailing comma is ignored
    bool baud_given = false, parity_given = false, data_given = false, stop_given = false;
    OptionsSeen seen;
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        // After "a,," loses its trailing comma, "a," yields "a" and then this empty field. Without
        // this step the loop would end with the empty field lost.
        if (text.empty()) fields.emplace_back();  // "a,,": the field before the kept comma is empty
    }
    for (size_t index = 0; index < fields.size(); ++index) {
        const std::string_view field = fields[index];
        const size_t position = index + 1;
        // Stop bits are kept in tenths: "1.5" gives 15, and 1 and 2 give 10 and 20. "1.5" is
        // accepted only in the fourth field.
        if (position == 4 && field == "1.5") {
            s->stop_bits = 15;
            stop_given = true;
            continue;
        }
        Token t;
        if (!lex_token(field, &t)) return false;
        const bool empty = field.empty();
        switch (position) {
            case 1:
                if (!empty) {
                    // The baud must be a plain positive number, with no letters.
                    if (!t.letters.empty() || t.number == 0) return false;
                    s->baud = static_cast<uint32_t>(t.number);
                    baud_given = true;
                }
                break;
            case 2:
                if (!empty) {
                    if (!parse_parity(t, &s->parity)) return false;
                    parity_given = true;
                }
                break;
            case 3:
                if (!empty) {
                    // Data bits must be 5 to 8.
                    if (!t.letters.empty() || t.number < 5 || t.number > 8) return false;
                    s->data_bits = static_cast<uint8_t>(t.number);
                    data_given = true;
                }
                break;
            case 4:
                if (!empty) {
                    if (!t.letters.empty() || (t.number != 1 && t.number != 2)) return false;
                    s->stop_bits = t.number == 1 ? 10 : 20;
                    stop_given = true;
                }
                break;
            default:
                if (empty || !parse_option(t, &seen, s)) return false;
                break;
        }
    }
    if (!baud_given) s->baud = 300;
    if (!parity_given) s->parity = SerialParity::even;
    if (!data_given) s->data_bits = 7;
    // The default stop bits depend on the baud and the data bits. Above 110 baud it is 1. At 110
    // baud or below it is 1.5 with 5 data bits and 2 otherwise, so "110,N,8" gets 20.
    if (!stop_given) s->stop_bits = s->baud > 110 ? 10 : (s->data_bits == 5 ? 15 : 20);
    if (!seen.cd) s->cd_ms = 0;
    if (!seen.cs) s->cs_ms = 1000;
    if (!seen.ds) s->ds_ms = 1000;
    if (!seen.op) {
        // CD and DS are at most 65535 here, so ten times the larger fits in 32 bits. With the
        // defaults CD 0 and DS 1000, OP is 10000. With DS7000, 70000 is capped to 65535.
        const uint32_t longest = 10 * (s->cd_ms > s->ds_ms ? s->cd_ms : s->ds_ms);
        s->op_ms = longest > kLargestOptionValue ? kLargestOptionValue : longest;
    }
    // LF is dropped unless the mode is ASC.
    if (!s->text_mode) s->line_feed = 0;
    return true;
}

}  // namespace

// Only a name of "COM", in any case, then digits up to a colon counts as a port. "COM1" with no
// colon, "COMX:" and "COM01:" are disk file names. "COM:" and "COM256:" are bad names. The options
// after the colon are uppercased before parsing, and settings is written only on success, so it
// may be null when only the kind is wanted.
SerialNameKind file_serial_parse(const uint8_t* name, size_t length, SerialSettings* settings) {
    if (length < 4 || platform_ascii_upper(name[0]) != 'C' || platform_ascii_upper(name[1]) != 'O' ||
        platform_ascii_upper(name[2]) != 'M') {
        return SerialNameKind::disk_file;
    }
    size_t i = 3;
    while (i < length && name[i] != ':') {
        if (!is_digit(name[i])) return SerialNameKind::disk_file;
        ++i;
    }
    if (i == length || (i > 3 && name[3] == '0')) return SerialNameKind::disk_file;
    const size_t digits = i - 3;
    uint32_t port = 0;
    // The loop stops once the port passes 255, so a long run of digits cannot overflow.
    for (size_t d = 3; d < i && port <= 255; ++d) port = port * 10 + static_cast<uint32_t>(name[d] - '0');
    if (digits == 0 || port > 255) return SerialNameKind::bad_name;

    SerialSettings s{};
    s.port = static_cast<uint8_t>(port);
    std::string options(reinterpret_cast<const char*>(name) + i + 1, length - i - 1);
    for (char& c : options) c = platform_ascii_upper(c);
    if (!parse_options(options, &s)) return SerialNameKind::bad_name;
    if (settings != nullptr) *settings = s;
    return SerialNameKind::port;
}

// ---------------------------------------------------------------------------------------
// Serial ports behind file records
// ---------------------------------------------------------------------------------------

namespace {

PlatformParity platform_parity(SerialParity parity) {
    switch (parity) {
        case SerialParity::none: return PlatformParity::none;
        case SerialParity::odd: return PlatformParity::odd;
        case SerialParity::space: return PlatformParity::space;
        case SerialParity::mark: return PlatformParity::mark;
        // "PE" names no parity of its own on any line discipline; even parity with
        // checking is what the letters say.
        case SerialParity::pe:
        case SerialParity::even: break;
    }
    return PlatformParity::even;
}

FileRecord& serial_record(int32_t r) { return file_record_table.records[r]; }

}  // namespace

// The index is range-checked before the record is read, so any r is accepted.
bool file_is_serial(int32_t r) {
    return r >= 0 && r < file_record_count() && serial_record(r).device == FileDevice::serial;
}

// The line is opened for the record's access with its parsed settings. The fd and the access flags
// go into the record's entry in the parallel handles array. On failure that entry is left as it
// was.
int64_t file_serial_open(int32_t r) {
    FileRecord& f = serial_record(r);
    const SerialSettings& s = f.serial;
    const PlatformSerialConfig config{s.baud, platform_parity(s.parity), s.data_bits, s.stop_bits, s.no_rts != 0};
    const int fd = platform_serial_open(platform_serial_device_path(s.port), f.readable != 0, f.writable != 0, config);
    if (fd < 0) return kFileOsDevice;
    PlatformFile& handle = file_record_table.handles[r];
    handle.fd = fd;
    handle.can_read = f.readable != 0;
    handle.can_write = f.writable != 0;
    return 0;
}

void file_serial_close(int32_t r) {
    PlatformFile& handle = file_record_table.handles[r];
    platform_serial_close(handle.fd);
    // The handle is reset to its default, so the record no longer holds the closed fd.
    handle = PlatformFile{};
}

// Given-back bytes are served first. If they cover the whole request, the line is not touched.
// Otherwise the rest is read with the DS timeout, or 0 when no_wait.
int64_t file_serial_read(int32_t r, uint8_t* buffer, int64_t count, bool no_wait) {
    FileRecord& f = serial_record(r);
    int64_t got = 0;
    while (got < count && f.serial_pending_count > 0) {
        buffer[got++] = f.serial_pending[0];
        // The count is decremented first, so the move shifts exactly the remaining pending bytes
        // down by one.
        std::memmove(f.serial_pending, f.serial_pending + 1, --f.serial_pending_count);
    }
    if (got == count) return got;
    const int64_t more = platform_serial_read(file_record_table.handles[r].fd, buffer + got, count - got,
                                              no_wait ? 0 : f.serial.ds_ms, &error_state.stop_requested);
    // If the line read fails after some given-back bytes were taken, those bytes are returned
    // instead of the error.
    if (more < 0) return got > 0 ? got : kFileOsIo;
    return got + more;
}

int64_t file_serial_write(int32_t r, const void* data, int64_t count) {
    const int64_t put = platform_serial_write(file_record_table.handles[r].fd, data, count, serial_record(r).serial.cs_ms,
                                              &error_state.stop_requested);
    // Any negative result from the line becomes kFileOsIo. Otherwise the count actually written is
    // returned.
    return put < 0 ? kFileOsIo : put;
}

int64_t file_serial_waiting(int32_t r) {
    const int64_t waiting = platform_serial_waiting(file_record_table.handles[r].fd);
    // A negative answer from the line counts as 0, so only the given-back bytes are reported.
    return serial_record(r).serial_pending_count + (waiting < 0 ? 0 : waiting);
}

// The bytes go in front of those already pending, in their given order. If room is short, only the
// first ones are kept: with room for 2, giving back 3 bytes keeps the first two.
void file_serial_give_back(int32_t r, const uint8_t* bytes, int32_t count) {
    FileRecord& f = serial_record(r);
    const int32_t room = static_cast<int32_t>(sizeof f.serial_pending) - f.serial_pending_count;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memmove(f.serial_pending + count, f.serial_pending, f.serial_pending_count);
    std::memcpy(f.serial_pending, bytes, static_cast<size_t>(count));
    f.serial_pending_count = static_cast<uint8_t>(f.serial_pending_count + count);
}
