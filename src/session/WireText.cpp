#include "session/WireText.h"

#include "session/ErrorHandler.h"
#include "session/Session.h"

#include "TULK/Core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace duzo4rar {

namespace {

// The bytes of a text a message shows.
const std::size_t kShownBytes = 64;

} // namespace

WireEncoding::WireEncoding(Session& session)
    : m_encoding(session.getCore()->getConfig()->getCharacterEncoding()),
      m_utf8(Common::CharSetConverter::isUtf8Name(m_encoding)),
      m_converter()
{
}

bool WireEncoding::toWire(const char* text, std::size_t length, std::string& wire)
{
    if (m_utf8) {
        wire.assign(text, length);
        return Common::CharSetConverter::firstNonUtf8(text, length) == std::string::npos;
    }
    if (!m_converter.isOpen() && !m_converter.open(m_encoding.c_str(), "UTF-8"))
        return false;
    return m_converter.convert(std::string(text, length), wire);
}

void WireEncoding::requireCarried(const ErrorHandler& handler, const char* what, const char* text,
                                  std::size_t length)
{
    std::string wire;
    if (toWire(text, length, wire))
        return;
    const std::string message = std::string("The ") + what + " '" + shownText(std::string(text, length)) +
                                "' cannot be carried by the session's character encoding " + m_encoding + ".";
    handler.localError(varnu::RuntimeError, message.c_str());
}

std::string notCarriedText(Session& session, const std::string& what)
{
    return what + " cannot be carried by the session's character encoding " +
           session.getCore()->getConfig()->getCharacterEncoding() + ".";
}

bool toWireText(Session& session, const char* text, std::size_t length, std::string& wire)
{
    return WireEncoding(session).toWire(text, length, wire);
}

void requireCarried(const ErrorHandler& handler, Session& session, const char* what, const char* text)
{
    WireEncoding(session).requireCarried(handler, what, text, std::strlen(text));
}

void requireNoNullCharacter(const ErrorHandler& handler, const char* what, const std::string& text)
{
    if (text.find('\0') == std::string::npos)
        return;
    handler.localError(varnu::InvalidUse,
                       (std::string("The ") + what + " '" + shownText(text) + "' holds a null character.").c_str());
}

std::string shownText(const std::string& text)
{
    std::string shown;
    const std::size_t n = std::min(text.size(), kShownBytes);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    if (n < text.size())
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

} // namespace duzo4rar
