/*
 * Keeps an exception's text in both UTF-8 and wide form, converted once in the constructor, so
 * that what() and whatW() only hand out pointers into strings the exception owns. Malformed input
 * does not fail a conversion: what cannot be decoded or encoded becomes U+FFFD.
 */
#include "TULK/Exceptions.h"

#include <cstdint>

namespace TULK {

namespace {

// Decodes one UTF-8 sequence; returns U+FFFD for anything malformed.
uint32_t decodeUtf8(const std::string& s, size_t& i)
{
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // A byte that does not continue the sequence is left unread, so the next call starts with
        // it: C3 41 gives U+FFFD, then 'A'.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // Indexed by extra: the least code point that needs that many continuation bytes. C0 80
    // decodes to 0, below 0x80, and is refused as overlong.
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

void encodeUtf8(uint32_t cp, std::string& out)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::wstring utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    // decodeUtf8 advances i by at least one byte, even on malformed input, so the loop ends.
    for (size_t i = 0; i < text.size();)
        out += static_cast<wchar_t>(decodeUtf8(text, i));
    return out;
}

std::string wideToUtf8(const wchar_t* text)
{
    std::string out;
    if (!text)
        return out;
    // Each wchar_t is taken as a whole code point, so a surrogate becomes U+FFFD.
    for (; *text; ++text)
        encodeUtf8(static_cast<uint32_t>(*text), out);
    return out;
}

Exception::Exception(const std::string& text, bool flag)
    : m_text(text), m_wtext(utf8ToWide(text)), m_flag(flag)
{
}

// A null text gives two empty strings.
Exception::Exception(const wchar_t* text, bool flag)
    : m_text(wideToUtf8(text)), m_wtext(text ? text : L""), m_flag(flag)
{
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return m_text.c_str();
}

const wchar_t* Exception::whatW() const noexcept
{
    return m_wtext.c_str();
}

} // namespace TULK
