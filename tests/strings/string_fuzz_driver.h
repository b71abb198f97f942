// Drives the string functions and PRINT USING with arbitrary bytes: random templates
// (with huge and many fields), values of every type including NaN, infinities and the
// extremes, and random arguments to every string function. Each operation must end in
// a result or in error 5, 6 or 13, with results inside their bounds and every
// temporary gone at the statement end. Shared by the fixed-seed unit test and the
// libFuzzer target.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "errors/errors.h"
#include "strings/strings.h"

namespace string_fuzz {

[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "string function invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) violated(what);
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position;
    bool done() const { return position >= size; }
    uint8_t next() { return done() ? 0 : data[position++]; }
    template <typename T>
    T raw() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes) b = next();
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
};

// Counts and positions: small ones, the edges, or raw 32-bit values.
inline int32_t pick_count(Reader& in) {
    const uint8_t kind = in.next();
    switch (kind % 8) {
    case 0: return INT32_MIN;
    case 1: return INT32_MAX;
    case 2: return in.raw<int32_t>();
    case 3: return -static_cast<int32_t>(in.next());
    default: return in.next() % 40;
    }
}

// Characters that make up templates: field characters most of the time.
constexpr char kTemplateBytes[] = "#####.,+-*$^^^^&!\\ _ab%";

inline std::string pick_bytes(Reader& in, bool template_like) {
    const uint8_t kind = in.next();
    std::string s;
    if (template_like && kind % 7 == 0) {
        // A wide field: thousands of digit places, maybe decimals and an exponent.
        const int32_t places = in.raw<uint16_t>() % 5000;
        s.assign(static_cast<size_t>(places), '#');
        if (in.next() & 1) s += "." + std::string(in.next() * 8u, '#');
        if (in.next() & 1) s += std::string(4 + (in.next() & 1), '^');
        return s;
    }
    const size_t length = in.next() % 48;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = in.next();
        s += template_like && b < 200 ? kTemplateBytes[b % (sizeof kTemplateBytes - 1)] : static_cast<char>(b);
    }
    return s;
}

// Storage that outlives a run: literals and fixed-length strings point into it.
struct Pool {
    std::string literals[8];
    char fixed[3][16];
};

struct Run {
    Pool pool;
    BasicString* variables[6];
    BasicString* fixed[3];
    int32_t mark;
};

inline void init_once() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    string_engine_init();
}

// An operand of any storage kind: variable, fixed-length, literal, temporaries.
inline BasicString* pick_operand(Reader& in, Run& run) {
    switch (in.next() % 6) {
    case 0: return run.variables[in.next() % 6];
    case 1: return run.fixed[in.next() % 3];
    case 2: {
        std::string& text = run.pool.literals[in.next() % 8];
        return string_new_literal(text.data(), static_cast<int32_t>(text.size()));
    }
    case 3: {
        const std::string text = pick_bytes(in, false);
        BasicString* s = string_new_conventional(static_cast<int32_t>(text.size()), true);
        if (!text.empty()) std::memcpy(s->text, text.data(), text.size());
        return s;
    }
    default: {
        const std::string text = pick_bytes(in, false);
        BasicString* s = string_new(static_cast<int32_t>(text.size()), true);
        if (!text.empty()) std::memcpy(s->text, text.data(), text.size());
        return s;
    }
    }
}

// Reads every byte of a result (the sanitizers see any read outside it).
inline uint32_t touch(const BasicString* s) {
    check(s != nullptr, "a string result");
    check(s->length >= 0, "a length of 0 or more");
    uint32_t sum = 0;
    for (int32_t i = 0; i < s->length; ++i) sum += s->text[i];
    return sum;
}

inline void check_error() {
    const uint32_t n = error_state.error_number;
    check(n == 0 || n == 5 || n == 6 || n == 13, "an error other than 5, 6 or 13");
    error_state.error_number = 0;
}

// A special value of a floating type, or raw bits.
template <typename T>
T pick_real(Reader& in) {
    switch (in.next() % 10) {
    case 0: return std::numeric_limits<T>::quiet_NaN();
    case 1: return std::numeric_limits<T>::infinity();
    case 2: return -std::numeric_limits<T>::infinity();
    case 3: return std::numeric_limits<T>::max();
    case 4: return std::numeric_limits<T>::lowest();
    case 5: return std::numeric_limits<T>::denorm_min();
    case 6: return std::numeric_limits<T>::min();
    case 7: return static_cast<T>(in.raw<int16_t>()) / static_cast<T>(1 + in.next());
    default: return in.raw<T>();
    }
}

inline void print_using_round(Reader& in, Run& run) {
    const std::string templ = pick_bytes(in, true);
    BasicString* t = string_new_literal(templ.data(), static_cast<int32_t>(templ.size()));
    BasicString* output = string_new(0, false);
    int32_t position = (in.next() & 7) == 0 ? pick_count(in) : 0;
    const int values = 1 + in.next() % 5;
    int64_t bound = 0;
    for (int v = 0; v < values && !in.done(); ++v) {
        const uint8_t kind = in.next() % 8;
        // Each value adds at most the template twice (literal text, a restart) and a
        // field of the template's size widened by the longest number (an extended
        // value of 4933 digits with its commas).
        bound += 2 * static_cast<int64_t>(templ.size()) + 7000;
        switch (kind) {
        case 0: position = print_using_integer(t, in.raw<int64_t>(), position, output); break;
        case 1: position = print_using_integer(t, (in.next() & 1) ? INT64_MIN : INT64_MAX, position, output); break;
        case 2: position = print_using_unsigned(t, in.raw<uint64_t>(), position, output); break;
        case 3: position = print_using_single(t, pick_real<float>(in), position, output); break;
        case 4: position = print_using_double(t, pick_real<double>(in), position, output); break;
        case 5: position = print_using_extended(t, pick_real<long double>(in), position, output); break;
        case 6: {
            BasicString* s = pick_operand(in, run);
            bound += s->length;
            position = print_using_format(t, position, output, s);
            break;
        }
        default: position = print_using_format(t, position, output, nullptr); break;
        }
        check(position >= 0 && position <= static_cast<int32_t>(templ.size()), "next position inside the template");
        check(output->length <= bound, "output within its bound");
        check_error();
    }
    touch(output);
    string_free(output);
}

inline void function_round(Reader& in, Run& run) {
    const uint8_t op = in.next();
    BasicString* a = pick_operand(in, run);
    const int32_t a_length = a->length;
    switch (op % 28) {
    case 0: touch(string_upper(a)); break;
    case 1: touch(string_lower(a)); break;
    case 2: touch(string_chr(pick_count(in))); break;
    case 3: touch(string_code_and_word(in.next(), in.raw<uint16_t>())); break;
    case 4: {
        BasicString* r = string_left(a, pick_count(in));
        check(r->length <= a_length, "LEFT$ no longer than its argument");
        touch(r);
        break;
    }
    case 5: {
        BasicString* r = string_right(a, pick_count(in));
        check(r->length <= a_length, "RIGHT$ no longer than its argument");
        touch(r);
        break;
    }
    case 6: {
        const int32_t start = pick_count(in);
        const int32_t length = pick_count(in);
        BasicString* r = string_mid(a, start, length, in.next() & 1);
        check(r->length <= a_length, "MID$ no longer than its argument");
        touch(r);
        break;
    }
    case 7: {
        BasicString* target = (in.next() & 1) ? run.fixed[in.next() % 3] : run.variables[in.next() % 6];
        const int32_t before = target->length;
        const int32_t start = pick_count(in);
        const int32_t length = pick_count(in);
        string_mid_assign(target, start, length, a, in.next() & 1);
        check(target->length == before, "the MID$ statement keeps the target's length");
        break;
    }
    case 8: {
        BasicString* b = pick_operand(in, run);
        const int32_t r = string_instr(pick_count(in), a, b, in.next() & 1);
        check(r >= 0 && r <= a->length, "INSTR inside the searched string");
        break;
    }
    case 9: touch(string_ltrim(a)); break;
    case 10: touch(string_rtrim(a)); break;
    // SPACE$ and STRING$ allocate what they are asked for: counts stay below 64 KB here
    // so the run's memory stays bounded.
    case 11: touch(string_space(pick_count(in) % 65536)); break;
    case 12: touch(string_repeat(pick_count(in) % 65536, pick_count(in))); break;
    case 13: {
        const int32_t code = string_asc(a);
        check(code >= 0 && code <= 255, "ASC in 0..255");
        break;
    }
    case 14: {
        const int32_t code = string_asc_at(a, pick_count(in));
        check(code >= 0 && code <= 255, "ASC in 0..255");
        break;
    }
    case 15:
    case 16: {
        BasicString* target = (in.next() & 1) ? run.fixed[in.next() % 3] : run.variables[in.next() % 6];
        const int32_t before = target->length;
        if (op % 28 == 15) {
            string_lset(target, a);
        } else {
            string_rset(target, a);
        }
        check(target->length == before, "LSET and RSET keep the target's length");
        break;
    }
    case 17: touch(string_pack_int16(in.raw<int16_t>())); string_unpack_int16(a); break;
    case 18: touch(string_pack_int32(in.raw<int32_t>())); string_unpack_uint32(a); break;
    case 19: touch(string_pack_int64(in.raw<int64_t>())); string_unpack_int64(a); string_unpack_uint64(a); break;
    case 20: touch(string_pack_single(pick_real<float>(in))); string_unpack_single(a); break;
    case 21: touch(string_pack_double(pick_real<double>(in))); string_unpack_double(a); break;
    case 22: touch(string_pack_extended(pick_real<long double>(in))); string_unpack_extended(a); break;
    case 23: {
        const int32_t bits = (in.next() & 3) == 0 ? pick_count(in) : in.next() % 66;
        BasicString* packed = string_pack_bits(in.raw<uint64_t>(), bits);
        check(packed->length <= 8, "a bit field of at most 8 bytes");
        touch(packed);
        string_unpack_bits(a, bits);
        string_unpack_ubits(a, bits);
        break;
    }
    case 24: {
        const double value = pick_real<double>(in);
        const int32_t bytes = (in.next() & 15) == 0 ? pick_count(in) : (in.next() & 1) ? 4 : 8;
        BasicString* packed = string_pack_old_float(value, bytes);
        touch(packed);
        if (error_state.error_number == 0) {
            check(packed->length == bytes, "an older-format record of 4 or 8 bytes");
            const double back = string_unpack_old_float(packed, bytes);
            check(error_state.error_number == 0, "a packed record unpacks");
            // Doubles in range come back exactly; SINGLE records hold the value as a SINGLE
            // (or 0 when it is below the smallest exponent).
            if (bytes == 8 && std::fabs(value) >= 0x1p-128) check(back == value, "an older-format DOUBLE round trip");
        }
        string_unpack_old_float(a, bytes);
        break;
    }
    case 25: touch(string_pack_int8(static_cast<int8_t>(in.next()))); string_unpack_int8(a); string_unpack_uint8(a); break;
    case 26: touch(string_pack_uint16(in.raw<uint16_t>())); string_unpack_uint16(a); break;
    default: {
        // A function's result fed straight into another.
        BasicString* r = string_mid(string_upper(string_rtrim(a)), pick_count(in), pick_count(in), 1);
        touch(string_left(string_ltrim(r), pick_count(in)));
        break;
    }
    }
    check_error();
}

inline void run_one(const uint8_t* data, size_t size) {
    init_once();
    error_state.error_number = 0;
    Reader in{data, size, 0};
    static Run run;
    static bool run_ready = false;
    if (!run_ready) {
        run_ready = true;
        for (BasicString*& v : run.variables) v = string_new(0, false);
        for (int i = 0; i < 3; ++i) {
            std::memset(run.pool.fixed[i], ' ', sizeof run.pool.fixed[i]);
            run.fixed[i] = string_new_external(run.pool.fixed[i], 4 + 6 * i, false);
        }
        run.mark = string_temporary_mark();
    }
    for (int i = 0; i < 8; ++i) run.pool.literals[i] = pick_bytes(in, (i & 1) != 0);
    while (!in.done()) {
        // Every few statements a variable takes a new value.
        const uint8_t step = in.next();
        if (step % 5 == 0) {
            string_assign(run.variables[in.next() % 6], pick_operand(in, run));
        } else if (step % 5 == 1) {
            print_using_round(in, run);
        } else {
            function_round(in, run);
        }
        check_error();
        string_release_temporaries(run.mark, 0);
        check(string_temporary_mark() == run.mark, "temporaries back at the mark");
    }
    // Variables and fixed strings must stay readable whole.
    for (BasicString* v : run.variables) touch(v);
    for (BasicString* f : run.fixed) touch(f);
}

}  // namespace string_fuzz
