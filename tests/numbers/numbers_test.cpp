// Tests of RND, RANDOMIZE, TIMER, the rate limiter and the float-to-integer conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <cstdint>
#include <limits>

#include "errors/errors.h"
#include "numbers/numbers.h"

namespace {

// Turns a 24-bit state into the float RND gives, state / 2^24, in [0, 1). State 0 gives 0 and
// 16777215 gives the largest value.
float state_value(uint32_t state) { return static_cast<float>(state) / 16777216.0f; }

class NumbersTest : public ::testing::Test {
protected:
    // Each test starts with no pending error and the generator's start state, since both are
    // globals shared by every test.
    void SetUp() override {
        error_state.error_number = 0;
        random_state = kRandomStartState;
    }
    void TearDown() override { error_state.error_number = 0; }
};

// ---------------------------------------------------------------------------------------
// RND and RANDOMIZE
// ---------------------------------------------------------------------------------------

TEST_F(NumbersTest, FirstNumbersOfARunFollowTheGenerator) {
    // Worked out by hand from state 0x50000, multiplier 0xFD43FD and increment 0xC39EC3.
    constexpr uint32_t kStates[] = {11837123, 8949370, 9722709, 4858052, 5065847};
    // With no argument, each call steps the generator once and returns the new state over 2^24.
    for (uint32_t state : kStates) EXPECT_EQ(random_next(0.0f, 0), state_value(state));
    random_state = kRandomStartState;
    // A positive argument steps as well. The first value is again 11837123 / 2^24, about
    // 0.7055475.
    EXPECT_FLOAT_EQ(random_next(1.0f, 1), 0.7055475f);
}

TEST_F(NumbersTest, ZeroArgumentRepeatsAndPositiveArgumentSteps) {
    const float first = random_next(0.0f, 0);
    // An argument of 0 returns the last value again without stepping. 7.5 then steps to the second
    // state of the run.
    EXPECT_EQ(random_next(0.0f, 1), first);
    EXPECT_EQ(random_next(0.0f, 1), first);
    EXPECT_EQ(random_next(7.5f, 1), state_value(8949370));
}

TEST_F(NumbersTest, NegativeArgumentReseedsFromItsBitPattern) {
    struct Case { float x; uint32_t state; };
    constexpr Case kCases[] = {{-1.0f, 3758214}, {-2.0f, 11967619}, {-0.5f, 12146822}, {-12345.0f, 7571569}};
    // Each negative value sets the state from its bits, so the same value gives the same number
    // twice in a row, whatever came before.
    for (const Case& c : kCases) {
        random_next(0.0f, 0);  // whatever came before does not matter
        random_next(0.0f, 0);
        EXPECT_EQ(random_next(c.x, 1), state_value(c.state)) << c.x;
        EXPECT_EQ(random_next(c.x, 1), state_value(c.state)) << c.x;
    }
}

TEST_F(NumbersTest, RandomizeWithValueSeedsFromUpperBitsAndKeepsLowByte) {
    struct Case { double value; uint32_t seeded; uint32_t first; uint32_t second; };
    constexpr Case kCases[] = {
        {1.0, 0x3FF000, 12832451, 1769082},
        {0.0, 0x000000, 12820163, 6000250},
        {-1.0, 0xBFF000, 4443843, 10157690},
        {12345.0, 0x5C4800, 13551299, 14292602},
    };
    for (const Case& c : kCases) {
        // Both seeding modes must give the same state for the same value.
        for (int32_t mode : {kRandomSeedValue, kRandomSeedUsing}) {
            random_state = kRandomStartState;
            random_seed(c.value, mode);
            // The seeded states keep the start state's low byte of zero; RANDOMIZE sets only the
            // upper two bytes.
            EXPECT_EQ(random_state, c.seeded) << c.value;
            EXPECT_EQ(random_next(0.0f, 0), state_value(c.first));
            EXPECT_EQ(random_next(0.0f, 0), state_value(c.second));
        }
    }
    // The low byte of the old state survives a reseed.
    random_state = 0x1234AB;
    random_seed(1.0, kRandomSeedValue);
    // 0x1234AB keeps its AB under the new upper bytes 3FF0.
    EXPECT_EQ(random_state, 0x3FF0ABu);
}

TEST_F(NumbersTest, RandomizeIgnoresLowMantissaBits) {
    random_seed(1.0, kRandomSeedValue);
    const float a = random_next(0.0f, 0);
    random_state = kRandomStartState;
    // 1.0000001 differs from 1.0 only in low mantissa bits, so it seeds the same state.
    random_seed(1.0000001, kRandomSeedValue);
    EXPECT_EQ(random_next(0.0f, 0), a);
}

TEST_F(NumbersTest, FullPeriodStaysInsideUnitIntervalAndDiceCoverOneToN) {
    // The generator has period 2^24, so this visits every state once.
    int counts[11] = {};
    float lowest = 1.0f;
    float highest = 0.0f;
    // 2^24 calls make one full period, so the state must end where it began.
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const float r = random_next(0.0f, 0);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
        // Bucket 0 catches INT(RND * 10) + 1 above 10. Buckets 1 to 10 count each die face.
        ++counts[number_int(r * 10.0) + 1 > 10 ? 0 : number_int(r * 10.0) + 1];
    }
    EXPECT_EQ(random_state, kRandomStartState);
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_EQ(highest, 16777215.0f / 16777216.0f);
    EXPECT_EQ(counts[0], 0) << "INT(RND * 10) + 1 went above 10";
    // An even spread gives about 1677722 per face, and each face must have more than 1600000.
    for (int k = 1; k <= 10; ++k) EXPECT_GT(counts[k], 1600000) << k;
}

TEST_F(NumbersTest, PendingErrorLeavesGeneratorAlone) {
    // With error 5 pending, RND returns 0 and RANDOMIZE leaves the state unchanged.
    error_state.error_number = 5;
    EXPECT_EQ(random_next(0.0f, 0), 0.0f);
    random_seed(1.0, kRandomSeedValue);
    EXPECT_EQ(random_state, kRandomStartState);
}

// ---------------------------------------------------------------------------------------
// TIMER and the rate limiter
// ---------------------------------------------------------------------------------------

uint32_t fake_ticks = 0;
// Tick source for the timer tests: it returns fake_ticks, which the tests set by hand.
uint32_t fake_tick_source() { return fake_ticks; }

class TimerTest : public NumbersTest {
protected:
    void SetUp() override {
        NumbersTest::SetUp();
        // Swaps in the fake clock and clears the rate limiter's last time, so each test controls
        // both. TearDown puts the real source back.
        saved_source_ = timer_tick_source;
        timer_tick_source = fake_tick_source;
        rate_limit_last = 0.0;
    }
    void TearDown() override {
        timer_tick_source = saved_source_;
        NumbersTest::TearDown();
    }
    // Puts the clock at a time of day (milliseconds) with the tick counter at ticks.
    void at(uint32_t time_of_day_ms, uint32_t origin_ticks = 5000, uint32_t elapsed_ms = 0) {
        // TIMER is the origin's time of day plus the ticks elapsed since origin_ticks, with ticks
        // counted as milliseconds.
        timer_origin_ticks = origin_ticks;
        timer_origin_ms = time_of_day_ms;
        fake_ticks = origin_ticks + elapsed_ms;
    }
    uint32_t (*saved_source_)() = nullptr;
};

TEST_F(TimerTest, DefaultTimerMovesInClassicClockTicks) {
    struct Case { uint32_t ms; double expected; };
    // Default TIMER counts whole ticks at 18.2 per second, rounded. 27 ms is 0.4914 ticks and
    // gives 0; 28 ms is 0.5096 and gives one tick, 1 / 18.2 seconds.
    const Case kCases[] = {
        {0, 0.0},
        {27, 0.0},                                                         // below half a tick
        {28, static_cast<float>(1 / 18.2)},                                // rounds up to one tick
        {1000, static_cast<float>(18 / 18.2)},
        {3600000, static_cast<float>(std::nearbyint(3600 * 18.2) / 18.2)},
        {43200123, static_cast<float>(std::nearbyint(43200.123 * 18.2) / 18.2)},
    };
    for (const Case& c : kCases) {
        at(c.ms);
        EXPECT_EQ(timer_seconds(0, 0), c.expected) << c.ms;
    }
}

TEST_F(TimerTest, WrapsAtMidnightAndAcrossTickCounterOverflow) {
    at(86399990);  // 23:59:59.990
    const double before = timer_seconds(0, 0);
    EXPECT_NEAR(before, 86400.0, 0.06);
    // 20 ms later the time is 86400010 ms, which wraps to 10 ms. That is 0.182 ticks, rounded to
    // 0, and 0.01 to the millisecond.
    at(86399990, 5000, 20);  // 00:00:00.010
    EXPECT_EQ(timer_seconds(0, 0), 0.0);
    EXPECT_EQ(timer_seconds(0.001, 1), 0.01);
    // The 32-bit tick counter wrapping keeps counting on.
    at(1000, 0xFFFFFF00u, 0x200);
    EXPECT_DOUBLE_EQ(timer_seconds(0.001, 1), 1.512);
}

TEST_F(TimerTest, AccuracyArgument) {
    at(12345678);
    // Accuracy rounds to its own multiple: 12345.678 to 1 is 12346, and to 0.5 it is 24691 halves,
    // 12345.5.
    EXPECT_DOUBLE_EQ(timer_seconds(0.001, 1), 12345.678);
    EXPECT_DOUBLE_EQ(timer_seconds(1.0, 1), 12346.0);
    EXPECT_DOUBLE_EQ(timer_seconds(0.5, 1), 12345.5);
    at(2500);
    EXPECT_DOUBLE_EQ(timer_seconds(1.0, 1), 2.0);  // ties go to even
    EXPECT_DOUBLE_EQ(timer_seconds(1e-30, 1), 2.5);  // finer than a 64-bit count: unrounded
    // Zero, negative or NaN accuracy returns 0 and sets error 5.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        error_state.error_number = 0;
        EXPECT_EQ(timer_seconds(bad, 1), 0.0);
        EXPECT_EQ(error_state.error_number, 5u) << bad;
    }
}

TEST_F(TimerTest, RateLimiterKeepsRhythmAndDropsBacklog) {
    // A rate of 100 gives a period of 10 ticks. Each step checks the time the limiter records.
    at(0, 1000);
    timer_limit_rate(100);  // first pass only records the time
    EXPECT_EQ(rate_limit_last, 1000.0);
    timer_limit_rate(100);  // no time passed: sleeps about one period
    EXPECT_EQ(rate_limit_last, 1010.0);
    fake_ticks = 1022;  // a little late: keeps the rhythm
    timer_limit_rate(100);
    // 1022 is only 2 past the slot 1020, so 1020 is recorded, not the current time.
    EXPECT_EQ(rate_limit_last, 1020.0);
    fake_ticks = 1200;  // far behind: starts again from now
    timer_limit_rate(100);
    EXPECT_EQ(rate_limit_last, 1200.0);
    fake_ticks = 500;  // the clock went back
    timer_limit_rate(100);
    EXPECT_EQ(rate_limit_last, 500.0);
    EXPECT_EQ(error_state.error_number, 0u);
}

TEST_F(TimerTest, RateLimiterRejectsBadRates) {
    // 1/61 per second is a period over a minute, rejected like zero, negative and NaN.
    for (double bad : {0.0, -5.0, 1.0 / 61.0, std::nan("")}) {
        error_state.error_number = 0;
        timer_limit_rate(bad);
        EXPECT_EQ(error_state.error_number, 5u) << bad;
    }
    error_state.error_number = 0;
    timer_limit_rate(1.0 / 60.0);  // a period of exactly a minute is allowed
    EXPECT_EQ(error_state.error_number, 0u);
}

TEST(TimerCalibrationTest, OriginIsATimeOfDay) {
    timer_calibrate();
    // The origin is milliseconds into a day, so it stays below 86400000.
    EXPECT_LT(timer_origin_ms, 86400000u);
    const double now = timer_seconds(0.001, 1);
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 86400.0);
}

// Calibration takes the time of day to the millisecond at once: TIMER(0.001) reads the
// wall clock's time of day, and start-up never waits for a second boundary.
TEST(TimerCalibrationTest, TakesTheMillisecondsAtOnceAndTimerFollowsTheWallClock) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) timer_calibrate();  // waiting for whole seconds took two or more
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    timespec wall{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &wall), 0);
    std::tm local{};
    ASSERT_NE(localtime_r(&wall.tv_sec, &local), nullptr);
    // Seconds since local midnight from the wall clock, to compare with TIMER.
    const double expected = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + wall.tv_nsec / 1e9;
    const double timer = timer_seconds(0.001, 1);
    if (expected > 1.0 && expected < 86399.0) {
        EXPECT_NEAR(timer, expected, 0.05);  // away from midnight, where TIMER wraps
    }
}

TEST(TimerCalibrationTest, MillisecondsSinceMidnightInLocalTime) {
    const char* saved = std::getenv("TZ");
    const std::string saved_zone = saved != nullptr ? saved : "";
    // Fixed to UTC so the expected values do not depend on the machine's zone. The old TZ is put
    // back at the end.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case { int64_t epoch_seconds; uint32_t milliseconds; uint32_t expected; };
    // 86400 * 365 + 43200 is noon a year after the epoch, so 43200000 ms plus the 7 given.
    constexpr Case kCases[] = {{0, 250, 250}, {3661, 0, 3661000}, {86399, 999, 86399999},
                               {86400 * 365 + 43200, 7, 43200007}};
    for (const Case& c : kCases) {
        EXPECT_EQ(timer_ms_since_midnight(c.epoch_seconds, c.milliseconds), c.expected) << c.epoch_seconds;
    }
    if (saved != nullptr) {
        setenv("TZ", saved_zone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// ---------------------------------------------------------------------------------------
// Conversions and INT
// ---------------------------------------------------------------------------------------

TEST(NumberConversionTest, RoundsHalfToEvenWithoutOverflowError) {
    constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();
    struct Case { double value; int32_t expected; };
    // Values round half to even. Out-of-range values, NaN and infinity give the minimum int32,
    // which is also what -2147483648.0 converts to.
    const Case kCases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {0.49999999, 0},
        {2147483647.0, 2147483647}, {2147483647.4, 2147483647}, {2147483647.5, kIndefinite},
        {-2147483648.0, kIndefinite}, {-2147483648.5, kIndefinite}, {1e300, kIndefinite},
        {std::nan(""), kIndefinite}, {-std::numeric_limits<double>::infinity(), kIndefinite},
    };
    for (const Case& c : kCases) EXPECT_EQ(number_to_int32_double(c.value), c.expected) << c.value;
    EXPECT_EQ(number_to_int32_single(2.5f), 2);
    EXPECT_EQ(number_to_int32_single(-3.5f), -4);
    EXPECT_EQ(number_to_int32_single(3e9f), kIndefinite);
}

// Rounding goes to 32 bits first and only the low 16 bits are kept: 65536 gives 0 and 40000 gives
// -25536.
TEST(NumberConversionTest, IntegerAssignmentKeepsLow16Bits) {
    EXPECT_EQ(number_to_int16_double(32767.5), -32768);  // 32768 in 32 bits
    EXPECT_EQ(number_to_int16_single(32767.5f), -32768);
    EXPECT_EQ(number_to_int16_double(65536.0), 0);
    EXPECT_EQ(number_to_int16_double(-32768.5), -32768);
    EXPECT_EQ(number_to_int16_double(40000.0), 40000 - 65536);
}

TEST(NumberConversionTest, ExtendedToInt64) {
    EXPECT_EQ(number_to_int64(2.5L), 2);
    EXPECT_EQ(number_to_int64(-2.5L), -2);
    EXPECT_EQ(number_to_int64(4294967296.5L), 4294967296);
    // 9.3e18 is above the int64 maximum of about 9.22e18, so the minimum int64 comes back.
    EXPECT_EQ(number_to_int64(9.3e18L), std::numeric_limits<int64_t>::min());
}

TEST(NumberConversionTest, IntIsFloor) {
    struct Case { double value; int32_t expected; };
    // INT rounds down, so -0.5 gives -1 and -2.5 gives -3.
    constexpr Case kCases[] = {{2.999, 2}, {-0.5, -1}, {-2.0, -2}, {0.0, 0}, {9.9999994, 9}, {-2.5, -3}};
    for (const Case& c : kCases) EXPECT_EQ(number_int(c.value), c.expected) << c.value;
    EXPECT_EQ(number_int64(-0.25L), -1);
}

}  // namespace
