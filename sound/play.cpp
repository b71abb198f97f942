// PLAY: reads a music string and builds it into one sample buffer that the tone queue plays.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "frame/frame.h"
#include "platform/ascii_case.h"
#include "sound/private/sound_private.h"
#include "sound/sound.h"
#include "strings/strings.h"

// Settings that outlive a single PLAY call: changes made by L, T, O, V and M carry over to the
// next string, starting from kPlayStartSettings.
PlaySettings play_settings = kPlayStartSettings;
// The area that "=" references read from, 0x10000 bytes, the same range a 16-bit offset can name;
// play_read_reference still checks that offset plus width stays inside it.
PlayVariableArea play_variable_area{EmulatedMemory + kDataSegmentBase, 0x10000};

namespace {

// A music string larger than this (about 6.7 hours) would not fit the mixer's chunk length.
constexpr uint64_t kPlayMaxBufferBytes = 0x80000000u;

// The command letter still waiting for its argument; it is completed by the next byte that is not
// a digit, dot, space or "=", or by the end of the string.
enum class PlayCommand : uint8_t { none, note, length, octave, volume, tempo, note_number, mode, pause };
// A reference cannot be followed by digits, and none means the command takes its default or fails
// when a number is required.
enum class PlayNumber : uint8_t { none, digits, reference };

// How a step went: on, or failed (error 5 or out of memory already decided).
enum class PlayStep : uint8_t { ok, fail };

// The state of one PLAY call. Notes are built into buffer, and write_offset marks where the next
// item starts; content tells play_flush whether to queue or free the buffer.
struct PlayBuild {
    uint8_t* buffer = nullptr;
    // Only grows. When it is larger than write_offset, a chord or longer earlier note extends past
    // the next start, and later samples are mixed into that tail.
    uint64_t capacity = 0;
    uint64_t write_offset = 0;
    bool content = false;
    PlayCommand pending = PlayCommand::none;
    double note_index = 0;  // semitones from the A of octave 2
    // Allows only one sharp or flat per note.
    bool sharp_applied = false;
    int64_t number = 0;
    PlayNumber number_state = PlayNumber::none;
    // Dots seen since the last note, N or P letter; play_duration reads them and resets them.
    uint32_t dots = 0;
    double default_seconds = 0;
    int32_t error = 0;  // error to raise when the string fails

    PlayBuild() = default;
    PlayBuild(const PlayBuild&) = delete;
    PlayBuild& operator=(const PlayBuild&) = delete;
    // After play_flush the buffer is nullptr, so a buffer already handed to the queue is not freed
    // twice.
    ~PlayBuild() { std::free(buffer); }  // anything not handed to the queue is dropped
};

// One beat of 60/tempo seconds is a quarter note (length 4). At tempo 120, length 4 gives 0.5 s,
// length 8 gives 0.25 s and length 1 gives 2 s.
double play_seconds_for_length(double length) { return (1.0 / (play_settings.tempo / 60.0)) * (4.0 / length); }

// Must run again after each tempo or default-length change, and at the start of each call because
// a new build starts with 0.
void play_recompute_default(PlayBuild& build) {
    build.default_seconds = play_seconds_for_length(play_settings.default_length);
}

PlayStep play_fail(PlayBuild& build, int32_t error = kErrorIllegalFunctionCall) {
    build.error = error;
    return PlayStep::fail;
}

// Grows the buffer to at least end bytes; new bytes are zero.
PlayStep play_grow(PlayBuild& build, uint64_t end) {
    // An end that already fits changes nothing, so a rest or note inside an earlier chord's span
    // only moves the offset.
    if (end <= build.capacity) return PlayStep::ok;
    // The 2 GiB cap keeps capacity within the uint32_t casts in play_place and play_flush.
    if (end > kPlayMaxBufferBytes) return play_fail(build, kErrorOutOfMemory);
    // On failure realloc leaves the old block in place and the build still owns it, so the
    // destructor frees it.
    auto* grown = static_cast<uint8_t*>(std::realloc(build.buffer, end));
    if (grown == nullptr) return play_fail(build, kErrorOutOfMemory);
    // Zeroing the new tail makes rests silent and lets mixing into it behave like a plain copy.
    std::memset(grown + build.capacity, 0, end - build.capacity);
    build.buffer = grown;
    build.capacity = end;
    return PlayStep::ok;
}

// Puts samples at the write offset: copied at the end of the buffer, mixed (added and
// clamped) where they overlap earlier notes.
PlayStep play_place(PlayBuild& build, uint8_t* samples, uint32_t bytes) {
    // The first placed item becomes the buffer itself, without a copy; play_finish_item then moves
    // the offset past it unless it is a chord note.
    if (build.buffer == nullptr) {
        build.buffer = samples;
        build.capacity = bytes;
        build.write_offset = 0;
        return PlayStep::ok;
    }
    // For "C,E" the comma keeps write_offset at 0 while capacity is C's size, so E is added onto C
    // from byte 0.
    const bool mixing = build.write_offset != build.capacity;
    // Growing first covers a chord note longer than what is already there. The part past the old
    // end is zero, so adding into it stores the new samples unchanged.
    if (play_grow(build, build.write_offset + bytes) == PlayStep::fail) {
        std::free(samples);
        return PlayStep::fail;
    }
    uint8_t* target = build.buffer + build.write_offset;
    if (mixing) {
        // The buffer holds 16-bit samples, so the bytes are mixed in pairs.
        const uint32_t count = bytes / 2;
        for (uint32_t i = 0; i < count; ++i) {
            int16_t existing;
            int16_t added;
            std::memcpy(&existing, target + 2 * i, 2);
            std::memcpy(&added, samples + 2 * i, 2);
            int32_t sum = static_cast<int32_t>(existing) + added;
            // The clamp is symmetric, so mixing never yields -32768.
            if (sum > 32767) sum = 32767;
            if (sum < -32767) sum = -32767;
            const auto stored = static_cast<int16_t>(sum);
            std::memcpy(target + 2 * i, &stored, 2);
        }
    } else {
        std::memcpy(target, samples, bytes);
    }
    // play_place owns samples in every case: they are adopted, or copied and freed, or freed on
    // failure.
    std::free(samples);
    return PlayStep::ok;
}

// Note or rest length in seconds from the pending number (0 = default) and the dots.
PlayStep play_duration(PlayBuild& build, bool zero_allowed, double& seconds) {
    // A number of 0 keeps the default for notes. Rests pass zero_allowed false, so "P0" fails, as
    // does any length above 64.
    seconds = build.default_seconds;
    if (build.number_state != PlayNumber::none) {
        const int64_t n = build.number;
        if (n < (zero_allowed ? 0 : 1) || n > 64) return play_fail(build);
        if (n != 0) seconds = play_seconds_for_length(static_cast<double>(n));
    }
    double half = seconds;
    // Each dot adds half of the previous addition. A 0.5 s note becomes 0.75 s with one dot and
    // 0.875 s with two.
    for (uint32_t i = 0; i < build.dots; ++i) {
        half /= 2;
        seconds += half;
        // The loop ends once repeated halving underflows to zero, so a long run of dots cannot
        // keep it going.
        if (half == 0.0) break;  // further dots add nothing
    }
    // The number and the dots are used up here, so they do not carry over into the next command.
    build.dots = 0;
    build.number_state = PlayNumber::none;
    return PlayStep::ok;
}

void play_finish_item(PlayBuild& build, uint64_t bytes, bool chord) {
    // A chord item leaves the offset at its own start, so the next item begins at the same place
    // and is mixed over it.
    if (!chord) build.write_offset += bytes;
    build.content = true;
    build.sharp_applied = false;
    build.pending = PlayCommand::none;
}

PlayStep play_note(PlayBuild& build, bool chord) {
    double seconds = 0;
    if (play_duration(build, true, seconds) == PlayStep::fail) return PlayStep::fail;
    // Index 0 is 440 Hz, and each step multiplies by 2^(1/12). The C of octave 3 has index 3 and
    // comes out at about 523.25 Hz.
    const double frequency_hz = std::pow(2.0, build.note_index / 12.0) * 440.0;
    const double gap = play_settings.gap;
    // The tone fills (1 - gap) of the duration, and volume 0 to 100 is scaled to 0 to 1. With MN
    // (gap 0.125), a 0.5 s note is 0.4375 s of tone followed by 0.0625 s of zeros.
    uint8_t* samples = sound_generate_tone(frequency_hz, (1.0 - gap) * seconds, play_settings.volume / 100.0);
    if (samples == nullptr) return play_fail(build, kErrorOutOfMemory);
    // Read straight after the call that produced samples.
    uint64_t bytes = sound_last_generated_bytes;
    if (gap > 0) {
        // The silent gap is appended so the note still spans its full duration before the next
        // item starts.
        const uint32_t gap_bytes = sound_seconds_to_bytes(seconds * gap);
        auto* longer = static_cast<uint8_t*>(std::realloc(samples, bytes + gap_bytes));
        if (longer == nullptr) {
            std::free(samples);
            return play_fail(build, kErrorOutOfMemory);
        }
        std::memset(longer + bytes, 0, gap_bytes);
        samples = longer;
        bytes += gap_bytes;
    }
    if (play_place(build, samples, static_cast<uint32_t>(bytes)) == PlayStep::fail) return PlayStep::fail;
    play_finish_item(build, bytes, chord);
    return PlayStep::ok;
}

PlayStep play_rest(PlayBuild& build, bool chord) {
    double seconds = 0;
    if (play_duration(build, false, seconds) == PlayStep::fail) return PlayStep::fail;
    // A rest generates no samples. It only makes sure zero bytes exist up to its end, then moves
    // the offset past them.
    const uint32_t bytes = sound_seconds_to_bytes(seconds);
    if (build.buffer == nullptr) {
        build.buffer = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (build.buffer == nullptr) return play_fail(build, kErrorOutOfMemory);
        build.capacity = bytes;
        build.write_offset = 0;
    } else if (play_grow(build, build.write_offset + bytes) == PlayStep::fail) {
        return PlayStep::fail;
    }
    play_finish_item(build, bytes, chord);
    return PlayStep::ok;
}

// Hands the buffer (its whole capacity) to the queue; with no free slot it is lost.
void play_flush(PlayBuild& build) {
    if (build.content) {
        // The whole capacity is queued, including any chord tail past write_offset. The queue
        // takes the buffer, and without a free slot the buffer is freed there.
        sound_queue_samples(build.buffer, static_cast<uint32_t>(build.capacity), false);
    } else {
        std::free(build.buffer);
    }
    // Clearing the fields stops the destructor from freeing a buffer the queue now owns, and makes
    // later notes start a new buffer.
    build.buffer = nullptr;
    build.capacity = 0;
    build.write_offset = 0;
    build.content = false;
}

// The one-frame silence whose start ends the program's wait for the music before it.
void play_queue_wait_marker() { sound_queue_silence(kSoundBytesPerFrame, true); }

// MB queues everything built so far, followed by a wait marker, so the program still waits for the
// music that came before. Notes after it go into a new buffer. MB while already in background does
// nothing.
void play_background_on(PlayBuild& build) {
    if (play_settings.background) return;
    play_settings.background = 1;
    play_flush(build);
    play_queue_wait_marker();
}

// Numbers that must be present; range checked by the caller.
PlayStep play_required_number(PlayBuild& build, int64_t& n) {
    // L, T, O, V and N need a number, so "T," or a bare "L" at the end fails here.
    if (build.number_state == PlayNumber::none) return play_fail(build);
    n = build.number;
    build.number_state = PlayNumber::none;
    return PlayStep::ok;
}

// Completes the pending command with the byte that ended it. Sets consumed when the byte
// belonged to the command (the letter after M, a sharp or flat, a chord comma).
PlayStep play_complete(PlayBuild& build, uint8_t c, bool& consumed) {
    // When the byte is not consumed, play_run dispatches it as the next command.
    consumed = false;
    int64_t n = 0;
    switch (build.pending) {
    case PlayCommand::none:
        return PlayStep::ok;
    case PlayCommand::length:
        // The default length has the same 1 to 64 range as a note's own length.
        if (play_required_number(build, n) == PlayStep::fail || n < 1 || n > 64) return play_fail(build);
        play_settings.default_length = static_cast<double>(n);
        play_recompute_default(build);
        break;
    case PlayCommand::tempo:
        if (play_required_number(build, n) == PlayStep::fail || n < 32 || n > 255) return play_fail(build);
        play_settings.tempo = static_cast<double>(n);
        play_recompute_default(build);
        break;
    case PlayCommand::octave:
        if (play_required_number(build, n) == PlayStep::fail || n > 6) return play_fail(build);
        play_settings.octave = n;
        break;
    case PlayCommand::volume:
        if (play_required_number(build, n) == PlayStep::fail || n > 100) return play_fail(build);
        play_settings.volume = static_cast<double>(n);
        break;
    case PlayCommand::note_number: {
        // N takes 0 to 84 and maps n to index n - 33, so N33 is 440 Hz and N45 is 880 Hz.
        if (play_required_number(build, n) == PlayStep::fail || n > 84) return play_fail(build);
        build.note_index = static_cast<double>(n) - 33.0;
        // A comma after N makes the note a chord note and is consumed with it.
        consumed = c == ',';
        return play_note(build, consumed);  // N takes no length: the default, with any dots
    }
    case PlayCommand::mode:
        // M takes no number, so "M3" fails.
        if (build.number_state != PlayNumber::none) return play_fail(build);
        consumed = true;
        // The letter after M is consumed here, so the B of "MB" is never read as a note.
        switch (platform_ascii_upper(c)) {
        case 'F': play_settings.background = 0; break;
        case 'B': play_background_on(build); break;
        case 'L': play_settings.gap = 0.0; break;
        case 'N': play_settings.gap = 0.125; break;
        case 'S': play_settings.gap = 0.25; break;
        default: return play_fail(build);
        }
        break;
    case PlayCommand::pause:
        consumed = c == ',';
        return play_rest(build, consumed);
    case PlayCommand::note:
        // The sharp or flat must come straight after the letter, before any digits. "C#4" works,
        // while "C4#" and "C##" fail.
        if (c == '-' || c == '+' || c == '#') {
            if (build.sharp_applied || build.number_state != PlayNumber::none) return play_fail(build);
            build.note_index += c == '-' ? -1 : 1;
            build.sharp_applied = true;
            consumed = true;
            // The note stays pending, so length digits and dots can still follow.
            return PlayStep::ok;  // the note stays pending
        }
        // Any other byte plays the note. Only a comma is consumed; other bytes go on to be
        // dispatched.
        consumed = c == ',';
        return play_note(build, consumed);
    }
    // Reached only by L, T, O, V and M, which finish here without producing sound.
    build.pending = PlayCommand::none;
    return PlayStep::ok;
}

PlayStep play_dispatch(PlayBuild& build, uint8_t c) {
    // Semitone offsets from C within an octave, indexed by letter minus 'A'.
    static constexpr int32_t kNoteBase[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const uint8_t upper = platform_ascii_upper(c);
    if (upper >= 'A' && upper <= 'G') {
        // The A of octave 2 gives 9 + 24 - 33 = 0 (440 Hz), and the C of octave 4 gives 15.
        build.note_index = kNoteBase[upper - 'A'] + 12.0 * static_cast<double>(play_settings.octave) - 33.0;
        build.pending = PlayCommand::note;
        return PlayStep::ok;
    }
    switch (upper) {
    case 'L': build.pending = PlayCommand::length; return PlayStep::ok;
    case 'M': build.pending = PlayCommand::mode; return PlayStep::ok;
    case 'N': build.pending = PlayCommand::note_number; return PlayStep::ok;
    case 'O': build.pending = PlayCommand::octave; return PlayStep::ok;
    case 'P': build.pending = PlayCommand::pause; return PlayStep::ok;
    case 'T': build.pending = PlayCommand::tempo; return PlayStep::ok;
    case 'V': build.pending = PlayCommand::volume; return PlayStep::ok;
    case '<':
        // "<" and ">" stop silently at 0 and 6, whereas O above 6 fails.
        if (play_settings.octave > 0) --play_settings.octave;
        return PlayStep::ok;
    case '>':
        if (play_settings.octave < 6) ++play_settings.octave;
        return PlayStep::ok;
    // Any byte with no meaning here fails, including a comma or "#" that no note consumed.
    default:
        return play_fail(build);
    }
}

// Reads the value a "=" reference names: type code, then a 16-bit offset into the
// variable area. Reads never leave the area.
PlayStep play_read_reference(PlayBuild& build, uint8_t type, uint16_t offset) {
    size_t width = 0;
    // Codes 64 to 120 and 192 to 248 read an 8-byte word and keep its low (type & 63) bits. Codes
    // from 192 up are sign-extended.
    if (type >= 64 && type <= 120) {
        width = 8;
    } else if (type >= 192 && type <= 248) {
        width = 8;
    } else {
        switch (type) {
        case 1: case 129: width = 1; break;
        case 2: case 130: width = 2; break;
        case 20: case 148: case 4: width = 4; break;
        case 5: case 133: case 8: width = 8; break;
        case 6: width = 10; break;
        default: return play_fail(build);
        }
    }
    // Offset 0xFFFC with width 8 fails against a 0x10000-byte area.
    if (play_variable_area.base == nullptr || static_cast<size_t>(offset) + width > play_variable_area.size) {
        return play_fail(build);
    }
    const uint8_t* at = play_variable_area.base + offset;
    long double value = 0;
    switch (type) {
    case 1: { int8_t v; std::memcpy(&v, at, 1); value = v; break; }
    case 129: { uint8_t v; std::memcpy(&v, at, 1); value = v; break; }
    case 2: { int16_t v; std::memcpy(&v, at, 2); value = v; break; }
    case 130: { uint16_t v; std::memcpy(&v, at, 2); value = v; break; }
    case 20: { int32_t v; std::memcpy(&v, at, 4); value = v; break; }
    case 148: { uint32_t v; std::memcpy(&v, at, 4); value = v; break; }
    case 5: case 133: { int64_t v; std::memcpy(&v, at, 8); value = static_cast<long double>(v); break; }
    case 4: { float v; std::memcpy(&v, at, 4); value = v; break; }
    case 8: { double v; std::memcpy(&v, at, 8); value = v; break; }
    case 6: {
        static_assert(sizeof(long double) >= 10, "80-bit extended floats are read as long double");
        long double v = 0;
        std::memcpy(&v, at, 10);
        value = v;
        break;
    }
    default: {
        uint64_t word;
        std::memcpy(&word, at, 8);
        const uint32_t bits = static_cast<uint32_t>(type & 63u);
        // With 0 bits the mask is 0, so the value is 0.
        const uint64_t mask = bits == 0 ? 0 : ((uint64_t{1} << bits) - 1);
        word &= mask;
        // Code 196 keeps 4 bits, so low bits 1010 have the top bit set and read as -6.
        if (type >= 192 && bits != 0 && (word >> (bits - 1)) & 1u) {
            value = static_cast<long double>(static_cast<int64_t>(word | ~mask));
        } else {
            value = static_cast<long double>(word);
        }
        break;
    }
    }
    // NaN fails both comparisons and is refused too.
    if (!(value >= -2147483648.0L && value <= 2147483647.0L)) return play_fail(build);
    // Under the default rounding mode, 2.5 rounds to 2.
    build.number = static_cast<int64_t>(std::nearbyint(value));
    // In the reference state, any digits after it fail in play_run.
    build.number_state = PlayNumber::reference;
    return PlayStep::ok;
}

PlayStep play_run(PlayBuild& build, const uint8_t* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        const uint8_t c = text[i++];
        // Spaces are skipped everywhere, even inside a number, so "C1 6" has length 16.
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            // Digits are refused after dots or a reference, so "C.4" fails.
            if (build.dots != 0 || build.number_state == PlayNumber::reference) return play_fail(build);
            if (build.number_state == PlayNumber::none) {
                build.number = 0;
                build.number_state = PlayNumber::digits;
            }
            // 64-bit and unchecked; done unsigned so a very long number wraps instead of overflowing.
            build.number = static_cast<int64_t>(static_cast<uint64_t>(build.number) * 10u + (c - '0'));
            continue;
        }
        if (c == '.') {
            // Dots only follow a note, N or P, so "L4." fails.
            if (build.pending != PlayCommand::note && build.pending != PlayCommand::note_number &&
                build.pending != PlayCommand::pause) {
                return play_fail(build);
            }
            ++build.dots;
            continue;
        }
        if (c == '=') {
            // "=" needs three more bytes: a type code, then the offset low byte first. The bytes
            // 0x10 and 0x02 give offset 0x0210.
            if (build.dots != 0 || build.number_state != PlayNumber::none || length - i < 3) return play_fail(build);
            const uint8_t type = text[i];
            const uint16_t offset = static_cast<uint16_t>(text[i + 1] | (text[i + 2] << 8));
            i += 3;
            if (play_read_reference(build, type, offset) == PlayStep::fail) return PlayStep::fail;
            continue;
        }
        bool consumed = false;
        // A byte first completes the pending command and then, unless that consumed it, starts the
        // next one. In "CD" the D plays the C and then becomes the pending note.
        if (play_complete(build, c, consumed) == PlayStep::fail) return PlayStep::fail;
        if (!consumed && play_dispatch(build, c) == PlayStep::fail) return PlayStep::fail;
    }
    bool consumed = false;
    // A space at the end completes the last command, so a trailing note still plays.
    if (play_complete(build, ' ', consumed) == PlayStep::fail) return PlayStep::fail;
    // A number that nothing takes, such as "4" on its own, fails here.
    if (build.pending != PlayCommand::none || build.number_state != PlayNumber::none) return play_fail(build);
    return PlayStep::ok;
}

}  // namespace

void play_bytes(const uint8_t* text, size_t length) {
    // Nothing is done while an earlier error is still pending.
    if (error_pending()) return;
    sound_init();
    PlayBuild build;
    // The default length is recomputed from the settings as they stand, since the build starts at
    // 0.
    play_recompute_default(build);
    if (play_run(build, text, length) == PlayStep::fail) {
        // Music queued earlier by MB stays queued; only the unqueued rest is dropped.
        error_raise(build.error);
        return;  // the unfinished buffer is dropped with the build
    }
    play_flush(build);
    // In foreground mode the marker makes the program wait until this music has finished.
    if (!play_settings.background) play_queue_wait_marker();
}

void play_string(const BasicString* text) {
    // An empty or missing string still runs play_bytes, so in foreground it queues just the wait
    // marker.
    if (text == nullptr || text->text == nullptr || text->length <= 0) {
        play_bytes(nullptr, 0);
        return;
    }
    play_bytes(text->text, static_cast<size_t>(text->length));
}
