#ifndef COMMON_CHARSETCONVERTER_H
#define COMMON_CHARSETCONVERTER_H

#include <cstddef>
#include <string>

namespace Common {

// Converts byte texts between two character encodings named as iconv names
// them ("UTF-8", "ASCII", "WINDOWS-1250", ...). One converter serves one
// thread at a time.
class CharSetConverter {
public:
    CharSetConverter();
    ~CharSetConverter();
    CharSetConverter(const CharSetConverter&) = delete;
    CharSetConverter& operator=(const CharSetConverter&) = delete;

    // Opens a conversion from one encoding to another; answers whether it can
    // be made. A converter that was open is closed first.
    bool open(const char* from, const char* to);
    void close();
    bool isOpen() const;

    // Converts the whole text. Returns false (out then holds the converted
    // prefix) when the input holds a sequence invalid in the source encoding,
    // or a character the target encoding cannot represent.
    bool convert(const std::string& in, std::string& out);

    // The name of the current locale's character set (LC_CTYPE).
    static void getCurrentLocaleCharSet(std::string& name);
    // True for the names that mean UTF-8 ("UTF-8", "utf8", "UTF_8", ...):
    // case, '-' and '_' aside.
    static bool isUtf8Name(const std::string& encoding);
    // The length of the well-formed UTF-8 character that starts at text
    // (1 for ASCII, up to 4), of the size bytes there; 0 when none does (a
    // stray continuation byte, an overlong form, a surrogate, a code point
    // past U+10FFFF, a sequence cut short).
    static std::size_t utf8Length(const char* text, std::size_t size);
    // The offset of the first byte of the size bytes at text that does not
    // belong to well-formed UTF-8 (overlong forms, surrogates and code
    // points past U+10FFFF are not); std::string::npos when all of them do.
    static std::size_t firstNonUtf8(const char* text, std::size_t size);

private:
    void* m_handle;
};

} // namespace Common

#endif
