/*
 * Checks and converts application texts on their way to the host, and renders them for messages.
 * WireEncoding reads the session's encoding once and then takes one of two roads: a UTF-8 session
 * only has its bytes checked, any other goes through a converter opened on first need. The free
 * functions build a WireEncoding for a single text. A refusal quotes the text through shownText,
 * which walks it character by character and escapes what the encoding cannot show.
 */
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

// The length of the well-formed UTF-8 character that starts at text[at];
// 0 when none does.
std::size_t utf8Length(const std::string& text, std::size_t at)
{
    return Common::CharSetConverter::utf8Length(text.data() + at, text.size() - at);
}

// Whether a character in UTF-8 is one of the C1 controls, U+0080 to U+009F.
bool isC1Control(const std::string& utf8)
{
    // U+0080 to U+009F are the byte pairs C2 80 to C2 9F; the callers pass well-formed UTF-8, so
    // the second byte needs no lower bound.
    return utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) == 0xC2 &&
           static_cast<unsigned char>(utf8[1]) <= 0x9F;
}

// The length of the character of converter's source encoding that starts at
// text[at] (one to four bytes), when it converts into UTF-8 as one
// character that is no control; 0 otherwise.
std::size_t characterLength(Common::CharSetConverter& converter, const std::string& text, std::size_t at)
{
    // Shortest first: a lead byte that fails to convert alone is tried again with the next byte
    // added, so a two-byte character is found at length 2.
    for (std::size_t length = 1; length <= 4 && at + length <= text.size(); ++length) {
        std::string utf8;
        if (!converter.convert(text.substr(at, length), utf8))
            continue;
        const std::size_t one = utf8.empty() ? 0 : utf8Length(utf8, 0);
        if (one == 0 || one != utf8.size() || isC1Control(utf8))
            return 0;
        return length;
    }
    return 0;
}

} // namespace

// m_utf8 is computed from m_encoding, so m_encoding must stay declared before it.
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
    // The converter stays open for later texts, so a run of labels pays for one opening; a failed
    // opening is tried again at the next text.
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
    const std::string message = std::string("The ") + what + " '" + shownText(std::string(text, length), m_encoding) +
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

std::string shownText(const std::string& text, const std::string& encoding)
{
    const bool utf8 = Common::CharSetConverter::isUtf8Name(encoding);
    // Opened when a byte of the high half first needs it.
    Common::CharSetConverter converter;
    bool converterTried = false;
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        bool asItIs = c >= 0x20 && c < 0x7F;
        if (c >= 0x80 && utf8) {
            length = utf8Length(text, i);
            asItIs = length > 0 && !isC1Control(text.substr(i, length));
        } else if (c >= 0x80 && !encoding.empty()) {
            // One attempt per text: an encoding that cannot be opened leaves length 0 for each
            // high byte, which is then escaped.
            if (!converterTried) {
                converterTried = true;
                converter.open(encoding.c_str(), "UTF-8");
            }
            length = converter.isOpen() ? characterLength(converter, text, i) : 0;
            asItIs = length > 0;
        }
        // A length of 0 would stall the loop, and a C1 control is escaped byte by byte: C2 85
        // gives \xC2, then 85, which starts no character, gives \x85.
        if (!asItIs)
            length = 1;
        // The limit counts bytes of text, not of output: after 63 ASCII bytes a two-byte character
        // would end at 65, so it is left out whole.
        if (i + length > kShownBytes)
            break;
        if (asItIs) {
            shown.append(text, i, length);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
        i += length;
    }
    if (i < text.size())
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

std::string shownText(Session& session, const std::string& text)
{
    return shownText(text, session.getCore()->getConfig()->getCharacterEncoding());
}

std::string shownText(const std::string& text)
{
    return shownText(text, std::string());
}

} // namespace duzo4rar
