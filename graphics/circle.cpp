// CIRCLE: circles, ellipses through the aspect, arcs and pie slices with radius lines.
#include <algorithm>
#include <cmath>

#include "errors/errors.h"
#include "graphics/graphics.h"
#include "graphics/private/common.h"
#include "screen/screen.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// Beyond this many steps a quarter the outline is sampled more coarsely: a radius of
// millions of pixels costs bounded time, and its visible part is a near-straight edge.
constexpr double kMaxQuarterSteps = 1 << 20;
// Decides whether a sample angle belongs to the arc. Plain: start <= a <= end. Complement: a <=
// start or a >= end, which keeps an arc running from 5 to 1 radians through angle 0 as {1, 5,
// complement}, so 0.5 and 6 pass and 3 does not.
struct AngleTest {
    double start, end;
    bool complement;
    bool passes(double a) const { return complement ? (a <= start || a >= end) : (start <= a && a <= end); }
};

}  // namespace

// Draws the outline by sampling one quarter of an ellipse and mirroring each sample into the four
// quadrants, each copy kept only when its angle passes the arc test. Radius lines go from the
// centre to the start and end angles. Returns quietly on a pending error, no destination, a
// non-finite centre or radius, a NaN aspect or a shape off the viewport.
void graphics_circle(double x, double y, double r, uint32_t colour, double start, double end, double aspect,
                     uint32_t passed) {
    if (error_pending()) return;
    ImageRecord* d = graphics_destination();
    if (d == nullptr) return;
    if (!(passed & kCircleStart)) start = 0.0;
    if (!(passed & kCircleEnd)) end = kTwoPi;
    bool start_line = false, end_line = false;
    // A minus sign only asks for a radius line, and the angle is its magnitude. Negative zero
    // compares equal to zero, so -0 asks for no line.
    if (start < 0) {
        start = -start;
        start_line = true;
    }
    if (end < 0) {
        end = -end;
        end_line = true;
    }
    // Angles that are not numbers are as wrong as angles beyond a turn.
    if (!(start <= kTwoPi) || !(end <= kTwoPi)) {
        error_raise(kErrorIllegalFunctionCall);
        return;
    }
    // When start exceeds end, the arc wraps through angle 0. The bounds are stored in order with
    // the complement flag, and the line flags swap with the angles so each line still goes to the
    // angle that asked for it.
    AngleTest test{start, end, false};
    if (start > end) {
        test = AngleTest{end, start, true};
        std::swap(start_line, end_line);
        std::swap(start, end);
    }
    if (passed & kCircleStep) {
        x += d->last_x;
        y += d->last_y;
    }
    // The cursor moves to the centre before any early return below, so a circle that draws nothing
    // still moves it.
    d->last_x = static_cast<float>(x);
    d->last_y = static_cast<float>(y);

    // The centre in pixels, and the radius as the x distance the mapping gives it.
    double centre_x = x, centre_y = y, edge_x = x + r;
    // Mode 2 maps window coordinates, mode 1 counts from the viewport corner, and other modes take
    // the values as pixels. The radius is measured along x only, so with scale_x 2 a radius of 10
    // becomes 20 pixels whatever scale_y is.
    if (d->coord_mode == 2) {
        centre_x = x * d->scale_x + d->offset_x + d->view_origin_x;
        centre_y = y * d->scale_y + d->offset_y + d->view_origin_y;
        edge_x = (x + r) * d->scale_x + d->offset_x + d->view_origin_x;
    } else if (d->coord_mode == 1) {
        centre_x = x + d->view_origin_x;
        centre_y = y + d->view_origin_y;
        edge_x = x + r + d->view_origin_x;
    }
    const double radius = std::fabs(edge_x - centre_x);
    if (!std::isfinite(centre_x) || !std::isfinite(centre_y) || !std::isfinite(radius)) return;
    const double cx = std::round(centre_x);
    const double cy = std::round(centre_y);

    if (!(passed & kCircleAspect)) aspect = graphics_mode_aspect(d->mode);
    double rx = radius, ry = radius;
    // With a radius of 100, aspect 0.5 gives ry 50, aspect 2 gives rx 50 and aspect -0.25 gives ry
    // 75. Exactly 1, or anything at or below -1, keeps a circle.
    if (aspect >= 0 && aspect < 1) {
        ry = radius * aspect;
    } else if (aspect > 1) {
        rx = radius / aspect;
    } else if (aspect > -1 && aspect < 0) {
        ry = radius * (aspect + 1);
    }
    // NaN fails every comparison above, so it reaches this point unchanged and draws nothing.
    if (std::isnan(aspect)) return;

    GraphicsRect view;
    if (!graphics_viewport(d, &view)) return;
    if (d->view_x1 > centre_x + rx + 0.5 || d->view_y1 > centre_y + ry + 0.5 || centre_x - rx - 0.5 > d->view_x2 ||
        centre_y - ry - 0.5 > d->view_y2) {
        return;
    }
    if (!(passed & kCircleColour)) colour = d->fg_color;
    d->draw_color = colour;

    auto radius_line = [&](double angle) {
        const double X = std::trunc(std::cos(angle) * rx + 0.5);
        const double Y = std::trunc(std::sin(angle) * ry - 0.5);
        // Coordinates handed to the line drawer stay in a range its arithmetic is made for.
        graphics_plain_line(graphics_far_pixel(cx), graphics_far_pixel(cy), graphics_far_pixel(cx + X),
                            graphics_far_pixel(cy - Y), colour);
    };
    if (start_line) radius_line(start);

    // The quarter circumference in pixels, rounded: radius 100 gives trunc(157.08 + 0.5) = 157
    // steps of π/314. Radius 0 gives no steps, so only the first sample is drawn.
    const double steps = std::min(std::trunc(kTwoPi * radius / 4 + 0.5), kMaxQuarterSteps);
    const auto n = static_cast<int64_t>(steps);
    const double theta = n > 0 ? kPi / 2 / static_cast<double>(n) : 0.0;
    const double cos_t = std::cos(theta), sin_t = std::sin(theta);
    double c = 1.0, s = 0.0;
    // Each step turns the sample clockwise and makes s negative, so cy + Y lies above the centre.
    // a1 runs from 0 up to π/2 (upper right), a2 from π down (upper left), a3 from π up (lower
    // left) and a4 from 2π down (lower right).
    double a1 = 0.0, a2 = kPi, a3 = kPi, a4 = kTwoPi;
    auto plot = [&](double px, double py) {
        if (px < view.left || px > view.right || py < view.top || py > view.bottom) return;
        graphics_write_pixel_on(d, static_cast<int32_t>(px), static_cast<int32_t>(py), colour);
    };
    auto draw_offset = [&](double X, double Y) {
        if (test.passes(a1)) plot(cx + X, cy + Y);
        if (test.passes(a2)) plot(cx - X, cy + Y);
        if (test.passes(a3)) plot(cx - X, cy - Y);
        if (test.passes(a4)) plot(cx + X, cy - Y);
    };
    double last_x = std::trunc(c * rx + 0.5), last_y = std::trunc(s * ry - 0.5);
    draw_offset(last_x, last_y);
    bool pending = false;
    double pending_x = 0, pending_y = 0;
    for (int64_t k = 1; k <= n; ++k) {
        // These are cos(φ - θ) and sin(φ - θ), so the rotation replaces a cos and sin call per
        // step.
        const double nc = c * cos_t + s * sin_t;
        const double ns = s * cos_t - c * sin_t;
        c = nc;
        s = ns;
        a1 += theta;
        a2 -= theta;
        a3 += theta;
        a4 -= theta;
        const double X = std::trunc(c * rx + 0.5), Y = std::trunc(s * ry - 0.5);
        // Points that add nothing to the last drawn one only replace the pending point.
        if (std::fabs(X - last_x) <= 1 && std::fabs(Y - last_y) < 2) {
            pending = true;
            pending_x = X;
            pending_y = Y;
            continue;
        }
        // A sample that moves away from the last drawn point first flushes the pending point,
        // which becomes the new reference, and then waits as pending itself.
        if (pending) {
            draw_offset(pending_x, pending_y);
            last_x = pending_x;
            last_y = pending_y;
        }
        pending = true;
        pending_x = X;
        pending_y = Y;
    }
    if (pending) draw_offset(pending_x, pending_y);

    if (end_line) radius_line(end);
}
