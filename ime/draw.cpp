// Drawing of the composition text (before, selected clause inverted, after, and a
// caret bar) on the composition surface, its overlay on the window, and the conversion
// of texts between unit widths.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/fonts.h"
#include "frame/frame.h"
#include "ime/ime.h"
#include "ime/private/ime_internal.h"

int32_t composition_width = 0;

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// Units rendered of one segment at most: more cannot fit on the 2048-pixel surface,
// and a composition of many thousand units would otherwise render a huge picture.
constexpr size_t kMaxSegmentUnits = 1024;

SDL_Color colour_of(uint32_t rgb) {
    return SDL_Color{static_cast<Uint8>((rgb >> 16) & 0xFF), static_cast<Uint8>((rgb >> 8) & 0xFF),
                     static_cast<Uint8>(rgb & 0xFF), 0};
}

// The units as the renderer takes them: zero-terminated, a lone surrogate (which no
// font can show) replaced by U+FFFD.
std::vector<Uint16> render_units(const std::u16string& text, size_t first, size_t count) {
    std::vector<Uint16> units;
    const size_t end = std::min(text.size(), first + std::min(count, kMaxSegmentUnits));
    for (size_t i = first; i < end; ++i) {
        char16_t u = text[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && !(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)) u = 0xFFFD;
        if (low && !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)) u = 0xFFFD;
        units.push_back(static_cast<Uint16>(u));
    }
    units.push_back(0);
    return units;
}

// Blits a rendered picture at (x, 0) and frees it; returns its width.
int32_t blit_rendered(SDL_Surface* rendered, SDL_Surface* surface, int32_t x) {
    if (rendered == nullptr) return 0;
    const int32_t w = rendered->w;
    if (surface != nullptr && x < surface->w) {
        SDL_Rect to{static_cast<Sint16>(std::clamp(x, -32768, 32767)), 0, 0, 0};
        SDL_UpperBlit(rendered, nullptr, surface, &to);
    }
    SDL_FreeSurface(rendered);
    return w;
}

int32_t draw_units(SDL_Surface* surface, TTF_Font* font, const std::u16string& text, size_t first, size_t count,
                   int32_t x, uint32_t foreground, uint32_t background) {
    if (count == 0 || first >= text.size()) return 0;
    const std::vector<Uint16> units = render_units(text, first, count);
    if (units.size() <= 1) return 0;
    SDL_Surface* rendered = TTF_RenderUNICODE_Shaded(font, units.data(), colour_of(foreground), colour_of(background));
    return blit_rendered(rendered, surface, x);
}

std::u16string text_of(const uint16_t* text) {
    std::u16string out;
    if (text == nullptr) return out;
    for (const uint16_t* p = text; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

}  // namespace

int32_t ime_draw_segment(SDL_Surface* surface, TTF_Font* font, const std::u16string& text, int32_t x,
                         uint32_t foreground, uint32_t background, int32_t caret) {
    int32_t width = 0;
    if (font != nullptr) {
        if (caret < 0) {
            width = draw_units(surface, font, text, 0, text.size(), x, foreground, background);
        } else {
            const size_t k = std::min(static_cast<size_t>(caret), text.size());
            width += draw_units(surface, font, text, 0, k, x, foreground, background);
            SDL_Surface* bar = TTF_RenderUTF8_Shaded(font, "|", colour_of(kBlack), colour_of(kWhite));
            width += blit_rendered(bar, surface, x + width);
            width += draw_units(surface, font, text, k, text.size() - k, x + width, foreground, background);
        }
    }
    composition_width = x + width;
    return width;
}

void ime_draw_composition(SDL_Surface* surface, TTF_Font* font, int32_t x0) {
    const std::u16string text = text_of(InputMethod_GetCurrentEditingString());
    const int32_t length = static_cast<int32_t>(text.size());
    const int32_t c = InputMethod_GetCurrentCursorPosition();
    const int32_t s = std::clamp(InputMethod_GetCurrentCompositionPosition(), 0, length);
    const int32_t n = std::clamp(InputMethod_GetCurrentCompositionLength(), 0, length - s);
    if (n == 0) {
        ime_draw_segment(surface, font, text, x0, kBlack, kWhite, c);
        return;
    }
    if (s == 0 && s + n >= length) {
        ime_draw_segment(surface, font, text, x0, kWhite, kBlack, c);
        return;
    }
    struct Part {
        int32_t first;
        int32_t end;
        bool clause;
    };
    const Part parts[] = {{0, s, false}, {s, s + n, true}, {s + n, length, false}};
    // The part holding the caret: before when c <= s, the clause when s < c <= s + n,
    // after otherwise.
    // An empty part before a clause at the start cannot show the caret; the clause
    // takes it at its first position.
    const int32_t caret_part = c <= s ? (s == 0 ? 1 : 0) : c <= s + n ? 1 : 2;
    int32_t x = x0;
    for (int32_t i = 0; i < 3; ++i) {
        const Part& p = parts[i];
        if (p.end <= p.first) continue;
        const std::u16string piece = text.substr(static_cast<size_t>(p.first), static_cast<size_t>(p.end - p.first));
        const int32_t caret = i == caret_part ? c - p.first : -1;
        x += ime_draw_segment(surface, font, piece, x, p.clause ? kWhite : kBlack, p.clause ? kBlack : kWhite, caret);
    }
}

// The composition is drawn on the main thread; a frame the program thread presents in
// manual display mode leaves it out rather than read a surface being drawn.
bool ime_composition_showing() {
    return CompositionState.load() == 1 && composition_surface != nullptr && ime_on_main_thread();
}

void ime_blit_composition(SDL_Surface* screen) {
    if (screen == nullptr || composition_surface == nullptr) return;
    const int32_t width = std::clamp(composition_width, 0, composition_surface->w);
    if (width == 0) return;
    SDL_Rect from{0, 0, static_cast<Uint16>(width), 32};
    SDL_Rect to{static_cast<Sint16>(std::max(screen->w - width, -32768)), 0, 0, 0};
    SDL_UpperBlit(composition_surface, &from, screen, &to);
}

int32_t text_convert_width(int32_t source_unit, const void* source, int32_t source_bytes, int32_t target_unit,
                           void* target) {
    const int32_t unit_bytes = source_unit == 1 ? 1 : source_unit == 16 ? 2 : source_unit == 32 ? 4 : 0;
    if (unit_bytes == 0 || (target_unit != 16 && target_unit != 32) || target == nullptr) return 0;
    const int32_t count = source != nullptr && source_bytes > 0 ? source_bytes / unit_bytes : 0;
    const auto* bytes = static_cast<const uint8_t*>(source);
    auto* out16 = static_cast<uint16_t*>(target);
    auto* out32 = static_cast<uint32_t*>(target);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (unit_bytes == 1) {
            value = Cp437ToUnicode[bytes[i]];
        } else if (unit_bytes == 2) {
            uint16_t v;
            std::memcpy(&v, bytes + i * 2, 2);
            value = v;
        } else {
            std::memcpy(&value, bytes + i * 4, 4);
        }
        if (target_unit == 16) {
            out16[i] = static_cast<uint16_t>(value);
        } else {
            out32[i] = value;
        }
    }
    if (target_unit == 16) {
        out16[count] = 0;
    } else {
        out32[count] = 0;
    }
    return count * (target_unit / 8);
}
