#ifndef COMMON_CI_CHAR_TRAITS_H
#define COMMON_CI_CHAR_TRAITS_H

#include <cstddef>
#include <string>

namespace Common {

// Character traits that compare ignoring ASCII letter case. Only 'A'..'Z' fold;
// bytes above 0x7F compare by their unsigned value, whatever the locale, so
// the order is the same on every machine and strict-weak.
struct ci_char_traits : public std::char_traits<char> {
    static unsigned char fold(char c) noexcept
    {
        unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
    }
    static bool eq(char a, char b) noexcept { return fold(a) == fold(b); }
    static bool lt(char a, char b) noexcept { return fold(a) < fold(b); }
    static int compare(const char* a, const char* b, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char fa = fold(a[i]);
            unsigned char fb = fold(b[i]);
            if (fa != fb)
                return fa < fb ? -1 : 1;
        }
        return 0;
    }
    static const char* find(const char* s, std::size_t n, char c) noexcept
    {
        unsigned char fc = fold(c);
        for (std::size_t i = 0; i < n; ++i)
            if (fold(s[i]) == fc)
                return s + i;
        return nullptr;
    }
};

typedef std::basic_string<char, ci_char_traits> ci_string;

} // namespace Common

#endif
