// DRAW: a pen walked over the destination by one-letter commands, in 64-bit floats.
#include <cmath>
#include <cstring>
#include <vector>

#include "errors/errors.h"
#include "frame/frame.h"
#include "graphics/graphics.h"
#include "graphics/private/common.h"
#include "numbers/numbers.h"
#include "platform/ascii_case.h"
#include "screen/screen.h"
#include "strings/strings.h"

namespace {

constexpr double kRadiansPerDegree = 0.0174532925199433;
// Depth limit for nested X sub-strings, so a string that calls itself ends in kErrorOverflow
// instead of growing the stack without end.
constexpr size_t kMaxSubStrings = 8192;
constexpr uint8_t kReferenceString = 3;

struct Vector {
    double x, y;
};

// A three-byte variable reference: type code, then a 16-bit offset into the data segment.
struct Reference {
    uint8_t code;
    uint16_t offset;
};

const uint8_t* data_segment() { return EmulatedMemory + kDataSegmentBase; }

// Copies the bytes out instead of casting the pointer, since an offset can leave the value
// unaligned.
template <class T>
double read_as(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// The value of a numeric reference; false for a code that names no number.
bool read_number_reference(Reference ref, double* out) {
    const uint8_t* p = data_segment() + ref.offset;
    // The code alone picks the width and signedness read at the offset. Every value ends as a
    // double, so 64-bit integers beyond 2^53 lose low bits.
    switch (ref.code) {
    case 1: *out = read_as<int8_t>(p); return true;
    case 129: *out = read_as<uint8_t>(p); return true;
    case 2: *out = read_as<int16_t>(p); return true;
    case 130: *out = read_as<uint16_t>(p); return true;
    case 20: *out = read_as<int32_t>(p); return true;
    case 148: *out = read_as<uint32_t>(p); return true;
    case 5: *out = read_as<int64_t>(p); return true;
    case 133: *out = read_as<uint64_t>(p); return true;
    case 4: *out = read_as<float>(p); return true;
    case 8: *out = read_as<double>(p); return true;
    case 6: {
        long double v = 0;
        std::memcpy(&v, p, 10);
        *out = static_cast<double>(v);
        return true;
    }
    default: return false;
    }
}

// Interprets one DRAW string. run() loads the angle, scale, colour and cursor from the image and
// keeps the pen in destination pixels while commands move it. It writes the cursor back only when
// the whole string, sub-strings included, has run. command() dispatches one letter, and the number
// readers consume its argument from the current text.
class DrawRun {
public:
    DrawRun(ImageRecord* image, const uint8_t* text, int32_t length)
        : d_(image), text_(text), length_(length) {}

    void run();

private:
    // The place in the outer string, saved by X and restored by run() when the sub-string ends.
    struct Frame {
        const uint8_t* text;
        int32_t length;
        int32_t position;
    };

    bool at_end() const { return position_ >= length_; }
    int peek() const { return at_end() ? -1 : text_[position_]; }
    void skip_blanks() {
        while (!at_end() && (text_[position_] == ' ' || text_[position_] == '\t')) ++position_;
    }
    // A reference is a code byte followed by a little-endian offset. With fewer than three bytes
    // left, nothing is consumed.
    bool take_reference(Reference* ref) {
        if (length_ - position_ < 3) return false;
        ref->code = text_[position_];
        ref->offset = static_cast<uint16_t>(text_[position_ + 1] | (text_[position_ + 2] << 8));
        position_ += 3;
        return true;
    }
    double read_number(bool* bad, bool* missing);
    bool read_whole(double* value);
    void build_vectors();
    void move_to(Vector target);
    void write_back_cursor();
    Vector pen_in_coordinates() const;
    // Raises the error and returns false, so a command can end the statement with a single return.
    bool fail(int32_t error) {
        error_raise(error);
        return false;
    }
    bool command(int c);

    ImageRecord* d_;
    const uint8_t* text_;
    int32_t length_;
    int32_t position_ = 0;
    std::vector<Frame> stack_;
    Vector pen_{0, 0};
    double angle_ = 0, scale_ = 1;
    uint32_t colour_ = 0;
    // aspect_ comes from the screen mode. In modes up to 13, inverse_ divides horizontal steps by
    // it, so unrotated horizontal moves come out in plain pixels.
    double aspect_ = 1, inverse_ = 1;
    // Unit steps for U, E, R and F, while D, G, L and H use their negations.
    Vector up_{}, up_right_{}, right_{}, down_right_{};
    // Set by the B and N prefixes and cleared by the next move, whichever letter makes it.
    bool blind_ = false, no_update_ = false;
};

// Reads blanks, signs, digits and one point, and stops unconsumed at any other character. bad is
// set by a sign, or by a point after digits, and cleared by any later digit. missing stays true
// until a digit. So "-5" gives -5 and "3.5" is good, while "3." and a bare "-" are bad. '=' takes
// a numeric reference instead, allowed only before any sign, digit or point.
double DrawRun::read_number(bool* bad, bool* missing) {
    double value = 0, sign = 1, f = 0;
    bool fraction = false, digit = false;
    *bad = false;
    *missing = true;
    while (!at_end()) {
        const uint8_t c = text_[position_];
        if (c == ' ' || c == '\t') {
            ++position_;
        } else if (c >= '0' && c <= '9') {
            if (fraction) {
                value += (c - '0') * f;
                f /= 10;
            } else {
                value = value * 10 + (c - '0');
            }
            digit = true;
            *missing = false;
            *bad = false;
            ++position_;
        } else if (c == '-' || c == '+') {
            // A sign after digits or a point ends the number and is left unread, and the command
            // loop then rejects it as a letter.
            if (fraction || digit) break;
            if (c == '-') sign = -sign;
            *bad = true;
            ++position_;
        } else if (c == '.') {
            if (fraction) break;
            fraction = true;
            f = 0.1;
            if (digit) *bad = true;
            ++position_;
        } else if (c == '=') {
            ++position_;
            Reference ref{};
            double referenced = 0;
            if (*bad || fraction || digit || !take_reference(&ref) || !read_number_reference(ref, &referenced)) {
                *bad = true;
                return 0;
            }
            *bad = false;
            *missing = false;
            return referenced;
        } else {
            break;
        }
    }
    return value * sign;
}

// A number that must be present, well formed and whole (C and P).
bool DrawRun::read_whole(double* value) {
    bool bad, missing;
    *value = read_number(&bad, &missing);
    if (bad || missing) return false;
    // A value counts as whole when it equals what number_to_int64 makes of it, compared in long
    // double, so 7 passes and 2.5 does not.
    return static_cast<long double>(*value) == static_cast<long double>(number_to_int64(*value));
}

// Base steps in pixels: up is (0, -1) because pixel y grows downward, and each horizontal
// component is aspect_. A nonzero angle turns them counterclockwise on screen. At 90 degrees c = 0
// and s = 1, so up becomes (-1, 0), pointing left, and right (aspect_, 0) becomes (0, -aspect_),
// pointing up.
void DrawRun::build_vectors() {
    up_ = {0, -1};
    up_right_ = {aspect_, -1};
    right_ = {aspect_, 0};
    down_right_ = {aspect_, 1};
    if (angle_ == 0) return;
    const double radians = angle_ * kRadiansPerDegree;
    const double c = std::cos(radians), s = std::sin(radians);
    for (Vector* v : {&up_, &up_right_, &right_, &down_right_}) {
        const Vector old = *v;
        *v = {old.x * c + old.y * s, old.y * c - old.x * s};
    }
}

// Draws from the pen to the target unless blind, and moves the pen there unless no_update_. Both
// prefixes are cleared either way. The ends pass through number_to_int32_double before the line is
// clipped.
void DrawRun::move_to(Vector target) {
    if (!blind_) {
        graphics_plain_line(number_to_int32_double(pen_.x), number_to_int32_double(pen_.y),
                            number_to_int32_double(target.x), number_to_int32_double(target.y), colour_);
    }
    if (!no_update_) pen_ = target;
    blind_ = false;
    no_update_ = false;
}

// Undoes the mapping run() applies to the cursor, giving the pen in the coordinates of the image's
// mode.
Vector DrawRun::pen_in_coordinates() const {
    if (d_->coord_mode == 2) {
        return {(pen_.x - d_->view_origin_x - d_->offset_x) / d_->scale_x,
                (pen_.y - d_->view_origin_y - d_->offset_y) / d_->scale_y};
    }
    if (d_->coord_mode == 1) return {pen_.x - d_->view_origin_x, pen_.y - d_->view_origin_y};
    return pen_;
}

void DrawRun::write_back_cursor() {
    const Vector p = pen_in_coordinates();
    d_->last_x = static_cast<float>(p.x);
    d_->last_y = static_cast<float>(p.y);
}

// One command letter (already upper case). False ends the statement (an error is raised).
bool DrawRun::command(int c) {
    bool bad, missing;
    switch (c) {
    // Moves by n units, or by 1 when no digits follow. The x step is multiplied by inverse_ and
    // scale_, the y step by scale_ only. With S4 (scale 1) and inverse_ 1/aspect_, R10 moves
    // aspect_ * 10 / aspect_ = 10 pixels right.
    case 'U': case 'D': case 'L': case 'R': case 'E': case 'F': case 'G': case 'H': {
        Vector dir{};
        switch (c) {
        case 'U': dir = up_; break;
        case 'D': dir = {-up_.x, -up_.y}; break;
        case 'L': dir = {-right_.x, -right_.y}; break;
        case 'R': dir = right_; break;
        case 'E': dir = up_right_; break;
        case 'F': dir = down_right_; break;
        case 'G': dir = {-up_right_.x, -up_right_.y}; break;
        default: dir = {-down_right_.x, -down_right_.y}; break;
        }
        double n = read_number(&bad, &missing);
        if (bad) return fail(kErrorIllegalFunctionCall);
        if (missing) n = 1;
        move_to({pen_.x + dir.x * n * inverse_ * scale_, pen_.y + dir.y * n * scale_});
        return true;
    }
    case 'M': {
        skip_blanks();
        if (at_end()) return fail(kErrorIllegalFunctionCall);
        // A leading sign makes the move relative, and the sign also stays part of x.
        const bool relative = peek() == '+' || peek() == '-';
        const double x = read_number(&bad, &missing);
        if (bad || missing) return fail(kErrorIllegalFunctionCall);
        if (peek() != ',') return fail(kErrorIllegalFunctionCall);
        ++position_;
        const double y = read_number(&bad, &missing);
        if (bad || missing) return fail(kErrorIllegalFunctionCall);
        if (relative) {
            // x goes along right_ and y along the negated up vector. Unrotated, with scale 1 and
            // inverse_ 1/aspect_, M+3,-2 moves 3 pixels right and 2 up.
            const Vector step{x * inverse_ * right_.x - y * inverse_ * up_.x, x * right_.y - y * up_.y};
            move_to({pen_.x + step.x * scale_, pen_.y + step.y * scale_});
        } else {
            // Absolute moves take the numbers as pen pixels, with no scale, rotation or window
            // mapping.
            move_to({x, y});
        }
        return true;
    }
    case 'B': blind_ = true; return true;
    case 'N': no_update_ = true; return true;
    // TA takes any angle in degrees. It is stored on the image, so later DRAW statements start
    // turned.
    case 'T': {
        skip_blanks();
        if (at_end()) return fail(kErrorIllegalFunctionCall);
        if (peek() != 'A' && peek() != 'a') return fail(kErrorIllegalFunctionCall);
        ++position_;
        const double value = read_number(&bad, &missing);
        if (bad || missing) return fail(kErrorIllegalFunctionCall);
        angle_ = value;
        d_->draw_angle = value;
        build_vectors();
        return true;
    }
    // A accepts only 0 to 3 quarter turns and replaces any TA angle.
    case 'A': {
        const double value = read_number(&bad, &missing);
        if (bad || missing || !(value == 0 || value == 1 || value == 2 || value == 3)) {
            return fail(kErrorIllegalFunctionCall);
        }
        angle_ = value * 90;
        d_->draw_angle = angle_;
        build_vectors();
        return true;
    }
    case 'C': {
        double value;
        if (!read_whole(&value)) return fail(kErrorIllegalFunctionCall);
        // The value goes through 64 bits, and only its low 32 bits are kept.
        colour_ = static_cast<uint32_t>(static_cast<uint64_t>(number_to_int64(value)));
        d_->draw_color = colour_;
        return true;
    }
    case 'S': {
        const double value = read_number(&bad, &missing);
        if (bad || missing || value < 0) return fail(kErrorIllegalFunctionCall);
        // S counts quarter pixels, so S4 makes one unit one pixel. S0 is allowed and makes every
        // relative move zero length.
        scale_ = value / 4;
        d_->draw_scale = scale_;
        return true;
    }
    case 'P': {
        double fill, border;
        if (!read_whole(&fill)) return fail(kErrorIllegalFunctionCall);
        if (peek() != ',') return fail(kErrorIllegalFunctionCall);
        ++position_;
        if (!read_whole(&border)) return fail(kErrorIllegalFunctionCall);
        const uint32_t fill_colour = static_cast<uint32_t>(static_cast<uint64_t>(number_to_int64(fill)));
        const uint32_t border_colour = static_cast<uint32_t>(static_cast<uint64_t>(number_to_int64(border)));
        // graphics_paint maps its point, so the pen is turned back into coordinates first.
        const Vector at = pen_in_coordinates();
        // PAINT sets the statement colour and the graphics cursor of the image; DRAW keeps
        // its own colour, and its cursor moves only when the whole string has run.
        const uint32_t saved_colour = d_->draw_color;
        const float saved_x = d_->last_x, saved_y = d_->last_y;
        graphics_paint(static_cast<float>(at.x), static_cast<float>(at.y), fill_colour, border_colour,
                       kPaintColour | kPaintBorder);
        d_->draw_color = saved_colour;
        d_->last_x = saved_x;
        d_->last_y = saved_y;
        // An error from PAINT ends the statement. Otherwise, later lines are drawn in the fill
        // colour.
        if (error_pending()) return false;
        colour_ = fill_colour;
        return true;
    }
    case 'X': {
        Reference ref{};
        // Only a string reference is accepted, and the outer place is saved before the text
        // switches.
        if (!take_reference(&ref) || ref.code != kReferenceString) return fail(kErrorIllegalFunctionCall);
        if (stack_.size() >= kMaxSubStrings) return fail(kErrorOverflow);
        stack_.push_back({text_, length_, position_});
        const uint8_t* record = data_segment() + ref.offset;
        // The string record holds a little-endian 16-bit length, then the 16-bit offset of the
        // text.
        const uint16_t length = static_cast<uint16_t>(record[0] | (record[1] << 8));
        const uint16_t offset = static_cast<uint16_t>(record[2] | (record[3] << 8));
        // A sub-string never reaches past the data segment.
        text_ = data_segment() + offset;
        // With offset 65530 and length 100, only 6 bytes are read.
        length_ = std::min<int32_t>(length, 65536 - offset);
        position_ = 0;
        return true;
    }
    default:
        return fail(kErrorIllegalFunctionCall);
    }
}

// Takes letters one by one, skipping blanks, tabs and semicolons between them. When a sub-string
// runs out, the outer string resumes where X left it. When the outermost string runs out, the
// cursor is written back.
void DrawRun::run() {
    angle_ = d_->draw_angle;
    scale_ = d_->draw_scale;
    aspect_ = graphics_mode_aspect(d_->mode);
    inverse_ = d_->mode > 13 ? 1.0 : 1.0 / aspect_;
    build_vectors();
    // The cursor is mapped to pixels the same way CIRCLE maps its centre.
    if (d_->coord_mode == 2) {
        pen_ = {static_cast<double>(d_->last_x) * d_->scale_x + d_->offset_x + d_->view_origin_x,
                static_cast<double>(d_->last_y) * d_->scale_y + d_->offset_y + d_->view_origin_y};
    } else if (d_->coord_mode == 1) {
        pen_ = {static_cast<double>(d_->last_x) + d_->view_origin_x, static_cast<double>(d_->last_y) + d_->view_origin_y};
    } else {
        pen_ = {d_->last_x, d_->last_y};
    }
    colour_ = d_->draw_color;
    for (;;) {
        if (at_end()) {
            if (stack_.empty()) break;
            const Frame outer = stack_.back();
            stack_.pop_back();
            text_ = outer.text;
            length_ = outer.length;
            position_ = outer.position;
            continue;
        }
        int c = text_[position_++];
        if (c == ' ' || c == '\t' || c == ';') continue;
        // ASCII upper case, so 'u' and 'U' are the same command.
        c = platform_ascii_upper(static_cast<uint8_t>(c));
        if (!command(c)) return;  // the graphics cursor stays where it was
    }
    write_back_cursor();
}

}  // namespace

void graphics_draw(const BasicString* text) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr || text == nullptr) return;
    DrawRun run(d, text->text, text->length);
    run.run();
}
