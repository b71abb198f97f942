// The chaining hand-over: a file holding every record kind restores the screen mode,
// pages, palette and working directory and shortens COMMAND$; a truncated or malformed
// copy raises the file error and changes nothing.
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <vector>

#include "file_fixture.h"
#include "frame/frame.h"
#include "screen/screen.h"

namespace {

// The command line carries this 20-character marker followed by the hand-over file's name; with a
// 12-character name the tail is 32 characters.
constexpr char kMarker[] = "(unique-tag:=/@*$+-)";

// Little-endian hand-over writer.
struct HandOverWriter {
    // The whole file image, appended to by each writer call in order.
    std::string bytes;
    // Low byte first; 260, for example, becomes 04 01 00 00.
    HandOverWriter& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    HandOverWriter& raw(const std::string& b) {
        bytes += b;
        return *this;
    }
    // Record 1: the directory's length, then its bytes with no terminator; an empty name writes
    // only the length 0.
    HandOverWriter& header(const std::string& directory) { return i32(1).i32(static_cast<int32_t>(directory.size())).raw(directory); }
    // A page: its cells, then its record.
    HandOverWriter& page(int32_t number, const std::string& cells, const ImageRecord& record) {
        i32(260).i32(number).raw(cells);
        std::string r(kImageRecordFileBytes, '\0');
        image_record_to_bytes(record, reinterpret_cast<uint8_t*>(r.data()));
        return raw(r);
    }
};

// Byte i is (i*7+seed)%251, so seed 1 gives 1, 8, 15...; since 7 and 251 share no factor, the
// pattern repeats only every 251 bytes and a copy shifted by fewer bytes differs.
std::string cells_pattern(size_t size, int seed) {
    std::string cells(size, '\0');
    for (size_t i = 0; i < size; ++i) cells[i] = static_cast<char>((i * 7 + seed) % 251);
    return cells;
}

// The size is widened to size_t before multiplying, so large pages do not overflow int.
std::string cells_of(const ImageRecord* image) {
    return std::string(reinterpret_cast<const char*>(image->pixels),
                       static_cast<size_t>(image->width) * image->height * image->bytes_per_pixel);
}

// Returns an empty string if getcwd fails.
std::string working_directory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

}  // namespace

// Each test starts in SCREEN 0 with no pending error, inside dir_ with a "previous" subfolder;
// TearDown goes back to the start folder, since chain_receive may change it.
class ChainTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        image_table_init();
        image_free_all();
        // pending_width is set to the same values before every return to mode 0, so each test
        // starts from the same text screen.
        pending_width = PendingWidth{80, 25, 16};
        screen_mode(0, 0, 0, kScreenPassedMode);
        ASSERT_EQ(take_error(), 0u);
        start_directory_ = working_directory();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        mkdir(path("previous").c_str(), 0755);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(start_directory_.c_str()), 0);
        pending_width = PendingWidth{80, 25, 16};
        screen_mode(0, 0, 0, kScreenPassedMode);
        FileTest::TearDown();
    }
    // A fresh string each time, because chain_receive shortens command_line in place.
    void set_command_line(const std::string& text) {
        command_line = string_new(0, false);
        string_assign(command_line, bstr(text));
    }
    static ImageRecord* page(int32_t n) { return image_record(screen_page_image(n)); }

    std::string start_directory_;
};

TEST_F(ChainTest, EveryRecordKindIsRestored) {
    // The state a chaining program left: SCREEN 12 with 60 rows, two pages, page 1
    // active and page 0 shown, a changed palette.
    screen_mode(12, 0, 0, kScreenPassedMode);
    screen_width(80, 60, 3);
    ASSERT_EQ(take_error(), 0u);
    ImageRecord record0 = *page(0);
    record0.fg_color = 14;
    record0.cursor_x = 3;
    record0.cursor_y = 9;
    ImageRecord record1 = *page(1);
    record1.fg_color = 12;
    // Mode 12 pages here are 640 by 480 at one byte per pixel, 307,200 bytes each.
    const size_t page_bytes = size_t{640} * 480;
    const std::string cells0 = cells_pattern(page_bytes, 1), cells1 = cells_pattern(page_bytes, 2);
    pending_width = PendingWidth{80, 25, 16};
    screen_mode(0, 0, 0, kScreenPassedMode);

    HandOverWriter w;
    // Record tags after the header: 256 mode, 258 width and height, 259 font, then the pages, 261
    // active and shown page, 262 a 256-entry palette, and two final zero integers.
    w.header(path("previous")).i32(256).i32(12).i32(258).i32(80).i32(60).i32(259).i32(8);
    w.page(0, cells0, record0).page(1, cells1, record1);
    w.i32(261).i32(1).i32(0).i32(262);
    // Entry i is i*0x010203 with full alpha; for 100 that is 0xFF64C92C.
    for (int i = 0; i < 256; ++i) w.i32(static_cast<int32_t>(0xFF000000u | (i * 0x010203u)));
    w.i32(0).i32(0);
    write_file(path("chainAB1.tmp"), w.bytes);
    // After the hand-over the space before the marker and everything from it on are gone, while
    // the double space inside the arguments stays.
    set_command_line(std::string("arg1  arg2 ") + kMarker + "chainAB1.tmp");

    chain_receive();
    ASSERT_EQ(take_error(), 0u);
    const ImageRecord* screen = image_record(page_table.entries[0]);
    EXPECT_EQ(screen->mode, 12);
    EXPECT_EQ(image_text_rows(screen), 60);
    EXPECT_EQ(cells_of(page(0)), cells0);
    EXPECT_EQ(cells_of(page(1)), cells1);
    EXPECT_EQ(page(0)->fg_color, 14u);
    EXPECT_EQ(page(0)->cursor_x, 3);
    EXPECT_EQ(page(0)->cursor_y, 9);
    EXPECT_EQ(page(1)->fg_color, 12u);
    // Page 1 becomes the drawing destination and page 0 the one displayed, as record 261 gave
    // them.
    EXPECT_EQ(current_images.destination_number, screen_page_image(1));
    EXPECT_EQ(current_images.display_number.load(), screen_page_image(0));
    for (int i : {0, 1, 100, 255}) EXPECT_EQ(current_images.destination->palette[i], 0xFF000000u | (i * 0x010203u));
    EXPECT_EQ(working_directory(), path("previous"));
    EXPECT_EQ(text_of(command_line), "arg1  arg2");
    // After a successful hand-over the file is removed.
    EXPECT_EQ(access(path("chainAB1.tmp").c_str(), F_OK), -1) << "the hand-over file is deleted";
}

TEST_F(ChainTest, ACustomScreenIsMadeAndAnEmptyCommandLineStaysEmpty) {
    // A real 200 by 100 mode-13 image supplies a matching record; the image is freed before the
    // hand-over is read.
    const int32_t handle = image_new(200, 100, 13, 1);
    ImageRecord record = *image_record(image_resolve(handle));
    image_free(handle, 1);
    const std::string cells = cells_pattern(200 * 100, 5);
    HandOverWriter w;
    // Tag 257 makes a custom screen from a mode, width and height instead of a numbered SCREEN
    // mode.
    w.header("").i32(257).i32(13).i32(200).i32(100).page(0, cells, record).i32(999).i32(0);
    write_file(path("chainXYZ.tmp"), w.bytes);
    set_command_line(std::string(kMarker) + "chainXYZ.tmp");
    chain_receive();
    ASSERT_EQ(take_error(), 0u);
    EXPECT_EQ(current_images.destination->width, 200);
    EXPECT_EQ(current_images.destination->height, 100);
    EXPECT_EQ(cells_of(current_images.destination), cells);
    EXPECT_EQ(command_line->length, 0);
    EXPECT_EQ(working_directory(), dir_) << "an empty folder name leaves the folder";
}

// Every prefix shorter than the whole file must fail with error 62 and leave all state untouched.
TEST_F(ChainTest, TruncatedAndMalformedFilesChangeNothing) {
    // A text-mode hand-over with every record kind; cut at every length.
    ImageRecord record = *page(0);
    record.fg_color = 4;
    const std::string cells = cells_pattern(80 * 25 * 2, 3);
    HandOverWriter w;
    w.header(path("previous")).i32(256).i32(0).i32(258).i32(80).i32(25).i32(259).i32(16);
    w.page(0, cells, record).page(1, cells, record).i32(261).i32(1).i32(0).i32(262);
    for (int i = 0; i < 256; ++i) w.i32(0x00FFFFFF);
    w.i32(0).i32(0);
    const std::string full = w.bytes;

    const std::string line = std::string("x ") + kMarker + "chainQQQ.tmp";
    set_command_line(line);
    const std::string cells_before = cells_of(page(0));
    const uint32_t palette_before = current_images.destination->palette[1];
    const int32_t destination_before = current_images.destination_number;

    // Checks after each failure: error 62, command line, folder, destination, palette entry 1 and
    // page 0 unchanged, and file number 1 free again.
    auto expect_unchanged = [&](const char* what, size_t length) {
        SCOPED_TRACE(testing::Message() << what << " " << length);
        ASSERT_EQ(take_error(), 62u);
        ASSERT_EQ(text_of(command_line), line);
        ASSERT_EQ(working_directory(), dir_);
        ASSERT_EQ(current_images.destination_number, destination_before);
        ASSERT_EQ(current_images.destination->palette[1], palette_before);
        ASSERT_EQ(cells_of(page(0)), cells_before);
        ASSERT_EQ(file_free_number(), 1) << "the file is closed again";
    };
    for (size_t length = 0; length < full.size(); ++length) {
        write_file(path("chainQQQ.tmp"), full.substr(0, length));
        chain_receive();
        expect_unchanged("cut at", length);
    }

    // Lengths and numbers that point outside the file or the page.
    auto patched = [&](size_t offset, int32_t value) {
        std::string b = full;
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
        return b;
    };
    const size_t directory_length_at = 4;
    // Header tag and length (8), the directory, mode record (8), width record (12), font record
    // (8) and tag 260 (4) put the page number at 40 plus the directory's length.
    const size_t first_page_number_at = 8 + path("previous").size() + 8 + 12 + 8 + 4;
    // Past the page number (4) and the 4,000 cell bytes, the record's width sits 20 bytes in; 81
    // no longer matches the 80-column cells.
    const size_t first_record_width_at = first_page_number_at + 4 + cells.size() + 20;
    // Directory lengths that are huge, negative or as long as the whole file, a negative page
    // number and a width at odds with the cells.
    const std::string malformed[] = {
        patched(directory_length_at, INT32_MAX),
        patched(directory_length_at, -5),
        patched(directory_length_at, static_cast<int32_t>(full.size())),
        patched(first_page_number_at, -1),
        patched(first_record_width_at, 81),  // a page whose record disagrees with its cells
    };
    int index = 0;
    for (const std::string& bytes : malformed) {
        write_file(path("chainQQQ.tmp"), bytes);
        chain_receive();
        expect_unchanged("malformed", static_cast<size_t>(index++));
    }

    // The unpatched file is still accepted, so each rejection above came from its patch; the
    // command line shortens to "x".
    write_file(path("chainQQQ.tmp"), full);
    chain_receive();
    EXPECT_EQ(take_error(), 0u) << "the whole file is taken";
    EXPECT_EQ(text_of(command_line), "x");
}

TEST_F(ChainTest, AMissingHandOverFileIsAFileError) {
    // The named file does not exist: error 53, and the command line keeps all 2 + 32 characters.
    set_command_line(std::string("a ") + kMarker + "chainNOP.tmp");
    chain_receive();
    EXPECT_EQ(take_error(), 53u);
    EXPECT_EQ(access(path("chainNOP.tmp").c_str(), F_OK), -1) << "nothing is created";
    EXPECT_EQ(command_line->length, 2 + 32);
    // Dropping the marker's first character leaves 31 characters, which chain_receive does not
    // treat as a hand-over, so no error is raised.
    set_command_line(std::string(kMarker).substr(1) + "chainNOP.tmp");  // 31 characters
    chain_receive();
    EXPECT_EQ(take_error(), 0u) << "too short to be a hand-over";
}

namespace {

// A SCREEN 13 hand-over as a chaining program writes it: the mode, then page 0's
// 64,000 pixels and its record. Pixels 22..26 hold 2,0,1,0,1, which read as the width,
// height and depth fields of a record 2 bytes into the pixels.
struct Screen13HandOver {
    std::string pixels;
    ImageRecord record;
    std::string bytes;
};

// Takes mode 13's real page record (with fg_color 11), fills every seventh pixel with 9 and plants
// the misleading bytes at 22..26, then returns to mode 0 before writing header, mode, page 0 and
// the final two zeros.
Screen13HandOver screen13_hand_over(const std::string& directory) {
    Screen13HandOver h;
    screen_mode(13, 0, 0, kScreenPassedMode);
    ImageRecord* screen = image_record(page_table.entries[0]);
    h.pixels.assign(64000, '\0');
    for (size_t i = 0; i < h.pixels.size(); ++i) h.pixels[i] = static_cast<char>(i % 7 == 0 ? 9 : 0);
    const char tricky[] = {2, 0, 1, 0, 1};
    h.pixels.replace(22, 5, tricky, 5);
    screen->fg_color = 11;
    h.record = *screen;
    pending_width = PendingWidth{80, 25, 16};
    screen_mode(0, 0, 0, kScreenPassedMode);
    HandOverWriter w;
    w.header(directory).i32(256).i32(13).page(0, h.pixels, h.record).i32(0).i32(0);
    h.bytes = w.bytes;
    return h;
}

}  // namespace

// Mode 13 fixes the page at 320 by 200 single-byte pixels, so all 64,000 bytes are taken as pixels
// and the planted bytes are not read as a record.
TEST_F(ChainTest, AScreen13PageIsReadByItsLayoutWhateverItsPixelsHold) {
    const Screen13HandOver h = screen13_hand_over(path("previous"));
    write_file(path("chain13A.tmp"), h.bytes);
    set_command_line(std::string("go ") + kMarker + "chain13A.tmp");
    chain_receive();
    ASSERT_EQ(take_error(), 0u);
    const ImageRecord* screen = image_record(page_table.entries[0]);
    EXPECT_EQ(screen->mode, 13);
    EXPECT_EQ(screen->width, 320);
    EXPECT_EQ(screen->height, 200);
    EXPECT_TRUE(cells_of(screen) == h.pixels) << "the pixels as handed over";
    EXPECT_EQ(screen->fg_color, 11u);
    EXPECT_EQ(text_of(command_line), "go");
    EXPECT_EQ(working_directory(), path("previous"));
    EXPECT_EQ(access(path("chain13A.tmp").c_str(), F_OK), -1) << "the hand-over file is deleted";
}

// Each case holds a fault somewhere after valid records; none of the earlier records may be
// applied either, and the file must be closed again.
TEST_F(ChainTest, ARejectedHandOverAppliesNothing) {
    const std::string dir = path("previous");
    const Screen13HandOver good = screen13_hand_over(dir);
    ImageRecord text_record = *page(0);
    const std::string text_cells = cells_pattern(80 * 25 * 2, 4);
    // The screen-13 record with only is_text flipped, so it disagrees with its graphic pixels.
    ImageRecord as_text = good.record;
    as_text.is_text = 1;
    // A 10 by 10 32-bit image gives a record for a 400-byte page, whose screen then cannot take a
    // palette.
    const int32_t custom = image_new(10, 10, 32, 1);
    const ImageRecord record32 = *image_record(image_resolve(custom));
    image_free(custom, 1);
    const std::string tail = std::string(4, '\0') + std::string(4, '\0');  // end tag, last integer

    struct Case {
        const char* what;
        std::string bytes;
    };
    auto start = [&] { return HandOverWriter().header(dir); };
    const Case cases[] = {
        {"a SCREEN 13 page of text-screen size", start().i32(256).i32(13).page(0, text_cells, text_record).bytes + tail},
        {"a SCREEN 13 page one pixel short",
         start().i32(256).i32(13).page(0, good.pixels.substr(1), good.record).bytes + tail},
        {"a SCREEN 13 page whose record is a text page", start().i32(256).i32(13).page(0, good.pixels, as_text).bytes + tail},
        {"a mode SCREEN refuses", start().i32(256).i32(5).bytes + tail},
        {"a negative mode (an image of the other program)", start().i32(256).i32(-3).bytes + tail},
        {"a WIDTH SCREEN 12 refuses", start().i32(256).i32(12).i32(258).i32(81).i32(25).bytes + tail},
        {"a custom screen of an unknown mode", start().i32(257).i32(99).i32(10).i32(10).bytes + tail},
        {"a font that does not exist", start().i32(256).i32(13).i32(259).i32(99).bytes + tail},
        {"a page number SCREEN refuses",
         start().i32(256).i32(13).i32(260).i32(70000).raw(good.pixels).bytes + std::string(176, '\0') + tail},
        {"an active page SCREEN refuses", start().i32(256).i32(13).i32(261).i32(70000).i32(0).bytes + tail},
        {"a palette for a 32-bit screen",
         start().i32(257).i32(32).i32(10).i32(10).page(0, std::string(400, '\0'), record32).i32(262).bytes +
             std::string(256 * 4, '\0') + tail},
        {"a SCREEN 13 page with nothing after its pixels", start().i32(256).i32(13).i32(260).i32(0).raw(good.pixels).bytes},
    };

    // Snapshot of the screen, pages, palette and images taken before any case; each case is
    // compared with it.
    const std::string line = std::string("x ") + kMarker + "chainBAD.tmp";
    const ImageRecord before = *image_record(page_table.entries[0]);
    const std::string cells_before = cells_of(page(0));
    const int32_t screen_before = page_table.entries[0];
    const int32_t destination_before = current_images.destination_number;
    const int32_t display_before = current_images.display_number.load();
    const uint32_t palette_before = current_images.destination->palette[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_command_line(line);
        write_file(path("chainBAD.tmp"), c.bytes);
        chain_receive();
        EXPECT_EQ(take_error(), 62u);
        const ImageRecord* screen = image_record(page_table.entries[0]);
        EXPECT_EQ(page_table.entries[0], screen_before);
        EXPECT_EQ(screen->mode, before.mode);
        EXPECT_EQ(screen->width, before.width);
        EXPECT_EQ(screen->height, before.height);
        EXPECT_EQ(screen->font, before.font);
        EXPECT_EQ(screen->fg_color, before.fg_color);
        EXPECT_TRUE(cells_of(page(0)) == cells_before) << "page 0's cells unchanged";
        EXPECT_EQ(current_images.destination_number, destination_before);
        EXPECT_EQ(current_images.display_number.load(), display_before);
        EXPECT_EQ(current_images.destination->palette[1], palette_before);
        EXPECT_EQ(text_of(command_line), line);
        EXPECT_EQ(working_directory(), dir_);
        EXPECT_EQ(file_free_number(), 1) << "the file is closed again";
    }
}

// The file exists in upper case while the command line names it in lower case; it is opened and
// then deleted under the found name.
TEST_F(ChainTest, TheFileIsDeletedUnderTheNameTheOpenFound) {
    // The command line names the file in another letter case: the DOS path rule opens it,
    // and the same rule finds it again to delete it.
    const Screen13HandOver h = screen13_hand_over("");
    write_file(path("CHAINUP1.TMP"), h.bytes);
    set_command_line(std::string(kMarker) + "chainup1.tmp");
    chain_receive();
    ASSERT_EQ(take_error(), 0u);
    EXPECT_EQ(image_record(page_table.entries[0])->mode, 13);
    EXPECT_EQ(access(path("CHAINUP1.TMP").c_str(), F_OK), -1) << "the hand-over file is deleted";
}

// The folder is made 0755 and the file 0666, so a different user can read the file but cannot
// remove it; the child runs as such a user.
TEST_F(ChainTest, AHandOverThatCannotBeDeletedIsReported) {
    // Another user may read the file but not delete it from a folder it cannot write: the
    // screen is taken over and the failed delete is KILL's "File already open".
    const Screen13HandOver h = screen13_hand_over("");
    write_file(path("chainRO1.tmp"), h.bytes);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path("chainRO1.tmp").c_str(), 0666), 0);
    set_command_line(std::string(kMarker) + "chainRO1.tmp");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root would ignore the folder's permissions, so a root child drops to user and group
        // 65534; exit 200 means that failed, 201 that the folder is still writable.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
        if (geteuid() != 0 && access(dir_.c_str(), W_OK) == 0) _exit(201);  // cannot be shown here
        chain_receive();
        const uint32_t error = take_error();
        const bool applied = image_record(page_table.entries[0])->mode == 13;
        // The error number is the exit status when the screen was taken over, 202 when it was not;
        // 55 fits in the status byte.
        _exit(applied ? static_cast<int>(error) : 202);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 201) GTEST_SKIP() << "the folder is writable for this user";
    EXPECT_EQ(WEXITSTATUS(status), 55);
    EXPECT_EQ(access(path("chainRO1.tmp").c_str(), F_OK), 0) << "the file is still there";
}
