#include "TextCodec.h"

#include "TULK/Exceptions.h"

namespace TULK {
namespace impl {

TextCodec::TextCodec(const std::string& encoding)
    : m_encoding(encoding), m_identity(Common::CharSetConverter::isUtf8Name(encoding))
{
    if (!m_identity && !isKnown(encoding))
        throw InvalidUseException("unknown character encoding '" + encoding + "'");
}

bool TextCodec::isKnown(const std::string& encoding)
{
    if (encoding.empty())
        return false;
    if (Common::CharSetConverter::isUtf8Name(encoding))
        return true;
    Common::CharSetConverter there;
    Common::CharSetConverter back;
    return there.open("UTF-8", encoding.c_str()) && back.open(encoding.c_str(), "UTF-8");
}

void TextCodec::toWire(const char* data, size_t size, std::string& out, Common::CharSetConverter& converter) const
{
    if (m_identity) {
        out.assign(data, size);
        return;
    }
    if (!converter.isOpen() && !converter.open(m_encoding.c_str(), "UTF-8"))
        throw RuntimeException("cannot convert from " + m_encoding + " to UTF-8");
    if (!converter.convert(std::string(data, size), out))
        throw RuntimeException("string is not valid " + m_encoding + " text and cannot be sent as UTF-8");
}

void TextCodec::fromWire(const char* data, size_t size, std::string& out, Common::CharSetConverter& converter) const
{
    if (m_identity) {
        out.assign(data, size);
        return;
    }
    if (!converter.isOpen() && !converter.open("UTF-8", m_encoding.c_str()))
        throw RuntimeException("cannot convert from UTF-8 to " + m_encoding);
    if (!converter.convert(std::string(data, size), out))
        throw TextConversionException("received string cannot be converted from UTF-8 to " + m_encoding);
}

bool TextCodec::tryFromWire(const char* data, size_t size, std::string& out, Common::CharSetConverter& converter) const
{
    if (m_identity) {
        out.assign(data, size);
        return true;
    }
    if (!converter.isOpen() && !converter.open("UTF-8", m_encoding.c_str()))
        throw RuntimeException("cannot convert from UTF-8 to " + m_encoding);
    if (converter.convert(std::string(data, size), out))
        return true;
    out.clear();
    return false;
}

} // namespace impl
} // namespace TULK
