// Serial ports through the file statements, with a socat pty pair standing in for the
// cable: OPEN "COMn:", PUT and PRINT # out, GET, INPUT$ and LINE INPUT # in, LOC, EOF,
// the read timeout, CLOSE, and the errors of bad names and missing devices.
#include <fcntl.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "file_fixture.h"
#include "support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

class SerialPortTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        ASSERT_TRUE(pair_.ready()) << "socat did not make the pty pair";
        setenv("BASIC_COM1", pair_.near_path().c_str(), 1);
    }
    void TearDown() override {
        FileTest::TearDown();
        unsetenv("BASIC_COM1");
        unsetenv("BASIC_COM2");
    }
    void open_port(const std::string& name, int32_t n, int64_t length = 0, int32_t length_given = 0,
                   int32_t mode = kFileModeRandom) {
        file_open(bstr(name), mode, kFileAccessDefault, kFileLockDefault, n, length, length_given);
    }
    // Waits until LOC(n) reports at least count bytes.
    int64_t wait_for_waiting(int32_t n, int64_t count) {
        int64_t loc = 0;
        for (int i = 0; i < 300 && (loc = file_loc(n)) < count; ++i) usleep(10000);
        return loc;
    }
    PtyPair pair_;
};

TEST_F(SerialPortTest, BytesTravelUnchangedBothWays) {
    open_port("COM1:9600,N,8,1,DS2000", 1, 256, 1);
    ASSERT_EQ(take_error(), 0u);

    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    file_put(1, 0, 0, all.data(), static_cast<int64_t>(all.size()));
    file_print(1, bstr("HELLO"), 0, 0, 1);
    const uint8_t word[4] = {0x1a, 0x0d, 0x0a, 0xff};
    file_put(1, 0, 0, word, 4);
    ASSERT_EQ(take_error(), 0u);
    EXPECT_EQ(pair_.far_read(all.size() + 7 + 4), all + "HELLO\r\n" + std::string("\x1a\r\n\xff", 4));

    pair_.far_write(std::string("LINE ONE\r\nLINE TWO\n\x01\x02\x03\x04") + "abcdefg");
    EXPECT_EQ(wait_for_waiting(1, 30), 30);  // LOC: the bytes waiting on the line
    EXPECT_EQ(file_eof(1), 0);
    BasicString* line = variable();
    file_line_input(1, line);
    EXPECT_EQ(text_of(line), "LINE ONE");
    file_line_input(1, line);
    EXPECT_EQ(text_of(line), "LINE TWO");
    EXPECT_EQ(file_loc(1), 11);
    uint8_t got[4] = {};
    file_get(1, 0, 0, got, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "\x01\x02\x03\x04");
    EXPECT_EQ(text_of(file_input_chars(5, 1)), "abcde");
    EXPECT_EQ(file_loc(1), 2);
    EXPECT_EQ(file_eof(1), 0);
    EXPECT_EQ(text_of(file_input_chars(2, 1)), "fg");
    EXPECT_EQ(file_eof(1), -1);  // nothing left on the line
    EXPECT_EQ(take_error(), 0u);

    // A line end's partner that has not come yet is not waited for, and a lone CR ends a line.
    pair_.far_write("ALPHA\rBETA\r\n");
    ASSERT_EQ(wait_for_waiting(1, 12), 12);
    file_line_input(1, line);
    EXPECT_EQ(text_of(line), "ALPHA");
    file_line_input(1, line);
    EXPECT_EQ(text_of(line), "BETA");
    EXPECT_EQ(file_loc(1), 0);
    EXPECT_EQ(take_error(), 0u);

    file_close(1);
    EXPECT_EQ(take_error(), 0u);
    open_port("COM1:9600,N,8,1", 1);  // the line is free again after CLOSE
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(SerialPortTest, ReadsEndAfterTheReadTimeout) {
    open_port("COM1:9600,N,8,1,DS300", 1, 4, 1);
    ASSERT_EQ(take_error(), 0u);
    uint8_t got[4] = {9, 9, 9, 9};
    auto start = Clock::now();
    file_get(1, 0, 0, got, 4);
    int64_t took = elapsed_ms(start);
    EXPECT_EQ(take_error(), 0u);  // a short read is no error: zeros and EOF
    EXPECT_GE(took, 295);
    EXPECT_LT(took, 300 + 1500);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), std::string(4, '\0'));
    EXPECT_EQ(file_eof(1), -1);

    pair_.far_write("ab");
    ASSERT_EQ(wait_for_waiting(1, 2), 2);
    start = Clock::now();
    EXPECT_EQ(text_of(file_input_chars(5, 1)), "ab");  // what came within the timeout
    took = elapsed_ms(start);
    EXPECT_GE(took, 295);
    EXPECT_LT(took, 300 + 1500);

    start = Clock::now();
    BasicString* line = variable();
    file_line_input(1, line);
    EXPECT_EQ(take_error(), 62u);  // nothing came at all
    EXPECT_GE(elapsed_ms(start), 295);
    file_close(1);

    open_port("COM1:9600,N,8,1,CS0,DS0", 1, 4, 1);
    ASSERT_EQ(take_error(), 0u);
    start = Clock::now();
    file_get(1, 0, 0, got, 4);
    EXPECT_EQ(text_of(file_input_chars(3, 1)), "");
    EXPECT_LT(elapsed_ms(start), 250);  // DS0: at once
    file_print(1, bstr("quick"), 0, 0, 0);
    EXPECT_EQ(pair_.far_read(5), "quick");
    EXPECT_EQ(take_error(), 0u);
}

// The line as set up, read back from the device. A pty keeps the speed and the stop bits
// (and always reports 8 data bits without parity, whatever it is given).
TEST_F(SerialPortTest, TheLineIsSetUpFromTheOptionString) {
    struct Case {
        const char* name;
        speed_t speed;
        bool two_stop_bits;
    };
    const Case cases[] = {
        {"COM1:", B300, false},          {"COM1:110", B110, true},          {"COM1:110,,5", B110, true},
        {"COM1:19200,O,8,2", B19200, true}, {"com1:9600,n,8,1,rs,cs0,ds0", B9600, false},
        {"COM1:115200,M,7,1.5", B115200, true},
    };
    const int watcher = ::open(pair_.near_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_port(c.name, 3);
        ASSERT_EQ(take_error(), 0u);
        termios t;
        ASSERT_EQ(tcgetattr(watcher, &t), 0);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        file_close(3);
    }
    close(watcher);
}

TEST_F(SerialPortTest, BadNamesAndMissingDevicesLeaveTheNumberFree) {
    setenv("BASIC_COM2", path("no-such-device").c_str(), 1);
    write_file(path("plain"), "x");
    setenv("BASIC_COM3", path("plain").c_str(), 1);
    struct Case {
        const char* name;
        uint32_t error;
    };
    const Case cases[] = {
        {"COM1:9600,X", 64}, {"COM256:", 64},          {"COM:", 64},  {"COM1:9600,N,8,1,RS,RS", 64},
        {"COM2:9600", 68},   {"COM3:9600", 68},  // a plain file is no serial line
        {"COM1:12345", 68},  // a speed the line cannot run at
    };
    for (const Case& c : cases) {
        open_port(c.name, 1);
        EXPECT_EQ(take_error(), c.error) << c.name;
        EXPECT_EQ(file_free_number(), 1) << c.name;
    }
    unsetenv("BASIC_COM3");

    open_port("COM1:9600,N,8,1", 1);
    ASSERT_EQ(take_error(), 0u);
    open_port("COM1:9600,N,8,1", 2);  // held by #1
    EXPECT_EQ(take_error(), 68u);
    EXPECT_EQ(file_free_number(), 2);
}

}  // namespace

// Closing the window asks the program thread to stop: a LINE INPUT # waiting on a silent
// port with the longest read timeout (65.535 s) gives up within a second of the request.
TEST_F(SerialPortTest, AReadOnASilentPortEndsSoonAfterTheStopRequest) {
    open_port("COM1:9600,N,8,1,DS65535", 1, 0, 0, kFileModeInput);
    ASSERT_EQ(take_error(), 0u);
    Clock::time_point requested{};
    std::thread stopper([&requested] {
        usleep(300000);
        requested = Clock::now();
        error_state.stop_requested.store(1);
    });
    BasicString* line = variable();
    file_line_input(1, line);
    const Clock::time_point returned = Clock::now();
    stopper.join();
    error_state.stop_requested.store(0);
    take_error();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - requested).count(), 1000);
    file_close(1);
}
