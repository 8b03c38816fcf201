#ifndef DUZO4RAR_WIRETEXT_H
#define DUZO4RAR_WIRETEXT_H

#include "Common/CharSetConverter.h"

#include <cstddef>
#include <string>

namespace duzo4rar {

class ErrorHandler;
class Session;

// Texts the application hands to the library on their way to the host, one
// family: the class WireEncoding and the free functions toWireText,
// requireCarried, requireNoNullCharacter and shownText (how a message shows
// such a text). Texts travel in UTF-8; the transport
// converts them from the session's character encoding (the session core's
// configuration) as it sends them, and a text it cannot convert fails the
// call that carries it. In a UTF-8 session the transport sends the bytes as
// they are: a text that is not well-formed UTF-8 would reach the host as
// such. A text that went into a buffer either way would fail every later
// flush of its owner, or be stored as no text: the writes refuse it first.
//
// Application thread; reads the session's core configuration only.

// The session's encoding, for one text or many in a row (one converter
// serves them all). Lives on the stack of one write.
class WireEncoding {
public:
    explicit WireEncoding(Session& session);
    WireEncoding(const WireEncoding&) = delete;
    WireEncoding& operator=(const WireEncoding&) = delete;

    // The text as it goes on the wire: itself in a UTF-8 session, otherwise
    // converted into UTF-8 as a whole; false when the session's encoding does
    // not hold the text (not well-formed UTF-8 in a UTF-8 session; wire then
    // holds an unspecified prefix).
    bool toWire(const char* text, std::size_t length, std::string& wire);
    // Code 5 through handler (its owner's name first) when the session's
    // encoding does not hold text: "The <what> '<text shown>' cannot be
    // carried by the session's character encoding <encoding>.". Nothing else
    // is checked.
    void requireCarried(const ErrorHandler& handler, const char* what, const char* text, std::size_t length);

private:
    std::string m_encoding;
    bool m_utf8;
    Common::CharSetConverter m_converter;
};

// "<what> cannot be carried by the session's character encoding
// <encoding>.": the text of a message about something the host sent that
// the session's encoding cannot hold (code 5, failing that one read alone).
std::string notCarriedText(Session& session, const std::string& what);

// Code 4 through handler (its owner's name first) when text, given with its
// length (a std::string of the application's), holds a null character: the
// library takes texts and labels up to their first, so the rest would be
// lost without a word. "The <what> '<text shown>' holds a null character."
void requireNoNullCharacter(const ErrorHandler& handler, const char* what, const std::string& text);

// WireEncoding::toWire of one text.
bool toWireText(Session& session, const char* text, std::size_t length, std::string& wire);
// WireEncoding::requireCarried of one text.
void requireCarried(const ErrorHandler& handler, Session& session, const char* what, const char* text);
// A text as messages show it, whatever its bytes, in the character
// encoding the messages reach the application in (the session's, encoding):
// every character that encoding carries as it is, but control characters
// (C0, DEL, C1), and every byte that starts no character of it (not valid
// text there), as \xHH; past 64 bytes cut before the character that would
// cross them, with "..." and the whole length in bytes. An empty encoding
// shows printable ASCII alone. An encoding iconv does not know shows as an
// empty one.
std::string shownText(const std::string& text, const std::string& encoding);
// shownText in the session's character encoding.
std::string shownText(Session& session, const std::string& text);
// shownText with printable ASCII alone: for a text no session's encoding
// applies to.
std::string shownText(const std::string& text);

} // namespace duzo4rar

#endif
