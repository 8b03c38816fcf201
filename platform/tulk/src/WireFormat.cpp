/*
 * Writes greetings and refusals byte by byte and checks what a peer sent before its contents are
 * used. parseFrame() reads the header fields for the frame's kind and passes request and reply
 * bodies to validateScope(), which walks the fields and recurses for nested records, directly or
 * through validateRecordArray(). The validators return an empty string for success, so the first
 * error found travels up as it is or gains a prefix. checkHello() and isRefusal() instead judge
 * raw leading bytes that still carry the length prefix.
 */
#include "WireFormat.h"

#include <algorithm>

namespace TULK {
namespace impl {
namespace wire {

const char* fieldTypeName(uint8_t type)
{
    switch (type) {
    case kInt: return "int";
    case kBool: return "bool";
    case kDouble: return "double";
    case kString: return "string";
    case kRecord: return "record";
    case kIntList: return "int list";
    case kBoolList: return "bool list";
    case kDoubleList: return "double list";
    case kStringList: return "string list";
    case kRecordArray: return "record array";
    default: return "unknown shape";
    }
}

namespace {

std::string fieldError(uint32_t id, const char* what)
{
    return "field " + std::to_string(id) + ": " + what;
}

// Walks the elements with pos marking the end of what has been checked; pos never passes n, so n -
// pos cannot wrap. A list of one 3-byte string takes 4 + 4 + 3 = 11 bytes, and an empty list is
// the count alone.
std::string validateStringList(const uint8_t* p, size_t n)
{
    if (n < 4)
        return "string list without a count";
    uint32_t count = getU32(p);
    size_t pos = 4;
    // Each element needs at least its 4-byte length.
    if (count > (n - pos) / 4)
        return "string list count " + std::to_string(count) + " exceeds its bytes";
    for (uint32_t i = 0; i < count; ++i) {
        if (n - pos < 4)
            return "string list truncated";
        uint32_t len = getU32(p + pos);
        pos += 4;
        if (len > n - pos)
            return "string of " + std::to_string(len) + " bytes exceeds its list";
        pos += len;
    }
    if (pos != n)
        return "string list has trailing bytes";
    return std::string();
}

std::string validateRecordArray(const uint8_t* p, size_t n, int depth)
{
    if (n < 4)
        return "record array without a count";
    uint32_t count = getU32(p);
    size_t pos = 4;
    // An empty record still takes its 4-byte length, so 20 bytes hold at most (20 - 4) / 4 = 4
    // records.
    if (count > (n - pos) / 4)
        return "record array count " + std::to_string(count) + " exceeds its bytes";
    for (uint32_t i = 0; i < count; ++i) {
        if (n - pos < 4)
            return "record array truncated";
        uint32_t len = getU32(p + pos);
        pos += 4;
        if (len > n - pos)
            return "record of " + std::to_string(len) + " bytes exceeds its array";
        // One level deeper, just as for a single record, so arrays count towards kMaxDepth and the
        // recursion stays bounded.
        std::string error = validateScope(p + pos, len, depth + 1);
        if (!error.empty())
            return error;
        pos += len;
    }
    if (pos != n)
        return "record array has trailing bytes";
    return std::string();
}

} // namespace

// The caller provides room for kHelloFrame bytes. The prefix counts only the 9 bytes after it, so
// the offsets used here are 4 higher than those parseFrame() uses on the bare payload.
void putHello(uint8_t* out, int64_t frameLimit)
{
    putU32(out, static_cast<uint32_t>(kHelloSize));
    out[4] = kHello;
    putU32(out + 5, kMagic);
    putU16(out + 9, kProtocolVersion);
    // Rounded down: the peer never sends more than this side takes.
    int64_t kib = frameLimit > 0 ? frameLimit / 1024 : 0;
    // A limit of 5000 is said as 4 KiB, which the peer reads as 4096. One byte less than 64 MiB
    // divides to 65535, the value that stands for the full 64 MiB, so it is lowered to 65534.
    if (frameLimit >= kMaxHelloLimit)
        kib = kMaxHelloKiB;
    else if (kib >= kMaxHelloKiB)
        kib = kMaxHelloKiB - 1;
    putU16(out + 11, static_cast<uint16_t>(kib));
}

int64_t saidFrameLimit(uint16_t kib)
{
    return kib == kMaxHelloKiB ? kMaxHelloLimit : int64_t(kib) * 1024;
}

// Reads at offset 11 without a length check, so all kHelloFrame bytes must have arrived, prefix
// included.
int64_t helloFrameLimit(const uint8_t* frame)
{
    return saidFrameLimit(getU16(frame + 11));
}

std::string frameLimitProblem(int64_t limit)
{
    // Zero passes because it means that no limit was said, not a limit of zero bytes.
    if (limit == 0 || limit >= kMinFrameLimit)
        return std::string();
    return "a frame limit of " + std::to_string(limit) + " bytes, and the least is " +
           std::to_string(kMinFrameLimit) + " bytes";
}

HelloCheck checkHello(const uint8_t* bytes, size_t got, uint16_t& version)
{
    uint8_t expected[kHelloFrame];
    putHello(expected);
    // Length, kind and magic must match byte for byte; version and the
    // reserved field are judged once complete.
    const size_t fixed = 9;
    // A mismatch is reported however few bytes have come: a first byte other than 9, the low byte
    // of the length, is enough.
    for (size_t i = 0; i < got && i < fixed; ++i)
        if (bytes[i] != expected[i])
            return kNotHello;
    if (got < kHelloFrame)
        return kHelloIncomplete;
    // version is written only here, so it keeps the caller's value when the result is kNotHello or
    // kHelloIncomplete.
    version = getU16(bytes + 9);
    return version == kProtocolVersion ? kHelloOk : kHelloOtherVersion;
}

std::string refusalFrame(const std::string& text)
{
    const size_t header = 18;
    // Leaves at most 1024 - 18 = 1006 bytes of text, so the payload stays within the length
    // isRefusal() accepts.
    const std::string said = text.substr(0, kMaxRefusal - header);
    std::string frame(kLengthPrefix + header + said.size(), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(&frame[0]);
    putU32(p, static_cast<uint32_t>(header + said.size()));
    p[4] = kFailure;
    putU64(p + 5, 0);
    p[13] = kRemote;
    putU32(p + 14, 0);
    putU32(p + 18, static_cast<uint32_t>(said.size()));
    std::memcpy(p + 22, said.data(), said.size());
    return frame;
}

bool isRefusal(const uint8_t* bytes, size_t got)
{
    if (got < kLengthPrefix + 1)
        return false;
    const uint32_t length = getU32(bytes);
    // Five bytes are enough to decide: the length and the kind. The least length, 18, is a failure
    // with an empty text; the text itself is not looked at.
    return length >= 18 && length <= kMaxRefusal && bytes[kLengthPrefix] == kFailure;
}

std::string validateScope(const uint8_t* data, size_t size, int depth)
{
    // parseFrame() starts a body at depth 0, so 32 levels of records inside it pass and the 33rd
    // is refused.
    if (depth > kMaxDepth)
        return "records nested deeper than " + std::to_string(kMaxDepth);
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < kFieldHeader)
            return "truncated field header";
        uint8_t type = data[pos];
        uint32_t id = getU32(data + pos + 1);
        uint32_t len = getU32(data + pos + 5);
        pos += kFieldHeader;
        // Subtracting from size, rather than adding len to pos, cannot wrap, as pos never passes
        // size. After this check the cases below may read len bytes at p.
        if (len > size - pos)
            return fieldError(id, "length exceeds its scope");
        const uint8_t* p = data + pos;
        std::string error;
        switch (type) {
        case kInt:
            if (len != 4)
                error = fieldError(id, "int of wrong length");
            break;
        case kBool:
            // The length is tested first, so p[0] is not read when the payload is empty.
            if (len != 1 || p[0] > 1)
                error = fieldError(id, "invalid bool");
            break;
        case kDouble:
            if (len != 8)
                error = fieldError(id, "double of wrong length");
            break;
        case kString:
            break;
        case kRecord:
            // An error from inside a record comes back without this field's id, so the id in the
            // text is that of the inner field.
            error = validateScope(p, len, depth + 1);
            break;
        case kIntList:
            if (len % 4 != 0)
                error = fieldError(id, "int list of wrong length");
            break;
        case kBoolList:
            for (uint32_t i = 0; i < len && error.empty(); ++i)
                if (p[i] > 1)
                    error = fieldError(id, "invalid bool in list");
            break;
        case kDoubleList:
            if (len % 8 != 0)
                error = fieldError(id, "double list of wrong length");
            break;
        case kStringList:
            error = validateStringList(p, len);
            break;
        case kRecordArray:
            error = validateRecordArray(p, len, depth);
            break;
        default:
            // An unknown type fails the whole scope, although its length would be enough to step
            // over it.
            error = fieldError(id, ("unknown field type " + std::to_string(type)).c_str());
            break;
        }
        if (!error.empty())
            return error;
        pos += len;
    }
    return std::string();
}

std::string parseFrame(const uint8_t* payload, size_t size, ParsedFrame& out)
{
    if (size < 1)
        return "empty frame";
    // Clears what an earlier frame left in a reused out. An error further down can leave it partly
    // filled, so its fields count only when the returned string is empty.
    out = ParsedFrame();
    out.kind = payload[0];
    switch (out.kind) {
    case kHello:
        if (size != kHelloSize)
            return "hello of wrong length";
        if (getU32(payload + 1) != kMagic)
            return "peer does not speak this protocol";
        // The version and the limit are recorded without being judged, unlike the magic.
        out.version = getU16(payload + 5);
        out.frameLimit = saidFrameLimit(getU16(payload + 7));
        return std::string();
    case kRequest: {
        if (size < kRequestHeader)
            return "truncated request header";
        out.flags = payload[1];
        // Only bit 0 may be set: flags of 0 or 1 pass, while 2 or 3 is refused.
        if (out.flags & ~kFlagTwoWay)
            return "request with unknown flags";
        out.callId = getU64(payload + 2);
        out.objectId = getI32(payload + 10);
        out.methodId = getI32(payload + 14);
        out.bodyOffset = kRequestHeader;
        out.bodySize = size - kRequestHeader;
        std::string error = validateScope(payload + out.bodyOffset, out.bodySize, 0);
        return error.empty() ? error : "request body: " + error;
    }
    case kReply: {
        if (size < kReplyHeader)
            return "truncated reply header";
        out.callId = getU64(payload + 1);
        out.bodyOffset = kReplyHeader;
        out.bodySize = size - kReplyHeader;
        std::string error = validateScope(payload + out.bodyOffset, out.bodySize, 0);
        return error.empty() ? error : "reply body: " + error;
    }
    case kFailure: {
        if (size < 18)
            return "truncated failure";
        out.callId = getU64(payload + 1);
        out.failureKind = payload[9];
        if (out.failureKind < kRemoteNullPointer || out.failureKind > kUser)
            return "unknown failure kind";
        out.code = getI32(payload + 10);
        uint32_t len = getU32(payload + 14);
        // The text must fill the rest of the payload exactly: with a size of 20, the only length
        // accepted is 2.
        if (len != size - 18)
            return "failure text of wrong length";
        out.text.assign(reinterpret_cast<const char*>(payload + 18), len);
        return std::string();
    }
    case kLookup: {
        if (size < 13)
            return "truncated lookup";
        out.callId = getU64(payload + 1);
        uint32_t len = getU32(payload + 9);
        if (len != size - 13)
            return "lookup name of wrong length";
        out.text.assign(reinterpret_cast<const char*>(payload + 13), len);
        return std::string();
    }
    case kLookupReply:
        // The kind, call id and object id take 1 + 8 + 4 = 13 bytes, with nothing after them.
        if (size != 13)
            return "lookup reply of wrong length";
        out.callId = getU64(payload + 1);
        out.objectId = getI32(payload + 9);
        return std::string();
    default:
        return "unknown frame kind " + std::to_string(out.kind);
    }
}

} // namespace wire
} // namespace impl
} // namespace TULK
