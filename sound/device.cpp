// The mixer device and the 256-slot table of sound handles: creation, play, stop, close
// and reclaim (handle 1, the music stream, is passed on to the sound-file code).
#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "errors/errors.h"
#include "sound/private/sound_private.h"
#include "sound/sound.h"

// Slots start empty, since handle 0 marks a free slot, and numbering starts at 2, the first handle
// sound_next_handle gives out.
SoundSlotTable sound_slot_table{{}, 2};

namespace {

// Set by the first sound_init, so later calls return at once; sound_reset_for_tests puts it back
// to the decoder's state.
std::atomic<bool> sound_initialised{false};
// True only when a real audio device opened; every Mix_ call that should be heard checks it.
std::atomic<bool> sound_device_open{false};
// True when the mixer opened on the real device or on the silent driver, so it is always true when
// sound_device_open is.
std::atomic<bool> sound_decoder_open{false};

// The program thread creates handles while the display loop plays, closes and reclaims
// queued ones; the table is touched only under this lock, never held across a sleep.
std::mutex sound_slot_mutex;

// Called with the table lock held. Returns the current number and advances it; after 0xFFFFFFFF
// the counter wraps to 0 and is set to 2, so 0 and the music handle 1 are never handed out.
uint32_t sound_next_handle() {
    const uint32_t handle = sound_slot_table.next_handle++;
    if (sound_slot_table.next_handle == 0) sound_slot_table.next_handle = 2;  // 0 and 1 never name a slot
    return handle;
}

// Frees every closed slot whose sound has ended; a closed slot still playing keeps its handle
// until a later pass. The chunk and samples are freed only when no other live slot holds the same
// pair, so slots sharing one buffer free it once, with the last of them.
void sound_reclaim_locked() {
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        SoundSlot& slot = sound_slot_table.slots[i];
        if (slot.handle == 0 || !slot.closed) continue;
        sound_update_playing_locked(i);
        if (slot.playing) continue;  // a later reclaim finds it silent
        slot.handle = 0;
        bool shared = false;
        for (int32_t j = 0; j < kSoundSlotCount; ++j) {
            const SoundSlot& other = sound_slot_table.slots[j];
            if (j != i && other.handle != 0 && other.chunk == slot.chunk && other.samples == slot.samples) {
                shared = true;
                break;
            }
        }
        if (!shared) {
            if (slot.chunk != nullptr) Mix_FreeChunk(slot.chunk);  // halts any channel still using it
            std::free(slot.samples);
        }
        slot.chunk = nullptr;
        slot.samples = nullptr;
    }
    sound_music_reclaim_locked();
}

// Closing reclaims at once, so a silent slot is freed here, while a playing one waits for a later
// reclaim.
void sound_slot_close_locked(int32_t index) {
    sound_slot_table.slots[index].closed = 1;
    sound_reclaim_locked();
}

}  // namespace

// Read by sound_slot_play_locked: when set, a play repeats without end instead of playing once.
bool sound_loop_request = false;

// Lets other sound code take the same table lock that guards the slots here.
std::unique_lock<std::mutex> sound_table_lock() { return std::unique_lock<std::mutex>(sound_slot_mutex); }

bool sound_decoder_ready() { return sound_decoder_open.load(); }

// Takes no lock; callers hold it. A linear search that never matches handle 0 or the music handle,
// since no slot holds either, but does find closed slots not yet reclaimed.
int32_t sound_find_slot(uint32_t handle) {
    if (handle == 0) return -1;
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        if (sound_slot_table.slots[i].handle == handle) return i;
    }
    return -1;
}

// Takes the first free slot and resets it to full volume and no attenuation. Slot i plays on mixer
// channel i, so that channel's volume and effects are reset too. Returns -1 when all slots are in
// use.
int32_t sound_claim_slot_locked() {
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        SoundSlot& slot = sound_slot_table.slots[i];
        if (slot.handle != 0) continue;
        slot = SoundSlot{};
        slot.volume = 1.0f;
        slot.attenuation = 1.0f;
        if (sound_decoder_open.load()) {
            Mix_Volume(i, MIX_MAX_VOLUME);
            // A position set on a handle that never played is still on its channel.
            Mix_UnregisterAllEffects(i);
        }
        slot.handle = sound_next_handle();
        return i;
    }
    return -1;
}

// Handle 0 gives -1 with no error; the music handle, an unknown handle or a closed slot raise an
// illegal function call, because those are not open sample handles.
int32_t sound_lookup_slot_locked(uint32_t handle) {
    if (handle == 0) return -1;
    const int32_t index = handle == kSoundMusicHandle ? -1 : sound_find_slot(handle);
    if (index < 0 || sound_slot_table.slots[index].closed) {
        error_raise(kErrorIllegalFunctionCall);
        return -1;
    }
    return index;
}

// Only a one-shot play is refreshed from the mixer: a looping slot stays playing until stopped,
// and with no device a one-shot counts as ended at once.
void sound_update_playing_locked(int32_t index) {
    SoundSlot& slot = sound_slot_table.slots[index];
    if (slot.playing && !slot.looping) {
        if (!sound_device_open.load() || Mix_Playing(index) == 0) slot.playing = 0;
    }
}

void sound_apply_position_locked(int32_t index) {
    SoundSlot& slot = sound_slot_table.slots[index];
    // z points ahead and x to the right; the mixer wants a bearing in whole degrees
    // clockwise from ahead and a distance on its 0..255 scale.
    double angle_degrees = std::atan2(static_cast<double>(slot.x), static_cast<double>(slot.z)) * 57.295779513;
    // atan2 gives -180..180 degrees; for example x = -1, z = 0 gives -90, which becomes 270.
    if (angle_degrees < 0) angle_degrees += 360.0;
    auto angle = static_cast<int32_t>(angle_degrees + 0.5);
    // Rounding 359.6 gives 360, which is the same bearing as 0.
    if (angle == 360) angle = 0;
    double distance = std::sqrt(static_cast<double>(slot.x) * slot.x + static_cast<double>(slot.y) * slot.y +
                                static_cast<double>(slot.z) * slot.z);
    // The comparison is false for NaN, so NaN is also clamped to 1.
    if (!(distance >= 1.0)) distance = 1.0;  // NaN too
    if (distance > 999.9) distance = 999.9;
    if (sound_device_open.load()) {
        // 3.90625 is 1000/256, so 1..999.9 map to 0..255: 999.9/3.90625 is 255.97, truncated to
        // 255.
        Mix_SetPosition(index, static_cast<Sint16>(angle), static_cast<Uint8>(static_cast<int32_t>(distance / 3.90625)));
    }
}

// A paused slot only resumes. Otherwise the channel is halted and restarted, so a second play
// starts the sound over.
void sound_slot_play_locked(int32_t index) {
    SoundSlot& slot = sound_slot_table.slots[index];
    const bool device = sound_device_open.load();
    if (slot.paused) {
        if (device) Mix_Resume(index);
        const uint32_t now_ms = SDL_GetTicks();
        // Moves the start later by the time spent paused: started at 2000, paused at 5000 and
        // resumed at 8000 gives 5000, so 3000 ms still count as played. Unsigned subtraction stays
        // correct when the tick counter wraps.
        slot.start_time_ms += now_ms - slot.pause_time_ms;
        slot.paused = 0;
        return;
    }
    slot.looping = 0;
    if (device) Mix_HaltChannel(index);
    // A position is applied only when set; a slot at the origin keeps whatever effects its channel
    // has.
    if (slot.x != 0.0f || slot.y != 0.0f || slot.z != 0.0f) sound_apply_position_locked(index);
    if (sound_loop_request && slot.limit_ms != 0) {
        error_raise(kErrorIllegalFunctionCall);  // a limited sound cannot repeat
        return;
    }
    if (!device || slot.chunk == nullptr) return;  // silent run: the handle counts as ended
    if (sound_loop_request) {
        // A loop count of -1 repeats forever, and the -1 time limit means none. On failure the
        // slot stays not playing.
        if (Mix_PlayChannelTimed(index, slot.chunk, -1, -1) == -1) return;
        slot.looping = 1;
    } else {
        // A limit of 0 means the whole sound; otherwise the mixer cuts it after limit_ms.
        const int ticks = slot.limit_ms != 0 ? static_cast<int>(slot.limit_ms) : -1;
        if (Mix_PlayChannelTimed(index, slot.chunk, 0, ticks) == -1) return;
    }
    slot.start_time_ms = SDL_GetTicks();
    slot.playing = 1;
}

// Clears all three flags, so a later play starts from the beginning rather than resuming.
void sound_slot_stop_locked(int32_t index) {
    SoundSlot& slot = sound_slot_table.slots[index];
    if (sound_device_open.load()) Mix_HaltChannel(index);
    slot.playing = 0;
    slot.paused = 0;
    slot.looping = 0;
}

namespace {

// A paused slot counts as not playing; a playing one gives -1.
int32_t sound_slot_is_playing_locked(int32_t index) {
    sound_update_playing_locked(index);
    const SoundSlot& slot = sound_slot_table.slots[index];
    if (slot.paused) return 0;
    return slot.playing ? -1 : 0;
}

}  // namespace

bool sound_device_ready() { return sound_device_open.load(); }

namespace {

bool sound_open_mixer() {
    // Audio is started only when not already running, and stopped again when the mixer cannot
    // open.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(kSoundRateHz, kSoundFormatS16, kSoundChannels, kSoundChunkFrames) == -1) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Static, so Mix_CloseAudio is registered only once, even when both the real and the silent
    // open run.
    static bool close_registered = false;
    if (!close_registered) {
        close_registered = true;
        std::atexit(Mix_CloseAudio);
    }
    Mix_AllocateChannels(kSoundMixChannels);
    return true;
}

// Without a device the mixer still decodes files on SDL's silent driver, so sound files
// are checked and measured as usual; the variable is put back for programs we start.
bool sound_open_silent_mixer() {
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool open = sound_open_mixer();
    if (previous != nullptr) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    return open;
}

}  // namespace

// exchange lets only the first call proceed. A real device sets both flags, the silent driver only
// the decoder, and if both fail neither is set; the startup silence is queued in every case.
void sound_init() {
    if (sound_initialised.exchange(true)) return;
    // Without a working device the program runs on silently rather than ending.
    if (sound_open_mixer()) {
        sound_device_open.store(true);
        sound_decoder_open.store(true);
    } else if (sound_open_silent_mixer()) {
        sound_decoder_open.store(true);
    }
    sound_queue_startup_silence();
}

// Like sound_claim_slot_locked, but the slot also takes the sample buffer, which reclaim later
// frees with std::free. With no device there is no chunk, so plays stay silent. Returns 0 when the
// table is full, and the buffer then stays with the caller.
uint32_t sound_handle_from_samples(uint8_t* samples, uint32_t byte_length) {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        SoundSlot& slot = sound_slot_table.slots[i];
        if (slot.handle != 0) continue;
        slot = SoundSlot{};
        slot.volume = 1.0f;
        slot.attenuation = 1.0f;
        slot.samples = samples;
        slot.byte_length = byte_length;
        if (sound_device_open.load()) {
            Mix_Volume(i, MIX_MAX_VOLUME);
            Mix_UnregisterAllEffects(i);
            slot.chunk = Mix_QuickLoad_RAW(samples, byte_length);
        }
        // Bytes divided by bytes per frame give frames, and frames divided by the rate give
        // seconds.
        slot.length_seconds = static_cast<double>(byte_length) / kSoundBytesPerFrame / kSoundRateHz;
        slot.capabilities = kSoundCapSample;
        slot.handle = sound_next_handle();
        return slot.handle;
    }
    return 0;
}

// Copies at most capacity bytes but returns the full length, so a call with null out measures the
// buffer. Returns -1 for an unknown handle; closed slots not yet reclaimed still answer.
int64_t sound_handle_samples(uint32_t handle, uint8_t* out, size_t capacity) {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    const int32_t index = sound_find_slot(handle);
    if (index < 0) return -1;
    const SoundSlot& slot = sound_slot_table.slots[index];
    if (out != nullptr && slot.samples != nullptr) {
        std::memcpy(out, slot.samples, capacity < slot.byte_length ? capacity : slot.byte_length);
    }
    return slot.byte_length;
}

// Closed slots still waiting for reclaim are counted as in use.
int32_t sound_slots_in_use() {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    int32_t count = 0;
    for (const SoundSlot& slot : sound_slot_table.slots) count += slot.handle != 0 ? 1 : 0;
    return count;
}

void sound_play(uint32_t handle) {
    if (error_pending()) return;
    sound_init();
    std::unique_lock<std::mutex> lock(sound_slot_mutex);
    if (handle == kSoundMusicHandle) {
        // Music gets the unique_lock itself rather than a plain guard.
        sound_music_play_locked(lock);
        return;
    }
    const int32_t index = sound_lookup_slot_locked(handle);
    if (index >= 0) sound_slot_play_locked(index);
}

// Unlike play, stop and close, this runs even while an error is pending.
int32_t sound_is_playing(uint32_t handle) {
    sound_init();
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    if (handle == kSoundMusicHandle) return sound_music_is_playing_locked();
    const int32_t index = sound_lookup_slot_locked(handle);
    return index >= 0 ? sound_slot_is_playing_locked(index) : 0;
}

void sound_stop(uint32_t handle) {
    if (error_pending()) return;
    sound_init();
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    if (handle == kSoundMusicHandle) {
        sound_music_stop_locked();
        return;
    }
    const int32_t index = sound_lookup_slot_locked(handle);
    if (index >= 0) sound_slot_stop_locked(index);
}

void sound_close(uint32_t handle) {
    if (error_pending()) return;
    sound_init();
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    if (handle == kSoundMusicHandle) {
        sound_music_close_locked();
        return;
    }
    const int32_t index = sound_lookup_slot_locked(handle);
    if (index >= 0) sound_slot_close_locked(index);
}

void sound_reclaim() {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    sound_reclaim_locked();
}

// The tone queue is emptied before the table lock is taken. The sound-wait suspension is then
// cleared and the waiter woken, so a program thread waiting on the queue resumes. Each open slot
// is stopped before it is closed, so reclaim frees it at once.
void sound_stop_all() {
    tone_queue.started.store(0);
    tone_queue.read_position.store(tone_queue.write_position.load());
    // A wait for an entry that was just dropped would never end.
    tone_queue.wait_marker.store(-1);
    error_state.suspend_flags.fetch_and(static_cast<uint8_t>(~kSuspendSoundWait));
    error_wake_check();
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    sound_music_stop_all_locked();
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        const SoundSlot& slot = sound_slot_table.slots[i];
        if (slot.handle == 0 || slot.closed) continue;
        sound_slot_stop_locked(i);
        sound_slot_close_locked(i);
    }
}

// Unlike sound_is_playing, raises no error for an unknown or closed handle and answers 0.
int32_t sound_slot_is_playing(uint32_t handle) {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    const int32_t index = sound_find_slot(handle);
    return index >= 0 ? sound_slot_is_playing_locked(index) : 0;
}

void sound_slot_close(uint32_t handle) {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    const int32_t index = sound_find_slot(handle);
    if (index >= 0) sound_slot_close_locked(index);
}

void sound_slot_play(uint32_t handle) {
    std::lock_guard<std::mutex> lock(sound_slot_mutex);
    const int32_t index = sound_find_slot(handle);
    // A closed slot is ignored here rather than raising an error.
    if (index >= 0 && !sound_slot_table.slots[index].closed) sound_slot_play_locked(index);
}

// Every live slot is halted and closed, so reclaim frees them all, and numbering starts again at
// 2. Setting sound_initialised from the decoder flag lets a later sound_init try again when no
// mixer ever opened.
void sound_reset_for_tests() {
    sound_raw_reset_for_tests();
    {
        std::lock_guard<std::mutex> lock(sound_slot_mutex);
        sound_music_reset_for_tests_locked();
        for (int32_t i = 0; i < kSoundSlotCount; ++i) {
            SoundSlot& slot = sound_slot_table.slots[i];
            if (slot.handle == 0) continue;
            if (sound_device_open.load()) Mix_HaltChannel(i);
            slot.playing = 0;
            slot.closed = 1;
        }
        sound_reclaim_locked();
        sound_slot_table.next_handle = 2;
    }
    tone_queue.write_position.store(0);
    tone_queue.read_position.store(0);
    tone_queue.started.store(0);
    tone_queue.wait_marker.store(-1);
    error_state.suspend_flags.fetch_and(static_cast<uint8_t>(~kSuspendSoundWait));
    sound_initialised.store(sound_decoder_open.load());
    if (sound_decoder_open.load()) sound_queue_startup_silence();
    play_settings = kPlayStartSettings;
}
