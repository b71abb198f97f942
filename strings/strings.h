// The string engine: descriptors, the string spaces, temporaries, assignment,
// concatenation, comparison and numeric variable storage.
#pragma once

#include <cstdint>

struct FieldBinding;  // owned by the file subsystem

// Descriptor of every BASIC string value. Byte strings with an explicit length.
struct BasicString {
    uint8_t* text;
    int32_t length;
    uint8_t in_conventional_space;   // text lives in the conventional (data-segment) space
    uint8_t* segment_record;         // 16-bit length + 16-bit offset inside the data segment
    uint16_t segment_record_offset;
    int32_t storage_index;           // position in the main or conventional storage list
    uint8_t is_temporary;
    int32_t temporary_index;         // position in the temporary list, 0 when not registered
    uint8_t is_external;             // fixed-length storage owned elsewhere
    uint8_t is_literal;              // points straight at a program literal
    FieldBinding* field_binding;
};

// Sets up the descriptor pool, the spaces, the lists and the two shared strings.
// Called once at start-up, before the program thread exists.
void string_engine_init();

BasicString* string_new(int32_t length, bool temporary);
BasicString* string_new_literal(const void* characters, int32_t length);
BasicString* string_new_from_c(const char* text);
BasicString* string_new_conventional(int32_t length, bool temporary);
BasicString* string_new_external(void* address, int32_t length, bool temporary);
BasicString* string_make_temporary(BasicString* s);
void string_free(BasicString* s);

BasicString* string_assign(BasicString* destination, BasicString* source);
BasicString* string_concat(BasicString* left, BasicString* right);

int32_t string_equal(const BasicString* left, const BasicString* right);
int32_t string_not_equal(const BasicString* left, const BasicString* right);
int32_t string_less(const BasicString* left, const BasicString* right);
int32_t string_greater(const BasicString* left, const BasicString* right);
int32_t string_less_equal(const BasicString* left, const BasicString* right);
int32_t string_greater_equal(const BasicString* left, const BasicString* right);

// ---------------------------------------------------------------------------------------
// Text that comes from outside the program (a file, a port, a connection). Its size is
// whatever the outside says, so it is checked before any storage is taken: a text longer
// than a string holds is error 14 ("Out of string space"), memory that cannot be had is
// error 7 ("Out of memory"); neither ends the process, and nothing is written past room.
// ---------------------------------------------------------------------------------------

// The longest text a string holds: its 32-bit length, less the spare bytes the engine
// keeps after every new text.
inline constexpr uint64_t kStringMaxLength = INT32_MAX - 32;

// A new temporary of `length` bytes (contents unspecified) in the main space, or null
// after raising error 14 or 7.
BasicString* string_new_for_text(uint64_t length);

// A new temporary holding a copy of `length` bytes, or null after raising error 14 or 7
// (the bytes are not read then).
BasicString* string_new_from_bytes(const void* bytes, uint64_t length);

// target = a copy of `length` bytes (a null target takes nothing). False after error 14
// or 7, the target keeping its old value.
bool string_assign_bytes(BasicString* target, const void* bytes, uint64_t length);

// Gathers a text of unknown length byte by byte before it becomes a string (a line of a
// file, an item of INPUT #). Growth past kStringMaxLength raises 14 and growth the memory
// cannot give raises 7; after either `failed()` is true and later bytes are dropped.
class StringTextCollector {
public:
    StringTextCollector() = default;
    StringTextCollector(const StringTextCollector&) = delete;
    StringTextCollector& operator=(const StringTextCollector&) = delete;
    ~StringTextCollector();

    bool push(uint8_t byte) {
        if (size_ == capacity_ && !grow(1)) return false;
        bytes_[size_++] = byte;
        return true;
    }
    bool append(const void* bytes, uint64_t count);
    void drop_trailing(uint8_t a, uint8_t b) {
        while (size_ > 0 && (bytes_[size_ - 1] == a || bytes_[size_ - 1] == b)) --size_;
    }
    // target = the gathered text; false (and nothing assigned) once the gathering failed.
    bool assign_to(BasicString* target) const;
    bool failed() const { return failed_; }
    uint64_t size() const { return size_; }
    const uint8_t* data() const { return bytes_; }

private:
    bool grow(uint64_t more);
    uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
    bool failed_ = false;
};

// The temporary mark of a program unit is the current temporary count.
int32_t string_temporary_mark();
// Frees the temporaries above the mark, newest first; passes value through.
int32_t string_release_temporaries(int32_t mark, int32_t value);

// Numeric variable cells from a bump allocator (zero-initialised).
void* variable_storage_take(int32_t size);
void variable_storage_reset(void* position);

// The two permanent shared strings: "" (ends a PRINT line) and " " (PRINT spacing).
extern BasicString* string_shared_empty;
extern BasicString* string_shared_space;

// Installed by the file subsystem: detaches a FIELD-bound string from its file. Freeing
// a string with a binding calls it first (when set) and then clears the binding.
extern void (*string_field_unbind_hook)(BasicString* s);

// ---------------------------------------------------------------------------------------
// String functions and statements. A string-returning function gives back its argument
// (unchanged, or changed in place when it is a reusable temporary: temporary, in the main
// space, neither external nor literal) or a new temporary, and then frees a temporary
// argument. Number-returning functions and the statements free nothing.
// ---------------------------------------------------------------------------------------

BasicString* string_upper(BasicString* s);                        // UCASE$
BasicString* string_lower(BasicString* s);                        // LCASE$
BasicString* string_chr(int32_t code);                            // CHR$ (error 5 outside 0..255)
BasicString* string_code_and_word(uint8_t code, uint16_t word);   // code, low byte, high byte
BasicString* string_left(BasicString* s, int32_t count);          // LEFT$
BasicString* string_right(BasicString* s, int32_t count);         // RIGHT$
BasicString* string_mid(BasicString* s, int32_t start, int32_t length, int32_t length_given);
// MID$ statement: overwrites bytes of the target in place; its length never changes.
void string_mid_assign(BasicString* target, int32_t start, int32_t length, const BasicString* source,
                       int32_t length_given);
int32_t string_instr(int32_t start, const BasicString* s, const BasicString* sought, int32_t start_given);
BasicString* string_ltrim(BasicString* s);                        // LTRIM$ (spaces only)
BasicString* string_rtrim(BasicString* s);                        // RTRIM$ (spaces only)
BasicString* string_space(int32_t count);                         // SPACE$
BasicString* string_repeat(int32_t count, int32_t code);          // STRING$ (low 8 bits of code)
int32_t string_asc(const BasicString* s);                         // ASC (error 5 when empty)
int32_t string_asc_at(const BasicString* s, int32_t position);    // ASC(s, position)
// LSET / RSET: the source fills the target from the left / right, padded with spaces.
void string_lset(BasicString* target, const BasicString* source);
void string_rset(BasicString* target, const BasicString* source);
// Installed by the file subsystem: LSET and RSET on a FIELD-bound string call it after
// the bytes changed, so the field's buffer follows.
extern void (*string_field_changed_hook)(BasicString* s);

// MKx$ and CVx: the little-endian bytes of each numeric type. Unpacking a string that is
// too short raises error 5 and gives 0; no unpacking frees its argument.
BasicString* string_pack_int8(int8_t value);
BasicString* string_pack_uint8(uint8_t value);
BasicString* string_pack_int16(int16_t value);      // MKI$
BasicString* string_pack_uint16(uint16_t value);
BasicString* string_pack_int32(int32_t value);      // MKL$
BasicString* string_pack_uint32(uint32_t value);
BasicString* string_pack_int64(int64_t value);
BasicString* string_pack_uint64(uint64_t value);
BasicString* string_pack_single(float value);       // MKS$
BasicString* string_pack_double(double value);      // MKD$
BasicString* string_pack_extended(long double value);  // 32 bytes: the 10-byte value, then zeros
// A bit field of 1 to 64 bits: (bits + 7) / 8 bytes holding the low `bits` bits.
BasicString* string_pack_bits(uint64_t value, int32_t bits);
int8_t string_unpack_int8(const BasicString* s);
uint8_t string_unpack_uint8(const BasicString* s);
int16_t string_unpack_int16(const BasicString* s);  // CVI
uint16_t string_unpack_uint16(const BasicString* s);
int32_t string_unpack_int32(const BasicString* s);  // CVL
uint32_t string_unpack_uint32(const BasicString* s);
int64_t string_unpack_int64(const BasicString* s);
uint64_t string_unpack_uint64(const BasicString* s);
float string_unpack_single(const BasicString* s);   // CVS
double string_unpack_double(const BasicString* s);  // CVD
long double string_unpack_extended(const BasicString* s);
int64_t string_unpack_bits(const BasicString* s, int32_t bits);    // sign-extended from bit bits-1
uint64_t string_unpack_ubits(const BasicString* s, int32_t bits);
// The older binary floating-point format: 4 bytes for SINGLE, 8 for DOUBLE, mantissa
// first, sign in the top bit of the byte before last, exponent byte last (0 means 0).
// NaN, infinities and values too large for it raise error 5 and give an empty string.
BasicString* string_pack_old_float(double value, int32_t bytes);
// Reads 4 (SINGLE) or 8 (DOUBLE) bytes; a shorter string raises error 5 and gives 0.
double string_unpack_old_float(const BasicString* s, int32_t bytes);

// ---------------------------------------------------------------------------------------
// PRINT USING: each value is formatted through the template and appended to `output`
// (any string the caller owns; it is changed in place). The first value starts at
// position 0, each next one at the position the previous call returned. Nothing happens
// while an error is pending. Error 13 when the next field does not suit the value,
// error 5 when the template has no field or a number cannot be rendered.
// ---------------------------------------------------------------------------------------

// A string value, or none (`value` null) to output the literal text up to the next field.
int32_t print_using_format(const BasicString* format, int32_t start, BasicString* output, const BasicString* value);
int32_t print_using_integer(const BasicString* format, int64_t value, int32_t start, BasicString* output);
int32_t print_using_unsigned(const BasicString* format, uint64_t value, int32_t start, BasicString* output);
int32_t print_using_single(const BasicString* format, float value, int32_t start, BasicString* output);
int32_t print_using_double(const BasicString* format, double value, int32_t start, BasicString* output);
int32_t print_using_extended(const BasicString* format, long double value, int32_t start, BasicString* output);

// Where a finished PRINT USING text goes. Channel 0 is the screen: the text is printed as
// one PRINT item (moved to a new line when it does not fit, wrapping and scrolling as
// PRINT does) and `end_line` ends the line. Other channels are file numbers for
// PRINT # USING, handed to print_using_file_sink, which the file subsystem installs;
// without it a file number raises error 52. The output string is freed afterwards.
using PrintUsingFileSink = void (*)(int32_t file_number, const BasicString* text, int32_t end_line);
extern PrintUsingFileSink print_using_file_sink;
void print_using_output(int32_t channel, BasicString* output, int32_t end_line);
