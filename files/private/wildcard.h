// DOS wildcard patterns ("*" and "?") for KILL, matched the way the classic file search does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// One step of a compiled pattern. The DOS forms carry the old search's quirks:
// "*" before a dot stops at the name's last dot, "?" may match nothing at a dot or at
// the end, and a dot before a wildcard or at the end may match the end of the name
// (so "*.*" and "*." also match names without a dot).
enum class WildcardStep : uint8_t { literal, star, dos_star, dos_question, dos_dot };

struct WildcardToken {
    WildcardStep step;
    uint8_t character;  // literal only
};

struct WildcardPattern {
    std::vector<WildcardToken> tokens;
    bool leading_dot = false;  // the pattern begins with a dot
};

bool file_wildcard_has_wildcards(std::string_view pattern);
WildcardPattern file_wildcard_compile(std::string_view pattern);

// Letters compare without regard to ASCII case. A name beginning with a dot (a Linux
// hidden file) matches only a pattern that begins with one, as in a Linux shell. The
// time taken is bounded by the name's length times the pattern's, whatever the pattern
// holds.
bool file_wildcard_match(const WildcardPattern& pattern, std::string_view name);
