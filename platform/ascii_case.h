// ASCII letter case for names, device options and keywords: only a-z and A-Z change,
// whatever the locale, because DOS compared names that way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint8_t platform_ascii_upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

constexpr char platform_ascii_upper(char c) {
    return static_cast<char>(platform_ascii_upper(static_cast<uint8_t>(c)));
}

constexpr bool platform_ascii_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline std::string platform_ascii_upper_text(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = platform_ascii_upper(c);
    return upper;
}

constexpr bool platform_ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (platform_ascii_upper(a[i]) != platform_ascii_upper(b[i])) return false;
    }
    return true;
}
