#ifndef TULK_IMPL_TEXTCODEC_H
#define TULK_IMPL_TEXTCODEC_H

#include "Common/CharSetConverter.h"

#include <string>

namespace TULK {
namespace impl {

// Converts strings between the configured character encoding and UTF-8, the
// encoding on the wire. Immutable; the converters it uses belong to the
// caller (one per packet reader or writer, so one per thread at a time).
// With a UTF-8 encoding configured nothing is converted.
class TextCodec {
public:
    // Throws InvalidUseException for an encoding iconv does not know.
    explicit TextCodec(const std::string& encoding);

    const std::string& encoding() const { return m_encoding; }
    bool isIdentity() const { return m_identity; }

    // Configured encoding -> UTF-8. Throws RuntimeException when the text is
    // not valid in the configured encoding.
    void toWire(const char* data, size_t size, std::string& out, Common::CharSetConverter& converter) const;
    // UTF-8 -> configured encoding. Throws TextConversionException when the
    // text is not UTF-8 or holds a character the configured encoding lacks.
    void fromWire(const char* data, size_t size, std::string& out, Common::CharSetConverter& converter) const;
    // The same, answering false (out empty) for such a text instead.
    bool tryFromWire(const char* data, size_t size, std::string& out, Common::CharSetConverter& converter) const;

    // True when iconv converts both ways between encoding and UTF-8.
    static bool isKnown(const std::string& encoding);

private:
    std::string m_encoding;
    bool m_identity;
};

} // namespace impl
} // namespace TULK

#endif
