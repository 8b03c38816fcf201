/*
 * Converts whole strings from one encoding to another through an iconv descriptor, and checks
 * UTF-8 by hand without one. A successful open() must come before convert(), which resets the
 * descriptor's state on each call, so one converter can serve many strings in turn. The UTF-8
 * checks need no open(): firstNonUtf8() walks the text by the lengths that utf8Length() gives.
 */
#include "Common/CharSetConverter.h"

#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

namespace Common {

namespace {
// iconv_open() reports failure with this same value, so a failed open() leaves the converter
// closed with no extra step.
const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
}

CharSetConverter::CharSetConverter() : m_handle(kClosed) {}

CharSetConverter::~CharSetConverter()
{
    close();
}

bool CharSetConverter::open(const char* from, const char* to)
{
    close();
    if (!from || !to)
        return false;
    // iconv_open() takes the target encoding first, the reverse of this method's parameters.
    m_handle = iconv_open(to, from);
    return m_handle != kClosed;
}

void CharSetConverter::close()
{
    if (m_handle != kClosed) {
        iconv_close(static_cast<iconv_t>(m_handle));
        m_handle = kClosed;
    }
}

bool CharSetConverter::isOpen() const
{
    return m_handle != kClosed;
}

bool CharSetConverter::convert(const std::string& in, std::string& out)
{
    out.clear();
    if (!isOpen())
        return false;
    iconv_t cd = static_cast<iconv_t>(m_handle);
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset shift state

    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[1024];
    for (;;) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Flush any pending shift sequence.
                outPtr = buffer;
                outLeft = sizeof buffer;
                iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
                out.append(buffer, sizeof buffer - outLeft);
                // glibc counts irreversible substitutions in rc; a non-zero
                // count means a character had no equivalent in the target.
                return rc == 0;
            }
            continue;
        }
        // E2BIG only means that the buffer filled up: iconv() has moved inPtr and inLeft past what
        // it converted, so the next round resumes there. On any other error out keeps the text
        // converted so far.
        if (errno != E2BIG)
            return false; // EILSEQ or EINVAL: invalid or incomplete input
    }
}

void CharSetConverter::getCurrentLocaleCharSet(std::string& name)
{
    const char* codeset = nl_langinfo(CODESET);
    name = codeset ? codeset : "";
}

bool CharSetConverter::isUtf8Name(const std::string& encoding)
{
    std::string folded;
    // "utf-8", "UTF_8" and "utf8" all fold to "UTF8".
    for (char c : encoding)
        if (c != '-' && c != '_')
            folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return folded == "UTF8";
}

// Gives the byte length of the well-formed character at the start of text, or 0 when the text is
// empty, malformed or cut short. For example E2 82 AC gives 3, while ED A0 80, a surrogate, gives
// 0 because A0 is above the limit 9F.
std::size_t CharSetConverter::utf8Length(const char* text, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    // The bounds of the second byte, which rule out the overlong forms, the
    // surrogates and what lies past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads of text[1] and beyond, which would otherwise run past size.
    if (size < length)
        return 0;
    const unsigned char second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[k]);
        if (next < 0x80 || next > 0xBF)
            return 0;
    }
    return length;
}

std::size_t CharSetConverter::firstNonUtf8(const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = utf8Length(text + i, size - i);
        if (length == 0)
            return i;
        // A length is at least 1 here, so the loop ends; "a" followed by a lone C3 returns 1.
        i += length;
    }
    return std::string::npos;
}

} // namespace Common
