#ifndef TULK_IMPL_WIREFORMAT_H
#define TULK_IMPL_WIREFORMAT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace TULK {
namespace impl {

// The byte layout of the stream, all integers little-endian.
//
// Frame:   u32 length L (1 <= L <= the frame limit), then L bytes:
//   Hello       u8 kind, u32 magic "TULK", u16 protocol version, u16 frame
//               limit: the largest frame the sender takes, in KiB rounded
//               down, at most kMaxHelloKiB (0: not said)
//   Request     u8 kind, u8 flags (bit 0: two-way), u64 call id, i32 object id,
//               i32 method id, body
//   Reply       u8 kind, u64 call id, body
//   Failure     u8 kind, u64 call id, u8 failure kind, i32 code, u32 n, n text bytes
//   Lookup      u8 kind, u64 call id, u32 n, n name bytes
//   LookupReply u8 kind, u64 call id, i32 object id (0: no such object)
//
// Body (a scope): fields up to the end of the scope, each
//   u8 type, u32 field id, u32 n, n payload bytes
// Payloads: int i32; bool u8 0/1; double IEEE 754; string UTF-8 bytes;
// record a nested scope; int/bool/double list the packed values (count =
// n / element size); string list u32 count then count x (u32 n, n bytes);
// record array u32 count then count x (u32 n, nested scope of n bytes).
// Every length is checked against the bytes that hold it before use.
namespace wire {

enum FrameKind : uint8_t {
    kHello = 1,
    kRequest = 2,
    kReply = 3,
    kFailure = 4,
    kLookup = 5,
    kLookupReply = 6
};

enum FieldType : uint8_t {
    kInt = 1,
    kBool = 2,
    kDouble = 3,
    kString = 4,
    kRecord = 5,
    kIntList = 6,
    kBoolList = 7,
    kDoubleList = 8,
    kStringList = 9,
    kRecordArray = 10
};

enum FailureKind : uint8_t {
    kRemoteNullPointer = 1,
    kRemote = 2,
    kUser = 3
};

const uint32_t kMagic = 0x4B4C5554; // "TULK" read as little-endian
const uint16_t kProtocolVersion = 1;
const uint8_t kFlagTwoWay = 1;

const size_t kLengthPrefix = 4;
const size_t kFieldHeader = 9;
const size_t kHelloSize = 9;
const size_t kRequestHeader = 18;
const size_t kReplyHeader = 9;
// Nested records deeper than this are refused on both sides.
const int kMaxDepth = 32;
// A whole greeting frame, length prefix included.
const size_t kHelloFrame = kLengthPrefix + kHelloSize;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire layout is written for little-endian hosts");

inline void putU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void putU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void putU64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint16_t getU16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t getU32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint64_t getU64(const uint8_t* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
inline int32_t getI32(const uint8_t* p) { int32_t v; std::memcpy(&v, p, 4); return v; }

const char* fieldTypeName(uint8_t type);

// One frame's payload, decoded. Body bytes stay in the frame; bodyOffset and
// bodySize locate them.
struct ParsedFrame {
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint64_t callId = 0;
    int32_t objectId = 0;
    int32_t methodId = 0;
    uint8_t failureKind = 0;
    int32_t code = 0;
    std::string text; // failure text or looked-up name
    uint16_t version = 0;
    int64_t frameLimit = 0; // a greeting's, in bytes; 0: not said
    size_t bodyOffset = 0;
    size_t bodySize = 0;
};

// Decodes and fully validates a frame payload (without its length prefix):
// the header of its kind and, for requests and replies, the whole body.
// Returns an empty string when it is well formed, else what is wrong.
std::string parseFrame(const uint8_t* payload, size_t size, ParsedFrame& out);

// A greeting says its frame limit in KiB, rounded down: 0 for none, 1 to
// 65534 KiB as they are, and kMaxHelloKiB for kMaxHelloLimit (64 MiB), the
// most it says: a larger limit is said as 64 MiB, and one from 65535 KiB up
// to 64 MiB less one byte as 65534 KiB, so that what a peer reads is never
// more than what the side takes.
const uint16_t kMaxHelloKiB = 65535;
const int64_t kMaxHelloLimit = int64_t(64) << 20;
// Writes this side's greeting, a whole frame of kHelloFrame bytes, saying
// frameLimit (bytes; 0: not said).
void putHello(uint8_t* out, int64_t frameLimit = 0);
// The frame limit (bytes) a greeting's field says; 0 when it says none.
int64_t saidFrameLimit(uint16_t kib);
// The frame limit (bytes) a whole greeting frame says; 0 when it says none.
int64_t helloFrameLimit(const uint8_t* frame);
// The least frame limit (bytes) a side takes or may say: a frame must carry
// a label of the largest size and the call around it. A greeting that says
// less (1 to 3 KiB) is refused.
const int64_t kMinFrameLimit = 4096;
// Why a greeting that says limit (bytes; 0: none) cannot be taken, to
// follow "the greeting said ": "a frame limit of <n> bytes, and the least is
// 4096 bytes"; empty when it can.
std::string frameLimitProblem(int64_t limit);

// What the first bytes a peer sent say about it.
enum HelloCheck {
    kHelloIncomplete, // a greeting so far: more bytes are needed
    kHelloOk,         // all kHelloFrame bytes, a greeting of this protocol version
    kNotHello,        // a length no greeting has, another frame kind or wrong magic
    kHelloOtherVersion // a greeting of another protocol version (see version)
};
// Checks the first got bytes (got <= kHelloFrame) a peer sent; decides as
// early as the bytes allow, so a peer speaking another protocol is told apart
// from its first four bytes.
HelloCheck checkHello(const uint8_t* bytes, size_t got, uint16_t& version);

// A listener that will not serve a client that greeted it answers, in place
// of its greeting, with a Failure frame of call id 0 whose text says why,
// and closes: the client's connect reports the text. Its payload is at most
// kMaxRefusal bytes (a longer text is cut).
const size_t kMaxRefusal = 1024;
std::string refusalFrame(const std::string& text);
// Whether the first got bytes (got >= kLengthPrefix + 1) a peer answered a
// greeting with begin such a refusal.
bool isRefusal(const uint8_t* bytes, size_t got);

// Validates a scope of fields. Returns an empty string when well formed.
std::string validateScope(const uint8_t* data, size_t size, int depth);

} // namespace wire
} // namespace impl
} // namespace TULK

#endif
