// The receiving side of CHAIN: the hand-over file a chaining program names at the end of
// the command line is read whole, by its layout (a page's cells are as long as the screen
// the earlier records make), checked completely, and only then applied to the screen, the
// working directory and COMMAND$.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "display/display.h"
#include "display/fonts.h"
#include "errors/errors.h"
#include "files/private/file_tables.h"
#include "frame/frame.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "strings/strings.h"

namespace {

constexpr int32_t kChainNameLength = 12;          // "chain" + 3 characters + ".tmp"
constexpr int32_t kChainSuffixLength = 32;        // the marker and the file name
constexpr int64_t kChainLargestFile = 256 << 20;  // no screen state comes near this
// Screens the hand-over may ask for: a file of a few bytes must not make the runtime take
// gigabytes (a text screen has eight pages of 2-byte cells, a custom one 4-byte pixels).
constexpr int64_t kChainLargestScreenBytes = 64 << 20;

enum ChainTag : int32_t {
    kTagMode = 256,
    kTagCustomScreen = 257,
    kTagWidth = 258,
    kTagFont = 259,
    kTagPage = 260,
    kTagPages = 261,
    kTagPalette = 262,
};

struct PageState {
    int32_t page;
    const uint8_t* cells;
    int64_t cell_bytes;
    const uint8_t* record;  // the page's 176-byte record in the file
};

// Everything the file holds, checked before anything is applied.
struct HandOver {
    const uint8_t* directory = nullptr;
    int32_t directory_length = 0;
    bool has_mode = false;
    int32_t mode = 0;
    bool has_width = false;
    int32_t width = 0, height = 0;
    bool has_custom = false;
    int32_t custom_mode = 0, custom_width = 0, custom_height = 0;
    bool has_font = false;
    int32_t font = 0;
    PageState* pages = nullptr;  // room for every page record the file could hold
    int64_t page_capacity = 0;
    int64_t page_count = 0;
    bool has_pages = false;
    int32_t active = 0, visual = 0;
    bool has_palette = false;
    uint32_t palette[256] = {};
};

// Sequential reads that never go past the data.
class Cursor {
public:
    Cursor(const uint8_t* data, int64_t size) : data_(data), size_(size) {}
    bool int32(int32_t& value) {
        if (size_ - at_ < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[at_ + i]) << (8 * i);
        value = static_cast<int32_t>(v);
        at_ += 4;
        return true;
    }
    bool bytes(int64_t count, const uint8_t*& out) {
        if (count < 0 || size_ - at_ < count) return false;
        out = data_ + at_;
        at_ += count;
        return true;
    }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t at_ = 0;
};

// The smallest page record: tag, page number and the record, with no cells.
constexpr int64_t kSmallestPageRecordBytes = 8 + kImageRecordFileBytes;

// What the screen's pages will be once the records before the pages are applied; the
// pages' cells are read by this layout, and every record must agree with it.
struct PageShape {
    int32_t width, height, bytes_per_pixel;
    bool is_text;
    int32_t mode;
};

PageShape live_screen_shape() {
    const ImageRecord* screen = page_table.entries != nullptr && page_table.entries[0] != 0
                                    ? image_record(page_table.entries[0])
                                    : current_images.destination;
    if (screen == nullptr) return PageShape{80, 25, 2, true, 0};
    return PageShape{screen->width, screen->height, screen->bytes_per_pixel, screen->is_text != 0, screen->mode};
}

bool screen_size_allowed(int32_t width, int32_t height, int64_t bytes_per_unit) {
    return width >= 1 && height >= 1 && width <= 65535 && height <= 65535 &&
           int64_t{width} * height * bytes_per_unit <= kChainLargestScreenBytes;
}

// SCREEN m: the modes it accepts and the pages it makes.
bool shape_after_mode(int32_t mode, PageShape& shape) {
    if (mode == 0) return true;  // the hand-over's SCREEN 0 leaves the screen alone
    if (mode < 0 || (mode >= 3 && mode <= 6) || mode > 13) return false;
    if (mode == shape.mode && !shape.is_text && pending_width.columns == -1 && pending_width.rows == -1 &&
        pending_width.font == -1) {
        return true;  // the screen is already in that mode and stays as it is
    }
    ScreenModeShape s{};
    if (!screen_mode_shape(mode, &s)) return false;
    shape = PageShape{s.width, s.height, s.bytes_per_pixel, s.is_text, mode};
    return true;
}

// WIDTH columns, rows with both given: a text screen takes the size; a graphics screen
// keeps its pixels when the size fits one of its fonts, or becomes a text screen of a
// classic size; anything else WIDTH refuses.
bool shape_after_width(int32_t columns, int32_t rows, PageShape& shape) {
    if (!screen_size_allowed(columns, rows, 16)) return false;
    if (!shape.is_text) {
        const int32_t w = shape.width, h = shape.height, mode = shape.mode;
        const bool nine_or_ten = mode == 9 || mode == 10, eleven_or_twelve = mode == 11 || mode == 12;
        if (columns * 8 == w && (rows * 8 == h || (nine_or_ten && rows * 14 == h) ||
                                 (nine_or_ten && rows == 43 && h == 350) || (eleven_or_twelve && rows * 16 == h))) {
            return true;
        }
        if ((columns != 40 && columns != 80) || (rows != 25 && rows != 43 && rows != 50)) return false;
    }
    shape = PageShape{columns, rows, 2, true, 0};
    return true;
}

bool shape_after_custom(int32_t mode, int32_t width, int32_t height, PageShape& shape) {
    ScreenModeShape s{};
    if (!screen_mode_shape(mode, &s) || !screen_size_allowed(width, height, s.bytes_per_pixel)) return false;
    shape = PageShape{width, height, s.bytes_per_pixel, s.is_text, mode};
    return true;
}

bool font_allowed(int32_t font, const PageShape& shape) {
    if (!font_is_builtin(font) && !font_is_loaded(font)) return false;
    return !shape.is_text || font_cell_width(font) != 0;
}

// A page: its cells (the screen's width x height x bytes per pixel), then its record,
// which must describe a page of that same layout.
bool parse_page(Cursor& cursor, const PageShape& shape, PageState& page) {
    page.cell_bytes = int64_t{shape.width} * shape.height * shape.bytes_per_pixel;
    if (!cursor.bytes(page.cell_bytes, page.cells) || !cursor.bytes(kImageRecordFileBytes, page.record)) return false;
    ImageRecord r;
    image_record_from_bytes(page.record, r);
    return r.width == shape.width && r.height == shape.height && r.bytes_per_pixel == shape.bytes_per_pixel &&
           (r.is_text != 0) == shape.is_text;
}

bool page_number_allowed(int32_t page) { return page >= 0 && page <= kScreenLastPage; }

bool parse_hand_over(const uint8_t* data, int64_t size, HandOver& h) {
    Cursor c(data, size);
    int32_t ignored = 0, length = 0;
    const uint8_t* text = nullptr;
    if (!c.int32(ignored) || !c.int32(length) || !c.bytes(length, text)) return false;
    if (std::memchr(text, 0, static_cast<size_t>(length)) != nullptr) return false;
    h.directory = text;
    h.directory_length = length;
    PageShape shape = live_screen_shape();

    // Records come in this order, each optional (pages repeat); a tag that cannot come
    // next ends them.
    constexpr int32_t kOrder[] = {kTagMode, kTagCustomScreen, kTagFont, kTagPage, kTagPages, kTagPalette};
    size_t stage = 0;
    int32_t tag = 0;
    if (!c.int32(tag)) return false;
    for (;;) {
        size_t k = stage;
        while (k < std::size(kOrder) && kOrder[k] != tag) ++k;
        if (k == std::size(kOrder)) break;
        stage = kOrder[k] == kTagPage ? k : k + 1;
        switch (tag) {
        case kTagMode:
            h.has_mode = true;
            if (!c.int32(h.mode) || !shape_after_mode(h.mode, shape) || !c.int32(tag)) return false;
            if (tag == kTagWidth) {
                h.has_width = true;
                if (!c.int32(h.width) || !c.int32(h.height) || !c.int32(tag)) return false;
                if (!shape_after_width(h.width, h.height, shape)) return false;
            }
            continue;
        case kTagCustomScreen:
            h.has_custom = true;
            if (!c.int32(h.custom_mode) || !c.int32(h.custom_width) || !c.int32(h.custom_height)) return false;
            if (!shape_after_custom(h.custom_mode, h.custom_width, h.custom_height, shape)) return false;
            break;
        case kTagFont:
            h.has_font = true;
            if (!c.int32(h.font) || !font_allowed(h.font, shape)) return false;
            break;
        case kTagPage: {
            if (h.page_count == h.page_capacity) return false;
            PageState& page = h.pages[h.page_count];
            if (!c.int32(page.page) || !page_number_allowed(page.page) || !parse_page(c, shape, page)) return false;
            ++h.page_count;
            break;
        }
        case kTagPages:
            h.has_pages = true;
            if (!c.int32(h.active) || !c.int32(h.visual)) return false;
            if (!page_number_allowed(h.active) || !page_number_allowed(h.visual)) return false;
            break;
        case kTagPalette:
            // 32-bit pages have no palette to set.
            h.has_palette = true;
            if (shape.bytes_per_pixel == 4) return false;
            for (uint32_t& colour : h.palette) {
                int32_t v = 0;
                if (!c.int32(v)) return false;
                colour = static_cast<uint32_t>(v);
            }
            break;
        default:
            break;
        }
        if (stage >= std::size(kOrder)) {
            // After the palette one more integer closes the records.
            if (!c.int32(tag)) return false;
            break;
        }
        if (!c.int32(tag)) return false;
    }
    int32_t last = 0;
    return c.int32(last);
}

bool builtin_font(int32_t font) {
    return font == 8 || font == 9 || font == 14 || font == 15 || font == 16 || font == 17;
}

// Takes the page's cells and the record's state over into the live page. Sizes, kind,
// storage and ownership stay the live page's; values that would point outside the page
// are left as they were.
bool apply_page(const PageState& page) {
    screen_mode(0, page.page, 0, kScreenPassedActive | kScreenPassedVisual);
    if (error_pending()) return false;
    ImageRecord* live = current_images.destination;
    ImageRecord r;
    image_record_from_bytes(page.record, r);
    if (live == nullptr || live->width != r.width || live->height != r.height ||
        live->bytes_per_pixel != r.bytes_per_pixel || live->is_text != r.is_text || live->pixels == nullptr) {
        return false;
    }
    // The display loop reads these cells: it stands aside while they are replaced.
    const bool lock = AutoDisplay.load() != 0 && frame_state.threads_running.load() != 0;
    if (lock) screen_display_lock_take();
    std::memcpy(live->pixels, page.cells, static_cast<size_t>(page.cell_bytes));
    live->fg_color = r.fg_color;
    live->bg_color = r.bg_color;
    live->draw_color = r.draw_color;
    if (builtin_font(r.font) && (!live->is_text || r.font == live->font)) live->font = r.font;
    const int32_t rows = image_text_rows(live), columns = image_text_columns(live);
    if (r.view_top >= 1 && r.view_top <= r.view_bottom && r.view_bottom <= rows) {
        live->view_top = r.view_top;
        live->view_bottom = r.view_bottom;
    }
    if (r.cursor_y >= 1 && r.cursor_y <= rows && r.cursor_x >= 1 && r.cursor_x <= columns) {
        live->cursor_x = r.cursor_x;
        live->cursor_y = r.cursor_y;
    }
    live->cursor_visible = r.cursor_visible ? 1 : 0;
    live->cursor_start = static_cast<uint8_t>(r.cursor_start & 31);
    live->cursor_stop = static_cast<uint8_t>(r.cursor_stop & 31);
    live->wrap_state = r.wrap_state <= 2 ? r.wrap_state : 0;
    if (r.print_mode >= 1 && r.print_mode <= 3) live->print_mode = r.print_mode;
    live->clear_color = r.clear_color;
    live->no_blend = r.no_blend;
    live->last_x = r.last_x;
    live->last_y = r.last_y;
    live->draw_angle = r.draw_angle;
    live->draw_scale = r.draw_scale;
    if (lock) screen_display_lock_release();
    return true;
}

bool apply_hand_over(const HandOver& h) {
    if (h.has_mode && h.mode != 0) screen_mode(h.mode, 0, 0, kScreenPassedMode);
    if (h.has_width) screen_width(h.width, h.height, 3);
    if (h.has_custom && !error_pending()) {
        const int32_t handle = image_new(h.custom_width, h.custom_height, h.custom_mode, 1);
        if (!error_pending()) screen_mode(handle, 0, 0, kScreenPassedMode);
    }
    if (h.has_font) image_set_font(h.font, 0, 1);
    for (int64_t i = 0; i < h.page_count; ++i) {
        if (error_pending()) return false;
        if (!apply_page(h.pages[i])) return false;
    }
    if (h.has_pages) screen_mode(0, h.active, h.visual, kScreenPassedActive | kScreenPassedVisual);
    if (h.has_palette) {
        for (int32_t i = 0; i < 256; ++i) image_set_palette_color(i, h.palette[i], 0, 0);
    }
    return !error_pending();
}

}  // namespace

void file_chain_receive() {
    if (error_pending() || command_line == nullptr || command_line->length < kChainSuffixLength) return;
    const int32_t length = command_line->length;
    BasicString* name = string_new(kChainNameLength, true);
    if (error_pending()) return;
    std::memcpy(name->text, command_line->text + length - kChainNameLength, kChainNameLength);

    // Opened for binary reading, but never created: a missing hand-over file is an error
    // and leaves no empty file behind.
    const int64_t opened = file_os_open(name, 1, 0, kFileMustExist);
    if (opened < 0) {
        error_raise(opened == kFileOsPathNotFound ? kErrorPathNotFound
                    : opened == kFileOsPermission ? kErrorPermissionDenied
                                                  : kErrorFileNotFound);
        return;
    }
    const int32_t n = file_free_number();
    file_number_table.bound[n] = static_cast<int32_t>(opened);
    file_record(static_cast<int32_t>(opened)).file_number = n;
    file_record(static_cast<int32_t>(opened)).mode = kFileModeBinary;
    const int64_t size = file_lof(n);
    if (error_pending() || size > kChainLargestFile) {
        file_release_record(file_number_record(n));
        if (!error_pending()) error_raise(kErrorInputPastEnd);
        return;
    }
    // Everything taken here is sized by the file's real length, and a failure to get it
    // is the program's out-of-memory error, never an exception.
    const std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    const int64_t page_capacity = size / kSmallestPageRecordBytes;
    const std::unique_ptr<PageState[]> pages(new (std::nothrow) PageState[static_cast<size_t>(page_capacity) + 1]);
    if (data == nullptr || pages == nullptr) {
        file_release_record(file_number_record(n));
        error_raise(kErrorOutOfMemory);
        return;
    }
    file_read_bytes(n, 0, data.get(), size);
    const int64_t got = file_os_last_read_count;
    file_release_record(file_number_record(n));
    if (error_pending()) return;

    HandOver hand_over;
    hand_over.pages = pages.get();
    hand_over.page_capacity = page_capacity;
    if (got != size || !parse_hand_over(data.get(), size, hand_over)) {
        // A truncated or malformed hand-over changes nothing.
        error_raise(kErrorInputPastEnd);
        return;
    }
    const std::unique_ptr<char[]> directory(new (std::nothrow) char[static_cast<size_t>(hand_over.directory_length) + 1]);
    if (directory == nullptr) {
        error_raise(kErrorOutOfMemory);
        return;
    }
    std::memcpy(directory.get(), hand_over.directory, static_cast<size_t>(hand_over.directory_length));
    directory[hand_over.directory_length] = '\0';
    if (!apply_hand_over(hand_over)) {
        if (!error_pending()) error_raise(kErrorInputPastEnd);
        return;
    }

    // The file is deleted under the name the open found (the DOS path rule), with KILL's
    // errors when it cannot be: a hand-over left behind is worth a report.
    const std::string path =
        platform_host_path(std::string_view(reinterpret_cast<const char*>(name->text), kChainNameLength));
    switch (platform_file_delete(path.c_str())) {
    case kWinErrorNone: break;
    case kWinErrorAccessDenied:
    case kWinErrorWriteProtect:
    case kWinErrorLockViolation:
    case kWinErrorSharingViolation: error_raise(kErrorFileAlreadyOpen); break;
    default: error_raise(kErrorFileNotFound); break;
    }
    if (directory[0] != '\0' && platform_change_directory(directory.get()) != kWinErrorNone) {
        error_raise(kErrorPathNotFound);
    }

    // COMMAND$ loses the marker, the file name and the blank before them.
    int32_t kept = length - kChainSuffixLength;
    if (kept > 0) --kept;
    BasicString* shorter = string_new(kept, true);
    if (kept > 0) std::memcpy(shorter->text, command_line->text, static_cast<size_t>(kept));
    string_assign(command_line, shorter);
}
