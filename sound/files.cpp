// Sound files: requirement words, sample handles decoded from files, the one music stream
// (handle 1) on the mixer's music player, and the controls every handle offers: loop,
// volume, 3-D position, pause, length, position, seeking, play-length limits and copies.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "platform/ascii_case.h"
#include "platform/platform.h"
#include "sound/private/sound_private.h"
#include "sound/sound.h"
#include "strings/strings.h"

namespace {

// The single stream played by SDL_mixer's music player. Guarded by the table lock: the
// program thread works on it and the display loop checks its limit.
struct MusicStream {
    Mix_Music* music;
    bool open;
    bool closed;
    bool playing;
    bool seekable;
    bool paused;
    bool looping;
    bool limit_active;
    uint32_t start_time_ms;
    uint32_t pause_time_ms;
    double pending_position_seconds;  // a seek made while silent, 0 = none
    double limit_seconds;
    uint8_t capabilities;
    float volume;
    float attenuation;
    double length_seconds;            // -1 = not measured
};

MusicStream music_stream{nullptr, false, false, false, false, false, false, false, 0, 0, 0.0, 0.0, 0, 1.0f, 1.0f, -1.0};

// Set at the start of sound_volume and cleared when it succeeds; sound_play_copy plays a
// copy only after its volume took.
bool volume_pending = false;

constexpr uint32_t kSeekSettleMs = 100;  // lets the music player start or rewind first

constexpr uint8_t kWordSync = 1;
constexpr uint8_t kWordVolume = 2;
constexpr uint8_t kWordPause = 4;
constexpr uint8_t kWordLength = 8;
constexpr uint8_t kWordSetPosition = 16;

struct RequirementWord {
    const char* text;
    uint8_t bit;
};
constexpr RequirementWord kRequirementWords[] = {
    {"SYNC", kWordSync}, {"VOL", kWordVolume}, {"PAUSE", kWordPause}, {"LEN", kWordLength}, {"SETPOS", kWordSetPosition},
};

// Reads a comma-separated list of requirement words: false for an empty, unknown or
// repeated word.
bool sound_parse_requirements(const uint8_t* text, size_t length, uint8_t& words) {
    words = 0;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < length && text[end] != ',') ++end;
        size_t first = start;
        size_t last = end;
        while (first < last && text[first] == ' ') ++first;
        while (last > first && text[last - 1] == ' ') --last;
        uint8_t bit = 0;
        for (const RequirementWord& word : kRequirementWords) {
            const size_t word_length = std::strlen(word.text);
            if (last - first != word_length) continue;
            bool same = true;
            for (size_t i = 0; i < word_length && same; ++i) {
                same = platform_ascii_upper(text[first + i]) == static_cast<uint8_t>(word.text[i]);
            }
            if (same) bit = word.bit;
        }
        if (bit == 0 || (words & bit) != 0) return false;
        words |= bit;
        if (end == length) return true;
        start = end + 1;
    }
}

// The name as the file system knows it, by the DOS path rule of OPEN, KILL and NAME
// (backslashes, letter case). False for a name holding a zero byte: cut there, it
// would open another file.
bool sound_file_name(const BasicString* name, std::string& path) {
    path.clear();
    if (name == nullptr || name->text == nullptr || name->length <= 0) return true;
    const std::string_view text(reinterpret_cast<const char*>(name->text), static_cast<size_t>(name->length));
    if (text.find('\0') != std::string_view::npos) return false;
    path = platform_host_path(text);
    return true;
}

double sound_chunk_seconds(const Mix_Chunk* chunk) {
    return static_cast<double>(chunk->alen) / kSoundRateHz / 2 / 2;
}

Mix_Chunk* sound_decode_chunk(const std::string& name) {
    if (!sound_decoder_ready() || name.empty()) return nullptr;
    SDL_RWops* file = SDL_RWFromFile(name.c_str(), "rb");
    if (file == nullptr) return nullptr;
    return Mix_LoadWAV_RW(file, 1);
}

// ---------------------------------------------------------------------------------------
// Lengths of the stream formats the mixer plays but cannot decode into a chunk here:
// MP3 by walking its frame headers, FLAC from its stream information block.
// ---------------------------------------------------------------------------------------

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

double sound_mp3_seconds(SDL_RWops* file, uint32_t& first_rate) {
    first_rate = 0;
    uint8_t header[10];
    int64_t position = 0;
    if (SDL_RWread(file, header, 1, 10) == 10 && std::memcmp(header, "ID3", 3) == 0) {
        const int64_t tag = (int64_t{header[6] & 0x7F} << 21) | (int64_t{header[7] & 0x7F} << 14) |
                            (int64_t{header[8] & 0x7F} << 7) | (header[9] & 0x7F);
        position = 10 + tag + ((header[5] & 0x10) != 0 ? 10 : 0);
    }
    static constexpr uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2 layers II, III
    };
    static constexpr uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    double seconds = 0;
    uint32_t frames = 0;
    for (;;) {
        uint8_t bytes[4];
        if (SDL_RWseek(file, static_cast<long>(position), RW_SEEK_SET) < 0 || SDL_RWread(file, bytes, 1, 4) != 4) break;
        const uint32_t h = read_be32(bytes);
        const uint32_t version = (h >> 19) & 3;  // 0 = 2.5, 2 = 2, 3 = 1
        const uint32_t layer = (h >> 17) & 3;    // 1 = III, 2 = II, 3 = I
        const uint32_t bitrate_index = (h >> 12) & 15;
        const uint32_t rate_index = (h >> 10) & 3;
        if ((h & 0xFFE00000u) != 0xFFE00000u || version == 1 || layer == 0 || bitrate_index == 0 ||
            bitrate_index == 15 || rate_index == 3) {
            break;
        }
        const bool mpeg1 = version == 3;
        const int table = mpeg1 ? 3 - static_cast<int>(layer) : (layer == 3 ? 3 : 4);
        const uint32_t bitrate = kBitrates[table][bitrate_index] * 1000u;
        const uint32_t rate = kRates[version][rate_index];
        const uint32_t padding = (h >> 9) & 1;
        uint32_t samples = 1152;
        uint32_t frame_bytes = 0;
        if (layer == 3) {
            samples = 384;
            frame_bytes = (12 * bitrate / rate + padding) * 4;
        } else {
            if (layer == 1 && !mpeg1) samples = 576;
            frame_bytes = samples / 8 * bitrate / rate + padding;
        }
        if (frame_bytes < 4) break;
        seconds += static_cast<double>(samples) / rate;
        if (frames == 0) first_rate = rate;
        ++frames;
        position += frame_bytes;
    }
    return frames > 0 ? seconds : -1.0;
}

double sound_flac_seconds(SDL_RWops* file) {
    uint8_t bytes[26];
    if (SDL_RWread(file, bytes, 1, sizeof bytes) != sizeof bytes) return -1.0;
    if (std::memcmp(bytes, "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0) return -1.0;
    const uint8_t* info = bytes + 8;  // the stream information block
    const uint32_t rate = (uint32_t{info[10]} << 12) | (uint32_t{info[11]} << 4) | (info[12] >> 4);
    const uint64_t samples = (uint64_t{info[13] & 0x0Fu} << 32) | read_be32(info + 14);
    if (rate == 0 || samples == 0) return -1.0;
    return static_cast<double>(samples) / rate;
}

// Seconds of an MP3 or FLAC file, -1 when unknown; first_rate gets an MP3's sample rate.
double sound_measure_stream_file(const std::string& name, Mix_MusicType type, uint32_t& first_rate) {
    first_rate = 0;
    SDL_RWops* file = SDL_RWFromFile(name.c_str(), "rb");
    if (file == nullptr) return -1.0;
    double seconds = -1.0;
    if (type == MUS_MP3 || type == MUS_MP3_MAD) seconds = sound_mp3_seconds(file, first_rate);
    if (type == MUS_FLAC) seconds = sound_flac_seconds(file);
    SDL_RWclose(file);
    return seconds;
}

// SDL_mixer's WAV stream loader frees its file twice when it gives up on a file, so only
// WAV files it will take are handed to it: plain PCM of 8 or 16 bits in one or two
// channels, every chunk inside the file, the samples in a data chunk after the format.
// Other files pass (false only for RIFF files that fail this).
bool sound_wav_stream_safe(const std::string& name) {
    SDL_RWops* file = SDL_RWFromFile(name.c_str(), "rb");
    if (file == nullptr) return false;
    const int64_t size = SDL_RWseek(file, 0, RW_SEEK_END);
    SDL_RWseek(file, 0, RW_SEEK_SET);
    uint8_t riff[12];
    bool safe = true;
    if (size >= 12 && SDL_RWread(file, riff, 1, 12) == 12 && std::memcmp(riff, "RIFF", 4) == 0) {
        safe = false;
        bool format_ok = false;
        int64_t position = 12;
        const bool wave = std::memcmp(riff + 8, "WAVE", 4) == 0;
        while (wave && position + 8 <= size) {
            uint8_t header[8];
            if (SDL_RWseek(file, static_cast<long>(position), RW_SEEK_SET) < 0 || SDL_RWread(file, header, 1, 8) != 8) break;
            const uint32_t length = header[4] | (uint32_t{header[5]} << 8) | (uint32_t{header[6]} << 16) | (uint32_t{header[7]} << 24);
            if (position + 8 + static_cast<int64_t>(length) > size) break;  // a chunk longer than the file
            if (std::memcmp(header, "fmt ", 4) == 0) {
                uint8_t format[16];
                if (length < 16 || SDL_RWread(file, format, 1, 16) != 16) break;
                const uint32_t encoding = format[0] | (uint32_t{format[1]} << 8);
                const uint32_t channels = format[2] | (uint32_t{format[3]} << 8);
                const uint32_t rate = format[4] | (uint32_t{format[5]} << 8) | (uint32_t{format[6]} << 16) | (uint32_t{format[7]} << 24);
                const uint32_t bits = format[14] | (uint32_t{format[15]} << 8);
                format_ok = encoding == 1 && (channels == 1 || channels == 2) && rate >= 1000 && rate <= 192000 &&
                            (bits == 8 || bits == 16);
                if (!format_ok) break;
            } else if (std::memcmp(header, "data", 4) == 0) {
                safe = format_ok && length > 0;
                break;
            } else if (!format_ok && std::memcmp(header, "fact", 4) != 0 && std::memcmp(header, "LIST", 4) != 0) {
                break;  // the stream loader wants the format first
            }
            position += 8 + length + (length & 1);
        }
    }
    SDL_RWclose(file);
    return safe;
}

// ---------------------------------------------------------------------------------------
// The music stream
// ---------------------------------------------------------------------------------------

// Handle 1 needs an open stream the program has not closed.
bool music_usable_locked() {
    if (music_stream.open && !music_stream.closed) return true;
    error_raise(kErrorIllegalFunctionCall);
    return false;
}

void music_update_playing_locked() {
    if (music_stream.playing && !music_stream.looping) {
        if (!sound_device_ready() || Mix_PlayingMusic() == 0) music_stream.playing = false;
    }
}

double music_position_locked() {
    music_update_playing_locked();
    if (!music_stream.playing) return 0.0;
    const uint32_t end_ms = music_stream.paused ? music_stream.pause_time_ms : SDL_GetTicks();
    return static_cast<double>(end_ms - music_stream.start_time_ms) / 1000.0;
}

uint32_t seconds_to_ms_rounded(double seconds) { return static_cast<uint32_t>(static_cast<int64_t>(seconds * 1000.0 + 0.5)); }

// Runs a sleep with the table lock released, so the display loop is never held up.
void sleep_unlocked(std::unique_lock<std::mutex>& lock, uint32_t duration_ms) {
    lock.unlock();
    platform_sleep_ms(duration_ms);
    lock.lock();
}

void music_play(std::unique_lock<std::mutex>& lock) {
    if (!music_usable_locked()) return;
    MusicStream& m = music_stream;
    const bool device = sound_device_ready();
    if (m.paused) {
        if (device) Mix_ResumeMusic();
        m.start_time_ms += SDL_GetTicks() - m.pause_time_ms;
        m.paused = false;
        return;
    }
    m.looping = false;
    if (device) Mix_HaltMusic();
    if (sound_loop_request) {
        if (m.limit_seconds != 0) {
            error_raise(kErrorIllegalFunctionCall);  // a limited stream cannot repeat
            return;
        }
        if (!device || m.music == nullptr || Mix_PlayMusic(m.music, -1) == -1) return;
        m.limit_active = false;
        m.looping = true;
    } else {
        if (!device || m.music == nullptr || Mix_PlayMusic(m.music, 0) == -1) return;
        m.limit_active = m.limit_seconds != 0;
    }
    m.start_time_ms = SDL_GetTicks();
    if (m.pending_position_seconds != 0) {
        sleep_unlocked(lock, kSeekSettleMs);
        if (m.music != nullptr) Mix_SetMusicPosition(m.pending_position_seconds);
        m.start_time_ms = SDL_GetTicks() - seconds_to_ms_rounded(m.pending_position_seconds);
        m.pending_position_seconds = 0;
    }
    m.playing = true;
}

void music_stop_locked() {
    if (sound_device_ready()) Mix_HaltMusic();
    music_stream.paused = false;
    music_stream.playing = false;
    music_stream.pending_position_seconds = 0;
    music_stream.looping = false;
}

void music_free_locked() {
    if (music_stream.music != nullptr) Mix_FreeMusic(music_stream.music);
    music_stream.music = nullptr;
}

// An operation's handle: 0 = nothing to do, 1 = the stream (usable), else a slot index
// with the needed capability. Raises error 5 for anything else.
enum class Target : uint8_t { none, stream, slot };
struct Resolved {
    Target target;
    int32_t index;
};

Resolved resolve_locked(uint32_t handle, uint8_t capability) {
    if (handle == 0) return {Target::none, -1};
    if (handle == kSoundMusicHandle) {
        if (!music_usable_locked()) return {Target::none, -1};
        if (capability != 0 && (music_stream.capabilities & capability) == 0) {
            error_raise(kErrorIllegalFunctionCall);
            return {Target::none, -1};
        }
        return {Target::stream, -1};
    }
    const int32_t index = sound_lookup_slot_locked(handle);
    if (index < 0) return {Target::none, -1};
    if (capability != 0 && (sound_slot_table.slots[index].capabilities & capability) == 0) {
        error_raise(kErrorIllegalFunctionCall);
        return {Target::none, -1};
    }
    return {Target::slot, index};
}

int32_t volume_steps(float volume) {
    const auto steps = static_cast<int32_t>(volume * 129.0f);
    return steps > MIX_MAX_VOLUME ? MIX_MAX_VOLUME : steps;
}

uint32_t open_sample(const std::string& name, uint8_t words) {
    if ((words & kWordSetPosition) != 0) return 0;  // samples cannot seek
    Mix_Chunk* chunk = sound_decode_chunk(name);
    if (chunk == nullptr) return 0;
    auto lock = sound_table_lock();
    const int32_t index = sound_claim_slot_locked();
    if (index < 0) {
        Mix_FreeChunk(chunk);
        return 0;
    }
    SoundSlot& slot = sound_slot_table.slots[index];
    slot.chunk = chunk;
    slot.byte_length = chunk->alen;
    slot.length_seconds = sound_chunk_seconds(chunk);
    slot.capabilities = static_cast<uint8_t>(kSoundCapSample | (words & (kWordVolume | kWordPause | kWordLength)));
    return slot.handle;
}

uint32_t open_stream(const std::string& name, uint8_t words) {
    {
        auto lock = sound_table_lock();
        if (music_stream.open && !music_stream.closed) {
            error_raise(kErrorIllegalFunctionCall);  // one stream at a time
            return 0;
        }
        if (music_stream.open) {
            music_free_locked();
            music_stream.open = false;
        }
        music_stream.length_seconds = -1.0;
    }
    if (!sound_decoder_ready() || name.empty()) return 0;
    // Loading and measuring happen without the lock; only this thread opens streams.
    if (!sound_wav_stream_safe(name)) return 0;
    Mix_Music* music = Mix_LoadMUS(name.c_str());
    if (music == nullptr) return 0;
    const Mix_MusicType type = Mix_GetMusicType(music);
    // Debian's mixer decodes MP3 through libmad, which reports its own music type.
    const bool mp3 = type == MUS_MP3 || type == MUS_MP3_MAD;
    uint32_t mp3_rate = 0;
    const double measured_seconds = sound_measure_stream_file(name, type, mp3_rate);
    if (mp3 && mp3_rate != static_cast<uint32_t>(kSoundRateHz)) {
        // Its MP3 player overruns its buffers converting any other rate to the device's
        // and corrupts memory, so such files are not played here (freeing it unplayed is safe).
        Mix_FreeMusic(music);
        return 0;
    }
    double length_seconds = -1.0;
    if ((words & kWordLength) != 0) {
        if (Mix_Chunk* chunk = sound_decode_chunk(name)) {
            length_seconds = sound_chunk_seconds(chunk);
            Mix_FreeChunk(chunk);
        } else {
            length_seconds = measured_seconds;
        }
        if (length_seconds < 0) {
            Mix_FreeMusic(music);
            return 0;
        }
    }
    const bool seekable = mp3;
    if ((words & kWordSetPosition) != 0 && !seekable) {
        Mix_FreeMusic(music);
        return 0;
    }
    auto lock = sound_table_lock();
    MusicStream& m = music_stream;
    m.music = music;
    m.length_seconds = length_seconds;
    if (sound_device_ready()) Mix_VolumeMusic(MIX_MAX_VOLUME);
    m.volume = 1.0f;
    m.attenuation = 1.0f;
    m.paused = false;
    m.pending_position_seconds = 0;
    m.looping = false;
    m.closed = false;
    m.seekable = seekable;
    // A limit belongs to the file it was set for; the new stream starts without one.
    m.limit_seconds = 0;
    m.limit_active = false;
    m.capabilities = static_cast<uint8_t>(words & (kWordVolume | kWordPause | kWordLength | kWordSetPosition));
    m.open = true;
    return kSoundMusicHandle;
}

void close_slot_quietly(uint32_t handle) { sound_slot_close(handle); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Handle 1 as the handle-table operations see it
// ---------------------------------------------------------------------------------------

void sound_music_play_locked(std::unique_lock<std::mutex>& lock) { music_play(lock); }

void sound_music_stop_locked() {
    if (music_usable_locked()) music_stop_locked();
}

int32_t sound_music_is_playing_locked() {
    if (!music_usable_locked()) return 0;
    music_update_playing_locked();
    if (music_stream.paused) return 0;
    return music_stream.playing ? -1 : 0;
}

void sound_music_close_locked() {
    if (!music_usable_locked()) return;
    music_stream.closed = true;
    sound_music_reclaim_locked();
}

void sound_music_reclaim_locked() {
    if (!music_stream.open || !music_stream.closed) return;
    music_update_playing_locked();
    if (!music_stream.playing) music_free_locked();  // the open flag stays until the next open
}

void sound_music_stop_all_locked() {
    if (!music_stream.open || music_stream.closed) return;
    music_stop_locked();
    music_stream.closed = true;
    sound_music_reclaim_locked();
}

void sound_music_reset_for_tests_locked() {
    if (sound_device_ready()) Mix_HaltMusic();
    music_free_locked();
    music_stream = MusicStream{nullptr, false, false, false, false, false, false, false, 0, 0, 0.0, 0.0, 0, 1.0f, 1.0f, -1.0};
    volume_pending = false;
}

bool sound_music_open() {
    auto lock = sound_table_lock();
    return music_stream.open && !music_stream.closed;
}

// ---------------------------------------------------------------------------------------
// Program statements
// ---------------------------------------------------------------------------------------

uint32_t sound_open(const BasicString* name, const BasicString* requirements) {
    if (error_pending()) return 0;
    sound_init();
    uint8_t words = 0;
    if (requirements != nullptr && requirements->length > 0 &&
        !sound_parse_requirements(requirements->text, static_cast<size_t>(requirements->length), words)) {
        error_raise(kErrorIllegalFunctionCall);
        return 0;
    }
    std::string file_name;
    if (!sound_file_name(name, file_name)) {
        error_raise(kErrorBadFileName);  // as OPEN refuses such a name
        return 0;
    }
    return (words & kWordSync) != 0 ? open_sample(file_name, words) : open_stream(file_name, words);
}

uint32_t sound_open_c(const char* name, const char* requirements) {
    BasicString name_string{};
    name_string.text = reinterpret_cast<uint8_t*>(const_cast<char*>(name));
    name_string.length = static_cast<int32_t>(std::strlen(name));
    BasicString requirement_string{};
    if (requirements != nullptr) {
        requirement_string.text = reinterpret_cast<uint8_t*>(const_cast<char*>(requirements));
        requirement_string.length = static_cast<int32_t>(std::strlen(requirements));
    }
    return sound_open(&name_string, requirements != nullptr ? &requirement_string : nullptr);
}

void sound_loop(uint32_t handle) {
    if (error_pending()) return;
    sound_init();
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, 0);
    if (r.target == Target::none) return;
    sound_loop_request = true;
    if (r.target == Target::stream) {
        music_stop_locked();
        music_play(lock);
    } else {
        sound_slot_stop_locked(r.index);
        sound_slot_play_locked(r.index);
    }
    sound_loop_request = false;
}

void sound_volume(uint32_t handle, float volume) {
    if (error_pending()) return;
    sound_init();
    volume_pending = true;
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, kSoundCapVolume);
    if (r.target == Target::none && handle != 0) return;
    const int32_t steps = volume_steps(volume);
    if (r.target == Target::slot) {
        SoundSlot& slot = sound_slot_table.slots[r.index];
        if (sound_device_ready()) Mix_Volume(r.index, static_cast<int>(steps * slot.attenuation));
        slot.volume = volume;
    } else if (r.target == Target::stream) {
        if (sound_device_ready()) Mix_VolumeMusic(static_cast<int>(steps * music_stream.attenuation));
        music_stream.volume = volume;
    }
    volume_pending = false;
}

void sound_balance(uint32_t handle, double x, double y, double z) {
    if (error_pending()) return;
    sound_init();
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, kSoundCapVolume);
    if (r.target == Target::slot) {
        if (x == 0 && z == 0) z = 1;  // nowhere in particular: straight ahead
        SoundSlot& slot = sound_slot_table.slots[r.index];
        slot.x = static_cast<float>(x);
        slot.y = static_cast<float>(y);
        slot.z = static_cast<float>(z);
        sound_apply_position_locked(r.index);
    } else if (r.target == Target::stream) {
        // The stream has no direction: distance only lowers its volume.
        double distance = std::sqrt(x * x + y * y + z * z);
        if (!(distance >= 1.0)) distance = 0.0;
        if (distance > 1000.0) distance = 1000.0;
        music_stream.attenuation = static_cast<float>((1000.0 - distance) / 1000.0);
        if (sound_device_ready()) {
            Mix_VolumeMusic(static_cast<int>(volume_steps(music_stream.volume) * music_stream.attenuation));
        }
    }
}

void sound_pause(uint32_t handle) {
    if (error_pending()) return;
    sound_init();
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, kSoundCapPause);
    if (r.target == Target::slot) {
        SoundSlot& slot = sound_slot_table.slots[r.index];
        if (slot.paused) return;
        sound_update_playing_locked(r.index);
        if (!slot.playing) return;  // a silent handle is not paused
        if (sound_device_ready()) Mix_Pause(r.index);
        slot.pause_time_ms = SDL_GetTicks();
        slot.paused = 1;
    } else if (r.target == Target::stream) {
        if (music_stream.paused) return;
        music_update_playing_locked();
        if (!music_stream.playing) return;
        if (sound_device_ready()) Mix_PauseMusic();
        music_stream.pause_time_ms = SDL_GetTicks();
        music_stream.paused = true;
    }
}

int32_t sound_is_paused(uint32_t handle) {
    sound_init();
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, kSoundCapPause);
    if (r.target == Target::slot) return sound_slot_table.slots[r.index].paused ? -1 : 0;
    if (r.target == Target::stream) return music_stream.paused ? -1 : 0;
    return 0;
}

double sound_length(uint32_t handle) {
    sound_init();
    auto lock = sound_table_lock();
    if (handle == kSoundMusicHandle) {
        // The one stream query that still answers after the stream was closed.
        if ((music_stream.capabilities & kSoundCapLength) == 0 || music_stream.length_seconds < 0) {
            error_raise(kErrorIllegalFunctionCall);
            return 0.0;
        }
        return music_stream.length_seconds;
    }
    const Resolved r = resolve_locked(handle, kSoundCapLength);
    return r.target == Target::slot ? sound_slot_table.slots[r.index].length_seconds : 0.0;
}

double sound_get_position(uint32_t handle) {
    sound_init();
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, 0);
    if (r.target == Target::stream) return music_position_locked();
    if (r.target != Target::slot) return 0.0;
    sound_update_playing_locked(r.index);
    const SoundSlot& slot = sound_slot_table.slots[r.index];
    if (!slot.playing) return 0.0;
    const uint32_t end_ms = slot.paused ? slot.pause_time_ms : SDL_GetTicks();
    return static_cast<double>(end_ms - slot.start_time_ms) / 1000.0;
}

void sound_set_position(uint32_t handle, double seconds) {
    if (error_pending()) return;
    sound_init();
    if (!(seconds >= 0.0)) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    if (handle == 0) return;
    auto lock = sound_table_lock();
    if (handle != kSoundMusicHandle) {
        error_raise(kErrorIllegalFunctionCall);  // samples cannot seek
        return;
    }
    if (!music_usable_locked()) return;
    MusicStream& m = music_stream;
    if (!m.seekable || (m.capabilities & kSoundCapSetPosition) == 0 || m.looping) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    music_update_playing_locked();
    if (!m.playing) {
        m.pending_position_seconds = seconds;
        return;
    }
    // A player that seeks forwards from where it is goes back to the start first; libmad's
    // seek is already absolute and goes astray after a rewind.
    sleep_unlocked(lock, kSeekSettleMs);
    if (m.music != nullptr && sound_device_ready() && Mix_GetMusicType(m.music) != MUS_MP3_MAD) Mix_RewindMusic();
    sleep_unlocked(lock, kSeekSettleMs);
    if (m.music != nullptr && sound_device_ready()) Mix_SetMusicPosition(seconds);
    m.start_time_ms = SDL_GetTicks() - seconds_to_ms_rounded(seconds);
    if (m.paused) m.pause_time_ms = SDL_GetTicks();
}

void sound_limit(uint32_t handle, double seconds) {
    if (error_pending()) return;
    sound_init();
    auto lock = sound_table_lock();
    const Resolved r = resolve_locked(handle, 0);
    if (r.target == Target::stream) {
        music_stream.limit_seconds = seconds;
    } else if (r.target == Target::slot) {
        // Milliseconds in 32 bits; anything the mixer cannot count to means no limit.
        const double ms = seconds * 1000.0;
        const bool representable = ms > -2147483648.0 && ms < 4294967296.0;
        sound_slot_table.slots[r.index].limit_ms =
            representable ? static_cast<uint32_t>(static_cast<int64_t>(ms)) : 0u;
    }
}

uint32_t sound_copy(uint32_t handle) {
    if (error_pending()) return 0;
    sound_init();
    auto lock = sound_table_lock();
    if (handle == kSoundMusicHandle) {
        error_raise(kErrorIllegalFunctionCall);  // the stream has no samples to share
        return 0;
    }
    const Resolved r = resolve_locked(handle, kSoundCapSample);
    if (r.target != Target::slot) return 0;
    const int32_t index = sound_claim_slot_locked();
    if (index < 0) return 0;
    const SoundSlot& source = sound_slot_table.slots[r.index];
    SoundSlot& copy = sound_slot_table.slots[index];
    // The chunk stays until the last slot holding it is reclaimed.
    copy.chunk = source.chunk;
    copy.samples = source.samples;
    copy.byte_length = source.byte_length;
    copy.capabilities = source.capabilities;
    copy.length_seconds = source.length_seconds;
    return copy.handle;
}

void sound_play_file(const BasicString* name, bool sync, float volume, bool volume_given) {
    if (error_pending()) return;
    sound_init();
    if (volume_given && !(volume >= 0.0f && volume <= 1.0f)) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    const bool apply_volume = volume_given && volume != 1.0f;
    BasicString requirements{};
    const char* words = sync ? (apply_volume ? "SYNC,VOL" : "SYNC") : (apply_volume ? "VOL" : nullptr);
    if (words != nullptr) {
        requirements.text = reinterpret_cast<uint8_t*>(const_cast<char*>(words));
        requirements.length = static_cast<int32_t>(std::strlen(words));
    }
    const uint32_t handle = sound_open(name, words != nullptr ? &requirements : nullptr);
    if (handle == 0) return;
    if (apply_volume) sound_volume(handle, volume);
    sound_play(handle);
    sound_close(handle);  // reclaimed once it falls silent
}

void sound_play_copy(uint32_t handle, float volume, bool volume_given) {
    if (error_pending()) return;
    const uint32_t copy = sound_copy(handle);
    if (copy == 0) return;
    bool play = true;
    if (volume_given) {
        sound_volume(copy, volume);
        play = !volume_pending;
    }
    if (play) sound_play(copy);
    // Closed even when the volume was refused, so a failed statement leaves no slot behind.
    close_slot_quietly(copy);
}

void sound_check_music_limit() {
    auto lock = sound_table_lock();
    MusicStream& m = music_stream;
    if (!m.limit_active || !m.open || !m.playing) return;
    if (music_position_locked() >= m.limit_seconds) {
        music_stop_locked();
        m.limit_active = false;
    }
}
