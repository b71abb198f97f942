// Tests of the raw-sample ring and stream: every frame comes back once and in order for
// any request size, through wrap-arounds and growth, with a concurrent reader; and the
// stream on the test device starts, drains and stops by itself.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "sound/private/raw_ring.h"
#include "sound_fixture.h"

namespace {

std::mutex test_audio_lock;
void lock_test_audio() { test_audio_lock.lock(); }
void unlock_test_audio() { test_audio_lock.unlock(); }
constexpr RawRingLock kTestLock{lock_test_audio, unlock_test_audio};

// Frame k carries k on the left and its complement on the right, so a lost, repeated or
// reordered byte shows.
int16_t left_of(uint32_t k) { return static_cast<int16_t>(k * 7 + 1); }
int16_t right_of(uint32_t k) { return static_cast<int16_t>(~(k * 7 + 1)); }

// Collects what a reader got back and checks it against the frames written so far.
struct Collected {
    std::vector<uint8_t> bytes;

    void take(const uint8_t* data, size_t count) { bytes.insert(bytes.end(), data, data + count); }

    // The first `frames` frames, in order and complete.
    ::testing::AssertionResult holds(uint32_t frames) const {
        if (bytes.size() != size_t{frames} * 4) {
            return ::testing::AssertionFailure() << bytes.size() << " bytes back, " << frames * 4 << " written";
        }
        for (uint32_t k = 0; k < frames; ++k) {
            const auto left = static_cast<int16_t>(bytes[4 * k] | (bytes[4 * k + 1] << 8));
            const auto right = static_cast<int16_t>(bytes[4 * k + 2] | (bytes[4 * k + 3] << 8));
            if (left != left_of(k) || right != right_of(k)) {
                return ::testing::AssertionFailure() << "frame " << k << " is " << left << "/" << right;
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// One read of n bytes: everything up to the queued count is data, the rest zeros.
size_t read_request(RawSampleRing& ring, size_t n, Collected& out, bool* dry = nullptr) {
    std::vector<uint8_t> stream(n, 0xAA);
    const uint64_t queued = ring.queued_bytes();
    bool ran_dry = false;
    lock_test_audio();
    const size_t data = ring.read(stream.data(), n, ran_dry);
    unlock_test_audio();
    if (data != std::min<uint64_t>(queued, n)) ADD_FAILURE() << data << " bytes read of " << queued << " queued";
    out.take(stream.data(), data);
    for (size_t i = data; i < n; ++i) {
        if (stream[i] != 0) ADD_FAILURE() << "byte " << i << " after the data is not silence";
    }
    if (dry != nullptr) *dry = ran_dry;
    return data;
}

TEST(RawRingTest, AnyRequestSizeGetsEveryFrameOnceInOrder) {
    for (size_t request : {size_t{1}, size_t{7}, size_t{2047}, size_t{2049}, size_t{4096}}) {
        RawSampleRing ring(kTestLock);
        Collected back;
        uint32_t written = 0;
        // Keep the ring between a third and nine tenths full so reads wrap around the end
        // again and again at every offset, without growth.
        for (int round = 0; round < 400; ++round) {
            while (ring.queued_bytes() + 4 <= RawSampleRing::kInitialBytes * 9 / 10) {
                ASSERT_TRUE(ring.push_frame(left_of(written), right_of(written)));
                ++written;
            }
            while (ring.queued_bytes() > RawSampleRing::kInitialBytes / 3) read_request(ring, request, back);
        }
        EXPECT_EQ(ring.capacity_bytes(), RawSampleRing::kInitialBytes) << "no growth was needed";
        bool dry = false;
        while (!dry) read_request(ring, request, back, &dry);
        EXPECT_EQ(ring.queued_bytes(), 0u);
        EXPECT_TRUE(back.holds(written)) << "request size " << request;
        EXPECT_GT(written, 100000u);
    }
}

TEST(RawRingTest, FullRingGrowsAndKeepsWrappedData) {
    for (size_t request : {size_t{1}, size_t{7}, size_t{2047}, size_t{2049}, size_t{4096}}) {
        RawSampleRing ring(kTestLock);
        Collected back;
        uint32_t written = 0;
        // Wrap first, then fill past the capacity: the unread part straddles the end when
        // the ring grows.
        for (; written < 6000; ++written) ASSERT_TRUE(ring.push_frame(left_of(written), right_of(written)));
        while (ring.queued_bytes() > 1000) read_request(ring, request, back);
        for (int i = 0; i < 60000; ++i, ++written) {
            ASSERT_TRUE(ring.push_frame(left_of(written), right_of(written)));
            if (i % 5000 == 0) read_request(ring, request, back);
        }
        EXPECT_GT(ring.capacity_bytes(), RawSampleRing::kInitialBytes);
        bool dry = false;
        while (!dry) read_request(ring, request, back, &dry);
        EXPECT_TRUE(back.holds(written)) << "request size " << request;
        ring.shrink_when_empty();
        EXPECT_EQ(ring.capacity_bytes(), RawSampleRing::kInitialBytes);
    }
}

TEST(RawRingTest, DryOnlyWhenEverythingWasRead) {
    RawSampleRing ring(kTestLock);
    Collected back;
    bool dry = true;
    for (uint32_t k = 0; k < 10; ++k) ring.push_frame(left_of(k), right_of(k));
    EXPECT_EQ(read_request(ring, 39, back, &dry), 39u);
    EXPECT_FALSE(dry);
    EXPECT_EQ(read_request(ring, 1, back, &dry), 1u);
    EXPECT_TRUE(dry) << "the request that takes the last byte runs the ring dry";
    EXPECT_EQ(read_request(ring, 64, back, &dry), 0u);
    EXPECT_TRUE(dry);
    EXPECT_TRUE(back.holds(10));
}

// A writer and a reader on two threads, the reader under the lock as the mixer would be,
// with request sizes that change every call: run under ThreadSanitizer this also shows the
// growth is free of races.
TEST(RawRingTest, ConcurrentWriterAndReaderThroughGrowth) {
    RawSampleRing ring(kTestLock);
    constexpr uint32_t kFrames = 400000;  // grows to 2 MB while the reader lags
    std::atomic<bool> writer_done{false};
    Collected back;
    back.bytes.reserve(size_t{kFrames} * 4);
    std::thread reader([&] {
        const size_t kSizes[] = {1, 7, 2047, 2049, 4096, 3, 8192};
        size_t call = 0;
        std::vector<uint8_t> stream(8192);
        for (;;) {
            const bool done = writer_done.load();
            const size_t n = kSizes[call++ % 7];
            bool ran_dry = false;
            lock_test_audio();
            const size_t data = ring.read(stream.data(), n, ran_dry);
            unlock_test_audio();
            back.take(stream.data(), data);
            if (done && ran_dry) break;
            if (call % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (uint32_t k = 0; k < kFrames; ++k) ASSERT_TRUE(ring.push_frame(left_of(k), right_of(k)));
    writer_done.store(true);
    reader.join();
    EXPECT_TRUE(back.holds(kFrames));
}

// ---------------------------------------------------------------------------------------
// The stream on the test device
// ---------------------------------------------------------------------------------------

using RawStreamTest = SoundTest;

TEST_F(RawStreamTest, StartsAfterAQuarterSecondQueuedDrainsAndStops) {
    ASSERT_TRUE(sound_device_ready());
    // 4095 frames: one short of the start.
    for (int i = 0; i < 4095; ++i) sound_raw_sample(0.25, 0, false);
    EXPECT_EQ(sound_raw_queued(), 0.0) << "silent until 16384 bytes are queued";
    // One second in all, written far faster than it plays.
    for (int i = 4095; i < 22050; ++i) sound_raw_sample(std::sin(i * 0.1), -0.5, true);
    const double first = sound_raw_queued();
    EXPECT_GT(first, 0.5);
    EXPECT_LE(first, 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double later = sound_raw_queued();
    EXPECT_LT(later, first - 0.15) << "the queue falls as it plays";
    // Runs dry about a second after it started and stops by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sound_raw_queued() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(sound_raw_queued(), 0.0);
    // And starts again on the next samples.
    for (int i = 0; i < 8192; ++i) sound_raw_sample(0.1, 0.1, true);
    EXPECT_GT(sound_raw_queued(), 0.05);
}

TEST_F(RawStreamTest, WriterAheadOfTheMixerGrowsTheRingWithoutLosingTheStart) {
    // Five seconds at once: the ring grows four times while the mixer thread reads.
    for (int i = 0; i < 5 * 22050; ++i) sound_raw_sample((i % 100) / 100.0, -(i % 100) / 100.0, true);
    EXPECT_GT(sound_raw_queued(), 4.5);
    EXPECT_EQ(error_state.error_number, 0u);
}

}  // namespace
