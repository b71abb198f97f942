// Raw samples: the ring frames go into (wrap-around copies, a full check on every write,
// growth under the audio lock) and the mixer hook that plays it.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "sound/private/raw_ring.h"
#include "sound/private/sound_private.h"
#include "sound/sound.h"

RawSampleRing::~RawSampleRing() { std::free(buffer_); }

bool RawSampleRing::push_frame(int16_t left, int16_t right) {
    if (buffer_ == nullptr) {
        auto* first = static_cast<uint8_t*>(std::malloc(kInitialBytes));
        if (first == nullptr) return false;
        lock_.lock();
        buffer_ = first;
        capacity_ = kInitialBytes;
        lock_.unlock();
    }
    const uint64_t write = write_.load(std::memory_order_relaxed);
    // Acquire: the reader has finished copying the bytes it released before we reuse them.
    // The reader may stop inside a frame, so a whole frame must fit into the free space.
    if (write - read_.load(std::memory_order_acquire) + 4 > capacity_ && !grow()) return false;
    uint8_t* frame = buffer_ + (write & (capacity_ - 1));  // 4-byte frames never straddle the end
    const auto l = static_cast<uint16_t>(left);
    const auto r = static_cast<uint16_t>(right);
    frame[0] = static_cast<uint8_t>(l);
    frame[1] = static_cast<uint8_t>(l >> 8);
    frame[2] = static_cast<uint8_t>(r);
    frame[3] = static_cast<uint8_t>(r >> 8);
    write_.store(write + 4, std::memory_order_release);
    return true;
}

bool RawSampleRing::grow() {
    if (capacity_ >= kMaxBytes) return false;
    const uint32_t old_capacity = capacity_;
    const uint32_t new_capacity = old_capacity * 2;
    // Allocated before taking the lock so the mixer is held up only by the copy.
    auto* bigger = static_cast<uint8_t*>(std::malloc(new_capacity));
    if (bigger == nullptr) return false;
    lock_.lock();
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t write = write_.load(std::memory_order_relaxed);
    // Every unread byte keeps its counter, so it moves to counter & (new capacity - 1).
    for (uint64_t position = read; position < write;) {
        const uint32_t from = static_cast<uint32_t>(position & (old_capacity - 1));
        const uint32_t to = static_cast<uint32_t>(position & (new_capacity - 1));
        const uint64_t count = std::min<uint64_t>({write - position, old_capacity - from, new_capacity - to});
        std::memcpy(bigger + to, buffer_ + from, count);
        position += count;
    }
    uint8_t* old = buffer_;
    buffer_ = bigger;
    capacity_ = new_capacity;
    lock_.unlock();
    std::free(old);
    return true;
}

size_t RawSampleRing::read(uint8_t* out, size_t byte_count, bool& ran_dry) {
    const uint64_t write = write_.load(std::memory_order_acquire);
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t available = write - read;
    const size_t count = buffer_ == nullptr ? 0 : static_cast<size_t>(std::min<uint64_t>(available, byte_count));
    if (count > 0) {
        const uint32_t from = static_cast<uint32_t>(read & (capacity_ - 1));
        const size_t first = std::min<size_t>(count, capacity_ - from);
        std::memcpy(out, buffer_ + from, first);
        std::memcpy(out + first, buffer_, count - first);  // wrapped past the end
    }
    std::memset(out + count, 0, byte_count - count);
    read_.store(read + count, std::memory_order_release);
    ran_dry = count == available;
    return count;
}

uint64_t RawSampleRing::queued_bytes() const {
    const uint64_t read = read_.load(std::memory_order_acquire);
    return write_.load(std::memory_order_acquire) - read;
}

void RawSampleRing::shrink_when_empty() {
    if (capacity_ <= kInitialBytes || queued_bytes() != 0) return;
    auto* small = static_cast<uint8_t*>(std::malloc(kInitialBytes));
    if (small == nullptr) return;  // keep the big one
    lock_.lock();
    uint8_t* old = buffer_;
    buffer_ = small;
    capacity_ = kInitialBytes;
    lock_.unlock();
    std::free(old);
}

void RawSampleRing::reset() {
    lock_.lock();
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    read_.store(0);
    write_.store(0);
    lock_.unlock();
}

namespace {

constexpr uint64_t kRawHookStartBytes = 16384;  // about 0.19 s queued before it sounds
constexpr double kBytesPerSecond = 88200.0;
constexpr int32_t kErrorRawOutOfMemory = 257;

void raw_audio_lock() { SDL_LockAudio(); }
void raw_audio_unlock() { SDL_UnlockAudio(); }

RawSampleRing raw_ring{{raw_audio_lock, raw_audio_unlock}};
// Changed under the audio lock only; read without it as a hint.
std::atomic<bool> raw_hooked{false};
// Set by the hook when the stream ran dry; the writer then gives back a grown buffer.
std::atomic<bool> raw_ran_dry{false};

int16_t raw_convert(double value) {
    if (value >= 1.0) return 32767;
    if (value <= -1.0) return -32768;
    if (std::isnan(value)) return 0;
    return static_cast<int16_t>(std::floor(value * 32767.99999));
}

}  // namespace

void sound_raw_sample(double left, double right, bool right_given) {
    sound_init();
    const int16_t left_sample = raw_convert(left);
    const int16_t right_sample = right_given ? raw_convert(right) : left_sample;
    // Without a device nothing would ever read the ring: the samples go nowhere.
    if (!sound_device_ready()) return;
    if (raw_ran_dry.exchange(false)) raw_ring.shrink_when_empty();
    if (!raw_ring.push_frame(left_sample, right_sample)) {
        error_raise(kErrorRawOutOfMemory);
        return;
    }
    if (!raw_hooked.load() && raw_ring.queued_bytes() >= kRawHookStartBytes) {
        SDL_LockAudio();
        if (!raw_hooked.load()) {
            Mix_HookMusic(sound_raw_mixer_hook, nullptr);
            raw_hooked.store(true);
        }
        SDL_UnlockAudio();
    }
}

double sound_raw_queued() {
    if (!raw_hooked.load()) return 0.0;
    SDL_LockAudio();
    const double seconds = raw_hooked.load() ? static_cast<double>(raw_ring.queued_bytes()) / kBytesPerSecond : 0.0;
    SDL_UnlockAudio();
    return seconds;
}

void sound_raw_mixer_hook(void* /*user_data*/, uint8_t* stream, int byte_count) {
    if (byte_count <= 0) return;
    bool ran_dry = false;
    raw_ring.read(stream, static_cast<size_t>(byte_count), ran_dry);
    if (ran_dry) {
        // Ran dry: the music player gets the mixer back until enough is queued again.
        Mix_HookMusic(nullptr, nullptr);
        raw_hooked.store(false);
        raw_ran_dry.store(true);
    }
}

void sound_raw_reset_for_tests() {
    if (sound_device_ready()) {
        SDL_LockAudio();
        if (raw_hooked.load()) Mix_HookMusic(nullptr, nullptr);
        raw_hooked.store(false);
        SDL_UnlockAudio();
    }
    raw_ran_dry.store(false);
    raw_ring.reset();
}
