// The receiving side of CHAIN: the hand-over file a chaining program names at the end of
// the command line is read whole, checked against its own sizes, and only then applied
// to the screen, the working directory and COMMAND$.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "errors/errors.h"
#include "files/private/file_tables.h"
#include "frame/frame.h"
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
    ImageRecord record;  // decoded from the file; its pointers mean nothing here
};

// Everything the file holds, checked before anything is applied.
struct HandOver {
    std::string directory;
    bool has_mode = false;
    int32_t mode = 0;
    bool has_width = false;
    int32_t width = 0, height = 0;
    bool has_custom = false;
    int32_t custom_mode = 0, custom_width = 0, custom_height = 0;
    bool has_font = false;
    int32_t font = 0;
    std::vector<PageState> pages;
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
    int64_t remaining() const { return size_ - at_; }
    const uint8_t* here() const { return data_ + at_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t at_ = 0;
};

bool sane_page_record(const ImageRecord& r) {
    return r.width > 0 && r.height > 0 && (r.bytes_per_pixel == 1 || r.bytes_per_pixel == 2 || r.bytes_per_pixel == 4) &&
           (r.is_text == 0 || r.bytes_per_pixel == 2);
}

// A page's cells come before its record, and their size is the record's width x height
// x bytes per pixel: the first place where the record behind the cells agrees with the
// cells' length is the page.
bool parse_page(Cursor& cursor, PageState& page) {
    const uint8_t* start = cursor.here();
    const int64_t room = cursor.remaining() - kImageRecordFileBytes;
    for (int64_t cells = 0; cells <= room; ++cells) {
        // Width, height and bytes per pixel sit at offsets 20, 22 and 24 of a record.
        const uint8_t* at = start + cells;
        const int64_t width = at[20] | (at[21] << 8), height = at[22] | (at[23] << 8);
        if (width * height * at[24] != cells) continue;
        ImageRecord r;
        image_record_from_bytes(at, r);
        if (!sane_page_record(r)) continue;
        if (int64_t{r.width} * r.height * r.bytes_per_pixel != cells) continue;
        const uint8_t* skipped = nullptr;
        cursor.bytes(cells + kImageRecordFileBytes, skipped);
        page.cells = start;
        page.cell_bytes = cells;
        page.record = r;
        return true;
    }
    return false;
}

bool screen_size_allowed(int32_t width, int32_t height, int64_t bytes_per_unit) {
    return width >= 1 && height >= 1 && width <= 65535 && height <= 65535 &&
           int64_t{width} * height * bytes_per_unit <= kChainLargestScreenBytes;
}

bool parse_hand_over(const uint8_t* data, int64_t size, HandOver& h) {
    Cursor c(data, size);
    int32_t ignored = 0, length = 0;
    const uint8_t* text = nullptr;
    if (!c.int32(ignored) || !c.int32(length) || !c.bytes(length, text)) return false;
    h.directory.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    if (h.directory.find('\0') != std::string::npos) return false;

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
            if (!c.int32(h.mode) || !c.int32(tag)) return false;
            if (tag == kTagWidth) {
                h.has_width = true;
                if (!c.int32(h.width) || !c.int32(h.height) || !c.int32(tag)) return false;
                if (!screen_size_allowed(h.width, h.height, 16)) return false;
            }
            continue;
        case kTagCustomScreen:
            h.has_custom = true;
            if (!c.int32(h.custom_mode) || !c.int32(h.custom_width) || !c.int32(h.custom_height)) return false;
            if (!screen_size_allowed(h.custom_width, h.custom_height, 4)) return false;
            break;
        case kTagFont:
            h.has_font = true;
            if (!c.int32(h.font)) return false;
            break;
        case kTagPage: {
            PageState page{};
            if (!c.int32(page.page) || page.page < 0 || !parse_page(c, page)) return false;
            h.pages.push_back(page);
            break;
        }
        case kTagPages:
            h.has_pages = true;
            if (!c.int32(h.active) || !c.int32(h.visual)) return false;
            break;
        case kTagPalette:
            h.has_palette = true;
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
    const ImageRecord& r = page.record;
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
    for (const PageState& page : h.pages) {
        if (error_pending()) return false;
        if (!apply_page(page)) return false;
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
    std::memcpy(name->text, command_line->text + length - kChainNameLength, kChainNameLength);
    const std::string path(reinterpret_cast<const char*>(name->text), kChainNameLength);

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
    std::vector<uint8_t> data(static_cast<size_t>(size));
    file_read_bytes(n, 0, data.data(), size);
    const int64_t got = file_os_last_read_count;
    file_release_record(file_number_record(n));
    if (error_pending()) return;

    HandOver hand_over;
    if (got != size || !parse_hand_over(data.data(), size, hand_over)) {
        // A truncated or malformed hand-over changes nothing.
        error_raise(kErrorInputPastEnd);
        return;
    }
    if (!apply_hand_over(hand_over)) {
        if (!error_pending()) error_raise(kErrorInputPastEnd);
        return;
    }
    platform_file_delete(path.c_str());
    if (!hand_over.directory.empty() && platform_change_directory(hand_over.directory.c_str()) != kWinErrorNone) {
        error_raise(kErrorPathNotFound);
    }

    // COMMAND$ loses the marker, the file name and the blank before them.
    int32_t kept = length - kChainSuffixLength;
    if (kept > 0) --kept;
    BasicString* shorter = string_new(kept, true);
    if (kept > 0) std::memcpy(shorter->text, command_line->text, static_cast<size_t>(kept));
    string_assign(command_line, shorter);
}
