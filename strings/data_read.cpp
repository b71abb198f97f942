// READ and DATA, and the number scanner and conversions READ shares with INPUT # of files.
#include "strings/data_read.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "keyboard/keyboard.h"
#include "strings/strings.h"

namespace {

// Error numbers raised here: 2 when the number pattern rejects a byte, and 4 when the position is
// past the data or a closing quote is followed by something other than a comma.
constexpr int32_t kErrorSyntax = 2;
constexpr int32_t kErrorOutOfData = 4;

// Positions in the number pattern.
enum ScanState : uint8_t {
    // kStart falls through to the digit rules, so a number may start with a digit, a point or an
    // exponent letter without a sign. After & and then H or O the scan stays in one radix state
    // for the rest of the item.
    kStart = 0,
    kAfterSign,
    kIntegerDigits,
    kFraction,
    kExponentLetter,
    kExponentSign,
    kExponentDigits,
    kAfterAmpersand,
    kHexDigits,
    kOctalDigits,
};

bool is_digit(int32_t c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(int32_t c) { return c == 'D' || c == 'E' || c == 'd' || c == 'e'; }

// Returns -1 for a byte that is not a hex digit, which makes the hex state reject it.
int32_t hex_digit_value(int32_t c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// For "0.05" the integer zero is dropped, the fraction zero takes point to -1, and 5 becomes
// digits[0], so the value reads as 0.5 x 10^-1. Past kScanMaxDigits significant digits the number
// is marked too long, which the conversions report as overflow, but point still counts every
// integer digit.
void add_significant(NumberScan& s, int32_t digit, bool in_fraction) {
    if (s.digit_count == 0 && digit == 0) {
        // Leading zeros are not counted; in the fraction they move the point instead.
        if (in_fraction) --s.point;
        return;
    }
    if (s.digit_count < kScanMaxDigits) {
        s.digits[s.digit_count] = static_cast<uint8_t>(digit);
    } else {
        s.too_long = true;
    }
    if (s.digit_count < INT32_MAX) ++s.digit_count;
    if (!in_fraction) ++s.point;
}

// Every exponent digit counts toward kScanMaxExponentDigits, leading zeros included, so a long run
// of zeros also marks the number too long.
void add_exponent_digit(NumberScan& s, int32_t digit) {
    ++s.exponent_digits;
    if (s.exponent_digits > kScanMaxExponentDigits) {
        s.too_long = true;
        return;
    }
    s.exponent = s.exponent * 10 + digit;
}

// Leading zeros are skipped, so only significant digits count. Sixteen hex digits fill 64 bits.
// Twenty-two octal digits fit only when the first is 1, since 1 + 21 x 3 = 64 bits.
void add_radix_digit(NumberScan& s, int32_t digit) {
    if (s.radix_digits == 0 && digit == 0) return;
    ++s.radix_digits;
    if (s.kind == ScanKind::hexadecimal) {
        if (s.radix_digits > 16) s.too_long = true;
        else s.radix_value = (s.radix_value << 4) | static_cast<uint64_t>(digit);
    } else {
        if (s.radix_digits == 1 && digit > 1) s.radix_first_high = true;
        if (s.radix_digits > 22 || (s.radix_digits == 22 && s.radix_first_high)) s.too_long = true;
        else s.radix_value = (s.radix_value << 3) | static_cast<uint64_t>(digit);
    }
}

// The decimal exponent e of value = 0.DIGITS x 10^e.
int64_t decimal_point_exponent(const NumberScan& s) {
    return s.point + (s.exponent_negative ? -s.exponent : s.exponent);
}

// Integer part of a decimal number, rounded half away from zero by its first fraction
// digit. Fails (false) beyond `max_integer_digits` digits or above `limit`.
bool decimal_magnitude(const NumberScan& s, int32_t max_integer_digits, unsigned __int128 limit,
                       unsigned __int128& magnitude, bool& integer_part_zero) {
    magnitude = 0;
    integer_part_zero = true;
    if (s.digit_count == 0) return true;
    // For "2.5" the digits are 2,5 with point 1, so e = 1. The loop builds 2, digits[1] = 5 rounds
    // it to 3, and the caller applies the sign, so "-2.5" gives -3. Positions past digit_count
    // count as 0, so "5E2" (e = 3) builds 500. With e = 0 the loop adds nothing, but digits[0]
    // still rounds, so 0.5 gives 1.
    const int64_t e = decimal_point_exponent(s);
    // This check bounds the loop, so the 128-bit sum stays far below its own limit.
    if (e > max_integer_digits) return false;
    for (int64_t i = 0; i < e; ++i) {
        const uint8_t d = i < s.digit_count ? s.digits[i] : 0;
        magnitude = magnitude * 10 + d;
    }
    integer_part_zero = magnitude == 0;
    const uint8_t first_fraction = (e >= 0 && e < s.digit_count) ? s.digits[e] : 0;
    if (first_fraction >= 5) magnitude += 1;
    return magnitude <= limit;
}

// The decimal number as a double: at most 17 significant digits, overflow checked on the
// decimal form so the answer does not depend on the library's rounding near the limit.
bool decimal_double(const NumberScan& s, double& value) {
    value = 0.0;
    if (s.digit_count == 0) return true;
    // Here e is one more than the scientific exponent. From 309 up the value is always beyond the
    // double range. At 308 the 17 leading digits are compared as text with those of the largest
    // double, 1.7976931348623157e308.
    const int64_t e = decimal_point_exponent(s);
    const int64_t scientific = e - 1;  // value = d.ddd x 10^scientific
    if (scientific >= 309) return false;
    const int32_t used = s.digit_count < 17 ? s.digit_count : 17;
    char digits[18] = {};
    // Padding to exactly 17 characters lets strcmp compare digit strings of equal length. Only
    // `used` of them go into the text below.
    for (int32_t i = 0; i < 17; ++i) digits[i] = static_cast<char>('0' + (i < used ? s.digits[i] : 0));
    if (scientific == 308 && std::strcmp(digits, "17976931348623157") > 0) return false;
    // Below 10^-324 the result is a zero that keeps the sign.
    if (scientific < -324) {
        value = s.negative ? -0.0 : 0.0;
        return true;
    }
    // For "1.5E3" the text is "0.15e4", which strtod reads as 1500. Digits past the 17th have
    // already been dropped.
    char text[64];
    std::snprintf(text, sizeof text, "%s0.%.*se%lld", s.negative ? "-" : "", static_cast<int>(used), digits,
                  static_cast<long long>(e));
    value = std::strtod(text, nullptr);
    return true;
}

uint32_t type_bits(uint32_t type_word) { return type_word & kInputTypeSizeMask; }

}  // namespace

// This takes one byte and returns false when the byte cannot extend the pattern. The state lives
// in s, so the caller feeds a whole item byte by byte. The accepted shapes are [sign] digits [.
// digits] [D|E [sign] digits], and & then H or O followed by digits. D and E are handled alike.
bool number_scan_feed(NumberScan& s, int32_t c) {
    switch (s.state) {
    case kStart:
        if (c == '&') {
            s.state = kAfterAmpersand;
            return true;
        }
        if (c == '+' || c == '-') {
            s.negative = c == '-';
            s.state = kAfterSign;
            return true;
        }
        [[fallthrough]];
    case kAfterSign:
    case kIntegerDigits:
        if (is_digit(c)) {
            add_significant(s, c - '0', false);
            s.state = kIntegerDigits;
            return true;
        }
        if (c == '.') {
            s.state = kFraction;
            return true;
        }
        if (is_exponent_letter(c)) {
            s.state = kExponentLetter;
            return true;
        }
        return false;
    case kFraction:
        if (is_digit(c)) {
            add_significant(s, c - '0', true);
            return true;
        }
        if (is_exponent_letter(c)) {
            s.state = kExponentLetter;
            return true;
        }
        return false;
    case kExponentLetter:
        if (c == '+' || c == '-') {
            s.exponent_negative = c == '-';
            s.state = kExponentSign;
            return true;
        }
        [[fallthrough]];
    case kExponentSign:
    case kExponentDigits:
        if (is_digit(c)) {
            add_exponent_digit(s, c - '0');
            s.state = kExponentDigits;
            return true;
        }
        return false;
    case kAfterAmpersand:
        if (c == 'H' || c == 'h') {
            s.kind = ScanKind::hexadecimal;
            s.state = kHexDigits;
            return true;
        }
        if (c == 'O' || c == 'o') {
            s.kind = ScanKind::octal;
            s.state = kOctalDigits;
            return true;
        }
        return false;
    case kHexDigits: {
        const int32_t d = hex_digit_value(c);
        if (d < 0) return false;
        add_radix_digit(s, d);
        return true;
    }
    case kOctalDigits:
        if (c < '0' || c > '7') return false;
        add_radix_digit(s, c - '0');
        return true;
    default:
        return false;
    }
}

// Reports whether the scan sits just after '&' with no H or O seen yet.
bool number_scan_after_ampersand(const NumberScan& scan) { return scan.state == kAfterAmpersand; }

// A radix number is taken as a 64-bit pattern, so &HFFFFFFFFFFFFFFFF reads as -1. A decimal
// magnitude may reach 2^63 only when negative, and 0 - m then wraps to INT64_MIN.
int32_t number_scan_to_int64(const NumberScan& s, int64_t& value) {
    value = 0;
    if (s.too_long) return kErrorOverflow;
    if (s.kind != ScanKind::decimal) {
        value = static_cast<int64_t>(s.radix_value);
        return 0;
    }
    const unsigned __int128 limit = s.negative ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1;
    unsigned __int128 magnitude = 0;
    bool integer_zero = true;
    if (!decimal_magnitude(s, 19, limit, magnitude, integer_zero)) return kErrorOverflow;
    const uint64_t m = static_cast<uint64_t>(magnitude);
    value = s.negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
    return 0;
}

// This allows up to 20 integer digits and at most 2^64 - 1 after rounding. A radix pattern is
// returned as it stands.
int32_t number_scan_to_uint64(const NumberScan& s, uint64_t& value) {
    value = 0;
    if (s.too_long) return kErrorOverflow;
    if (s.kind != ScanKind::decimal) {
        value = s.radix_value;
        return 0;
    }
    unsigned __int128 magnitude = 0;
    bool integer_zero = true;
    const unsigned __int128 limit = ~uint64_t{0};
    if (!decimal_magnitude(s, 20, limit, magnitude, integer_zero)) return kErrorOverflow;
    // A negative value fits only when it is zero once rounded (-0.4 gives 0).
    if (s.negative && magnitude != 0) return kErrorOverflow;
    value = static_cast<uint64_t>(magnitude);
    return 0;
}

// Integer types of 64 bits go to the exact converters above, which round half away from zero.
// Narrower integers round the double with nearbyint, so "2.5" gives 3 for a 64-bit target but 2
// for a 16-bit one. A size of 0 means 16 bits.
int32_t number_scan_convert(const NumberScan& s, uint32_t type_word, long double& value) {
    value = 0;
    if (s.too_long) return kErrorOverflow;
    const uint32_t bits = type_bits(type_word);
    const bool is_float = (type_word & kInputTypeFloat) != 0;
    const bool is_unsigned = (type_word & kInputTypeUnsigned) != 0;

    if (!is_float && bits >= 64) {
        if (is_unsigned) {
            uint64_t u = 0;
            const int32_t e = number_scan_to_uint64(s, u);
            value = static_cast<long double>(u);
            return e;
        }
        int64_t i = 0;
        const int32_t e = number_scan_to_int64(s, i);
        value = static_cast<long double>(i);
        return e;
    }

    if (s.kind != ScanKind::decimal) {
        const uint64_t pattern = s.radix_value;
        // For a float target the radix pattern is converted by value, not reinterpreted, so &HFFFF
        // becomes 65535.
        if (is_float) {
            value = bits == 32 ? static_cast<long double>(static_cast<float>(pattern)) : static_cast<long double>(pattern);
            return 0;
        }
        // Since 64-bit integers returned earlier, w is at most 63 here and the shift is defined. A
        // pattern wider than the type overflows.
        const uint32_t w = bits == 0 ? 16 : bits;
        const uint64_t all_bits = (uint64_t{1} << w) - 1;
        if (pattern > all_bits) return kErrorOverflow;
        if (!is_unsigned && pattern > (all_bits >> 1)) {
            // Filling every bit of a signed type: two's complement (&HFFFF is -1).
            value = static_cast<long double>(static_cast<int64_t>(pattern) - static_cast<int64_t>(all_bits) - 1);
        } else {
            value = static_cast<long double>(pattern);
        }
        return 0;
    }

    double d = 0.0;
    if (!decimal_double(s, d)) return kErrorOverflow;
    if (is_float) {
        if (bits == 32) {
            // This is the largest finite float. The check comes before the narrowing cast.
            if (std::fabs(d) > 3.402823466e38) return kErrorOverflow;
            value = static_cast<long double>(static_cast<float>(d));
        } else {
            value = d;
        }
        return 0;
    }
    const uint32_t w = bits == 0 ? 16 : bits;
    const double rounded = std::nearbyint(d);  // ties to even
    // For a signed 16-bit target the range is -32768..32767. The negated comparison also rejects
    // NaN.
    const double low = is_unsigned ? 0.0 : -std::ldexp(1.0, static_cast<int>(w) - 1);
    const double high = is_unsigned ? std::ldexp(1.0, static_cast<int>(w)) - 1.0 : std::ldexp(1.0, static_cast<int>(w) - 1) - 1.0;
    if (!(rounded >= low && rounded <= high)) return kErrorOverflow;
    // This turns a negative zero, such as "-0.4" rounded, into +0.
    value = rounded == 0.0 ? 0.0L : static_cast<long double>(rounded);
    return 0;
}

// ---------------------------------------------------------------------------------------
// READ
// ---------------------------------------------------------------------------------------

namespace {

// Scans one numeric item. On success the position moves past it (and its comma); on an
// error the position stays at the item's start and the error is raised.
bool data_scan_item(const uint8_t* buffer, int32_t& position, int32_t length, NumberScan& scan) {
    if (position < 0 || position >= length || buffer == nullptr) {
        error_raise(kErrorOutOfData);
        return false;
    }
    // Every byte up to the comma must be accepted by the scanner, so a space inside the item is a
    // syntax error. An item ending at length needs no comma, and an empty item scans as having no
    // digits.
    int32_t p = position;
    while (p < length) {
        const uint8_t c = buffer[p];
        if (c == ',') {
            ++p;
            break;
        }
        if (!number_scan_feed(scan, c)) {
            error_raise(kErrorSyntax);
            return false;
        }
        ++p;
    }
    // This is checked only after the whole item is consumed, so an over-long number reports
    // overflow rather than syntax.
    if (scan.too_long) {
        error_raise(kErrorOverflow);
        return false;
    }
    position = p;
    return true;
}

}  // namespace

// For "AB",C at position 0 the target gets AB and position becomes 5. The unquoted AB,C gives AB
// with position 3. A quoted string without a closing quote runs to the end of the buffer.
void data_read_string(const uint8_t* buffer, int32_t& position, int32_t length, BasicString* target) {
    if (error_pending()) return;
    if (position < 0 || position >= length || buffer == nullptr) {
        error_raise(kErrorOutOfData);
        string_assign_bytes(target, nullptr, 0);
        return;
    }
    int32_t p = position;
    int32_t start = p, end = p;
    if (buffer[p] == '"') {
        start = ++p;
        while (p < length && buffer[p] != '"') ++p;
        end = p;
        if (p < length) {
            ++p;  // the closing quote
            if (p < length) {
                // Only the comma may follow a closing quote.
                const bool comma = buffer[p] == ',';
                ++p;
                if (!comma) {
                    // The position moves past the offending byte, so the next READ starts after
                    // it.
                    position = p;
                    error_raise(kErrorOutOfData);
                    string_assign_bytes(target, nullptr, 0);
                    return;
                }
            }
        }
    } else {
        while (p < length && buffer[p] != ',') ++p;
        end = p;
        if (p < length) ++p;
    }
    position = p;
    string_assign_bytes(target, buffer + start, static_cast<uint64_t>(end - start));
}

namespace {

// A failing item is met again by the next READ: the position goes back to its start.
template <typename Value>
Value data_read_value(const uint8_t* buffer, int32_t& position, int32_t length, uint32_t type_word) {
    // The second callback puts the position back at this start.
    const int32_t start = position;
    return number_read_item<Value>(
        type_word, [&](NumberScan& scan) { return data_scan_item(buffer, position, length, scan); },
        [&] { position = start; });
}

}  // namespace

long double data_read_number(const uint8_t* buffer, int32_t& position, int32_t length, uint32_t type_word) {
    return data_read_value<long double>(buffer, position, length, type_word);
}

int64_t data_read_int64(const uint8_t* buffer, int32_t& position, int32_t length) {
    // A type word of 64 with neither the float nor the unsigned flag names a signed 64-bit
    // integer.
    return data_read_value<int64_t>(buffer, position, length, 64);
}

uint64_t data_read_uint64(const uint8_t* buffer, int32_t& position, int32_t length) {
    // The unsigned flag with size 64 names an unsigned 64-bit integer, so a nonzero negative value
    // overflows.
    return data_read_value<uint64_t>(buffer, position, length, kInputTypeUnsigned | 64);
}
