// "COMn:options" names: which names are ports, the settings every option string yields,
// and the names that are bad.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "files/files.h"

namespace {

// The scratch settings let callers ignore the result. The name goes in as bytes with a length, so
// zero bytes reach the parser.
SerialNameKind parse(const std::string& name, SerialSettings* s = nullptr) {
    SerialSettings scratch{};
    return file_serial_parse(reinterpret_cast<const uint8_t*>(name.data()), name.size(), s ? s : &scratch);
}

TEST(FileSerialName, OrdinaryFileNamesAreNotPorts) {
    // A name is a port only in the form COM, digits, colon. "COM01:" and "COM0:" fall outside that
    // form and are files, even though "COM:" is a bad name.
    for (const char* name : {"", "COM", "CO1:", "COMX:", "COM1", "COM0:", "COM01:", "COM1A:", "COM 1:", "data.txt",
                             "COMMAND.COM", "com1.txt", "XCOM1:"}) {
        EXPECT_EQ(parse(name), SerialNameKind::disk_file) << name;
    }
}

TEST(FileSerialName, PortNumbersOutsideOneTo255AreBad) {
    // Once the form matches, a number outside 1 to 255 is a bad name, and that includes one that
    // overflows.
    for (const char* name : {"COM:", "COM256:", "COM999:", "COM99999999999999999999:"}) {
        EXPECT_EQ(parse(name), SerialNameKind::bad_name) << name;
    }
    SerialSettings s{};
    for (int port : {1, 2, 9, 10, 99, 255}) {
        ASSERT_EQ(parse("COM" + std::to_string(port) + ":", &s), SerialNameKind::port) << port;
        EXPECT_EQ(s.port, port);
    }
    ASSERT_EQ(parse("com3:", &s), SerialNameKind::port);
    EXPECT_EQ(s.port, 3);
}

// stop_bits is in tenths: 10, 15 and 20 stand for 1, 1.5 and 2, as the "1.5" row shows.
struct Expected {
    uint32_t baud;
    SerialParity parity;
    int data_bits;
    int stop_bits;
    int text_mode, line_feed, no_rts;
    uint32_t cd, cs, ds, op;
};

TEST(FileSerialName, OptionStringsYieldTheirSettings) {
    constexpr auto N = SerialParity::none, E = SerialParity::even, O = SerialParity::odd, S = SerialParity::space,
                   M = SerialParity::mark, PE = SerialParity::pe;
    struct Case {
        const char* name;
        Expected want;
    };
    // With no options the defaults are 300 baud, even parity, 7 bits, 1 stop bit, CD 0, CS 1000,
    // DS 1000 and OP 10000. At 110 and 75 baud the stop bits default to 2 (1.5 with 5 bits), while
    // 111 gets 1. Without OP, CD2000 gives OP 20000, and DS7000 gives 65535, the cap.
    const Case cases[] = {
        {"COM1:", {300, E, 7, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:,", {300, E, 7, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:110", {110, E, 7, 20, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:110,,5", {110, E, 5, 15, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:75,,6", {75, E, 6, 20, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:111,,5", {111, E, 5, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:110,,5,1", {110, E, 5, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,n,8,1,", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,O,7,2", {9600, O, 7, 20, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,S,7,1.5", {9600, S, 7, 15, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,M", {9600, M, 7, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,PE", {9600, PE, 7, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:,,,", {300, E, 7, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM2:1200,,,,RS", {1200, E, 7, 10, 0, 0, 1, 0, 1000, 1000, 10000}},
        {"COM2:1200,N,8,1,RS,", {1200, N, 8, 10, 0, 0, 1, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,CS0,DS0", {9600, N, 8, 10, 0, 0, 0, 0, 0, 0, 0}},
        {"COM1:9600,N,8,1,CD,CS,DS,OP", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,CD100", {9600, N, 8, 10, 0, 0, 0, 100, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,CD2000", {9600, N, 8, 10, 0, 0, 0, 2000, 1000, 1000, 20000}},
        {"COM1:9600,N,8,1,DS7000", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 7000, 65535}},
        {"COM1:9600,N,8,1,DS50,OP7", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 50, 7}},
        {"COM1:9600,N,8,1,CS65535,DS65535", {9600, N, 8, 10, 0, 0, 0, 0, 65535, 65535, 65535}},
        {"COM1:9600,N,8,1,ASC,LF", {9600, N, 8, 10, 1, 1, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,LF,ASC", {9600, N, 8, 10, 1, 1, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,LF", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},  // LF needs ASC
        {"COM1:9600,N,8,1,BIN,LF", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,TB2048,RB4096", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"COM1:9600,N,8,1,TB,RB", {9600, N, 8, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
        {"com1:9600,e,7,1,rs,asc,lf,cd0,cs10,ds20,op30,tb0,rb0",
         {9600, E, 7, 10, 1, 1, 1, 0, 10, 20, 30}},
        {"COM1:4294967295", {4294967295u, E, 7, 10, 0, 0, 0, 0, 1000, 1000, 10000}},
    };
    // Bare CD, CS, DS and OP keep their defaults. TB and RB are accepted but change none of the
    // checked fields. LF counts only after ASC, in either order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialSettings s{};
        ASSERT_EQ(parse(c.name, &s), SerialNameKind::port);
        EXPECT_EQ(s.baud, c.want.baud);
        EXPECT_EQ(s.parity, c.want.parity);
        EXPECT_EQ(s.data_bits, c.want.data_bits);
        EXPECT_EQ(s.stop_bits, c.want.stop_bits);
        EXPECT_EQ(s.text_mode, c.want.text_mode);
        EXPECT_EQ(s.line_feed, c.want.line_feed);
        EXPECT_EQ(s.no_rts, c.want.no_rts);
        EXPECT_EQ(s.cd_ms, c.want.cd);
        EXPECT_EQ(s.cs_ms, c.want.cs);
        EXPECT_EQ(s.ds_ms, c.want.ds);
        EXPECT_EQ(s.op_ms, c.want.op);
    }
}

TEST(FileSerialName, BadOptionStringsAreBadNames) {
    // The rejections cover: a repeated option, a zero baud or one with a leading zero, bits
    // outside 5 to 8, stop bits of 0 or 3, an empty option, BIN together with ASC, CS above 65535
    // or with a leading zero, trailing characters, a space or a semicolon, a baud of 2^32, and a
    // fifth comma.
    for (const char* name : {
             "COM1:9600,X",          "COM1:9600,N,8,1,RS,RS",   "COM1:0",              "COM1:N",
             "COM1:09600",           "COM1:9600,8",             "COM1:9600,N,9",       "COM1:9600,N,4",
             "COM1:9600,N,A",        "COM1:9600,N,8,3",         "COM1:9600,N,8,0",     "COM1:9600,N,8,1.5X",
             "COM1:1.5",             "COM1:9600,N,8,1,,",       "COM1:9600,N,8,1,,RS", "COM1:9600,N,8,1,XYZ",
             "COM1:9600,N,8,1,BIN,ASC", "COM1:9600,N,8,1,ASC,ASC", "COM1:9600,N,8,1,CS65536",
             "COM1:9600,N,8,1,CS00", "COM1:9600,N,8,1,CS01",    "COM1:9600,N,8,1,RS1", "COM1:9600,N,8,1,LF1",
             "COM1:9600,N,8,1,ASCI", "COM1:9600,N,8,1,CS1A",    "COM1:9600,N,8,1,DS-1", "COM1: 9600",
             "COM1:9600;N",          "COM1:4294967296",         "COM1:9600,N,8,1,TB99999999999",
             "COM1:9600,N,8,1,LF,LF", "COM1:9600,N,8,1,CD,CD",  "COM1:9600,EVEN",      "COM1:9600,N,8,1,1",
             "COM1:,,,,,"}) {
        EXPECT_EQ(parse(name), SerialNameKind::bad_name) << name;
    }
    // The length of 12 keeps the zero byte. It must give a bad name, not a name cut off at that
    // byte.
    EXPECT_EQ(parse(std::string("COM1:9600\0,N", 12)), SerialNameKind::bad_name);
    EXPECT_EQ(parse("COM1:9600,N,8,1,\xc3\xa9"), SerialNameKind::bad_name);
}

// Random names built from the pieces of the syntax and from raw bytes: a port with every
// field inside its range, a bad name or a disk file, and nothing else.
TEST(FileSerialName, RandomNamesGiveSettingsOrAnError) {
    // std::string(1, '\0') holds a real zero byte, whereas the literal "\0" would make an empty
    // string.
    static const std::string kPieces[] = {
        "COM", "com", "1", "0", "255", "256", ":", ",", ",,", "9600", "110", "N", "E", "O", "S", "M", "PE", "5",
        "8", "1.5", "2", "RS", "BIN", "ASC", "LF", "TB", "RB", "CD", "CS", "DS", "OP", "65535", "65536",
        "99999999999", ".", " ", "\xff", std::string(1, '\0'),
    };
    std::mt19937 rng(1234);
    std::uniform_int_distribution<size_t> pick(0, sizeof kPieces / sizeof kPieces[0] - 1);
    std::uniform_int_distribution<int> count(0, 16), byte(0, 255);
    int ports = 0, bad = 0;
    for (int round = 0; round < 200000; ++round) {
        // Half the rounds begin with "COM1:", so the options get parsed. Most of the rest are disk
        // files.
        std::string name = round % 2 ? "COM1:" : "";
        for (int i = count(rng); i > 0; --i) {
            // About 20 in 256 pieces are a single raw byte.
            if (byte(rng) < 20) name += static_cast<char>(byte(rng));
            else name += kPieces[pick(rng)];
        }
        SerialSettings s{};
        const SerialNameKind kind = parse(name, &s);
        if (kind == SerialNameKind::port) {
            ++ports;
            ASSERT_GE(s.port, 1) << name;
            ASSERT_GT(s.baud, 0u) << name;
            // Six parity values are named in the settings test, so their numbers must not go above
            // 5.
            ASSERT_LE(static_cast<int>(s.parity), 5) << name;
            ASSERT_TRUE(s.data_bits >= 5 && s.data_bits <= 8) << name;
            ASSERT_TRUE(s.stop_bits == 10 || s.stop_bits == 15 || s.stop_bits == 20) << name;
            ASSERT_TRUE(s.cd_ms <= 65535 && s.cs_ms <= 65535 && s.ds_ms <= 65535 && s.op_ms <= 65535) << name;
            // A line feed setting may appear only together with text mode.
            ASSERT_TRUE(s.line_feed == 0 || s.text_mode == 1) << name;
        } else if (kind == SerialNameKind::bad_name) {
            ++bad;
        }
    }
    // Both counts must pass 1000, which shows the generator reaches ports and bad names alike.
    EXPECT_GT(ports, 1000);
    EXPECT_GT(bad, 1000);
}

}  // namespace
