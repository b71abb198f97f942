// The string functions and statements: case, character codes, sub-strings, searching,
// trimming, padding, LSET/RSET, and the packing of numbers into strings and back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "errors/errors.h"
#include "strings/strings.h"

void (*string_field_changed_hook)(BasicString* s) = nullptr;

namespace {

// A temporary whose text belongs to nobody else: it may be shortened, narrowed or
// rewritten in place and handed back as the result.
bool reusable(const BasicString* s) {
    return s->is_temporary && s->temporary_index != 0 && !s->is_external && !s->is_literal && !s->in_conventional_space;
}

BasicString* empty_temporary() { return string_new(0, true); }

// The bytes [offset, offset + count) of s as a result: s itself when that is all of it,
// s narrowed in place when it is reusable, otherwise a new temporary (s freed when it is
// a temporary).
BasicString* substring(BasicString* s, int32_t offset, int32_t count) {
    if (offset == 0 && count == s->length) return s;
    if (reusable(s)) {
        s->text += offset;
        s->length = count;
        return s;
    }
    BasicString* result = string_new(count, true);
    // The argument is read only now: the allocation may have compacted the space.
    if (count > 0) std::memcpy(result->text, s->text + offset, static_cast<size_t>(count));
    if (s->is_temporary) string_free(s);
    return result;
}

// UCASE$ / LCASE$: bytes from `first` to `last` move by `delta`.
BasicString* change_case(BasicString* s, uint8_t first, uint8_t last, int delta) {
    if (s == nullptr) return empty_temporary();
    if (s->length == 0) return s;
    auto in_range = [first, last](uint8_t c) { return static_cast<uint8_t>(c - first) <= last - first; };
    if (!reusable(s)) {
        const uint8_t* found = std::find_if(s->text, s->text + s->length, in_range);
        if (found == s->text + s->length) return s;
        BasicString* copy = string_new(s->length, true);
        std::memcpy(copy->text, s->text, static_cast<size_t>(s->length));
        if (s->is_temporary) string_free(s);
        s = copy;
    }
    for (uint8_t* p = s->text; p != s->text + s->length; ++p) {
        if (in_range(*p)) *p = static_cast<uint8_t>(*p + delta);
    }
    return s;
}

BasicString* filled(int32_t count, uint8_t byte) {
    if (count < 0) count = 0;
    BasicString* s = string_new(count, true);
    if (count > 0) std::memset(s->text, byte, static_cast<size_t>(count));
    return s;
}

// The statements write into their target; a target whose text is a program literal
// first gets storage of its own.
void make_writable(BasicString* target) {
    if (!target->is_literal || target->length == 0) return;
    BasicString* copy = string_new(target->length, true);
    std::memcpy(copy->text, target->text, static_cast<size_t>(target->length));
    string_assign(target, copy);
}

void field_changed(BasicString* target) {
    if (target->field_binding != nullptr && string_field_changed_hook != nullptr) string_field_changed_hook(target);
}

BasicString* pack_bytes(const void* bytes, int32_t count) {
    BasicString* s = string_new(count, true);
    std::memcpy(s->text, bytes, static_cast<size_t>(count));
    return s;
}

// Copies the first `count` bytes of s into `out`; false (error 5) when s is shorter.
bool unpack_bytes(const BasicString* s, void* out, int32_t count) {
    if (s == nullptr || s->length < count) {
        error_raise(kErrorIllegalFunctionCall);
        return false;
    }
    std::memcpy(out, s->text, static_cast<size_t>(count));
    return true;
}

template <typename T>
T unpack_as(const BasicString* s) {
    T value{};
    if (!unpack_bytes(s, &value, sizeof value)) return T{};
    return value;
}

constexpr int32_t kExtendedPackBytes = 32;
constexpr int32_t kExtendedValueBytes = 10;

}  // namespace

// ---------------------------------------------------------------- case and codes

BasicString* string_upper(BasicString* s) { return change_case(s, 'a', 'z', -32); }
BasicString* string_lower(BasicString* s) { return change_case(s, 'A', 'Z', 32); }

BasicString* string_chr(int32_t code) {
    if (code < 0 || code > 255) {
        error_raise(kErrorIllegalFunctionCall);
        return empty_temporary();
    }
    BasicString* s = string_new(1, true);
    s->text[0] = static_cast<uint8_t>(code);
    return s;
}

BasicString* string_code_and_word(uint8_t code, uint16_t word) {
    BasicString* s = string_new(3, true);
    s->text[0] = code;
    s->text[1] = static_cast<uint8_t>(word & 0xFF);
    s->text[2] = static_cast<uint8_t>(word >> 8);
    return s;
}

int32_t string_asc(const BasicString* s) {
    if (s == nullptr || s->length == 0) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    return s->text[0];
}

int32_t string_asc_at(const BasicString* s, int32_t position) {
    if (s == nullptr || position < 1 || position > s->length) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    return s->text[position - 1];
}

// ---------------------------------------------------------------- sub-strings

BasicString* string_left(BasicString* s, int32_t count) {
    if (s == nullptr) return empty_temporary();
    count = std::clamp(count, 0, s->length);
    return substring(s, 0, count);
}

BasicString* string_right(BasicString* s, int32_t count) {
    if (s == nullptr) return empty_temporary();
    count = std::clamp(count, 0, s->length);
    return substring(s, s->length - count, count);
}

BasicString* string_mid(BasicString* s, int32_t start, int32_t length, int32_t length_given) {
    if (s == nullptr) return empty_temporary();
    // 64-bit arithmetic: start + length may pass the 32-bit range.
    int64_t first = start;
    int64_t count;
    if (length_given) {
        count = length;
        if (first < 1) {
            count -= 1 - first;
            first = 1;
        }
        if (count <= 0 || first > s->length) return substring(s, 0, 0);
        if (first + count - 1 > s->length) count = s->length - first + 1;
    } else {
        if (first < 1) first = 1;
        count = s->length - first + 1;
        if (count <= 0) return substring(s, 0, 0);
    }
    return substring(s, static_cast<int32_t>(first - 1), static_cast<int32_t>(count));
}

void string_mid_assign(BasicString* target, int32_t start, int32_t length, const BasicString* source,
                       int32_t length_given) {
    if (error_pending() || target == nullptr || source == nullptr) return;
    int64_t count = length_given ? length : source->length;
    if (target == string_shared_empty) return;
    int64_t first = start;
    int64_t skip = 0;
    if (first < 1) {
        skip = 1 - first;
        count -= skip;
        first = 1;
    }
    if (count <= 0 || first > target->length) return;
    if (first + count - 1 > target->length) count = target->length - first + 1;
    if (skip >= source->length) return;
    count = std::min<int64_t>(count, source->length - skip);
    make_writable(target);
    uint8_t* to = target->text + (first - 1);
    const uint8_t* from = source->text + skip;
    if (to != from) std::memmove(to, from, static_cast<size_t>(count));
}

int32_t string_instr(int32_t start, const BasicString* s, const BasicString* sought, int32_t start_given) {
    if (s == nullptr || sought == nullptr) return 0;
    if (!start_given) start = 1;
    if (s->length == 0) return 0;
    if (start < 1) {
        if (sought->length == 0) return 0;
        start = 1;
    }
    if (start > s->length) return 0;
    if (sought->length == 0) return start;
    if (sought->length > s->length - start + 1) return 0;
    const uint8_t* from = s->text + (start - 1);
    const size_t room = static_cast<size_t>(s->length - start + 1);
    const void* hit = memmem(from, room, sought->text, static_cast<size_t>(sought->length));
    if (hit == nullptr) return 0;
    return static_cast<int32_t>(static_cast<const uint8_t*>(hit) - s->text) + 1;
}

BasicString* string_ltrim(BasicString* s) {
    if (s == nullptr) return empty_temporary();
    int32_t first = 0;
    while (first < s->length && s->text[first] == ' ') ++first;
    return substring(s, first, s->length - first);
}

BasicString* string_rtrim(BasicString* s) {
    if (s == nullptr) return empty_temporary();
    int32_t length = s->length;
    while (length > 0 && s->text[length - 1] == ' ') --length;
    return substring(s, 0, length);
}

BasicString* string_space(int32_t count) { return filled(count, ' '); }

BasicString* string_repeat(int32_t count, int32_t code) { return filled(count, static_cast<uint8_t>(code & 0xFF)); }

// ---------------------------------------------------------------- LSET and RSET

void string_lset(BasicString* target, const BasicString* source) {
    if (error_pending() || target == nullptr || source == nullptr || target->length == 0) return;
    make_writable(target);
    const int32_t copied = std::min(target->length, source->length);
    std::memmove(target->text, source->text, static_cast<size_t>(copied));
    std::memset(target->text + copied, ' ', static_cast<size_t>(target->length - copied));
    field_changed(target);
}

void string_rset(BasicString* target, const BasicString* source) {
    if (error_pending() || target == nullptr || source == nullptr || target->length == 0) return;
    make_writable(target);
    const int32_t copied = std::min(target->length, source->length);
    const int32_t pad = target->length - copied;
    // Copy before padding: source and target may be the same bytes.
    std::memmove(target->text + pad, source->text, static_cast<size_t>(copied));
    std::memset(target->text, ' ', static_cast<size_t>(pad));
    field_changed(target);
}

// ---------------------------------------------------------------- packing

BasicString* string_pack_int8(int8_t value) { return pack_bytes(&value, 1); }
BasicString* string_pack_uint8(uint8_t value) { return pack_bytes(&value, 1); }
BasicString* string_pack_int16(int16_t value) { return pack_bytes(&value, 2); }
BasicString* string_pack_uint16(uint16_t value) { return pack_bytes(&value, 2); }
BasicString* string_pack_int32(int32_t value) { return pack_bytes(&value, 4); }
BasicString* string_pack_uint32(uint32_t value) { return pack_bytes(&value, 4); }
BasicString* string_pack_int64(int64_t value) { return pack_bytes(&value, 8); }
BasicString* string_pack_uint64(uint64_t value) { return pack_bytes(&value, 8); }
BasicString* string_pack_single(float value) { return pack_bytes(&value, 4); }
BasicString* string_pack_double(double value) { return pack_bytes(&value, 8); }

BasicString* string_pack_extended(long double value) {
    uint8_t bytes[kExtendedPackBytes] = {};
    // Only the 10 bytes of the 80-bit value: the padding of a long double is not part of it.
    std::memcpy(bytes, &value, kExtendedValueBytes);
    return pack_bytes(bytes, kExtendedPackBytes);
}

BasicString* string_pack_bits(uint64_t value, int32_t bits) {
    if (bits < 1 || bits > 64) {
        error_raise(kErrorIllegalFunctionCall);
        return empty_temporary();
    }
    if (bits < 64) value &= (uint64_t{1} << bits) - 1;
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return pack_bytes(bytes, (bits + 7) / 8);
}

int8_t string_unpack_int8(const BasicString* s) { return unpack_as<int8_t>(s); }
uint8_t string_unpack_uint8(const BasicString* s) { return unpack_as<uint8_t>(s); }
int16_t string_unpack_int16(const BasicString* s) { return unpack_as<int16_t>(s); }
uint16_t string_unpack_uint16(const BasicString* s) { return unpack_as<uint16_t>(s); }
int32_t string_unpack_int32(const BasicString* s) { return unpack_as<int32_t>(s); }
uint32_t string_unpack_uint32(const BasicString* s) { return unpack_as<uint32_t>(s); }
int64_t string_unpack_int64(const BasicString* s) { return unpack_as<int64_t>(s); }
uint64_t string_unpack_uint64(const BasicString* s) { return unpack_as<uint64_t>(s); }
float string_unpack_single(const BasicString* s) { return unpack_as<float>(s); }
double string_unpack_double(const BasicString* s) { return unpack_as<double>(s); }

long double string_unpack_extended(const BasicString* s) {
    if (s == nullptr || s->length < kExtendedPackBytes) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    long double value = 0;
    std::memcpy(&value, s->text, kExtendedValueBytes);
    return value;
}

uint64_t string_unpack_ubits(const BasicString* s, int32_t bits) {
    if (bits < 1 || bits > 64) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    uint8_t bytes[8] = {};
    if (!unpack_bytes(s, bytes, (bits + 7) / 8)) return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    if (bits < 64) value &= (uint64_t{1} << bits) - 1;
    return value;
}

int64_t string_unpack_bits(const BasicString* s, int32_t bits) {
    uint64_t value = string_unpack_ubits(s, bits);
    if (bits >= 1 && bits < 64 && (value >> (bits - 1)) & 1) value |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(value);
}

// ---------------------------------------------------------------- the older float format

// Layout: the mantissa without its leading 1 (23 or 55 bits) little-endian, the sign in
// the top bit of the byte before last, and the exponent byte last with a bias of 129
// (IEEE's 127 + 2), so a value is 1.mantissa × 2^(exponent − 129). Exponent byte 0 is 0.
// Values below the smallest exponent become 0; above the largest, error 5.
BasicString* string_pack_old_float(double value, int32_t bytes) {
    if (bytes != 4 && bytes != 8) {
        error_raise(kErrorIllegalFunctionCall);
        return empty_temporary();
    }
    if (bytes == 4) value = static_cast<float>(value);
    if (!std::isfinite(value)) {
        error_raise(kErrorIllegalFunctionCall);
        return empty_temporary();
    }
    uint8_t out[8] = {};
    if (value != 0) {
        const int mantissa_bits = bytes == 4 ? 23 : 55;
        int exponent = 0;
        // value = fraction × 2^exponent with 0.5 <= |fraction| < 1, so the leading 1 sits
        // at 2^(exponent - 1) and the exponent byte is exponent - 1 + 129.
        const double fraction = std::frexp(std::fabs(value), &exponent);
        int biased = exponent + 128;
        // The whole mantissa with its leading 1: a double has 53 bits, so 55 is exact.
        auto whole = static_cast<uint64_t>(std::ldexp(fraction, mantissa_bits + 1));
        if (biased > 255) {
            error_raise(kErrorIllegalFunctionCall);
            return empty_temporary();
        }
        if (biased >= 1) {
            const uint64_t mantissa = whole & ((uint64_t{1} << mantissa_bits) - 1);
            for (int i = 0; i < bytes - 1; ++i) out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
            if (value < 0) out[bytes - 2] |= 0x80;
            out[bytes - 1] = static_cast<uint8_t>(biased);
        }
    }
    return pack_bytes(out, bytes);
}

double string_unpack_old_float(const BasicString* s, int32_t bytes) {
    if (bytes != 4 && bytes != 8) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    uint8_t in[8] = {};
    if (!unpack_bytes(s, in, bytes)) return 0;
    const int biased = in[bytes - 1];
    if (biased == 0) return 0;
    const int mantissa_bits = bytes == 4 ? 23 : 55;
    const bool negative = (in[bytes - 2] & 0x80) != 0;
    uint64_t mantissa = 0;
    for (int i = 0; i < bytes - 1; ++i) mantissa |= static_cast<uint64_t>(in[i]) << (8 * i);
    mantissa &= (uint64_t{1} << mantissa_bits) - 1;
    const uint64_t whole = mantissa | (uint64_t{1} << mantissa_bits);
    // 56 bits fit a long double exactly; the one rounding is the step down to the result.
    const long double magnitude = std::ldexp(static_cast<long double>(whole), biased - 129 - mantissa_bits);
    if (bytes == 4) {
        const auto single = static_cast<float>(magnitude);
        return negative ? -static_cast<double>(single) : static_cast<double>(single);
    }
    const auto result = static_cast<double>(magnitude);
    return negative ? -result : result;
}
