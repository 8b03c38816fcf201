#ifndef DUZO4RAR_FRAMEROOM_H
#define DUZO4RAR_FRAMEROOM_H

#include <cstddef>
#include <cstdint>

namespace duzo4rar {

class ErrorHandler;
class Session;

// The room one transport frame leaves for the entries of a one-way call, one
// family of free functions. The transport sends frames of at most the
// session's send limit (Session::getSendFrameLimit: the least of this side's
// maxFrameSize and the limit the host's greeting said); a call that would
// make a larger frame fails and sends nothing. A call of
// entries (a value flush, a set's inserts or deletes, a request of new
// labels) holds its own part (at most 1020 bytes: header, request number,
// the lists' counts and lengths) and per entry its bytes on the wire: 4 an
// element number or integer, 8 a double, a text its 4-byte length and the
// text as it goes on the wire, in UTF-8. Every sender cuts its entries into
// calls that each fit one frame and hold at most MaxTransmitSize bytes of
// entries (entriesPerCall, textsFitting); an entry that could not fit a
// frame on its own is refused when it is written (requireRoom), since it
// could never be sent.
//
// Application thread; reads the session's configuration and its core's.

// The bytes of an element number or an integer value in a call.
const int kNumberBytes = 4;
// The bytes of a tuple of dimension positions in a call.
inline int64_t tupleBytes(int64_t dimension)
{
    return kNumberBytes * dimension;
}

// The bytes of a frame left for the entries of one call.
int64_t flushRoom(const Session& session);
// The bytes of entries one call carries when it has more than one: the
// least of flushRoom and the session's MaxTransmitSize. One entry larger
// than that (but within flushRoom) goes in a call of its own.
int64_t callRoom(const Session& session);
// How many entries of entryBytes each (on the wire and as MaxTransmitSize
// counts them) one call carries: as many as fit callRoom, at least 1.
int entriesPerCall(const Session& session, int entryBytes);
// The bytes text (length bytes in the session's encoding) takes on the
// wire, exact whenever it could exceed bound: a text in another encoding
// than UTF-8 is converted to be measured when three bytes a byte (the most a
// byte of an 8-bit or multi-byte text becomes) could exceed bound, and is
// counted at three bytes a byte otherwise.
int64_t wireBytes(Session& session, const char* text, std::size_t length, int64_t bound);
// How many of the next count entries (count at least 1) one call carries:
// as many as fit callRoom, at least 1; entry i takes fixedBytes, a text's
// length and text i as it goes on the wire; textAt(i, pointer, length)
// gives text i.
template <class TextAt>
int textsFitting(Session& session, int count, int64_t fixedBytes, TextAt textAt)
{
    const int64_t room = callRoom(session);
    int64_t used = 0;
    int n = 0;
    for (; n < count; ++n) {
        const char* text = nullptr;
        std::size_t length = 0;
        textAt(n, text, length);
        const int64_t bytes = fixedBytes + 4 + wireBytes(session, text, length, room - used);
        if (n > 0 && used + bytes > room)
            break;
        used += bytes;
    }
    return n;
}
// Code 5 through handler (its owner's name first) when text (length bytes)
// with otherBytes of its entry would not fit one call on its own: "A <what>
// of <bytes> bytes is longer than the <room> bytes one flush can carry.",
// room being flushRoom less the text's length field and otherBytes. The
// text must be one the session's encoding carries.
void requireRoom(const ErrorHandler& handler, Session& session, const char* what, int64_t otherBytes,
                 const char* text, std::size_t length);

} // namespace duzo4rar

#endif
