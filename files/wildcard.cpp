// The DOS wildcard matcher: the pattern is compiled to steps and run as a set of
// positions over the name, so no pattern makes the match backtrack.
#include "files/private/wildcard.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace {

// Moves every active position across the steps that may match nothing here.
// at_end: the whole name has been consumed; c: the next character otherwise.
void follow_empty_steps(const std::vector<WildcardToken>& tokens, std::vector<uint8_t>& active, bool at_end,
                        uint8_t c) {
    for (size_t p = 0; p < tokens.size(); ++p) {
        if (!active[p]) continue;
        switch (tokens[p].step) {
            case WildcardStep::star:
            case WildcardStep::dos_star: active[p + 1] = 1; break;
            case WildcardStep::dos_question:
                if (at_end || c == '.') active[p + 1] = 1;
                break;
            case WildcardStep::dos_dot:
                if (at_end) active[p + 1] = 1;
                break;
            case WildcardStep::literal: break;
        }
    }
}

}  // namespace

bool file_wildcard_has_wildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

WildcardPattern file_wildcard_compile(std::string_view pattern) {
    WildcardPattern compiled;
    compiled.leading_dot = !pattern.empty() && pattern.front() == '.';
    compiled.tokens.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(pattern[i]);
        const bool last = i + 1 == pattern.size();
        const char next = last ? '\0' : pattern[i + 1];
        WildcardToken token{WildcardStep::literal, platform_ascii_upper(c)};
        if (c == '*') {
            token.step = next == '.' ? WildcardStep::dos_star : WildcardStep::star;
            // A run of stars matches what one star does; keeping one keeps the step count small.
            if (token.step == WildcardStep::star && !compiled.tokens.empty() &&
                compiled.tokens.back().step == WildcardStep::star) {
                continue;
            }
        } else if (c == '?') {
            token.step = WildcardStep::dos_question;
        } else if (c == '.' && (last || next == '*' || next == '?')) {
            token.step = WildcardStep::dos_dot;
        }
        compiled.tokens.push_back(token);
    }
    return compiled;
}

bool file_wildcard_match(const WildcardPattern& pattern, std::string_view name) {
    // "*.*" must not take a user's .profile with it: hidden names need a pattern that says so.
    if (!name.empty() && name.front() == '.' && !pattern.leading_dot) return false;
    const std::vector<WildcardToken>& tokens = pattern.tokens;
    const size_t last_dot = name.rfind('.');
    // Two position sets reused across calls: KILL matches every name of a folder in turn.
    thread_local std::vector<uint8_t> active, next;
    active.assign(tokens.size() + 1, 0);
    next.assign(tokens.size() + 1, 0);
    active[0] = 1;
    for (size_t i = 0; i <= name.size(); ++i) {
        const bool at_end = i == name.size();
        const uint8_t c = at_end ? 0 : static_cast<uint8_t>(name[i]);
        follow_empty_steps(tokens, active, at_end, c);
        if (at_end) break;
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t p = 0; p < tokens.size(); ++p) {
            if (!active[p]) continue;
            const WildcardToken& t = tokens[p];
            switch (t.step) {
                case WildcardStep::literal:
                    if (platform_ascii_upper(c) == t.character) next[p + 1] = 1;
                    break;
                case WildcardStep::star: next[p] = 1; break;
                case WildcardStep::dos_star:
                    if (i != last_dot) next[p] = 1;
                    break;
                case WildcardStep::dos_question:
                    if (c != '.') next[p + 1] = 1;
                    break;
                case WildcardStep::dos_dot:
                    if (c == '.') next[p + 1] = 1;
                    break;
            }
            any = any || next[p] || next[p + 1];
        }
        if (!any) return false;
        active.swap(next);
    }
    return active[tokens.size()] != 0;
}
