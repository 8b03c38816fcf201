#include "session/WireText.h"

#include "session/ErrorHandler.h"
#include "session/Session.h"

#include "Common/CharSetConverter.h"
#include "TULK/Core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace duzo4rar {

namespace {

// The bytes of a text a message shows.
const std::size_t kShownBytes = 64;

} // namespace

bool toWireText(Session& session, const char* text, std::size_t length, std::string& wire)
{
    const char* encoding = session.getCore()->getConfig()->getCharacterEncoding();
    if (Common::CharSetConverter::isUtf8Name(encoding)) {
        wire.assign(text, length);
        return true;
    }
    Common::CharSetConverter converter;
    return converter.open(encoding, "UTF-8") && converter.convert(std::string(text, length), wire);
}

void requireCarried(const ErrorHandler& handler, Session& session, const char* what, const char* text)
{
    std::string wire;
    if (toWireText(session, text, std::strlen(text), wire))
        return;
    const std::string message = std::string("The ") + what + " '" + shownText(text) +
                                "' cannot be carried by the session's character encoding " +
                                session.getCore()->getConfig()->getCharacterEncoding() + ".";
    handler.localError(varnu::RuntimeError, message.c_str());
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
