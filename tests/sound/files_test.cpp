// Tests of sound files and the music stream on the silent test device: requirement words,
// handle and capability errors, lengths, play, pause, limits, loops, copies, volume,
// 3-D position, seeking and the display loop's music limit.
#include <SDL_mixer.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "sound_files_fixture.h"
#include "strings/strings.h"
#include "sound_fixture.h"

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to timeout_ms for a condition, polling every 5 ms.
template <typename Condition>
bool eventually(Condition condition, int timeout_ms = 3000) {
    // Steps of 5 ms add up to about timeout_ms of sleep; the time the condition itself takes is
    // not counted, so the real wait can run longer.
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        if (condition()) return true;
        sleep_ms(5);
    }
    // One last check after the final sleep, so a condition that turns true during it still passes.
    return condition();
}

// Fixture for sound file tests: the files are written once per suite and shared by every test, and
// each test starts only when the test device is ready.
class SoundFileTest : public SoundTest {
protected:
    // Runs once before the suite's first test; each failed ASSERT here reports which format sox
    // could not write.
    static void SetUpTestSuite() {
        wav_1s = write_test_file("tone440.wav", wav_tone(440, 1.0));
        wav_mono_half = write_test_file("tone660_mono44k.wav", wav_tone(660, 0.5, 44100, 1));
        wav_short = write_test_file("tone880_short.wav", wav_tone(880, 0.1));
        // sox_file takes sox options and a synth command split by a bar; later tests rely on these
        // lengths: 0.5 s OGG, 2 s MP3 of two tones, 0.6 s FLAC.
        ogg_half = sox_file("tone880.ogg", "-r 44100 -c 1|synth 0.5 sine 880");
        mp3_2s = sox_file("two_tones.mp3", "-r 22050 -c 2|synth 1 sine 500 : synth 1 sine 1000");
        mp3_44k = sox_file("tone_44k.mp3", "-r 44100 -c 2|synth 0.5 sine 500");
        flac = sox_file("tone550.flac", "-r 22050 -c 1|synth 0.6 sine 550");
        ASSERT_FALSE(ogg_half.empty()) << "sox cannot write OGG";
        ASSERT_FALSE(mp3_2s.empty()) << "sox cannot write MP3 (libsox-fmt-mp3)";
        ASSERT_FALSE(flac.empty()) << "sox cannot write FLAC";
    }

    void SetUp() override {
        SoundTest::SetUp();
        // Checked after the base SetUp; a fatal failure here keeps the test body from running.
        ASSERT_TRUE(sound_device_ready());
    }

    // Thin wrapper over sound_open_c; a null words pointer means no requirement string.
    static uint32_t open(const std::string& path, const char* words) { return sound_open_c(path.c_str(), words); }

    // inline static members need no definition outside the class.
    static inline std::string wav_1s, wav_mono_half, wav_short, ogg_half, mp3_2s, mp3_44k, flac;
};

// ---------------------------------------------------------------------------------------
// Requirement words
// ---------------------------------------------------------------------------------------

TEST_F(SoundFileTest, RequirementWords) {
    struct Case {
        const char* words;  // null: not given
        uint32_t error;
        int result;  // 0 none, 1 the stream, 2 a sample handle
    };
    // Words are trimmed of spaces and matched in any case, but an empty piece, a repeat in another
    // case, a tab or any separator other than a comma raises error 5; SETPOS on a WAV file gives
    // no handle and no error.
    const Case kCases[] = {
        {"SYNC", 0, 2},           {" sync , vol ", 0, 2},   {"SyNc,PaUsE,LeN,VoL", 0, 2},
        {"VOL,PAUSE,LEN", 0, 1},  {nullptr, 0, 1},          {"", 0, 1},
        {"SYNC,,VOL", 5, 0},      {"SYNC,SYNC", 5, 0},      {"LOOP", 5, 0},
        {",", 5, 0},              {"SYNC,", 5, 0},          {" ", 5, 0},
        {"SYNC VOL", 5, 0},       {"SYNC;VOL", 5, 0},       {"vol,VOL", 5, 0},
        {"SYNC\tVOL", 5, 0},      {"SYNCVOL", 5, 0},        {"SYN", 5, 0},
        {"SYNC,SETPOS", 0, 0},    {"SETPOS", 0, 0},  // a sample never seeks; WAV streams cannot
    };
    for (const Case& c : kCases) {
        error_state.error_number = 0;
        const uint32_t handle = open(wav_1s, c.words);
        EXPECT_EQ(error_state.error_number, c.error) << (c.words ? c.words : "(none)");
        // Every handle above 1 counts as a sample handle, whatever its number.
        const int kind = handle == 0 ? 0 : handle == 1 ? 1 : 2;
        EXPECT_EQ(kind, c.result) << (c.words ? c.words : "(none)");
        error_state.error_number = 0;
        if (handle != 0) sound_close(handle);
    }
}

// Each gated operation raises error 5 on a handle opened with SYNC alone and succeeds on one
// opened with VOL, PAUSE and LEN as well.
TEST_F(SoundFileTest, CapabilitiesFollowTheWords) {
    const uint32_t plain = open(wav_1s, "SYNC");
    const uint32_t full = open(wav_1s, "SYNC,VOL,PAUSE,LEN");
    ASSERT_GT(plain, 1u);
    ASSERT_GT(full, 1u);
    struct Operation {
        const char* name;
        void (*run)(uint32_t);
    };
    // Each operation here needs one of VOL, PAUSE or LEN, so the handle opened with all three must
    // accept every one.
    const Operation kNeedsAWord[] = {
        {"volume", [](uint32_t h) { sound_volume(h, 0.5f); }},
        {"balance", [](uint32_t h) { sound_balance(h, 1, 0, 0); }},
        {"pause", [](uint32_t h) { sound_pause(h); }},
        {"is_paused", [](uint32_t h) { sound_is_paused(h); }},
        {"length", [](uint32_t h) { sound_length(h); }},
    };
    for (const Operation& op : kNeedsAWord) {
        error_state.error_number = 0;
        op.run(plain);
        EXPECT_EQ(error_state.error_number, 5u) << op.name << " without its word";
        error_state.error_number = 0;
        op.run(full);
        EXPECT_EQ(error_state.error_number, 0u) << op.name << " with its word";
    }
    // Even with every word a sample handle refuses seeking, and SETPOS next to SYNC opens nothing,
    // so no sample handle can seek.
    error_state.error_number = 0;
    sound_set_position(full, 0.5);
    EXPECT_EQ(error_state.error_number, 5u) << "a sample handle cannot seek";
}

// ---------------------------------------------------------------------------------------
// Handle errors
// ---------------------------------------------------------------------------------------

TEST_F(SoundFileTest, HandleErrorsAndHandleZero) {
    // Opened and closed at once, so the number was real but no longer is.
    const uint32_t closed = open(wav_short, "SYNC,VOL,PAUSE,LEN");
    ASSERT_GT(closed, 1u);
    sound_close(closed);
    struct Operation {
        const char* name;
        void (*run)(uint32_t);
    };
    const Operation kOperations[] = {
        {"loop", [](uint32_t h) { sound_loop(h); }},
        {"volume", [](uint32_t h) { sound_volume(h, 0.5f); }},
        {"balance", [](uint32_t h) { sound_balance(h, 1, 2, 3); }},
        {"pause", [](uint32_t h) { sound_pause(h); }},
        {"is_paused", [](uint32_t h) { sound_is_paused(h); }},
        {"length", [](uint32_t h) { sound_length(h); }},
        {"get_position", [](uint32_t h) { sound_get_position(h); }},
        {"set_position", [](uint32_t h) { sound_set_position(h, 1.0); }},
        {"limit", [](uint32_t h) { sound_limit(h, 1.0); }},
        {"copy", [](uint32_t h) { sound_copy(h); }},
        {"play_copy", [](uint32_t h) { sound_play_copy(h, 0.5f, true); }},
    };
    // A closed handle, a number never given out, and the stream before any was opened.
    for (uint32_t handle : {closed, 999999u, 1u}) {
        // Every operation raises error 5 on each of the three handles.
        for (const Operation& op : kOperations) {
            error_state.error_number = 0;
            op.run(handle);
            EXPECT_EQ(error_state.error_number, 5u) << op.name << " on handle " << handle;
        }
    }
    // Handle 0 is accepted by every operation with no error, and each query below answers 0.
    for (const Operation& op : kOperations) {
        error_state.error_number = 0;
        op.run(0);
        EXPECT_EQ(error_state.error_number, 0u) << op.name << " on handle 0";
    }
    EXPECT_EQ(sound_is_paused(0), 0);
    EXPECT_EQ(sound_length(0), 0.0);
    EXPECT_EQ(sound_get_position(0), 0.0);
    EXPECT_EQ(sound_copy(0), 0u);
}

// Volume must lie within 0 to 1, and NaN is refused; that range is checked even on handle 0 and
// with a null file name, and a negative seek on handle 0 is refused too, while sound_limit takes
// any value and the stream cannot be copied.
TEST_F(SoundFileTest, ArgumentErrors) {
    const uint32_t h = open(wav_1s, "SYNC,VOL");
    struct Case {
        const char* name;
        void (*run)(uint32_t);
        uint32_t error;
    };
    const Case kCases[] = {
        {"volume -0.1", [](uint32_t x) { sound_volume(x, -0.1f); }, 5},
        {"volume 1.01", [](uint32_t x) { sound_volume(x, 1.01f); }, 5},
        {"volume NaN", [](uint32_t x) { sound_volume(x, std::nanf("")); }, 5},
        {"volume 0 on handle 0 out of range", [](uint32_t) { sound_volume(0, 2.0f); }, 5},
        {"volume 0", [](uint32_t x) { sound_volume(x, 0.0f); }, 0},
        {"volume 1", [](uint32_t x) { sound_volume(x, 1.0f); }, 0},
        {"seek -1 on handle 0", [](uint32_t) { sound_set_position(0, -1.0); }, 5},
        {"play_file volume 2", [](uint32_t) { sound_play_file(nullptr, true, 2.0f, true); }, 5},
        {"limit with no range check", [](uint32_t x) { sound_limit(x, -5.0); }, 0},
        {"copy of the stream", [](uint32_t) { sound_copy(1); }, 5},
    };
    for (const Case& c : kCases) {
        error_state.error_number = 0;
        c.run(h);
        EXPECT_EQ(error_state.error_number, c.error) << c.name;
    }
}

// With error 6 pending, each command returns at once: the open and the copy give 0, and the number
// stays 6 even where the call would have raised an error of its own.
TEST_F(SoundFileTest, PendingErrorGuards) {
    const uint32_t h = open(wav_1s, "SYNC,VOL,PAUSE,LEN");
    error_state.error_number = 6;
    EXPECT_EQ(open(wav_1s, "SYNC"), 0u);
    EXPECT_EQ(sound_copy(h), 0u);
    sound_loop(h);
    sound_volume(h, 7.0f);  // would be error 5
    sound_set_position(h, 1.0);
    EXPECT_EQ(error_state.error_number, 6u);
    // Queries have no guard.
    EXPECT_DOUBLE_EQ(sound_length(h), 1.0);
    // Cleared so the query is checked from a clean state; the handle was never played, so it
    // reports 0.
    error_state.error_number = 0;
    EXPECT_EQ(sound_is_playing(h), 0);
}

// ---------------------------------------------------------------------------------------
// Sample handles playing
// ---------------------------------------------------------------------------------------

TEST_F(SoundFileTest, LengthsComeFromTheDecodedSamples) {
    // A tolerance of 1 ms fits lengths taken from decoded sample counts; a copy shares the same
    // samples, so its length must match exactly.
    struct Case {
        const std::string* path;
        double seconds;
    };
    const Case kCases[] = {{&wav_1s, 1.0}, {&wav_mono_half, 0.5}, {&wav_short, 0.1}, {&ogg_half, 0.5}};
    for (const Case& c : kCases) {
        const uint32_t h = open(*c.path, "SYNC,LEN");
        ASSERT_GT(h, 1u) << *c.path;
        EXPECT_NEAR(sound_length(h), c.seconds, 0.001) << *c.path;
        const uint32_t copy = sound_copy(h);
        EXPECT_DOUBLE_EQ(sound_length(copy), sound_length(h));
        sound_close(h);
        sound_close(copy);
    }
}

TEST_F(SoundFileTest, PlayPauseResumeKeepsThePosition) {
    // PAUSE is needed for sound_pause and sound_is_paused on this handle.
    const uint32_t h = open(wav_1s, "SYNC,PAUSE");
    sound_play(h);
    // -1 is the true value these queries return, and 0 is false.
    EXPECT_EQ(sound_is_playing(h), -1);
    sleep_ms(200);
    sound_pause(h);
    EXPECT_EQ(sound_is_paused(h), -1);
    EXPECT_EQ(sound_is_playing(h), 0);
    const double at_pause = sound_get_position(h);
    // 0.15 rather than 0.2 leaves room for the device to start late.
    EXPECT_GE(at_pause, 0.15);
    sleep_ms(300);
    // Exactly equal: the position does not move while paused.
    EXPECT_DOUBLE_EQ(sound_get_position(h), at_pause);
    // sound_find_slot gives the mixer channel of the handle, and the mixer itself must report that
    // channel paused.
    EXPECT_EQ(Mix_Paused(sound_find_slot(h)), 1);
    sound_play(h);  // resumes
    EXPECT_EQ(sound_is_paused(h), 0);
    EXPECT_EQ(sound_is_playing(h), -1);
    // Resuming continues from the paused point rather than from 0.
    EXPECT_NEAR(sound_get_position(h), at_pause, 0.1);
    // The rest of the second plays: the handle falls silent about 1 s after it started,
    // not counting the pause.
    EXPECT_TRUE(eventually([&] { return sound_is_playing(h) == 0; }));
    // A handle that has finished reports position 0.
    EXPECT_EQ(sound_get_position(h), 0.0);
}

TEST_F(SoundFileTest, PausingASilentHandleDoesNothing) {
    // The handle has not been played, so there is nothing to pause.
    const uint32_t h = open(wav_short, "SYNC,PAUSE");
    sound_pause(h);
    EXPECT_EQ(sound_is_paused(h), 0);
    EXPECT_EQ(error_state.error_number, 0u);
}

TEST_F(SoundFileTest, LimitCutsAndLoopRepeats) {
    const uint32_t limited = open(wav_1s, "SYNC");
    // 0.1 s of the 1 s tone; 900 ms is well short of the full second, so a pass shows the cut.
    sound_limit(limited, 0.1);
    sound_play(limited);
    EXPECT_TRUE(eventually([&] { return sound_is_playing(limited) == 0; }, 900)) << "the limit did not cut the 1 s sound";

    const uint32_t looped = open(wav_short, "SYNC");  // 0.1 s
    // sound_loop also starts playback, so no sound_play is needed.
    sound_loop(looped);
    sleep_ms(400);
    EXPECT_EQ(sound_is_playing(looped), -1) << "a looping 0.1 s sound still plays after 0.4 s";
    // Stopping takes effect at once: it is checked without waiting.
    sound_stop(looped);
    EXPECT_EQ(sound_is_playing(looped), 0);

    sound_loop(limited);  // a limited sound cannot loop
    EXPECT_EQ(error_state.error_number, 5u);
    error_state.error_number = 0;
    // A limit of 0 clears it, after which the same handle may loop, and looping starts it playing
    // again.
    sound_limit(limited, 0);
    sound_loop(limited);
    EXPECT_EQ(error_state.error_number, 0u);
    EXPECT_EQ(sound_is_playing(limited), -1);
}

TEST_F(SoundFileTest, CopiesPlayOnAfterTheSourceIsClosed) {
    // Slots in use before the test, so slots held elsewhere do not count.
    const int32_t before = sound_slots_in_use();
    const uint32_t source = open(wav_short, "SYNC,LEN");
    const uint32_t copy = sound_copy(source);
    // A copy gets a new, higher handle number.
    ASSERT_GT(copy, source);
    sound_play(copy);
    sound_close(source);  // the copy keeps the shared samples alive
    EXPECT_EQ(sound_is_playing(copy), -1);
    EXPECT_DOUBLE_EQ(sound_length(copy), 0.1);
    // The copy's 0.1 s runs out within the wait; its slot is freed only by sound_reclaim, so each
    // poll calls it first.
    sound_close(copy);  // closed while playing: reclaimed once silent
    EXPECT_TRUE(eventually([&] {
        sound_reclaim();
        return sound_slots_in_use() == before;
    }));
}

// play_copy and play_file start sounds without returning a handle; each holds a slot until it
// falls silent and sound_reclaim frees it.
TEST_F(SoundFileTest, PlayCopyAndPlayFileForgetTheirHandles) {
    const int32_t before = sound_slots_in_use();
    const uint32_t source = open(wav_short, "SYNC,VOL");
    sound_play_copy(source, 0.5f, true);
    sound_play_copy(source, 0.0f, false);
    BasicString name{};
    name.text = reinterpret_cast<uint8_t*>(wav_short.data());
    name.length = static_cast<int32_t>(wav_short.size());
    sound_play_file(&name, true, 0.25f, true);
    EXPECT_EQ(error_state.error_number, 0u);
    EXPECT_EQ(sound_slots_in_use(), before + 4);  // three playing, plus the source
    // A copy whose volume is refused never plays and leaves no slot behind.
    const uint32_t quiet_source = open(wav_short, "SYNC");
    sound_play_copy(quiet_source, 0.5f, true);
    EXPECT_EQ(error_state.error_number, 5u);
    error_state.error_number = 0;
    // After reclaiming, two slots remain, source and quiet_source, since the three 0.1 s sounds
    // have ended.
    EXPECT_TRUE(eventually([&] {
        sound_reclaim();
        return sound_slots_in_use() == before + 2;
    }));
}

// Volume from 0 to 1 maps onto the mixer's 0 to 128 and is rounded: 0.5 gives 64, 0.25 gives 32,
// and 0.999 gives 127.87, rounded up to 128.
TEST_F(SoundFileTest, VolumeAndBalanceReachTheMixer) {
    const uint32_t h = open(wav_1s, "SYNC,VOL");
    const int32_t channel = sound_find_slot(h);
    struct Case {
        float volume;
        int mixer_volume;
    };
    const Case kCases[] = {{1.0f, 128}, {0.5f, 64}, {0.0f, 0}, {0.999f, 128}, {0.25f, 32}};
    for (const Case& c : kCases) {
        sound_volume(h, c.volume);
        EXPECT_EQ(Mix_Volume(channel, -1), c.mixer_volume) << c.volume;
    }
    sound_balance(h, 0, 5, 0);  // no x and no z: straight ahead
    // The slot table is indexed by the same mixer channel; z becomes 1 when x and z are both 0,
    // and y keeps its value.
    const SoundSlot& slot = sound_slot_table.slots[channel];
    EXPECT_EQ(slot.z, 1.0f);
    EXPECT_EQ(slot.y, 5.0f);
}

// ---------------------------------------------------------------------------------------
// The music stream
// ---------------------------------------------------------------------------------------

TEST_F(SoundFileTest, OneStreamAtATime) {
    // A stream opened without SYNC gets handle 1, and sound_music_open then reports it open.
    EXPECT_EQ(open(ogg_half, "LEN,VOL,PAUSE"), 1u);
    EXPECT_TRUE(sound_music_open());
    EXPECT_NEAR(sound_length(1), 0.5, 0.01);
    // A second stream open while one is open gives 0 and error 5.
    EXPECT_EQ(open(wav_1s, "LEN"), 0u);
    EXPECT_EQ(error_state.error_number, 5u);
    error_state.error_number = 0;
    sound_play(1);
    EXPECT_EQ(sound_is_playing(1), -1);
    sound_close(1);
    // Closed: only the length still answers.
    EXPECT_NEAR(sound_length(1), 0.5, 0.01);
    // Any other query on the closed stream raises error 5.
    sound_is_playing(1);
    EXPECT_EQ(error_state.error_number, 5u);
    error_state.error_number = 0;
    // The next open replaces it, even while the old one still sounds.
    EXPECT_EQ(open(wav_1s, "LEN"), 1u);
    EXPECT_NEAR(sound_length(1), 1.0, 0.001);
    sound_close(1);
    // nullptr words still open the stream, but without LEN its length query is refused.
    EXPECT_EQ(open(wav_1s, nullptr), 1u);
    sound_length(1);
    EXPECT_EQ(error_state.error_number, 5u) << "length without LEN";
}

TEST_F(SoundFileTest, StreamFormatsAndLengths) {
    struct Case {
        const std::string* path;
        const char* words;
        uint32_t result;
        double seconds;
    };
    // Only the MP3 stream takes SETPOS; OGG and FLAC with SETPOS give handle 0 and, as checked
    // below, no error.
    const Case kCases[] = {
        {&wav_1s, "LEN", 1, 1.0},          {&ogg_half, "LEN", 1, 0.5},
        {&mp3_2s, "LEN,SETPOS", 1, 2.0},   {&flac, "LEN", 1, 0.6},
        {&ogg_half, "SETPOS", 0, 0},       {&flac, "SETPOS,LEN", 0, 0},
        {&mp3_44k, "", 0, 0},  // MP3 only at the device's rate: the mixer's converter overruns
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(open(*c.path, c.words), c.result) << *c.path << " " << c.words;
        // Refusals in this table are silent: every row must leave the error at 0.
        EXPECT_EQ(error_state.error_number, 0u);
        if (c.result == 1) {
            // An MP3 file holds whole frames, the encoder's header frame and its padding.
            EXPECT_NEAR(sound_length(1), c.seconds, 0.1) << *c.path;
            sound_close(1);
        }
    }
}

TEST_F(SoundFileTest, ModulesPlayAsStreamsWithoutALength) {
    const std::string mod = write_test_file("tune.mod", mod_tune());
    EXPECT_EQ(open(mod, "SYNC"), 0u) << "modules are not decoded into samples";
    EXPECT_EQ(open(mod, "LEN"), 0u) << "a module's length cannot be measured";
    // Both refusals above leave the error at 0, checked once after the second.
    EXPECT_EQ(error_state.error_number, 0u);
    // Without SYNC or LEN the module opens as the stream.
    ASSERT_EQ(open(mod, "VOL,PAUSE"), 1u);
    sound_play(1);
    EXPECT_EQ(sound_is_playing(1), -1);
    sleep_ms(100);
    EXPECT_EQ(sound_is_playing(1), -1);
    sound_stop(1);
}

TEST_F(SoundFileTest, StreamPauseSeekAndPosition) {
    ASSERT_EQ(open(mp3_2s, "SETPOS,PAUSE,VOL"), 1u);
    sound_set_position(1, 1.0);  // silent: taken at the next play
    EXPECT_EQ(sound_get_position(1), 0.0);
    sound_play(1);
    EXPECT_EQ(sound_is_playing(1), -1);
    // Play starts from the stored 1.0 s, within 0.15 s for device start-up.
    EXPECT_NEAR(sound_get_position(1), 1.0, 0.15);
    sound_pause(1);
    EXPECT_EQ(sound_is_paused(1), -1);
    const double at_pause = sound_get_position(1);
    sleep_ms(150);
    EXPECT_DOUBLE_EQ(sound_get_position(1), at_pause);
    sound_set_position(1, 0.25);  // while paused: the position moves, the pause stays
    EXPECT_NEAR(sound_get_position(1), 0.25, 0.01);
    EXPECT_EQ(sound_is_paused(1), -1);
    sound_play(1);
    EXPECT_EQ(sound_is_paused(1), 0);
    // A negative seek raises error 5 even on a valid stream.
    sound_set_position(1, -0.5);
    EXPECT_EQ(error_state.error_number, 5u);
    error_state.error_number = 0;
    sound_loop(1);
    sound_set_position(1, 0.5);
    EXPECT_EQ(error_state.error_number, 5u) << "a looping stream cannot seek";
    error_state.error_number = 0;
    // Volume and distance: 0.5 at a distance of 500 of 1000 gives a quarter.
    sound_volume(1, 0.5f);
    // Mix_VolumeMusic with -1 reads the music volume without changing it.
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    sound_balance(1, 0, 0, 500);
    EXPECT_EQ(Mix_VolumeMusic(-1), 32);
    sound_balance(1, 0, 0, 0.5);  // closer than 1: no attenuation
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    sound_stop(1);
    EXPECT_EQ(sound_is_playing(1), 0);
}

// The stream's limit is enforced through sound_check_music_limit, polled here every 10 ms for at
// most 3 s.
TEST_F(SoundFileTest, DisplayLoopStopsTheStreamAtItsLimit) {
    ASSERT_EQ(open(wav_1s, nullptr), 1u);
    sound_limit(1, 0.2);
    sound_play(1);
    const auto start = std::chrono::steady_clock::now();
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        sound_check_music_limit();  // as the display loop does after each event pass
        stopped = sound_is_playing(1) == 0;
        sleep_ms(10);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(stopped);
    // At least 190 ms: the 0.2 s limit less one 10 ms poll.
    EXPECT_GE(took.count(), 190);
    EXPECT_LT(took.count(), 900) << "1 s of music should have been cut at 0.2 s";
    sound_loop(1);  // a stream with a limit cannot loop
    EXPECT_EQ(error_state.error_number, 5u);
}

// ---------------------------------------------------------------------------------------
// File names: the DOS path rule of OPEN, KILL and NAME
// ---------------------------------------------------------------------------------------

// DOS programs name sound files as they name data files: with backslashes and in any
// letter case. A zero byte inside the name is refused as OPEN refuses it (the file
// before the zero byte is another file).
TEST_F(SoundFileTest, NamesFollowTheDosPathRuleOfTheFileStatements) {
    // The subfolder is named Sfx in mixed case, so names in other cases must still resolve to it.
    const std::string folder = sound_test_path("names");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((folder + "/Sfx").c_str(), 0777), 0);
    write_test_file("names/Sfx/hit.wav", wav_tone(880, 0.25));
    // Builds a name with a zero byte inside; std::string keeps the bytes after it, and the
    // BasicString length below passes them on.
    const auto with_zero = [](std::string before, const char* after) {
        before.push_back('\0');
        return before.append(after);
    };
    struct Case {
        std::string name;
        const char* words;
        uint32_t handle;  // 0: refused; 1: the stream; 2: a sample handle
        uint32_t error;
    };
    // Backslashes and any letter case reach the same file, while a name with a zero byte inside
    // raises error 64 even though the part before the zero names a real file.
    const Case cases[] = {
        {folder + "\\SFX\\HIT.WAV", "SYNC,LEN", 2, 0},
        {folder + "/sfx\\Hit.Wav", "LEN", 1, 0},
        {folder + "\\Sfx\\hit.wav", "LEN", 1, 0},
        {folder + "/Sfx/hit.wav", "SYNC", 2, 0},
        {folder + "\\SFX\\MISS.WAV", "SYNC", 0, 0},               // missing: no handle, no error
        {with_zero(folder + "/Sfx/hit.wav", ".mp3"), "SYNC", 0, 64},  // cut short it names hit.wav
        {with_zero(folder + "/Sfx/hit.wav", ""), "LEN", 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasicString name{};
        name.text = reinterpret_cast<uint8_t*>(const_cast<char*>(c.name.data()));
        // The length counts the bytes after a zero byte too, so sound_open sees the whole name.
        name.length = static_cast<int32_t>(c.name.size());
        BasicString words{};
        words.text = reinterpret_cast<uint8_t*>(const_cast<char*>(c.words));
        words.length = static_cast<int32_t>(std::strlen(c.words));
        const uint32_t handle = sound_open(&name, &words);
        EXPECT_EQ(error_state.error_number, c.error);
        error_state.error_number = 0;
        if (c.handle == 0) {
            EXPECT_EQ(handle, 0u);
        } else if (c.handle == 1) {
            EXPECT_EQ(handle, 1u);
            // Every stream row gives LEN, so the length of the 0.25 s tone can be read.
            EXPECT_NEAR(sound_length(handle), 0.25, 0.01);
        } else {
            EXPECT_GT(handle, 1u);
        }
        if (handle != 0) sound_close(handle);
        // Clears the sound state between rows, so each row starts as if it were the first.
        sound_reset_for_tests();
    }
}

}  // namespace
