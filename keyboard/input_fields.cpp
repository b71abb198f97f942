// INPUT field checks: radix literals and the per-type validation that decides whether a
// field may stand and stores its value into the target.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "keyboard/keyboard.h"
#include "strings/strings.h"

// Every call to input_parse_radix first resets this to 0 and sets it again only when it accepts a
// literal; the validators read it straight after their own call.
uint64_t input_radix_value = 0;

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Gives the value of one hexadecimal character in either case, such as 12 for 'c' or 'C', and -1
// for any other character, which makes input_parse_radix refuse the field.
int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The low nine bits of the type word carry the size in bits, so the 256 that marks an extended
// float still fits.
uint32_t type_size(uint32_t w) { return w & kInputTypeSizeMask; }
// A field whose type word has the no-store bit is still checked, but neither store function writes
// it.
bool stores_numbers(uint32_t w) { return (w & kInputTypeNoStore) == 0; }

// A null target means the field is only checked and nothing is kept.
void store_bytes(void* target, const void* value, size_t bytes) {
    if (target != nullptr) std::memcpy(target, value, bytes);
}

// Extended floats occupy the ten bytes of the 80-bit format.
constexpr size_t kExtendedBytes = 10;

// Narrows the value to the target's width. Size 32 stores a float, 64 a double, and 256 the first
// ten bytes of the long double. Any other size stores nothing.
void store_float(const InputTarget& target, long double value) {
    if (!stores_numbers(target.type_word)) return;
    switch (type_size(target.type_word)) {
    case 32: {
        float f = static_cast<float>(value);
        store_bytes(target.target, &f, sizeof f);
        break;
    }
    case 64: {
        double d = static_cast<double>(value);
        store_bytes(target.target, &d, sizeof d);
        break;
    }
    case 256:
        store_bytes(target.target, &value, kExtendedBytes);
        break;
    default:
        break;
    }
}

// Takes the 64-bit pattern, which already holds a negative value in two's complement, and keeps
// size/8 bytes of it. For example, -1 stored into a 16-bit target writes 0xFF 0xFF, and sizes
// other than 8, 16, 32 and 64 are left untouched.
void store_integer(const InputTarget& target, uint64_t bits) {
    if (!stores_numbers(target.type_word)) return;
    uint32_t size = type_size(target.type_word);
    if (size == 8 || size == 16 || size == 32 || size == 64) {
        store_bytes(target.target, &bits, size / 8);  // little-endian: the low bytes
    }
}

// A null destination accepts any text and stores nothing. An external destination has fixed room,
// so text longer than its length is refused rather than cut. Otherwise a new string of n bytes is
// filled and handed to string_assign.
bool validate_string(const uint8_t* t, int32_t n, const InputTarget& target) {
    auto* destination = static_cast<BasicString*>(target.target);
    if (destination == nullptr) return true;
    if (destination->is_external && n > destination->length) return false;
    BasicString* field = string_new(n, true);
    if (n > 0) std::memcpy(field->text, t, static_cast<size_t>(n));
    string_assign(destination, field);
    return true;
}

// Digits of the largest value of a size in hexadecimal and octal.
int32_t hex_digits_of(uint32_t size) { return static_cast<int32_t>((size + 3) / 4); }
// Both round up: 8 bits give (8+2)/3 = 3 octal digits, and 16 bits give 4 hexadecimal and 6 octal
// digits.
int32_t octal_digits_of(uint32_t size) { return static_cast<int32_t>((size + 2) / 3); }

// How a decimal integer field starts: an optional minus (refused for unsigned targets)
// and no leading zero before further digits.
enum class IntegerStart : uint8_t { refused, lone_minus, digits };

// Precondition: n is at least 1, because t[0] is read. On return, first is the index of the first
// digit. "-" alone gets its own result so callers can store 0 while the user has typed only the
// sign. "0" and "-0" pass, but "07" and "-07" are refused.
IntegerStart integer_start(const uint8_t* t, int32_t n, bool is_unsigned, int32_t& first, bool& negative) {
    first = 0;
    negative = false;
    if (t[0] == '-') {
        if (is_unsigned) return IntegerStart::refused;
        negative = true;
        first = 1;
        if (n == 1) return IntegerStart::lone_minus;
    }
    if (t[first] == '0' && n > first + 1) return IntegerStart::refused;
    return IntegerStart::digits;
}

// Only 8-, 16- and 32-bit targets get parsed; any other size accepts only an empty field. An empty
// field stores 0, so a field may always be left blank.
bool validate_small_integer(const uint8_t* t, int32_t n, const InputTarget& target) {
    uint32_t w = target.type_word;
    uint32_t size = type_size(w);
    if (size != 8 && size != 16 && size != 32) return n == 0;
    // All ones at the target's width, for example 255 for 8 bits.
    uint64_t max = (uint64_t{1} << size) - 1;
    if (n == 0) {
        store_integer(target, 0);
        return true;
    }
    // For an 8-bit target, "&HFF" has value 255, which is not above max, and length 4, which is
    // not above 2 + 2 digits, so 255 is stored. "&H0FF" has the same value but is refused for its
    // length. "&H" alone stores 0.
    int32_t radix = input_parse_radix(t, n);
    if (radix != 0) {
        int32_t digits = radix == 1 ? hex_digits_of(size) : octal_digits_of(size);
        if (input_radix_value > max || n > 2 + digits) return false;
        store_integer(target, input_radix_value);
        return true;
    }
    bool is_unsigned = (w & kInputTypeUnsigned) != 0;
    int32_t i = 0;
    bool negative = false;
    switch (integer_start(t, n, is_unsigned, i, negative)) {
    case IntegerStart::refused: return false;
    case IntegerStart::lone_minus: store_integer(target, 0); return true;
    case IntegerStart::digits: break;
    }
    // For 8 bits, max is 255. A negative field may reach (255+1)/2 = 128, a positive signed one
    // (255-1)/2 = 127, and an unsigned one 255.
    uint64_t limit = is_unsigned ? max : (negative ? (max + 1) / 2 : (max - 1) / 2);
    uint64_t magnitude = 0;
    // Stops at the first non-digit or as soon as the running value passes limit, so the 64-bit
    // magnitude never grows beyond ten times a 32-bit limit.
    for (; i < n; ++i) {
        if (!is_digit(t[i])) return false;
        magnitude = magnitude * 10 + (t[i] - '0');
        if (magnitude > limit) return false;  // a prefix never exceeds the whole number
    }
    // Negates in 64 bits, and store_integer keeps only the low bytes. For example, -128 becomes
    // ...FF80 and an 8-bit target receives 0x80.
    uint64_t bits = negative ? uint64_t{0} - magnitude : magnitude;
    store_integer(target, bits);
    return true;
}

// Handles 64-bit targets. A radix literal is stored as parsed, because input_parse_radix already
// limits its digits to 64 bits. Decimal text is compared as text with the largest magnitude, so
// the conversion below never sees an out-of-range value.
bool validate_large_integer(const uint8_t* t, int32_t n, const InputTarget& target) {
    uint32_t w = target.type_word;
    if (n == 0) {
        store_integer(target, 0);
        return true;
    }
    if (input_parse_radix(t, n) != 0) {
        store_integer(target, input_radix_value);
        return true;
    }
    bool is_unsigned = (w & kInputTypeUnsigned) != 0;
    int32_t i = 0;
    bool negative = false;
    switch (integer_start(t, n, is_unsigned, i, negative)) {
    case IntegerStart::refused: return false;
    case IntegerStart::lone_minus: store_integer(target, 0); return true;
    case IntegerStart::digits: break;
    }
    for (int32_t j = i; j < n; ++j) {
        if (!is_digit(t[j])) return false;
    }
    const char* limit = is_unsigned ? "18446744073709551615"
                                    : (negative ? "9223372036854775808" : "9223372036854775807");
    int32_t limit_length = static_cast<int32_t>(std::strlen(limit));
    int32_t digits = n - i;
    if (digits > limit_length) return false;
    // With equal lengths, the first differing digit decides. For example, "9223372036854775808"
    // without a minus first differs from the limit "...807" at the last digit and is larger, so it
    // is refused. Text equal to the limit passes.
    if (digits == limit_length) {
        for (int32_t j = 0; j < digits; ++j) {
            if (t[i + j] != limit[j]) {
                if (t[i + j] > limit[j]) return false;
                break;
            }
        }
    }
    // Here n is at most 21 (a minus and 20 digits), so the copy and its terminator fit in the 32
    // bytes.
    char text[32];
    std::memcpy(text, t, static_cast<size_t>(n));
    text[n] = 0;
    uint64_t bits = is_unsigned ? std::strtoull(text, nullptr, 10)
                                : static_cast<uint64_t>(std::strtoll(text, nullptr, 10));
    store_integer(target, bits);
    return true;
}

// Range rules for a float written as 0.d1d2... times ten to a decimal exponent. At upper_exponent
// the leading digits are compared with upper_digits, and at lower_exponent with lower_digits.
// max_leading_zeros bounds zeros after the point, and significant_digits bounds written digits
// when a fraction is present.
struct FloatLimits {
    int32_t max_leading_zeros;   // more zeros after the point than this cannot be shown
    int32_t upper_exponent;
    const char* upper_digits;
    int32_t significant_digits;
    int32_t lower_exponent;
    const char* lower_digits;
};
// For a single target, 3.5E38 has decimal exponent 1 + 38 = 39. Its digits "35" exceed "3402823"
// at the second digit, so it is refused.
constexpr FloatLimits kSingleLimits{43, 39, "3402823", 8, -44, "1401298"};
constexpr FloatLimits kDoubleLimits{322, 309, "17976931", 16, -323, "4940656"};

// Sign of the first difference between the significant digits and a limit's digits,
// over at most the limit's length; 0 when none differs.
int compare_significant(const char* significant, int32_t count, const char* limit) {
    int32_t limit_length = static_cast<int32_t>(std::strlen(limit));
    for (int32_t j = 0; j < count && j < limit_length; ++j) {
        if (significant[j] != limit[j]) return significant[j] > limit[j] ? 1 : -1;
    }
    return 0;
}

// Checks the shape of float text and then its range before converting. An optional minus comes
// first. Then there is either a lone "0", "0" followed by a point, or leading digits. An optional
// fraction and an optional exponent follow. An empty field, a lone "-" and a lone "0" store 0.
bool validate_float(const uint8_t* source, int32_t n, const InputTarget& target) {
    uint32_t size = type_size(target.type_word);
    bool single = size == 32;
    if (n == 0) {
        store_float(target, 0);
        return true;
    }
    if (input_parse_radix(source, n) != 0) {
        store_float(target, static_cast<long double>(input_radix_value));
        return true;
    }
    // The field may be rewritten (D exponent to E) for the conversion.
    char t[260];
    // Text longer than 256 characters is refused; the copy and its terminator need at most 257 of
    // the 260 bytes.
    if (n > 256) return false;
    std::memcpy(t, source, static_cast<size_t>(n));
    t[n] = 0;
    auto is_exponent_letter = [single](char c) {
        return c == 'E' || c == 'e' || (!single && (c == 'D' || c == 'd'));
    };
    int32_t i = 0;
    if (t[0] == '-') {
        i = 1;
        if (n == 1) {
            store_float(target, 0);
            return true;
        }
    }
    int32_t integer_digits = 0, fraction_digits = 0, fraction_zeros = 0;
    int64_t exponent = 0;
    char significant[260];
    int32_t significant_count = 0;
    bool exponent_follows = false;

    // A leading zero must stand alone or be followed by a point, so "05" is refused while "0.5"
    // passes.
    if (t[i] == '0') {
        ++i;
        if (i == n) {
            store_float(target, 0);
            return true;
        }
        if (t[i] != '.') return false;
    } else {
        // A field may not begin with its exponent letter, so "E5" is refused.
        if (is_exponent_letter(t[i])) return false;
        while (i < n && is_digit(static_cast<uint8_t>(t[i]))) {
            significant[significant_count++] = t[i];
            ++integer_digits;
            ++i;
        }
        if (i < n) {
            if (is_exponent_letter(t[i])) {
                exponent_follows = true;
            } else if (t[i] != '.') {
                return false;
            }
        }
    }
    // fraction_zeros counts zeros before the first nonzero fraction digit. significant collects
    // digits starting from the first nonzero one, or every fraction digit once integer digits
    // exist. For example, "0.00125" gives 5 fraction digits, 2 zeros and significant "125", and
    // "12.05" gives "1205".
    if (i < n && t[i] == '.') {
        ++i;
        // A point followed directly by the exponent letter, as in "5.E3", is refused.
        if (i < n && is_exponent_letter(t[i])) return false;
        bool nonzero_seen = false;
        while (i < n && is_digit(static_cast<uint8_t>(t[i]))) {
            ++fraction_digits;
            if (t[i] != '0') nonzero_seen = true;
            if (!nonzero_seen) ++fraction_zeros;
            if (nonzero_seen || significant_count > 0) significant[significant_count++] = t[i];
            ++i;
        }
        if (i < n) {
            if (!is_exponent_letter(t[i])) return false;
            if (significant_count == 0) return false;  // as in 0.0E5
            exponent_follows = true;
        }
    }
    // strtod reads only an E exponent, so a D is rewritten in the copy. The exponent may not have
    // a leading zero unless that zero is its only digit. Growth stops once the value reaches
    // 100000, which keeps it below a million; that is far past every range limit, so overlong
    // exponents still fail the checks without overflowing.
    if (exponent_follows) {
        if (t[i] == 'D' || t[i] == 'd') {
            if (single) return false;
            t[i] = 'E';
        }
        ++i;
        bool negative_exponent = false;
        if (i < n && (t[i] == '-' || t[i] == '+')) {
            negative_exponent = t[i] == '-';
            ++i;
        }
        if (i < n && t[i] == '0' && i + 1 < n) return false;
        for (; i < n; ++i) {
            if (!is_digit(static_cast<uint8_t>(t[i]))) return false;
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (negative_exponent) exponent = -exponent;
    }

    // The digit-wise range rules apply only to 32- and 64-bit targets. Extended targets rely on
    // the finiteness check after conversion.
    if (size == 32 || size == 64) {
        const FloatLimits& limits = single ? kSingleLimits : kDoubleLimits;
        // A fraction of a single "0", as in "5.0", counts as no fraction, so it does not count
        // toward significant_digits.
        if (fraction_digits == 1 && fraction_zeros == 1) fraction_digits = fraction_zeros = 0;
        if (fraction_zeros > limits.max_leading_zeros) return false;
        if (integer_digits > 0 || fraction_digits != fraction_zeros) {
            // This gives the exponent of the 0.d1d2... form. For "123.4E5", 3 + 5 = 8, that is
            // 0.1234E8. For "0.00125E-3", -2 - 3 = -5, that is 0.125E-5.
            int64_t position = integer_digits > 0 ? integer_digits : -fraction_zeros;
            int64_t decimal_exponent = exponent + position;
            if (decimal_exponent > limits.upper_exponent) return false;
            if (decimal_exponent == limits.upper_exponent &&
                compare_significant(significant, significant_count, limits.upper_digits) > 0) {
                return false;
            }
            // Once a fraction is present, the written digits are capped. With a cap of 8,
            // "1234.5678" passes and "1234.56789" is refused, and after "0." the leading zeros do
            // not count. Text without a fraction has no such cap.
            if (fraction_digits > 0) {
                if (integer_digits > 0 && integer_digits + fraction_digits > limits.significant_digits)
                    return false;
                if (integer_digits == 0 && fraction_digits - fraction_zeros > limits.significant_digits)
                    return false;
            }
            // Values below the smallest limit are refused, as is a value at lower_exponent whose
            // leading digits compare below lower_digits. A value that is entirely zero skips every
            // range check.
            if (decimal_exponent < limits.lower_exponent) return false;
            if (decimal_exponent == limits.lower_exponent &&
                compare_significant(significant, significant_count, limits.lower_digits) < 0) {
                return false;
            }
        }
    }
    // Single targets read a float; double and extended targets read a double, which an
    // extended target then stores widened.
    const long double value = single ? std::strtof(t, nullptr) : std::strtod(t, nullptr);
    // The digit rules above let a few texts just past the largest value through (such as
    // 3.4028239E38), and extended targets have no range check at all; such texts would
    // round to infinity, so they are refused like any other out-of-range text.
    if (!std::isfinite(value)) return false;
    // Storing happens only after every check has passed, so a refused field leaves the target as
    // it was.
    store_float(target, value);
    return true;
}

}  // namespace

// Accepts "&H" or "&O" in either case, with hexadecimal or octal digits. Empty text, "&" alone,
// "&H" and "&O" count as literals still being typed: they return nonzero with value 0. Hexadecimal
// allows at most 16 digits (n up to 18). Octal allows 22 digits only when the first is 0 or 1,
// giving 1 + 21*3 = 64 bits. Anything else returns 0.
int32_t input_parse_radix(const uint8_t* t, int32_t n) {
    input_radix_value = 0;
    if (n == 0) return 1;
    if (t[0] != '&') return 0;
    if (n == 1) return 1;
    int32_t result;
    if (t[1] == 'H' || t[1] == 'h') {
        result = 1;
    } else if (t[1] == 'O' || t[1] == 'o') {
        result = 2;
    } else {
        return 0;
    }
    if (n == 2) return result;
    uint64_t value = 0;
    if (result == 1) {
        if (n > 18) return 0;
        for (int32_t i = 2; i < n; ++i) {
            int digit = hex_digit(t[i]);
            if (digit < 0) return 0;
            value = value * 16 + static_cast<uint64_t>(digit);
        }
    } else {
        if (n > 24 || (n == 24 && t[2] != '0' && t[2] != '1')) return 0;
        for (int32_t i = 2; i < n; ++i) {
            if (t[i] < '0' || t[i] > '7') return 0;
            value = value * 8 + static_cast<uint64_t>(t[i] - '0');
        }
    }
    input_radix_value = value;
    return result;
}

// The string bit outranks the float bit, and the float bit outranks the size. 64-bit integers take
// the large path; every other size takes the small path, which refuses non-empty text for sizes
// other than 8, 16 and 32.
bool input_validate_field(const uint8_t* text, int32_t length, const InputTarget& target) {
    uint32_t w = target.type_word;
    if (w & kInputTypeString) return validate_string(text, length, target);
    if (w & kInputTypeFloat) return validate_float(text, length, target);
    if (type_size(w) == 64) return validate_large_integer(text, length, target);
    return validate_small_integer(text, length, target);
}
