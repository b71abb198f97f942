// PRINT USING: finds the fields of a template, formats numbers into them from their exact
// decimal expansion (rounding half-up on decimal digits), places strings, and hands the
// finished text to the screen or to a file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "screen/screen.h"
#include "strings/strings.h"

PrintUsingFileSink print_using_file_sink = nullptr;

namespace {

constexpr int32_t kErrorBadFileNumber = kErrorBadFileNameOrNumber;

// ---------------------------------------------------------------- template fields

struct NumericField {
    int32_t end;              // template position after the field
    int32_t places;           // digit positions before the point (#, commas, ** and $$)
    int32_t decimals;         // # after the point
    int32_t exponent_digits;  // 0 for the fixed form, else 2 (^^^^) or 3 (^^^^^)
    char trailing;            // '+', '-' or 0
    bool point;
    bool commas;
    bool sign_first;
    bool stars;
    bool dollar;
};

bool matches(const uint8_t* t, int32_t n, int32_t i, const char* word) {
    const auto length = static_cast<int32_t>(std::strlen(word));
    return i + length <= n && std::memcmp(t + i, word, static_cast<size_t>(length)) == 0;
}

// Reads a numeric field at position i: an optional leading '+', the integer part (with
// '**', '$$' or '**$' only at its start), the decimals after '.', an exponent, and a
// trailing sign. It is a field only when the integer or decimal part was reached and
// holds at least one digit position.
bool parse_numeric_field(const uint8_t* t, int32_t n, int32_t i, NumericField& f) {
    f = NumericField{};
    enum class State { none, integer, decimals } state = State::none;
    if (i < n && t[i] == '+') {
        f.sign_first = true;
        ++i;
    }
    if (matches(t, n, i, "**$")) {
        f.stars = f.dollar = true;
        f.places = 2;
        i += 3;
        state = State::integer;
    } else if (matches(t, n, i, "**")) {
        f.stars = true;
        f.places = 2;
        i += 2;
        state = State::integer;
    } else if (matches(t, n, i, "$$")) {
        f.dollar = true;
        f.places = 1;
        i += 2;
        state = State::integer;
    }
    while (i < n) {
        const uint8_t c = t[i];
        if (c == '#') {
            if (state == State::decimals) {
                ++f.decimals;
            } else {
                ++f.places;
                state = State::integer;
            }
        } else if (c == ',' && state == State::integer) {
            f.commas = true;
            ++f.places;
        } else if (c == '.' && state != State::decimals) {
            f.point = true;
            state = State::decimals;
        } else if (c == '^' && state != State::none && matches(t, n, i, "^^^^")) {
            f.exponent_digits = matches(t, n, i, "^^^^^") ? 3 : 2;
            i += f.exponent_digits + 2;
            break;
        } else {
            break;
        }
        ++i;
    }
    if (state == State::none || f.places + f.decimals == 0) return false;
    if (!f.sign_first && i < n && (t[i] == '+' || t[i] == '-')) f.trailing = static_cast<char>(t[i++]);
    f.end = i;
    return true;
}

// '&' (width -1: the whole string), '!' (1) or a backslash, spaces and a backslash.
bool parse_string_field(const uint8_t* t, int32_t n, int32_t i, int32_t& width, int32_t& end) {
    if (t[i] == '&' || t[i] == '!') {
        width = t[i] == '&' ? -1 : 1;
        end = i + 1;
        return true;
    }
    if (t[i] != '\\') return false;
    int32_t j = i + 1;
    while (j < n && t[j] == ' ') ++j;
    if (j >= n || t[j] != '\\') return false;
    width = j - i + 1;
    end = j + 1;
    return true;
}

// ---------------------------------------------------------------- decimal digits

// A number as significant decimal digits: value = 0.d0 d1 d2 ... scaled so that digit i
// stands for 10^(first_exponent - i). No digits means zero. Digits beyond `count` are 0.
constexpr int32_t kMaxDigits = 280;
struct Decimal {
    char digits[kMaxDigits];
    int32_t count;
    int32_t first_exponent;
    bool negative;

    char at(int32_t index) const { return index >= 0 && index < count ? digits[index] : '0'; }
    char at_exponent(int32_t exponent) const { return at(first_exponent - exponent); }

    void set_integer(uint64_t magnitude) {
        char scratch[24];
        int32_t length = 0;
        while (magnitude != 0) {
            scratch[length++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        count = length;
        for (int32_t i = 0; i < length; ++i) digits[i] = scratch[length - 1 - i];
        first_exponent = length - 1;
    }

    // Adds one unit at the digit `last` (an index, possibly before the first digit) and
    // drops the digits after it.
    void round_up_at(int32_t last) {
        if (last < 0) {
            first_exponent -= last;
            digits[0] = '1';
            count = 1;
            return;
        }
        count = std::min(count, last + 1);
        while (count < last + 1) digits[count++] = '0';
        int32_t i = last;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
            return;
        }
        std::memmove(digits + 1, digits, static_cast<size_t>(std::min(count, kMaxDigits - 1)));
        digits[0] = '1';
        count = std::min(count + 1, kMaxDigits);
        ++first_exponent;
    }
};

// Reads a "%.255e" rendering ("-d.ddd…e±x"); false when it has another shape (NaN, inf).
bool decimal_from_scientific(const char* text, Decimal& d) {
    const char* p = text;
    d.negative = *p == '-';
    if (*p == '-' || *p == '+' || *p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    int32_t count = 0;
    d.digits[count++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            if (count < kMaxDigits - 2) d.digits[count++] = *p;
            ++p;
        }
    }
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    if (*p != '+' && *p != '-') return false;
    const bool exponent_negative = *p++ == '-';
    int32_t exponent = 0;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') exponent = std::min(exponent * 10 + (*p++ - '0'), 100000);
    if (*p != '\0') return false;
    while (count > 0 && d.digits[count - 1] == '0') --count;
    d.count = count;
    d.first_exponent = exponent_negative ? -exponent : exponent;
    if (count == 0) {
        d.negative = false;  // zero prints without a sign
        d.first_exponent = 0;
    }
    return true;
}

bool decimal_from_long_double(long double value, Decimal& d) {
    char text[400];
    const int written = std::snprintf(text, sizeof text, "%.255Le", value);
    if (written <= 0 || written >= static_cast<int>(sizeof text)) return false;
    return decimal_from_scientific(text, d);
}

bool decimal_from_double(double value, Decimal& d) {
    char text[400];
    const int written = std::snprintf(text, sizeof text, "%.255e", value);
    if (written <= 0 || written >= static_cast<int>(sizeof text)) return false;
    return decimal_from_scientific(text, d);
}

// The exact digits of a double down to 10^-fraction_digits, the rest cut off (which is
// all half-up rounding at the digit before needs), without the long rendering. False
// when the value is outside what 128-bit arithmetic covers exactly.
bool decimal_from_double_fixed(double value, int32_t fraction_digits, Decimal& d) {
    if (fraction_digits < 0 || fraction_digits > 22) return false;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return false;
    d.negative = (bits >> 63) != 0;
    int32_t exponent;
    if (biased == 0) {
        exponent = -1074;
    } else {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) {
        d.count = 0;
        d.first_exponent = 0;
        d.negative = false;
        return true;
    }
    if (exponent >= 0) {
        if (exponent > 10) return false;
        d.set_integer(mantissa << exponent);
        return true;
    }
    unsigned __int128 scaled = mantissa;
    for (int32_t i = 0; i < fraction_digits; ++i) scaled *= 10;
    scaled = -exponent >= 128 ? 0 : scaled >> -exponent;
    // At most 39 digits.
    char scratch[48];
    int32_t length = 0;
    while (scaled != 0) {
        scratch[length++] = static_cast<char>('0' + static_cast<int>(scaled % 10));
        scaled /= 10;
    }
    int32_t count = 0;
    for (int32_t i = length - 1; i >= 0; --i) d.digits[count++] = scratch[i];
    while (count > 0 && d.digits[count - 1] == '0') --count;
    d.count = count;
    d.first_exponent = length - 1 - fraction_digits;
    return true;
}

// ---------------------------------------------------------------- values

enum class ValueKind { none, string, integer, unsigned_integer, single, double_float, extended };

struct Value {
    ValueKind kind;
    const BasicString* text;
    int64_t integer;
    uint64_t unsigned_integer;
    long double real;
};

bool is_number(const Value& v) { return v.kind != ValueKind::none && v.kind != ValueKind::string; }

char exponent_letter(ValueKind kind) {
    switch (kind) {
    case ValueKind::double_float: return 'D';
    case ValueKind::extended: return 'F';
    default: return 'E';
    }
}

// The digits of a value, as exact as the field needs them.
bool prepare_number(const Value& v, const NumericField& f, Decimal& d) {
    d.negative = false;
    switch (v.kind) {
    case ValueKind::integer: {
        d.negative = v.integer < 0;
        // The magnitude of the most negative value only fits unsigned.
        const uint64_t magnitude = d.negative ? uint64_t{0} - static_cast<uint64_t>(v.integer) : static_cast<uint64_t>(v.integer);
        d.set_integer(magnitude);
        return true;
    }
    case ValueKind::unsigned_integer: d.set_integer(v.unsigned_integer); return true;
    case ValueKind::single:
    case ValueKind::double_float: {
        const auto value = static_cast<double>(v.real);
        if (f.exponent_digits == 0 && decimal_from_double_fixed(value, f.decimals + 1, d)) return true;
        return decimal_from_double(value, d);
    }
    case ValueKind::extended: return decimal_from_long_double(v.real, d);
    default: return false;
    }
}

int32_t decimal_length(int64_t value) {
    int32_t length = 1;
    while (value >= 10) {
        value /= 10;
        ++length;
    }
    return length;
}

// ---------------------------------------------------------------- formatting a number

// Formats d into the fixed form of the field. Returns the index of the first digit not
// placed, so the caller can decide on rounding.
int32_t format_fixed(const NumericField& f, const Decimal& d, std::string& out) {
    const bool reserve = !f.sign_first && f.trailing == 0 && d.negative;
    int32_t digit_places = f.places - (reserve ? 1 : 0);
    if (f.commas && digit_places > 0) digit_places -= digit_places / 4;
    const int32_t integer_digits = d.count == 0 ? 0 : std::max(0, d.first_exponent + 1);
    const bool overflow = integer_digits > digit_places;
    const bool leading_zero = integer_digits == 0 && digit_places > 0;
    const int32_t comma_count = f.commas && integer_digits > 0 ? (integer_digits - 1) / 3 : 0;
    const int32_t width = f.places + (f.dollar ? 1 : 0);
    const int32_t used = integer_digits + comma_count + (leading_zero ? 1 : 0) + (reserve ? 1 : 0) + (f.dollar ? 1 : 0);

    if (overflow) out += '%';
    if (f.sign_first) out += d.negative ? '-' : '+';
    if (!overflow && width > used) out.append(static_cast<size_t>(width - used), f.stars ? '*' : ' ');
    if (reserve) out += '-';
    if (f.dollar) out += '$';
    if (leading_zero) out += '0';
    for (int32_t q = integer_digits - 1; q >= 0; --q) {
        out += d.at_exponent(q);
        if (f.commas && q > 0 && q % 3 == 0) out += ',';
    }
    if (f.point) out += '.';
    for (int32_t j = 1; j <= f.decimals; ++j) out += d.at_exponent(-j);
    if (f.trailing == '+') out += d.negative ? '-' : '+';
    if (f.trailing == '-') out += d.negative ? '-' : ' ';
    return d.first_exponent + f.decimals + 1;
}

int32_t format_exponent(const NumericField& f, const Decimal& d, char letter, std::string& out) {
    const bool reserve = !f.sign_first && f.trailing == 0;
    int32_t digit_places = f.places - (reserve && f.places > 0 ? 1 : 0);
    if (f.commas && digit_places > 0) digit_places -= digit_places / 4;
    bool overflow = false;
    if (digit_places <= 0 && f.decimals == 0) {
        digit_places = 1;
        overflow = true;
    }
    const int32_t exponent = d.count == 0 ? 0 : d.first_exponent - (digit_places - 1);
    const int32_t exponent_length = decimal_length(std::abs(static_cast<int64_t>(exponent)));
    int32_t exponent_digits = f.exponent_digits;
    if (exponent_length > exponent_digits) {
        overflow = true;
        exponent_digits = exponent_length;
    }

    if (overflow) out += '%';
    if (f.sign_first) out += d.negative ? '-' : '+';
    if (f.dollar) out += '$';
    if (reserve) {
        if (d.negative) {
            out += '-';
        } else if (f.places > 0) {
            // With no digit place left, the sign place shows the leading zero.
            out += digit_places == 0 ? '0' : ' ';
        }
    }
    for (int32_t i = 0; i < digit_places; ++i) out += d.at(i);
    if (f.point) out += '.';
    for (int32_t j = 0; j < f.decimals; ++j) out += d.at(digit_places + j);
    out += letter;
    out += exponent < 0 ? '-' : '+';
    const std::string digits = std::to_string(std::abs(static_cast<int64_t>(exponent)));
    out.append(static_cast<size_t>(exponent_digits) - digits.size(), '0');
    out += digits;
    if (f.trailing == '+') out += d.negative ? '-' : '+';
    if (f.trailing == '-') out += d.negative ? '-' : ' ';
    return digit_places + f.decimals;
}

// Formats the value into the field, rounding half-up once on the first digit not shown.
bool format_number(const NumericField& f, const Value& v, std::string& out) {
    Decimal d;
    if (!prepare_number(v, f, d)) return false;
    const size_t mark = out.size();
    const char letter = exponent_letter(v.kind);
    const int32_t next = f.exponent_digits == 0 ? format_fixed(f, d, out) : format_exponent(f, d, letter, out);
    if (d.at(next) >= '5') {
        out.resize(mark);
        d.round_up_at(next - 1);
        if (f.exponent_digits == 0) {
            format_fixed(f, d, out);
        } else {
            format_exponent(f, d, letter, out);
        }
    }
    return true;
}

void place_string(const BasicString* s, int32_t width, std::string& out) {
    const int32_t length = s != nullptr ? s->length : 0;
    if (width < 0) {
        out.append(reinterpret_cast<const char*>(s->text), static_cast<size_t>(length));
        return;
    }
    const int32_t copied = std::min(width, length);
    if (copied > 0) out.append(reinterpret_cast<const char*>(s->text), static_cast<size_t>(copied));
    if (width > copied) out.append(static_cast<size_t>(width - copied), ' ');
}

// Appends bytes to the caller's output string through the engine's assignment.
void append_output(BasicString* output, const std::string& text) {
    if (text.empty() || output == nullptr) return;
    const int64_t total = static_cast<int64_t>(output->length) + static_cast<int64_t>(text.size());
    if (total > INT32_MAX / 2) {
        error_raise(kErrorOutOfMemory);
        return;
    }
    BasicString* joined = string_new(static_cast<int32_t>(total), true);
    if (output->length > 0) std::memcpy(joined->text, output->text, static_cast<size_t>(output->length));
    std::memcpy(joined->text + output->length, text.data(), text.size());
    string_assign(output, joined);
}

// The scan of one value: literal text up to the next field, the value placed there, then
// literal text up to the field after it (or the end of the template).
int32_t scan(const BasicString* format, int32_t start, BasicString* output, Value value) {
    if (error_pending()) return 0;
    static std::string out;
    out.clear();
    const uint8_t* t = format != nullptr ? format->text : nullptr;
    const int32_t n = format != nullptr ? format->length : 0;
    int32_t i = std::clamp(start, 0, n);
    bool whole_scan = i == 0;  // this pass covers the template from its start
    bool found_field = false;
    for (;;) {
        if (i >= n) {
            if (value.kind == ValueKind::none) {
                append_output(output, out);
                return 0;
            }
            if (whole_scan && !found_field) {
                error_raise(kErrorIllegalFunctionCall);
                return 0;
            }
            i = 0;
            whole_scan = true;
            found_field = false;
            continue;
        }
        NumericField field;
        if (parse_numeric_field(t, n, i, field)) {
            found_field = true;
            if (value.kind == ValueKind::none) break;
            if (!is_number(value)) {
                error_raise(kErrorTypeMismatch);
                return 0;
            }
            if (!format_number(field, value, out)) {
                error_raise(kErrorIllegalFunctionCall);
                return 0;
            }
            value.kind = ValueKind::none;
            i = field.end;
            continue;
        }
        int32_t width = 0;
        int32_t end = 0;
        if (parse_string_field(t, n, i, width, end)) {
            found_field = true;
            if (value.kind == ValueKind::none) break;
            if (value.kind != ValueKind::string) {
                error_raise(kErrorTypeMismatch);
                return 0;
            }
            place_string(value.text, width, out);
            value.kind = ValueKind::none;
            i = end;
            continue;
        }
        // A literal character; '_' makes the next one literal whatever it is.
        if (t[i] == '_' && i + 1 < n) ++i;
        out += static_cast<char>(t[i]);
        ++i;
    }
    append_output(output, out);
    return i;
}

}  // namespace

int32_t print_using_format(const BasicString* format, int32_t start, BasicString* output, const BasicString* value) {
    Value v{};
    v.kind = value != nullptr ? ValueKind::string : ValueKind::none;
    v.text = value;
    return scan(format, start, output, v);
}

int32_t print_using_integer(const BasicString* format, int64_t value, int32_t start, BasicString* output) {
    Value v{};
    v.kind = ValueKind::integer;
    v.integer = value;
    return scan(format, start, output, v);
}

int32_t print_using_unsigned(const BasicString* format, uint64_t value, int32_t start, BasicString* output) {
    Value v{};
    v.kind = ValueKind::unsigned_integer;
    v.unsigned_integer = value;
    return scan(format, start, output, v);
}

int32_t print_using_single(const BasicString* format, float value, int32_t start, BasicString* output) {
    Value v{};
    v.kind = ValueKind::single;
    v.real = value;
    return scan(format, start, output, v);
}

int32_t print_using_double(const BasicString* format, double value, int32_t start, BasicString* output) {
    Value v{};
    v.kind = ValueKind::double_float;
    v.real = value;
    return scan(format, start, output, v);
}

int32_t print_using_extended(const BasicString* format, long double value, int32_t start, BasicString* output) {
    Value v{};
    v.kind = ValueKind::extended;
    v.real = value;
    return scan(format, start, output, v);
}

void print_using_output(int32_t channel, BasicString* output, int32_t end_line) {
    if (output == nullptr) return;
    if (!error_pending()) {
        if (channel == 0) {
            print_make_fit(output);
            print_string(output, end_line);
        } else if (print_using_file_sink != nullptr) {
            print_using_file_sink(channel, output, end_line);
        } else {
            error_raise(kErrorBadFileNumber);
        }
    }
    if (output != string_shared_empty && output != string_shared_space) string_free(output);
}
