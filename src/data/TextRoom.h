#ifndef DUZO4RAR_TEXTROOM_H
#define DUZO4RAR_TEXTROOM_H

#include <cstddef>
#include <cstdint>

namespace duzo4rar {

class ErrorHandler;
class Session;

// The room texts have in one value flush of strings (flushStrings), one
// family of free functions. The transport sends frames of at most
// maxFrameSize bytes (the session core's communication configuration); a
// flush frame holds the call's own part (at most 1020 bytes) and per entry
// the tuple's 4 bytes a position, the text's 4-byte length and the text as
// it goes on the wire, in UTF-8. A text that does not fit a flush of its own
// could never be sent, and would fail every later flush of its identifier.
//
// Application thread; reads the session's core configuration only.

// The bytes of a frame left for the entries of one flush.
int64_t flushRoom(Session& session);
// The longest text one flush over tuples of dimension positions can carry
// (the frame limit less 1024 bytes and 4 a position).
int64_t textRoom(Session& session, int dimension);
// The bytes text (length bytes in the session's encoding) takes on the
// wire, exact whenever it could exceed bound: a text in another encoding
// than UTF-8 is converted to be measured when three bytes a byte (the most a
// byte of an 8-bit or multi-byte text becomes) could exceed bound, and is
// counted at three bytes a byte otherwise.
int64_t wireBytes(Session& session, const char* text, std::size_t length, int64_t bound);
// Code 5 through handler (its owner's name first) when text (length bytes)
// would not fit one flush over tuples of dimension positions on its own:
// "A text of <bytes> bytes is longer than the <room> bytes one flush can
// carry.". The text must be one the session's encoding carries.
void requireTextRoom(const ErrorHandler& handler, Session& session, int dimension, const char* text,
                     std::size_t length);

} // namespace duzo4rar

#endif
