// Internal pieces of the sound area shared between its source files.
#pragma once

#include <cstdint>
#include <mutex>

// Slot-level operations by handle that neither check nor raise errors; the display loop
// uses them because the pending-error record belongs to the program thread.
int32_t sound_slot_is_playing(uint32_t handle);
void sound_slot_close(uint32_t handle);
void sound_slot_play(uint32_t handle);

// Queues the start-up silence; part of device initialisation.
void sound_queue_startup_silence();

// Wraps a malloc'd buffer as a handle and queues it (see sound_queue_push). With every
// slot in use the buffer is freed and nothing is queued; a null buffer queues nothing.
void sound_queue_samples(uint8_t* samples, uint32_t byte_length, bool wait);

// Queues byte_length bytes of silence (see sound_queue_samples).
void sound_queue_silence(uint32_t byte_length, bool wait);

// Forgets the device and every slot so tests can start from the first sound again.
void sound_reset_for_tests();

// ---------------------------------------------------------------------------------------
// The handle table as the sound-file operations see it. Everything below runs with the
// table lock held (sound_table_lock), which is never held across a sleep.
// ---------------------------------------------------------------------------------------

std::unique_lock<std::mutex> sound_table_lock();

// True when the mixer can decode files: with a device, or on SDL's silent driver when no
// device works (nothing is then played, but files are still measured and checked).
bool sound_decoder_ready();

inline constexpr uint32_t kSoundMusicHandle = 1;

// Slot index of a handle, -1 when no slot holds it.
int32_t sound_find_slot(uint32_t handle);

// Takes the first free slot, cleared, at full volume, and gives it the next handle
// number; -1 when every slot is in use. The caller fills in chunk, length and capabilities.
int32_t sound_claim_slot_locked();

// Program-thread entry checks for a slot: 0 does nothing, unknown or closed handles are
// error 5. Returns the slot index, or -1 when the caller has nothing more to do. Handle 1
// is not a slot and is error 5 here.
int32_t sound_lookup_slot_locked(uint32_t handle);

// Clears a slot's playing flag once the mixer has finished it.
void sound_update_playing_locked(int32_t index);

void sound_slot_play_locked(int32_t index);
void sound_slot_stop_locked(int32_t index);

// Set only inside sound_loop: the next play repeats endlessly.
extern bool sound_loop_request;

// Applies a slot's stored 3-D position to its mixer channel.
void sound_apply_position_locked(int32_t index);

// The music stream forms of play, stop, is-playing and close (handle 1): they check that
// the stream is open and not closed (error 5 otherwise). Play may release the lock while
// it waits for the player to start before a pending seek.
void sound_music_play_locked(std::unique_lock<std::mutex>& lock);
void sound_music_stop_locked();
int32_t sound_music_is_playing_locked();
void sound_music_close_locked();

// Frees the stream's music once it is closed and silent.
void sound_music_reclaim_locked();

// Stops and closes an open stream without error checks (the program-restart reset).
void sound_music_stop_all_locked();

// Forgets the stream and the raw-sample ring (tests).
void sound_music_reset_for_tests_locked();
void sound_raw_reset_for_tests();
