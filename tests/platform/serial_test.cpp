// Serial lines through termios, with a socat pty pair standing in for a cable.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/private/serial_termios.h"
#include "support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

constexpr PlatformSerialConfig k9600N81{9600, PlatformParity::none, 8, 10, false};

TEST(PlatformSerial, DevicePathsFollowTheEnvironment) {
    unsetenv("BASIC_COM3");
    EXPECT_EQ(platform_serial_device_path(1), "/dev/ttyS0");
    EXPECT_EQ(platform_serial_device_path(3), "/dev/ttyS2");
    EXPECT_EQ(platform_serial_device_path(255), "/dev/ttyS254");
    setenv("BASIC_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(platform_serial_device_path(3), "/dev/ttyUSB0");
    EXPECT_EQ(platform_serial_device_path(4), "/dev/ttyS3");
    setenv("BASIC_COM3", "", 1);
    EXPECT_EQ(platform_serial_device_path(3), "/dev/ttyS2");
    unsetenv("BASIC_COM3");
}

TEST(PlatformSerial, TheLineIsSetUpAsAsked) {
    PtyPair pair;
    ASSERT_TRUE(pair.ready()) << "socat did not make the pty pair";
    struct Case {
        PlatformSerialConfig config;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity_bits;  // PARENB, PARODD, CMSPAR as set
        bool two_stop_bits;
    };
    const Case cases[] = {
        {{300, PlatformParity::even, 7, 10, false}, B300, CS7, PARENB, false},
        {{110, PlatformParity::even, 5, 15, false}, B110, CS5, PARENB, true},
        {{9600, PlatformParity::none, 8, 20, true}, B9600, CS8, 0, true},
        {{19200, PlatformParity::odd, 6, 10, false}, B19200, CS6, PARENB | PARODD, false},
        {{1200, PlatformParity::space, 8, 10, false}, B1200, CS8, PARENB | CMSPAR, false},
        {{115200, PlatformParity::mark, 7, 10, false}, B115200, CS7, PARENB | PARODD | CMSPAR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config.baud);
        // The settings as built: every field the configuration names.
        termios start{};
        start.c_lflag = ICANON | ECHO | ISIG;
        start.c_oflag = OPOST;
        start.c_cflag = CS8 | PARENB | CSTOPB | CRTSCTS;
        termios built;
        ASSERT_TRUE(platform_serial_make_termios(start, c.config, &built));
        EXPECT_EQ(cfgetospeed(&built), c.speed);
        EXPECT_EQ(built.c_cflag & CSIZE, c.size);
        EXPECT_EQ(built.c_cflag & (PARENB | PARODD | CMSPAR), c.parity_bits);
        EXPECT_EQ((built.c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ((built.c_iflag & INPCK) != 0, c.parity_bits != 0);
        EXPECT_EQ((built.c_cflag & CRTSCTS) != 0, !c.config.rts_off);
        EXPECT_EQ(built.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(built.c_oflag & OPOST, 0u);

        // The settings read back from the line. A pty always reports 8 data bits
        // without parity, whatever it was given; speed and stop bits it keeps.
        const int fd = platform_serial_open(pair.near_path(), true, true, c.config);
        ASSERT_GE(fd, 0) << -fd;
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        platform_serial_close(fd);
    }
}

TEST(PlatformSerial, BytesPassUnchangedBothWays) {
    PtyPair pair;
    ASSERT_TRUE(pair.ready());
    const int fd = platform_serial_open(pair.near_path(), true, true, k9600N81);
    ASSERT_GE(fd, 0);
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += "\r\n\x1a\x03\x11\x13";
    ASSERT_EQ(platform_serial_write(fd, all.data(), static_cast<int64_t>(all.size()), 1000, nullptr),
              static_cast<int64_t>(all.size()));
    EXPECT_EQ(pair.far_read(all.size()), all);

    pair.far_write(all);
    for (int i = 0; i < 300 && platform_serial_waiting(fd) < static_cast<int64_t>(all.size()); ++i) usleep(10000);
    EXPECT_EQ(platform_serial_waiting(fd), static_cast<int64_t>(all.size()));
    std::string back(all.size(), '\0');
    EXPECT_EQ(platform_serial_read(fd, back.data(), static_cast<int64_t>(back.size()), 1000, nullptr),
              static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, all);
    EXPECT_EQ(platform_serial_waiting(fd), 0);
    platform_serial_close(fd);
}

TEST(PlatformSerial, ReadsWaitForTheirTimeoutAndNoLonger) {
    PtyPair pair;
    ASSERT_TRUE(pair.ready());
    const int fd = platform_serial_open(pair.near_path(), true, true, k9600N81);
    ASSERT_GE(fd, 0);
    char buffer[8];
    auto start = Clock::now();
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 300, nullptr), 0);
    int64_t took = elapsed_ms(start);
    EXPECT_GE(took, 295);
    EXPECT_LT(took, 300 + 1500);

    // Part of the bytes came: what came is returned once the time is up.
    pair.far_write("abc");
    start = Clock::now();
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 300, nullptr), 3);
    took = elapsed_ms(start);
    EXPECT_GE(took, 295);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // A timeout of 0 returns at once with what is waiting.
    start = Clock::now();
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 0, nullptr), 0);
    EXPECT_LT(elapsed_ms(start), 200);
    pair.far_write("xy");
    for (int i = 0; i < 300 && platform_serial_waiting(fd) < 2; ++i) usleep(10000);
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 0, nullptr), 2);
    EXPECT_EQ(std::string(buffer, 2), "xy");

    // Bytes that arrive while the read waits end it as soon as all are there.
    start = Clock::now();
    std::thread sender([&pair] {
        usleep(100000);
        pair.far_write("12345678");
    });
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 5000, nullptr), 8);
    sender.join();
    EXPECT_LT(elapsed_ms(start), 3000);
    platform_serial_close(fd);
}

TEST(PlatformSerial, DevicesThatCannotServeAreRefused) {
    PtyPair pair;
    ASSERT_TRUE(pair.ready());
    EXPECT_EQ(platform_serial_open("/dev/no-such-serial-line", true, true, k9600N81), -ENOENT);
    char pattern[] = "/tmp/not_a_tty.XXXXXX";
    const int plain = mkstemp(pattern);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(platform_serial_open(pattern, true, true, k9600N81), -ENOTTY);
    close(plain);
    unlink(pattern);

    PlatformSerialConfig odd_rate = k9600N81;
    odd_rate.baud = 12345;
    EXPECT_EQ(platform_serial_open(pair.near_path(), true, true, odd_rate), -EINVAL);

    // The line is held exclusively: a second opener is turned away until it is closed.
    const int fd = platform_serial_open(pair.near_path(), true, true, k9600N81);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform_serial_open(pair.near_path(), true, true, k9600N81), -EBUSY);
    platform_serial_close(fd);
    const int again = platform_serial_open(pair.near_path(), true, true, k9600N81);
    EXPECT_GE(again, 0);
    platform_serial_close(again);
}

}  // namespace

// The stop request ends a read (and a write to a line that takes nothing) within about a
// slice of the wait, however long the timeout.
TEST(PlatformSerial, ASetCancelFlagEndsAWaitingRead) {
    PtyPair pair;
    ASSERT_TRUE(pair.ready());
    const int fd = platform_serial_open(pair.near_path(), true, true, k9600N81);
    ASSERT_GE(fd, 0);
    std::atomic<uint8_t> cancel{0};
    Clock::time_point requested{};
    std::thread stopper([&] {
        usleep(300000);
        requested = Clock::now();
        cancel.store(1);
    });
    char buffer[8];
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 65535, &cancel), 0);
    const Clock::time_point returned = Clock::now();
    stopper.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - requested).count(), 1000);
    // Already set: a read takes what is waiting and does not wait.
    const auto start = Clock::now();
    EXPECT_EQ(platform_serial_read(fd, buffer, 8, 65535, &cancel), 0);
    EXPECT_LT(elapsed_ms(start), 200);
    platform_serial_close(fd);
}
