#ifndef DUZO4RAR_WIRETEXT_H
#define DUZO4RAR_WIRETEXT_H

#include <cstddef>
#include <string>

namespace duzo4rar {

class ErrorHandler;
class Session;

// Texts the application hands to the library on their way to the host, one
// family of free functions. Texts travel in UTF-8; the transport converts
// them from the session's character encoding (the session core's
// configuration) as it sends them, and a text it cannot convert fails the
// call that carries it. A text that went into a buffer that way would fail
// every later flush of its owner: the writes refuse it first.
//
// Application thread; reads the session's core configuration only.

// The text as it goes on the wire: itself in a UTF-8 session (texts go as
// they are), otherwise converted into UTF-8 as a whole; false when the
// session's encoding does not hold the text (wire then holds a prefix).
bool toWireText(Session& session, const char* text, std::size_t length, std::string& wire);
// Code 5 through handler (its owner's name first) when the session's
// encoding does not hold text: "The <what> '<text shown>' cannot be carried
// by the session's character encoding <encoding>.". Nothing else is checked.
void requireCarried(const ErrorHandler& handler, Session& session, const char* what, const char* text);
// A text as messages show it, whatever its bytes: printable ASCII as it is,
// every other byte as \xHH; past 64 bytes cut, with "..." and the whole
// length in bytes.
std::string shownText(const std::string& text);

} // namespace duzo4rar

#endif
