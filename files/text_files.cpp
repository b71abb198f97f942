// Sequential text files: the character reader with its line-end and separator rules,
// PRINT # with print zones, LINE INPUT #, and INPUT # of strings and numbers.
#include <cstring>

#include "errors/errors.h"
#include "files/private/file_tables.h"
#include "files/private/serial_port.h"
#include "files/private/text_reader.h"
#include "keyboard/keyboard.h"
#include "strings/data_read.h"
#include "strings/strings.h"

namespace {

constexpr int32_t kCR = 13;
constexpr int32_t kLF = 10;
constexpr int32_t kCtrlZ = 26;
constexpr int32_t kZoneWidth = 14;

FileRecord& rec(int32_t r) { return file_record_table.records[r]; }

// The record of a file open for text input, or -1 after raising the error.
int32_t input_record(int32_t n) {
    const int32_t r = file_lookup(n);
    if (r < 0) return -1;
    // A port takes text input whatever its mode (RANDOM, the usual one, included).
    if (rec(r).mode != kFileModeInput && rec(r).device != FileDevice::serial) {
        error_raise(kErrorBadFileMode);
        return -1;
    }
    if (!rec(r).readable) {
        error_raise(kErrorPathFileAccess);
        return -1;
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Character reader
// ---------------------------------------------------------------------------------------

TextReader::TextReader(int32_t record_index)
    : r_(record_index),
      serial_(rec(record_index).device == FileDevice::serial),
      base_(rec(record_index).position),
      eof_flag_(rec(record_index).end_of_file != 0) {
    if (serial_) return;
    // Bytes an earlier statement read ahead serve this one.
    int64_t available = 0;
    data_ = file_read_ahead_at(r_, base_, available);
    if (data_ != nullptr) filled_ = static_cast<int32_t>(available);
}

bool TextReader::refill() {
    base_ += filled_;
    index_ = 0;
    filled_ = 0;
    if (serial_) {
        // A line is read a byte at a time, each waiting for its read timeout, so nothing
        // beyond the statement's text is taken off the line. The partner of a line end
        // is taken only when it is already there.
        const int64_t got = file_serial_read(r_, serial_byte_, 1, partner_check_);
        if (got < 0) {
            error_raise(file_error_for_code(got));
            return false;
        }
        data_ = serial_byte_;
        filled_ = static_cast<int32_t>(got);
        return true;
    }
    const int64_t held = file_read_ahead_fill(r_, base_);
    if (held < 0) {
        rec(r_).position = base_;
        error_raise(file_error_for_code(held));
        return false;
    }
    int64_t available = 0;
    data_ = file_read_ahead_at(r_, base_, available);
    filled_ = static_cast<int32_t>(available);
    return true;
}

int32_t TextReader::read_char() {
    read_anything_ = true;
    if (index_ >= filled_) {
        if (!refill()) return kTextFailed;
        if (filled_ == 0) {
            eof_flag_ = true;
            return kTextEnd;
        }
    }
    const uint8_t c = data_[index_];
    if (c == kCtrlZ) {
        // The mark stays in front of the position.
        eof_flag_ = true;
        return kTextEnd;
    }
    ++index_;
    eof_flag_ = false;
    return c;
}

void TextReader::unread() {
    if (index_ > 0) --index_;
}

void TextReader::skip_line_end(int32_t ending) {
    partner_check_ = true;
    const int32_t d = read_char();
    partner_check_ = false;
    if (d < 0) return;
    if ((ending == kLF && d == kCR) || (ending == kCR && d == kLF)) return;  // the partner
    unread();
}

int32_t file_read_char(TextReader& reader) { return reader.read_char(); }

void file_skip_line_end(TextReader& reader, int32_t ending) { reader.skip_line_end(ending); }

void TextReader::commit() {
    if (serial_ && index_ < filled_) {
        file_serial_give_back(r_, data_ + index_, filled_ - index_);  // read ahead, not consumed
    }
    rec(r_).position = base_ + index_;
    if (read_anything_) rec(r_).end_of_file = eof_flag_ ? 1 : 0;
}

bool file_text_at_end(int32_t record_index) {
    const FileRecord& f = rec(record_index);
    if (f.device == FileDevice::serial) return false;
    int64_t available = 0;
    const uint8_t* ahead = file_read_ahead_at(record_index, f.position, available);
    if (ahead != nullptr) return ahead[0] == kCtrlZ;
    if (!file_is_sequential(record_index)) {
        const int64_t size = file_os_size(record_index);
        if (size >= 0 && f.position >= size) return true;
        if (f.end_of_file) return true;
    }
    // A text file's end mark ahead counts as its end, so a loop reading lines while NOT
    // EOF stops before the mark instead of reading past it. A stream is at its end when
    // nothing more comes.
    const int64_t held = file_read_ahead_fill(record_index, f.position);
    if (held < 0) return f.end_of_file != 0;
    if (held == 0) return true;
    ahead = file_read_ahead_at(record_index, f.position, available);
    return ahead != nullptr && ahead[0] == kCtrlZ;
}

// ---------------------------------------------------------------------------------------
// PRINT #
// ---------------------------------------------------------------------------------------

void file_print_bytes(int32_t n, const uint8_t* text, int64_t length, int32_t space_after, int32_t zone,
                      int32_t new_line) {
    if (error_pending()) return;
    if (n < 0) {
        if (file_network_hooks.print != nullptr) file_network_hooks.print(n, text, length, space_after, zone, new_line);
        else error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    const int32_t r = file_lookup(n);
    if (r < 0) return;
    if (rec(r).mode != kFileModeOutput && rec(r).device != FileDevice::serial) {
        error_raise(kErrorBadFileMode);
        return;
    }
    if (!rec(r).writable) {
        error_raise(kErrorPathFileAccess);
        return;
    }
    if (length < 0) length = 0;

    int64_t column = rec(r).print_column;
    for (int64_t i = 0; i < length; ++i) {
        if (text[i] == kCR) column = 1;
        else if (text[i] != kLF) ++column;
    }
    int64_t spaces = 0;
    if (space_after) {
        spaces = 1;
        ++column;
    }
    if (zone) {
        // At least one space, then on to the next zone start.
        ++spaces;
        ++column;
        const int64_t rest = (column - 1) % kZoneWidth;
        if (rest != 0) {
            spaces += kZoneWidth - rest;
            column += kZoneWidth - rest;
        }
    }

    // Text, spaces and line end join the statement's output in one piece when short.
    uint8_t small[4096];
    const int64_t total = length + spaces + (new_line ? 2 : 0);
    int64_t code = 0;
    if (total <= static_cast<int64_t>(sizeof small)) {
        if (length > 0) std::memcpy(small, text, static_cast<size_t>(length));
        std::memset(small + length, ' ', static_cast<size_t>(spaces));
        if (new_line) {
            small[length + spaces] = kCR;
            small[length + spaces + 1] = kLF;
        }
        code = file_os_gather(r, small, total);
    } else {
        code = length > 0 ? file_os_gather(r, text, length) : 0;
        const uint8_t tail[kZoneWidth + 2] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', kCR, kLF};
        if (code == 0 && spaces > 0) code = file_os_gather(r, tail, spaces);
        if (code == 0 && new_line) code = file_os_gather(r, tail + kZoneWidth, 2);
    }
    if (new_line) column = 1;
    rec(r).print_column = column;
    if (code != 0) error_raise(file_error_for_code(code));
    else if (new_line) file_flush_output();  // a line end is the last item of its statement
}

void file_print(int32_t n, const BasicString* text, int32_t space_after, int32_t zone, int32_t new_line) {
    const int64_t length = text != nullptr ? text->length : 0;
    file_print_bytes(n, length > 0 ? text->text : nullptr, length, space_after, zone, new_line);
}

void file_print_formatted(int32_t n, const BasicString* text, int32_t end_line) {
    file_print(n, text, 0, 0, end_line != 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// LINE INPUT # and INPUT #
// ---------------------------------------------------------------------------------------

namespace {

// LINE INPUT # and INPUT # of a string share everything but the item's own rules: the
// network hand-off, the record checks, the end of the file before the item (the target
// becomes empty, error 62), the consumed line end after it, and the bounded gathering of
// its text. `collect` takes the item's first character (after the blanks when
// `skip_blanks`), gathers the item and gives back the character that ended it.
template <typename Collect>
void file_text_item_input(int32_t n, BasicString* target, void (*network)(int32_t, BasicString*), bool skip_blanks,
                       Collect collect) {
    if (error_pending()) return;
    if (n < 0) {
        if (network != nullptr) network(n, target);
        else error_raise(kErrorBadFileNameOrNumber);
        return;
    }
    const int32_t r = input_record(n);
    if (r < 0) return;
    TextReader reader(r);
    int32_t c = file_read_char(reader);
    if (skip_blanks) {
        while (c == ' ' || c == '\t') c = file_read_char(reader);
    }
    if (c == kTextEnd) {
        reader.commit();
        string_assign_bytes(target, nullptr, 0);
        error_raise(kErrorInputPastEnd);
        return;
    }
    // A line longer than a string holds stops at error 14 (or 7 when memory runs out)
    // and the rest of it stays unread.
    StringTextCollector text;
    c = collect(reader, c, text);
    if (!text.failed() && (c == kCR || c == kLF)) file_skip_line_end(reader, c);
    reader.commit();
    if (c == kTextFailed) return;
    text.assign_to(target);
}

}  // namespace

void file_line_input(int32_t n, BasicString* target) {
    file_text_item_input(n, target, file_network_hooks.line_input, false,
                      [](TextReader& reader, int32_t c, StringTextCollector& line) {
                          while (c >= 0 && c != kCR && c != kLF && line.push(static_cast<uint8_t>(c))) {
                              c = file_read_char(reader);
                          }
                          return c;
                      });
}

void file_input_string(int32_t n, BasicString* target) {
    file_text_item_input(n, target, file_network_hooks.input_string, true,
                      [](TextReader& reader, int32_t c, StringTextCollector& item) {
                          if (c == '"') {
                              // Everything up to the closing quote, line ends and commas
                              // included; then what follows the quote is dropped up to the
                              // separator.
                              c = file_read_char(reader);
                              while (c >= 0 && c != '"' && item.push(static_cast<uint8_t>(c))) c = file_read_char(reader);
                              if (c == '"') {
                                  c = file_read_char(reader);
                                  while (c >= 0 && c != ',' && c != kCR && c != kLF) c = file_read_char(reader);
                              }
                              return c;
                          }
                          while (c >= 0 && c != ',' && c != kCR && c != kLF && item.push(static_cast<uint8_t>(c))) {
                              c = file_read_char(reader);
                          }
                          item.drop_trailing(' ', '\t');
                          return c;
                      });
}

// From the character that ended a number to the start of the next item.
void file_skip_separator(TextReader& reader, int32_t c) {
    for (;;) {
        if (c == kCR || c == kLF) {
            file_skip_line_end(reader, c);
            return;
        }
        if (c == ',' || c < 0) return;
        if (c == ' ') {
            // Blanks run on to a line end or comma; any other character starts the next
            // item, so "1 2 3" holds three numbers.
            const int32_t d = file_read_char(reader);
            if (d == kCR || d == kLF || d == ' ' || d == ',' || d < 0) {
                c = d;
                continue;
            }
            reader.unread();
            return;
        }
        // Anything else is dropped up to one of the characters above.
        c = file_read_char(reader);
    }
}

namespace {

// Reads one number item; false after an error was raised.
bool input_number_item(int32_t n, NumberScan& scan) {
    const int32_t r = input_record(n);
    if (r < 0) return false;
    TextReader reader(r);
    int32_t c = file_read_char(reader);
    while (c == ' ') c = file_read_char(reader);
    if (c == kTextEnd) {
        reader.commit();
        error_raise(kErrorInputPastEnd);
        return false;
    }
    while (c >= 0 && number_scan_feed(scan, c)) c = file_read_char(reader);
    if (c == kTextFailed) {
        reader.commit();
        return false;
    }
    if (scan.too_long) {
        reader.commit();
        error_raise(kErrorOverflow);
        return false;
    }
    file_skip_separator(reader, c);
    reader.commit();
    return !error_pending();
}

template <typename Value>
Value file_input_value(int32_t n, uint32_t type_word) {
    return number_read_item<Value>(
        type_word, [n](NumberScan& scan) { return input_number_item(n, scan); }, [] {});
}

}  // namespace

long double file_input_number(int32_t n, uint32_t type_word) {
    if (n < 0 && !error_pending()) {
        if (file_network_hooks.input_number != nullptr) return file_network_hooks.input_number(n, type_word);
        error_raise(kErrorBadFileNameOrNumber);
        return 0;
    }
    return file_input_value<long double>(n, type_word);
}

int64_t file_input_int64(int32_t n) {
    if (n < 0) return error_pending() ? 0 : static_cast<int64_t>(file_input_number(n, 64));
    return file_input_value<int64_t>(n, 64);
}

uint64_t file_input_uint64(int32_t n) {
    if (n < 0) return error_pending() ? 0 : static_cast<uint64_t>(file_input_number(n, kInputTypeUnsigned | 64));
    return file_input_value<uint64_t>(n, kInputTypeUnsigned | 64);
}
