// READ and DATA, and the number scanner READ shares with INPUT # of files: a number is
// fed in character by character, then converted to the target's type.
#pragma once

#include <cstdint>

#include "errors/errors.h"

struct BasicString;

// ---------------------------------------------------------------------------------------
// Number scanner
// ---------------------------------------------------------------------------------------

inline constexpr int32_t kScanMaxDigits = 256;          // significant digits
inline constexpr int32_t kScanMaxExponentDigits = 18;

enum class ScanKind : uint8_t { decimal, hexadecimal, octal };

// A number as read so far: its significant digits and where the decimal point stands,
// or the value of a &H / &O number.
struct NumberScan {
    ScanKind kind = ScanKind::decimal;
    uint8_t state = 0;               // position in the number pattern (scanner's own)
    bool negative = false;
    bool too_long = false;           // too many digits: the value overflows any type
    uint8_t digits[kScanMaxDigits];  // significant digits 0..9, leading zeros dropped
    int32_t digit_count = 0;
    int64_t point = 0;               // value = 0.DIGITS x 10^(point + exponent)
    bool exponent_negative = false;
    int64_t exponent = 0;
    int32_t exponent_digits = 0;
    uint64_t radix_value = 0;        // &H / &O digits as a 64-bit pattern
    int32_t radix_digits = 0;        // significant &H / &O digits
    bool radix_first_high = false;   // the first of 22 octal digits is above 1
};

// Offers one character to the scanner: true when it fits the number pattern and was
// taken, false when it ends the number (it is then not part of it).
bool number_scan_feed(NumberScan& scan, int32_t c);

// True when the scanner stands right after a lone "&" (no radix letter yet).
bool number_scan_after_ampersand(const NumberScan& scan);

// Converts a scanned number for a target described by an INPUT type word (bit 29
// floating point, bit 28 unsigned, bits 0-8 the size in bits). Returns 0 and the value,
// or 6 (Overflow) when it does not fit. Integer targets get the value in range and, for
// a &H / &O number filling all bits of a signed type, as two's complement.
int32_t number_scan_convert(const NumberScan& scan, uint32_t type_word, long double& value);
int32_t number_scan_to_int64(const NumberScan& scan, int64_t& value);
int32_t number_scan_to_uint64(const NumberScan& scan, uint64_t& value);

// The conversion for each kind of target, chosen by the value's type.
inline int32_t number_scan_to(const NumberScan& scan, uint32_t type_word, long double& value) {
    return number_scan_convert(scan, type_word, value);
}
inline int32_t number_scan_to(const NumberScan& scan, uint32_t, int64_t& value) { return number_scan_to_int64(scan, value); }
inline int32_t number_scan_to(const NumberScan& scan, uint32_t, uint64_t& value) { return number_scan_to_uint64(scan, value); }

// One numeric item of READ or INPUT #: `scan_item(scan)` feeds the item to the scanner
// (false after it raised an error), then the number is converted for a Value target
// (`type_word` says which for long double). A value that does not fit runs
// `on_range_error` and raises its error. Gives 0 after any error and does nothing while
// one is pending.
template <typename Value, typename ScanItem, typename OnRangeError>
Value number_read_item(uint32_t type_word, ScanItem&& scan_item, OnRangeError&& on_range_error) {
    if (error_pending()) return 0;
    NumberScan scan;
    if (!scan_item(scan)) return 0;
    Value value = 0;
    const int32_t e = number_scan_to(scan, type_word, value);
    if (e != 0) {
        on_range_error();
        error_raise(e);
        return 0;
    }
    return value;
}

// ---------------------------------------------------------------------------------------
// READ and DATA
// ---------------------------------------------------------------------------------------

// The program's DATA: items in program order separated by commas, quoted or not, and a
// read position the READs move forward (RESTORE moves it back).
struct DataBuffer {
    const uint8_t* bytes;
    int32_t length;
    int32_t position;
};

// READ into a string variable: the next item, quotes removed, nothing trimmed. Error 4
// at the end of the data (the target becomes empty).
void data_read_string(const uint8_t* buffer, int32_t& position, int32_t length, BasicString* target);

// READ into a numeric variable of the given type word. Errors 4 (no data left),
// 2 (not a number), 6 (out of range); after 2 or 6 the next READ meets the same item.
long double data_read_number(const uint8_t* buffer, int32_t& position, int32_t length, uint32_t type_word);
int64_t data_read_int64(const uint8_t* buffer, int32_t& position, int32_t length);
uint64_t data_read_uint64(const uint8_t* buffer, int32_t& position, int32_t length);
