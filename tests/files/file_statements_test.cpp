// OPEN in every mode, CLOSE, FREEFILE, GET/PUT of spans and strings, SEEK, LOC, LOF, EOF,
// LOCK and INPUT$ on real files in a temporary folder, checked byte for byte from outside.
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <vector>

#include "file_fixture.h"

namespace {

// Builds a byte string from integer values, so tests can spell out zeros, the byte 26 and bytes
// above 127 that a string literal would end on or make hard to read; each value is narrowed to
// char, keeping its low eight bits.
std::string bytes_of(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// OPEN and CLOSE
// ---------------------------------------------------------------------------------------

TEST_F(FileTest, EveryModeOpensCreatesOrRefusesAsItShould) {
    // Each row opens name with mode on number 1, after first creating x.txt holding "old" when
    // file_exists is set, then checks the pending error and what x.txt holds afterwards.
    struct Case {
        const char* what;
        int32_t mode;
        bool file_exists;
        const char* name;
        uint32_t error;
        const char* content_after;  // nullptr: the file must not exist afterwards
    };
    // In the "x.txt/y" row x.txt exists as a plain file, so a folder in the path is not a folder:
    // error 76, and x.txt must still hold "old". The last row shows that mode 0 behaves like
    // RANDOM and creates the file.
    const Case cases[] = {
        {"INPUT of a missing file", kFileModeInput, false, "x.txt", 53, nullptr},
        {"INPUT in a missing folder", kFileModeInput, false, "nodir/x.txt", 76, nullptr},
        {"OUTPUT in a missing folder", kFileModeOutput, false, "nodir/x.txt", 76, nullptr},
        {"RANDOM in a missing folder", kFileModeRandom, false, "nodir/x.txt", 76, nullptr},
        {"APPEND in a missing folder", kFileOpenAppend, false, "nodir/x.txt", 76, nullptr},
        {"a folder of the path is a file", kFileModeOutput, true, "x.txt/y", 76, "old"},
        {"OUTPUT empties an existing file", kFileModeOutput, true, "x.txt", 0, ""},
        {"OUTPUT creates a missing file", kFileModeOutput, false, "x.txt", 0, ""},
        {"APPEND keeps an existing file", kFileOpenAppend, true, "x.txt", 0, "old"},
        {"RANDOM creates a missing file", kFileModeRandom, false, "x.txt", 0, ""},
        {"BINARY keeps an existing file", kFileModeBinary, true, "x.txt", 0, "old"},
        {"INPUT reads an existing file", kFileModeInput, true, "x.txt", 0, "old"},
        {"mode 0 is RANDOM", 0, false, "x.txt", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes x.txt left by the previous row so rows cannot see each other's files; the result
        // is ignored because the file is often missing.
        unlink(path("x.txt").c_str());
        if (c.file_exists) write_file(path("x.txt"), "old");
        open(c.name, c.mode, 1);
        EXPECT_EQ(take_error(), c.error);
        // A number has a record (lookup >= 0) exactly when the OPEN succeeded; a refused OPEN must
        // leave number 1 unbound.
        EXPECT_EQ(file_number_record(1) >= 0, c.error == 0);
        // Runs after failed opens too; closing a number that is not open does nothing, as the next
        // test checks.
        file_close(1);
        if (c.content_after == nullptr) {
            // access gives -1 when the path does not exist, which proves a failed OPEN created no
            // x.txt.
            EXPECT_EQ(access(path("x.txt").c_str(), F_OK), -1);
        } else {
            EXPECT_EQ(read_file(path("x.txt")), c.content_after);
        }
    }
}

TEST_F(FileTest, NumbersAndRecordLengthsAreCheckedBeforeAnythingOpens) {
    // n is the file number, length the LEN value and length_given whether a LEN clause was
    // written; record_length is the length expected on success.
    struct Case {
        int32_t n;
        int64_t length;
        int32_t length_given;
        uint32_t error;
        int64_t record_length;
    };
    // Worked rows: no LEN gives 128; LEN -1 also gives 128; LEN 0 or -2 is error 5; numbers 0 and
    // -3 are error 52 before any file is touched; LEN 40008 is kept as given.
    const Case cases[] = {
        {1, 0, 0, 0, 128}, {1, -1, 1, 0, 128}, {1, 1, 1, 0, 1},     {1, 0, 1, 5, 0},
        {1, -2, 1, 5, 0},  {0, 0, 0, 52, 0},   {-3, 0, 0, 52, 0},   {1, 40008, 1, 0, 40008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " len=" << c.length << " given=" << c.length_given);
        open("r.dat", kFileModeRandom, c.n, c.length, c.length_given);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(file_record(file_number_record(c.n)).record_length, c.record_length);
        }
        // Frees number 1 (and any other) so every row starts with nothing open.
        file_close_all();
    }
    // listing() is a set of names, so the count is 0 or 1; r.dat exists only because some rows
    // succeeded.
    EXPECT_EQ(listing().count("r.dat"), 1u);

    open("a.txt", kFileModeOutput, 3);
    open("b.txt", kFileModeOutput, 3);
    // Opening a number that is already open is error 55, and the check comes before the file is
    // created.
    EXPECT_EQ(take_error(), 55u);
    EXPECT_EQ(listing().count("b.txt"), 0u) << "a refused OPEN creates nothing";

    file_close(7);  // not open: nothing happens
    // A negative number is also closed silently, with no pending error.
    file_close(-7);
    EXPECT_EQ(take_error(), 0u);
}

// The mode string is judged by its first letter only, in either case; "a" is stored with the
// OUTPUT mode value, and an empty string or an unknown letter is error 54.
TEST_F(FileTest, ShortOpenTakesTheModeFromItsFirstLetter) {
    const struct {
        const char* m;
        uint8_t mode;
        uint32_t error;
    } cases[] = {{"O", kFileModeOutput, 0}, {"output", kFileModeOutput, 0}, {"a", kFileModeOutput, 0},
                 {"R", kFileModeRandom, 0}, {"b", kFileModeBinary, 0},      {"i", kFileModeInput, 0},
                 {"X", 0, 54},              {"", 0, 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        // Unlike the fixture's open helper, file_open_short is given the full path; 64 is the
        // record length, which the last lines check takes effect for RANDOM.
        file_open_short(bstr(c.m), 2, bstr(path("s.txt")), 64, 1);
        EXPECT_EQ(take_error(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(file_record(file_number_record(2)).mode, c.mode);
        }
        // Closing after each row frees number 2 for the next; for the refused rows it does
        // nothing.
        file_close(2);
    }
    file_open_short(bstr("R"), 2, bstr(path("s.txt")), 64, 1);
    EXPECT_EQ(file_record(file_number_record(2)).record_length, 64);
}

TEST_F(FileTest, FreeFileFindsTheLowestGapAndRecordsAreReusedLastReleasedFirst) {
    // With nothing open the lowest free number is 1.
    EXPECT_EQ(file_free_number(), 1);
    for (int n = 1; n <= 4; ++n) open("f" + std::to_string(n), kFileModeOutput, n);
    EXPECT_EQ(file_free_number(), 5);
    const int32_t record_of_2 = file_number_record(2);
    const int32_t record_of_3 = file_number_record(3);
    // Number 3 is released before number 2, so record_of_2 is the last released and must be the
    // first reused.
    file_close(3);
    file_close(2);
    // FREEFILE returns the lowest unused number, 2, although 3 is free too.
    EXPECT_EQ(file_free_number(), 2);
    open("g", kFileModeOutput, 9);
    // Record reuse does not follow file numbers: number 9 gets the record freed last (number 2's),
    // then number 10 gets number 3's.
    EXPECT_EQ(file_number_record(9), record_of_2);
    open("h", kFileModeOutput, 10);
    EXPECT_EQ(file_number_record(10), record_of_3);
    file_close_all();
    EXPECT_EQ(file_free_number(), 1);
    // Every number used above is unbound after CLOSE with no arguments.
    for (int n : {1, 4, 9, 10}) EXPECT_LT(file_number_record(n), 0);
}

TEST_F(FileTest, LookingUpAHugeNumberIsError52AndGrowsNothing) {
    // bound is the size of the number table's storage; the checks below prove lookups of an
    // unopened number never grow it.
    const size_t bound_before = file_number_table.bound.size();
    // 2147483647 is the largest int32 value; EOF, LOF and SEEK on it each give 0 or do nothing and
    // leave error 52.
    EXPECT_EQ(file_eof(2147483647), 0);
    EXPECT_EQ(take_error(), 52u);
    EXPECT_EQ(file_lof(2147483647), 0);
    EXPECT_EQ(take_error(), 52u);
    file_seek(2147483647, 1);
    EXPECT_EQ(take_error(), 52u);
    EXPECT_EQ(file_number_table.bound.size(), bound_before);
    // The largest number can still be opened; it costs one entry.
    open("big", kFileModeOutput, 2147483647);
    EXPECT_EQ(take_error(), 0u);
    // Opening that number adds a single entry, so the table is not sized by the number itself.
    EXPECT_EQ(file_number_table.bound.size(), bound_before + 1);
    // Numbers 1 up to 2147483646 are still free, so FREEFILE still answers 1.
    EXPECT_EQ(file_free_number(), 1);
}

TEST_F(FileTest, OddNamesOpenTheFileTheyNameOrFailWithoutCreatingAnything) {
    const std::string spaced = "name with  spaces.txt";
    // A name with bytes above 127 that are not valid text in any one encoding; it must reach the
    // disk as the same bytes.
    const std::string non_ascii = "caf\xe9 \x82\xff.dat";
    for (const std::string& name : {spaced, non_ascii}) {
        SCOPED_TRACE(name);
        open(name, kFileModeOutput, 1);
        EXPECT_EQ(take_error(), 0u);
        file_print_bytes(1, reinterpret_cast<const uint8_t*>("x"), 1, 0, 0, 0);
        file_close(1);
        // Reading through path(name) from outside proves the file on disk carries exactly the name
        // given, double space and high bytes included.
        EXPECT_EQ(read_file(path(name)), "x");
    }
    mkdir(path("folder").c_str(), 0755);
    const std::set<std::string> before = listing();
    // Repeated "/abc" components make a path of at least 4000 bytes whose parts are each short;
    // the first "abc" folder does not exist, so this row expects 76, while one 4000-byte component
    // expects 53.
    std::string long_path = dir_;
    while (long_path.size() < 4000) long_path += "/abc";
    struct Case {
        const char* what;
        std::string full_name;
        int32_t mode;
        uint32_t error;
    };
    const Case cases[] = {
        {"a folder FOR OUTPUT", path("folder"), kFileModeOutput, 70},
        {"a folder FOR INPUT", path("folder"), kFileModeInput, 70},
        {"a folder FOR RANDOM", path("folder"), kFileModeRandom, 70},
        {"a 4000-byte name", path(std::string(4000, 'n')), kFileModeOutput, 53},
        {"a 4000-byte path of short folders", long_path, kFileModeOutput, 76},
        {"an empty name", "", kFileModeOutput, 64},
        {"a name with a zero byte", path(std::string("a\0b", 3)), kFileModeOutput, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls file_open with the full name directly, since the helper would prepend the
        // temporary folder and could not pass an empty name.
        file_open(bstr(c.full_name), c.mode, kFileAccessDefault, kFileLockDefault, 1, 0, 0);
        EXPECT_EQ(take_error(), c.error);
        EXPECT_LT(file_number_record(1), 0);
        // Comparing with the snapshot taken before the loop proves no refused OPEN left a file
        // behind.
        EXPECT_EQ(listing(), before);
    }
}

TEST_F(FileTest, AnInputFileStartingWithTheEndMarkIsAtItsEndAtOnce) {
    // Byte 26 as the first byte makes an INPUT file report EOF at once, even though "ab" follows
    // it.
    write_file(path("z.txt"), bytes_of({26, 'a', 'b'}));
    open("z.txt", kFileModeInput, 1);
    EXPECT_EQ(file_eof(1), -1);
    write_file(path("e.txt"), "");
    open("e.txt", kFileModeInput, 2);
    // An empty INPUT file is at its end too.
    EXPECT_EQ(file_eof(2), -1);
    write_file(path("t.txt"), "ab");
    open("t.txt", kFileModeInput, 3);
    EXPECT_EQ(file_eof(3), 0);
    // A sequential file at byte 0 reports LOC 1, by the 128-byte block rule tested further down.
    EXPECT_EQ(file_loc(3), 1);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(FileTest, TheSameFileOpenTwiceSeesItsOwnWrites) {
    open("twice.dat", kFileModeBinary, 1);
    open("twice.dat", kFileModeBinary, 2);
    ASSERT_EQ(take_error(), 0u);
    // Writes 5 bytes through number 1 at byte 1 of the shared file.
    file_put(1, 1, 1, "hello", 5);
    char got[6] = {};
    // Reading through number 2 must already see those bytes, and LOF on 2 must count them, so
    // neither handle may hold the write back.
    file_get(2, 1, 1, got, 5);
    EXPECT_STREQ(got, "hello");
    EXPECT_EQ(file_lof(2), 5);
}

// ---------------------------------------------------------------------------------------
// GET and PUT
// ---------------------------------------------------------------------------------------

TEST_F(FileTest, RandomRecordsLandAtTheirOffsetsAndShortSpansSkipTheRestOfTheRecord) {
    open("r.dat", kFileModeRandom, 1, 8, 1);
    const int32_t a = 0x11223344;
    // Record 2 with 8-byte records starts at byte offset (2-1)*8 = 8; after the transfer LOC and
    // the next SEEK position both name record 3.
    file_put(1, 2, 1, &a, 4);                 // record 2: bytes 8..11, position moves to 16
    EXPECT_EQ(file_loc(1), 3);
    EXPECT_EQ(file_seek_position(1), 3);
    // Position 0 with the given flag 0 means the current record, here 3, at offsets 16..23.
    file_put(1, 0, 0, "ABCDEFGH", 8);         // record 3 in full
    EXPECT_EQ(file_loc(1), 4);
    // Record 6 starts at (6-1)*8 = 40, so one byte there makes LOF 41 and offsets 24..39 read back
    // as zeros.
    file_put(1, 6, 1, "Z", 1);                // record 6, beyond the end: zeros in between
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(file_lof(1), 41);
    std::string expected(41, '\0');
    // The expected bytes are the int32 in little-endian order, as the host stores it.
    expected.replace(8, 4, bytes_of({0x44, 0x33, 0x22, 0x11}));
    expected.replace(16, 8, "ABCDEFGH");
    expected[40] = 'Z';
    EXPECT_EQ(read_file(path("r.dat")), expected);

    int32_t back = 0;
    file_get(1, 2, 1, &back, 4);
    EXPECT_EQ(back, a);
    EXPECT_EQ(file_loc(1), 3);
    // Offset 12 lies well inside the 41-byte file, so EOF is 0 after reading record 2.
    EXPECT_EQ(file_eof(1), 0);

    struct Error {
        const char* what;
        int64_t position;
        int32_t position_given;
        int64_t length;
        uint32_t error;
    };
    // Record numbers below 1 are error 63; a 9-byte span in an 8-byte record is error 59; GET and
    // PUT are each checked.
    const Error errors[] = {{"record 0", 0, 1, 4, 63}, {"record -1", -1, 1, 4, 63}, {"longer than a record", 1, 1, 9, 59}};
    for (const Error& e : errors) {
        SCOPED_TRACE(e.what);
        char buffer[16] = {};
        // take_error after each call clears the error, since a pending error would keep the
        // following PUT idle.
        file_get(1, e.position, e.position_given, buffer, e.length);
        EXPECT_EQ(take_error(), e.error);
        file_put(1, e.position, e.position_given, buffer, e.length);
        EXPECT_EQ(take_error(), e.error);
    }
    EXPECT_EQ(read_file(path("r.dat")), expected) << "refused transfers write nothing";
}

TEST_F(FileTest, GetPastTheEndOfABinaryFileGivesZerosAndEof) {
    write_file(path("b.dat"), "abc");
    open("b.dat", kFileModeBinary, 1);
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    // BINARY positions count bytes from 1, so position 2 reads "bc"; the four bytes past the end
    // are filled with zeros over the 'x' prefill.
    file_get(1, 2, 1, buffer, 6);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(std::string(buffer, 6), bytes_of({'b', 'c', 0, 0, 0, 0}));
    EXPECT_EQ(file_eof(1), -1);
    // LOC is 3, not 7: the position moves only over the bytes the file held.
    EXPECT_EQ(file_loc(1), 3);
    file_get(1, 1, 1, buffer, 1);
    // A successful read inside the file clears EOF again.
    EXPECT_EQ(file_eof(1), 0);
}

TEST_F(FileTest, ModesAndAccessDecideWhichTransfersAreAllowed) {
    write_file(path("m.txt"), "line\r\n");
    struct Case {
        const char* what;
        int32_t mode;
        int32_t access;
        // Expected errors, in call order, for GET, PUT, PRINT, LINE INPUT and INPUT$ of one
        // character.
        uint32_t get_error, put_error, print_error, line_input_error, input_chars_error;
    };
    const Case cases[] = {
        {"INPUT", kFileModeInput, kFileAccessDefault, 54, 54, 54, 0, 0},
        {"OUTPUT", kFileModeOutput, kFileAccessDefault, 54, 54, 0, 54, 62},
        {"APPEND", kFileOpenAppend, kFileAccessDefault, 54, 54, 0, 54, 62},
        {"BINARY ACCESS READ", kFileModeBinary, kFileAccessRead, 0, 75, 54, 54, 0},
        {"BINARY ACCESS WRITE", kFileModeBinary, kFileAccessWrite, 75, 0, 54, 54, 75},
        {"RANDOM ACCESS READ", kFileModeRandom, kFileAccessRead, 0, 75, 54, 54, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten each row because the OUTPUT and APPEND rows change the file.
        write_file(path("m.txt"), "line\r\nmore");
        open("m.txt", c.mode, 1, 0, 0, c.access);
        ASSERT_EQ(take_error(), 0u);
        char byte = 'q';
        file_get(1, 0, 0, &byte, 1);
        // Each call runs even after the one before it failed; take_error clears the error so it
        // cannot keep the next statement idle.
        EXPECT_EQ(take_error(), c.get_error);
        file_put(1, 0, 0, &byte, 1);
        EXPECT_EQ(take_error(), c.put_error);
        file_print(1, bstr("p"), 0, 0, 0);
        EXPECT_EQ(take_error(), c.print_error);
        BasicString* v = variable();
        file_line_input(1, v);
        EXPECT_EQ(take_error(), c.line_input_error);
        // For INPUT this reads the "m" after the line taken just above; OUTPUT, APPEND and RANDOM
        // ACCESS READ refuse it with 62, BINARY ACCESS WRITE with 75.
        file_input_chars(1, 1);
        EXPECT_EQ(take_error(), c.input_chars_error);
        file_close(1);
    }
}

TEST_F(FileTest, RandomStringsCarryALengthPrefixAndLeaveTheRestOfTheRecord) {
    write_file(path("s.dat"), std::string(24, '.'));
    open("s.dat", kFileModeRandom, 1, 12, 1);
    // A 2-byte little-endian length 5, then "hello"; the other 5 bytes of the 12-byte record keep
    // their dots.
    file_put_string(1, 1, 1, bstr("hello"));
    // Position 0 with flag 0 writes into the next record, 2: an empty string is just the prefix
    // 0,0 and the other 10 bytes keep their dots.
    file_put_string(1, 0, 0, bstr(""));
    // 11 bytes plus a 2-byte prefix is 13, one more than the record, so record 3 is not written
    // and the file stays 24 bytes.
    file_put_string(1, 0, 0, bstr("0123456789a"));
    EXPECT_EQ(take_error(), 59u) << "11 bytes and the prefix do not fit a 12-byte record";
    EXPECT_EQ(read_file(path("s.dat")), bytes_of({5, 0}) + "hello....." + bytes_of({0, 0}) + std::string(10, '.'));
    BasicString* v = variable();
    file_get_string(1, 1, 1, v);
    EXPECT_EQ(text_of(v), "hello");
    // After the record 1 string, LOC names the next record, 2.
    EXPECT_EQ(file_loc(1), 2);
    file_get_string(1, 0, 0, v);
    EXPECT_EQ(text_of(v), "");
    // Record 3 lies past the 24-byte end.
    file_get_string(1, 0, 0, v);  // nothing left: the string is empty, EOF is set
    EXPECT_EQ(text_of(v), "");
    EXPECT_EQ(file_eof(1), -1);
    EXPECT_EQ(take_error(), 0u);

    // A prefix announcing more than the record holds is refused and read again next time.
    write_file(path("bad.dat"), bytes_of({20, 0}) + "abcdefghij");
    open("bad.dat", kFileModeRandom, 2, 12, 1);
    // The prefix announces 20 bytes while a 12-byte record holds at most 10 after it.
    file_get_string(2, 1, 1, v);
    EXPECT_EQ(take_error(), 59u);
    // LOC stays 1: the refused GET does not advance the position.
    EXPECT_EQ(file_loc(2), 1);
    open("tiny.dat", kFileModeRandom, 3, 1, 1);
    // A 1-byte record cannot hold even the 2-byte prefix.
    file_get_string(3, 1, 1, v);
    EXPECT_EQ(take_error(), 59u);
}

TEST_F(FileTest, A40000ByteStringTakesAnEightBytePrefix) {
    std::string big(40000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 26);
    // 40000 string bytes plus the 8-byte prefix fill a 40008-byte record exactly.
    open("big.dat", kFileModeRandom, 1, 40008, 1);
    file_put_string(1, 1, 1, bstr(big));
    file_put_string(1, 2, 1, bstr("tail"));
    ASSERT_EQ(take_error(), 0u);
    const std::string file = read_file(path("big.dat"));
    // Record 2 adds the 2-byte prefix and the 4 bytes of "tail", since short strings still take 2
    // bytes.
    ASSERT_EQ(file.size(), 40008u + 6u);
    // 40000 = 0x9C40: low 15 bits 0x1C40 with the top bit set, then 40000 >> 15 = 1.
    EXPECT_EQ(file.substr(0, 8), bytes_of({0x40, 0x9C, 0x01, 0, 0, 0, 0, 0}));
    EXPECT_EQ(file.substr(8, 40000), big);
    // Record 2 begins right after record 1 at offset 40008.
    EXPECT_EQ(file.substr(40008), bytes_of({4, 0}) + "tail");
    BasicString* v = variable();
    file_get_string(1, 1, 1, v);
    EXPECT_EQ(text_of(v), big);
    file_get_string(1, 0, 0, v);
    EXPECT_EQ(text_of(v), "tail");

    // One byte short of 40008, so the long string is refused with 59 and the file stays empty.
    open("short.dat", kFileModeRandom, 2, 40007, 1);
    file_put_string(2, 1, 1, bstr(big));
    EXPECT_EQ(take_error(), 59u);
    EXPECT_EQ(read_file(path("short.dat")), "");
}

TEST_F(FileTest, BinaryStringsAreTheirBytesAndGetReadsAsManyAsTheStringHolds) {
    open("b.dat", kFileModeBinary, 1);
    // BINARY writes only the string's bytes, no prefix, at byte 3; bytes 1 and 2 become zeros.
    file_put_string(1, 3, 1, bstr("xyz"));
    EXPECT_EQ(read_file(path("b.dat")), bytes_of({0, 0}) + "xyz");
    BasicString* v = variable();
    string_assign(v, bstr("12"));
    // GET reads as many bytes as the variable already holds, two here, taking "yz" from bytes 4
    // and 5.
    file_get_string(1, 4, 1, v);
    EXPECT_EQ(text_of(v), "yz");
    // LOC in BINARY names the last byte transferred, 5.
    EXPECT_EQ(file_loc(1), 5);
    EXPECT_EQ(take_error(), 0u);
}

// ---------------------------------------------------------------------------------------
// SEEK, LOC, LOF, EOF, APPEND
// ---------------------------------------------------------------------------------------

TEST_F(FileTest, SequentialLocCountsBlocksOf128Bytes) {
    write_file(path("l.txt"), std::string(300, 'x'));
    open("l.txt", kFileModeInput, 1);
    const struct {
        int64_t position;
        int64_t loc;
    } cases[] = {{0, 1}, {1, 1}, {128, 1}, {129, 2}, {256, 2}, {257, 3}};
    for (const auto& c : cases) {
        // SEEK positions count from 1, so byte offset p is SEEK p + 1.
        file_seek(1, c.position + 1);
        EXPECT_EQ(file_loc(1), c.loc) << "at byte " << c.position;
        EXPECT_EQ(file_seek_position(1), c.position + 1);
    }
    file_seek(1, 0);
    // SEEK 0 is error 63.
    EXPECT_EQ(take_error(), 63u);
    // Seeking past the 300-byte end is allowed.
    file_seek(1, 400);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(file_eof(1), -1) << "an INPUT file positioned beyond its end is at its end";
}

TEST_F(FileTest, AppendWritesAfterTheEndAndLofLocFollowEachStatement) {
    write_file(path("a.txt"), "first\r\n");
    open("a.txt", kFileOpenAppend, 1);
    // APPEND starts at the end: 7 bytes, and LOC 1 by the block rule.
    EXPECT_EQ(file_lof(1), 7);
    EXPECT_EQ(file_loc(1), 1);
    // The last argument 1 ends the line with CR LF, so "second" adds 8 bytes: LOF 15, next
    // position 16.
    file_print(1, bstr("second"), 0, 0, 1);
    EXPECT_EQ(file_lof(1), 15);
    EXPECT_EQ(file_seek_position(1), 16);
    EXPECT_EQ(read_file(path("a.txt")), "first\r\nsecond\r\n");
    file_close(1);

    open("a.txt", kFileModeBinary, 2);
    // A fresh BINARY file reports LOC 0 before any transfer.
    EXPECT_EQ(file_loc(2), 0);
    file_seek(2, 21);  // beyond the end
    // SEEK alone does not lengthen the file.
    EXPECT_EQ(file_lof(2), 15);
    file_put(2, 0, 0, "!", 1);
    EXPECT_EQ(file_loc(2), 21);
    EXPECT_EQ(file_lof(2), 21);
    // Writing at byte 21 of a 15-byte file fills bytes 16 to 20 with five zeros.
    EXPECT_EQ(read_file(path("a.txt")), std::string("first\r\nsecond\r\n") + std::string(5, '\0') + "!");
}

// ---------------------------------------------------------------------------------------
// LOCK, INPUT$, the layer's codes
// ---------------------------------------------------------------------------------------

TEST_F(FileTest, LockRangesAreCheckedAndWorkOnEveryMode) {
    write_file(path("k.dat"), std::string(64, 'k'));
    open("k.dat", kFileModeRandom, 1, 16, 1);
    const struct {
        int64_t first;
        int32_t first_given;
        int64_t last;
        int32_t last_given;
        uint32_t error;
    } cases[] = {{0, 1, 0, 0, 5}, {1, 1, 0, 1, 5}, {-1, 1, 2, 1, 5}, {1, 1, 2, 1, 0},
                 {3, 1, 0, 0, 0}, {0, 0, 4, 1, 0}, {0, 0, 0, 0, 0},  {3, 1, 2, 1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.first_given << " TO " << c.last << "/" << c.last_given);
        file_lock(1, c.first, c.first_given, c.last, c.last_given);
        EXPECT_EQ(take_error(), c.error);
        // UNLOCK checks the same range rules and gives the same error as LOCK.
        file_unlock(1, c.first, c.first_given, c.last, c.last_given);
        EXPECT_EQ(take_error(), c.error);
    }
    // A file opened for reading only still takes its lock.
    open("k.dat", kFileModeInput, 2);
    // Number 1 was unlocked after each row, so this whole-file lock from a second number is not
    // refused because of it.
    file_lock(2, 0, 0, 0, 0);
    EXPECT_EQ(take_error(), 0u);
    file_unlock(2, 0, 0, 0, 0);
    open("k.dat", kFileModeBinary, 3, 0, 0, kFileAccessRead);
    // A read-only BINARY number locks bytes 1 to 10 without error.
    file_lock(3, 1, 1, 10, 1);
    EXPECT_EQ(take_error(), 0u);
}

TEST_F(FileTest, InputCharsReadsTextUpToTheMarkAndBytesUpToTheEnd) {
    write_file(path("c.txt"), std::string("ab\r\ncd") + char(26) + "ef");
    open("c.txt", kFileModeInput, 1);
    // INPUT$ returns CR and LF as ordinary characters.
    EXPECT_EQ(text_of(file_input_chars(4, 1)), "ab\r\n");
    EXPECT_EQ(text_of(file_input_chars(0, 1)), "");
    file_input_chars(-1, 1);
    // A negative count is error 52.
    EXPECT_EQ(take_error(), 52u);
    // INPUT reading stops at byte 26, so asking for 3 characters is error 62 and leaves the file
    // at its end.
    file_input_chars(3, 1);  // only "cd" before the mark
    EXPECT_EQ(take_error(), 62u);
    EXPECT_EQ(file_eof(1), -1);

    open("c.txt", kFileModeBinary, 2);
    // In BINARY byte 26 is an ordinary byte and is returned.
    EXPECT_EQ(text_of(file_input_chars(7, 2)), std::string("ab\r\ncd") + char(26));
    // Asking for more than remains returns what remains, "ef", without error.
    EXPECT_EQ(text_of(file_input_chars(50, 2)), "ef");
    EXPECT_EQ(file_eof(2), -1);
    EXPECT_EQ(take_error(), 0u);
    // 2 to the 40th is refused with 5 even at end of file.
    EXPECT_EQ(text_of(file_input_chars(int64_t{1} << 40, 2)), "");
    EXPECT_EQ(take_error(), 5u) << "more characters than any string holds";
}

TEST_F(FileTest, LayerCodesMapToTheStatementErrors) {
    char byte = 0;
    // The os-layer calls take a record index; 12345, -1 and 99 are not in use and give
    // kFileOsNotInUse.
    EXPECT_EQ(file_os_read(12345, -1, &byte, 1), kFileOsNotInUse);
    EXPECT_EQ(file_os_write(-1, -1, &byte, 1), kFileOsNotInUse);
    EXPECT_EQ(file_os_size(99), kFileOsNotInUse);
    EXPECT_EQ(file_os_close(99), kFileOsNotInUse);
    const struct {
        int64_t code;
        int32_t error;
    } cases[] = {{kFileOsNotInUse, 258}, {kFileOsNoAccess, 54}, {kFileOsNegative, 5},   {kFileOsPermission, 70},
                 {kFileOsIo, 75},        {kFileOsShortWrite, 75}, {kFileOsOpenFailed, 75}};
    // Each layer code maps to one statement error; the 258 for an unused record is passed through
    // unchanged.
    for (const auto& c : cases) EXPECT_EQ(file_error_for_code(c.code), c.error) << c.code;
    // Windows error values map to layer codes; a missing file becomes kFileOsOpenFailed, not
    // kFileOsPathNotFound.
    EXPECT_EQ(file_os_open_code(kWinErrorPathNotFound), kFileOsPathNotFound);
    EXPECT_EQ(file_os_open_code(kWinErrorSharingViolation), kFileOsPermission);
    EXPECT_EQ(file_os_open_code(kWinErrorWriteProtect), kFileOsPermission);
    EXPECT_EQ(file_os_open_code(kWinErrorNotReady), kFileOsDevice);
    EXPECT_EQ(file_os_open_code(kWinErrorTooManyOpenFiles), kFileOsIo);
    EXPECT_EQ(file_os_open_code(kWinErrorFileNotFound), kFileOsOpenFailed);
    EXPECT_EQ(file_os_transfer_code(kWinErrorLockViolation), kFileOsPermission);
    EXPECT_EQ(file_os_transfer_code(kWinErrorDiskFull), kFileOsIo);

    open("o.dat", kFileModeBinary, 1);
    const int32_t r = file_number_record(1);
    EXPECT_EQ(file_os_seek(r, -5), kFileOsNegative);
    EXPECT_EQ(file_os_read(r, -2, &byte, 1), kFileOsNegative);
    // Negative seek targets, offsets and counts are refused before any system call.
    EXPECT_EQ(file_os_read(r, 0, &byte, -1), kFileOsNegative);
    // o.dat is empty, so a one-byte read is short, and file_os_last_read_count records that no
    // byte came.
    EXPECT_EQ(file_os_read(r, 0, &byte, 1), kFileOsShortRead);
    EXPECT_EQ(file_os_last_read_count, 0);
}

TEST_F(FileTest, ByteTransfersCheckAccessAndLeaveShortReadsToTheCaller) {
    write_file(path("h.dat"), "0123456789");
    open("h.dat", kFileModeBinary, 1, 0, 0, kFileAccessRead);
    char buffer[8] = {};
    // Offset 6 counts from 0: the 10-byte file yields "6789" and no error; the count of 4 is left
    // for the caller to check.
    file_read_bytes(1, 6, buffer, 8);
    EXPECT_EQ(take_error(), 0u);
    EXPECT_EQ(file_os_last_read_count, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    file_write_bytes(1, 0, "x", 1);
    // The number was opened with ACCESS READ, so writing is error 75.
    EXPECT_EQ(take_error(), 75u);
    // Number 2 is not open: error 52.
    file_read_bytes(2, 0, buffer, 1);
    EXPECT_EQ(take_error(), 52u);
}

TEST_F(FileTest, ErrorsPendingKeepEveryGuardedStatementIdle) {
    // With error 13 pending, OPEN and PRINT do nothing, and take_error still returns 13.
    error_raise(13);
    open("never.txt", kFileModeOutput, 1);
    file_print(1, bstr("x"), 0, 0, 1);
    EXPECT_EQ(take_error(), 13u);
    EXPECT_EQ(listing().count("never.txt"), 0u);
    open("once.txt", kFileModeOutput, 1);
    error_raise(13);
    // CLOSE with no arguments is also held off while the raised error is pending.
    file_close_all();
    EXPECT_GE(file_number_record(1), 0) << "CLOSE waits while an error is pending";
    file_close_all_at_exit();
    EXPECT_LT(file_number_record(1), 0) << "the exit path closes whatever is pending";
    // Clears the error raised before the exit-path close.
    take_error();
}

TEST_F(FileTest, ASocketNameIsADeviceThatIsUnavailable) {
    // The system refuses to open a socket as a file: that is no disk, so 68.
    const std::string name = path("sock");
    // Binding an AF_UNIX socket makes a socket node appear at the path in the temporary folder.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf keeps the path terminated and cuts it if it exceeds sun_path.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    open("sock", kFileModeInput, 1);
    EXPECT_EQ(take_error(), 68u);
    EXPECT_LT(file_number_record(1), 0);
    close(fd);
}

TEST_F(FileTest, RandomFallsBackToTheAccessTheFileAllows) {
    write_file(path("ro.dat"), "read only");
    chmod(path("ro.dat").c_str(), 0444);
    // The checks run in a lambda so they can run either in this process or in a forked child.
    auto body = [&] {
        // RANDOM with no ACCESS clause opens the 0444 file, falling back to reading only.
        open("ro.dat", kFileModeRandom, 1, 4, 1);
        ASSERT_EQ(take_error(), 0u);
        const FileRecord& f = file_record(file_number_record(1));
        EXPECT_TRUE(f.readable);
        EXPECT_FALSE(f.writable);
        char buffer[4];
        file_get(1, 1, 1, buffer, 4);
        EXPECT_EQ(take_error(), 0u);
        file_put(1, 1, 1, buffer, 4);
        EXPECT_EQ(take_error(), 75u);
        open("ro.dat", kFileModeOutput, 2);
        // OUTPUT cannot fall back and is refused with 70.
        EXPECT_EQ(take_error(), 70u);
        open("ro.dat", kFileModeRandom, 3, 4, 1, kFileAccessReadWrite);
        EXPECT_EQ(take_error(), 70u) << "an ACCESS clause has no fallback";
        file_lock(1, 0, 0, 0, 0);
        EXPECT_EQ(take_error(), 0u) << "a read-only descriptor still locks";
        EXPECT_EQ(read_file(path("ro.dat")), "read only");
    };
    // Only a process running as root needs the child.
    if (geteuid() != 0) {
        body();
        return;
    }
    // Permissions do not bind the superuser: the checks run in a child that gave that up.
    chmod(dir_.c_str(), 0755);
    const pid_t child = fork();
    if (child == 0) {
        // Drops group and then user to 65534; setgid must come first, since after setuid the
        // process can no longer change its group. Exit status 2 marks that the switch failed.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        body();
        // Failures in the child are not reported by the parent's test, so the exit status carries
        // them.
        _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Passes only when the child ran the checks and none failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(FileTest, ReadingModesOpenTheFileReadOnly) {
    struct Case {
        const char* what;
        int32_t mode;
        int32_t access;
    };
    const Case cases[] = {
        {"INPUT", kFileModeInput, kFileAccessDefault},
        {"BINARY ACCESS READ", kFileModeBinary, kFileAccessRead},
        {"RANDOM ACCESS READ", kFileModeRandom, kFileAccessRead},
    };
    const std::string name = path("watched.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(name, "watched\r\n");
        // A file watcher hears of a descriptor that could write when it is closed.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch is added after write_file, so only events caused by the OPEN and the reads
        // below are seen.
        ASSERT_GE(inotify_add_watch(watch, name.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY), 0);
        file_open(bstr(name), c.mode, c.access, kFileLockDefault, 1, 0, 0);
        ASSERT_EQ(take_error(), 0u);
        if (c.mode == kFileModeInput) {
            BasicString* line = variable();
            file_line_input(1, line);
            EXPECT_EQ(text_of(line), "watched");
        } else {
            char bytes[7] = {};
            // With the default 128-byte records, 7 bytes fit record 1 of the RANDOM file.
            file_get(1, 1, 1, bytes, 7);
            EXPECT_EQ(std::string(bytes, 7), "watched");
        }
        EXPECT_EQ(take_error(), 0u);
        file_close(1);
        uint32_t seen = 0;
        alignas(inotify_event) char events[4096];
        // Events have variable length: each is the fixed header plus len bytes of name, and the
        // offset moves by that sum.
        for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                seen |= event->mask;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        close(watch);
        EXPECT_NE(seen & IN_CLOSE_NOWRITE, 0u);
        // IN_CLOSE_WRITE is reported only for a descriptor that could write, so its absence proves
        // a read-only open.
        EXPECT_EQ(seen & (IN_CLOSE_WRITE | IN_MODIFY), 0u) << "the file was opened for writing";
    }
}

TEST_F(FileTest, AReadOnlyFileIsReadByInput) {
    const std::string name = path("readonly.txt");
    write_file(name, "one\r\n2, 3\r\n");
    // The chmod is asserted so a failure to make the file read-only is not mistaken for a passing
    // read.
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    open("readonly.txt", kFileModeInput, 1);
    ASSERT_EQ(take_error(), 0u);
    BasicString* line = variable();
    file_line_input(1, line);
    EXPECT_EQ(text_of(line), "one");
    // After LINE INPUT the numbers 2 and 3 are read from the next line, split at the comma.
    EXPECT_EQ(file_input_number(1, 32), 2);
    EXPECT_EQ(file_input_number(1, 32), 3);
    EXPECT_EQ(take_error(), 0u);
    // After 3 only the line's CR LF remains, and EOF already reports the end.
    EXPECT_EQ(file_eof(1), -1);
    file_close(1);
    // Reading changes nothing on disk.
    EXPECT_EQ(read_file(name), "one\r\n2, 3\r\n");
}
