// The raw-sample ring: stereo frames written one at a time by the program thread and read
// by the mixer thread in requests of any size, with growth under the audio lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// How the ring takes the lock the reader runs under (SDL's audio lock in the runtime).
struct RawRingLock {
    void (*lock)();
    void (*unlock)();
};

class RawSampleRing {
public:
    static constexpr uint32_t kInitialBytes = 32768;
    // About 3 hours of queued sound; a program that gets further ahead than that is out
    // of memory rather than growing without bound.
    static constexpr uint32_t kMaxBytes = 1u << 30;

    explicit RawSampleRing(RawRingLock lock) : lock_(lock) {}
    ~RawSampleRing();
    RawSampleRing(const RawSampleRing&) = delete;
    RawSampleRing& operator=(const RawSampleRing&) = delete;

    // Writer. Appends one frame, growing the ring first when it is full; false when no
    // memory is left (nothing is stored then).
    bool push_frame(int16_t left, int16_t right);

    // Reader, with the lock held. Copies up to byte_count queued bytes in order into out
    // and fills the rest with zeros. Returns the bytes copied; ran_dry tells whether
    // nothing queued was left unread.
    size_t read(uint8_t* out, size_t byte_count, bool& ran_dry);

    // Either side: bytes written and not yet read.
    uint64_t queued_bytes() const;

    // Writer, while no reader runs: back to the initial size once nothing is queued.
    void shrink_when_empty();
    // Writer: drops everything and the buffer (tests and resets).
    void reset();

    uint32_t capacity_bytes() const { return capacity_; }

private:
    bool grow();

    RawRingLock lock_;
    // Changed only by the writer, under the lock; the reader uses them under the lock.
    uint8_t* buffer_ = nullptr;
    uint32_t capacity_ = 0;  // a power of two, or 0 before the first frame
    // Byte counters since the start; positions in the buffer are counter & (capacity - 1).
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> write_{0};
};
