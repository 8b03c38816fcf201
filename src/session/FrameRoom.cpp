#include "session/FrameRoom.h"

#include "session/ErrorHandler.h"
#include "session/Session.h"
#include "session/WireText.h"

#include "Common/CharSetConverter.h"
#include "TULK/Core.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace duzo4rar {

namespace {

// The call's own part of a frame: header, request number, the lists'
// counts and lengths.
const int64_t kCallBytes = 1020;
// A text's length, before it.
const int64_t kLengthBytes = 4;
// The most UTF-8 bytes one byte of a text in another encoding becomes.
const int64_t kMostUtf8Growth = 3;

} // namespace

int64_t flushRoom(const Session& session)
{
    return session.getSendFrameLimit() - kCallBytes;
}

int64_t callRoom(const Session& session)
{
    return std::min<int64_t>(flushRoom(session), session.getSessionConfig().getMaxTransmitSize());
}

int entriesPerCall(const Session& session, int entryBytes)
{
    return static_cast<int>(std::max<int64_t>(1, callRoom(session) / std::max(1, entryBytes)));
}

int64_t wireBytes(Session& session, const char* text, std::size_t length, int64_t bound)
{
    const int64_t bytes = static_cast<int64_t>(length);
    if (Common::CharSetConverter::isUtf8Name(session.getCore()->getConfig()->getCharacterEncoding()))
        return bytes;
    if (bytes * kMostUtf8Growth <= bound)
        return bytes * kMostUtf8Growth;
    std::string wire;
    // The writes refuse a text the session's encoding does not hold
    // (requireCarried) before they measure it; here it counts as it stands.
    if (!toWireText(session, text, length, wire))
        return bytes;
    return static_cast<int64_t>(wire.size());
}

void requireRoom(const ErrorHandler& handler, Session& session, const char* what, int64_t otherBytes,
                 const char* text, std::size_t length)
{
    const int64_t room = flushRoom(session) - kLengthBytes - otherBytes;
    const int64_t bytes = wireBytes(session, text, length, room);
    if (bytes > room) {
        std::ostringstream message;
        message << "A " << what << " of " << bytes << " bytes is longer than the " << room
                << " bytes one flush can carry.";
        handler.localError(varnu::RuntimeError, message.str().c_str());
    }
}

} // namespace duzo4rar
