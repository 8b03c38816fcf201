#include "data/TextRoom.h"

#include "session/Session.h"

#include "Common/CharSetConverter.h"
#include "TULK/Core.h"

#include <string>

namespace duzo4rar {

namespace {

// The call's own part of a flush frame: header, request number, the lists'
// counts and lengths.
const int64_t kCallBytes = 1020;
// A text's length, before it.
const int64_t kLengthBytes = 4;
// The most UTF-8 bytes one byte of a text in another encoding becomes.
const int64_t kMostUtf8Growth = 3;

} // namespace

int64_t flushRoom(Session& session)
{
    return session.getCore()->getConfig()->getMaxFrameSize() - kCallBytes;
}

int64_t textRoom(Session& session, int dimension)
{
    return flushRoom(session) - kLengthBytes - 4 * int64_t(dimension);
}

int64_t wireBytes(Session& session, const char* text, std::size_t length, int64_t bound)
{
    const int64_t bytes = static_cast<int64_t>(length);
    const char* encoding = session.getCore()->getConfig()->getCharacterEncoding();
    if (Common::CharSetConverter::isUtf8Name(encoding))
        return bytes;
    if (bytes * kMostUtf8Growth <= bound)
        return bytes * kMostUtf8Growth;
    Common::CharSetConverter converter;
    std::string wire;
    // A text the converter refuses fails its flush for that reason; here
    // it counts as it stands.
    if (!converter.open(encoding, "UTF-8") || !converter.convert(std::string(text, length), wire))
        return bytes;
    return static_cast<int64_t>(wire.size());
}

} // namespace duzo4rar
