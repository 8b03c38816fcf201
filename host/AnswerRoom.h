#ifndef E8HOST_ANSWERROOM_H
#define E8HOST_ANSWERROOM_H

#include "StoreTypes.h"

#include "TULK/Core.h"
#include "TULK/Packet.h"
#include "TULK/Remote.h"
#include "duveRec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace e8host {

// The room of one answer the host sends a client as a call of its own (a
// chunk of a label table, of a set's contents, an iterator block), or as
// the reply to a call (a read by tuple, a scalar's value): the client's
// transport takes frames of at most the limit its greeting said
// (TULK::IConnection::getSendFrameLimit; 4 KiB at least, the transport
// refuses a greeting that says less), and a frame over it would end the
// client's connection or fail the call, so every such answer is cut to fit
// one frame of the connection it goes on. An answer holds its call's own
// part (at most kCallBytes: header, request and sequence numbers, the
// lists' counts, a tuple, a status with one message) and its entries as
// they go on the wire: 4 bytes a number, 8 a double, a text its 4-byte
// length and its bytes.
//
// One bound decides whether a single value can reach the client at all, on
// every road (a read by tuple, a scalar's value, an iterator's entry): its
// own bytes (a text's, in UTF-8) at most entryBytes(), the frame less 1 KiB.
// A longer one is withheld from that read alone, which is refused with
// valueRefusal's text (code 5); everything else goes.
//
// A value; any thread. CallScope is the one piece of thread state: the room
// of the connection whose call the thread serves.
class AnswerRoom {
public:
    // The most bytes an answer's own part takes besides its entries.
    static const int64_t kCallBytes = 1024;

    // No bound but the host's own (a client in this process).
    AnswerRoom();
    // Answers of frames up to frameLimit bytes; 0: no bound.
    explicit AnswerRoom(int64_t frameLimit);
    // The room of the connection callBack's calls go on: callBack is the
    // proxy (Stub, such as DUVE::IteratorCallBackStub) of a client's object;
    // any other object (one served in this process) has no bound.
    template <class Stub, class Object>
    static AnswerRoom of(Object* callBack)
    {
        const Stub* stub = dynamic_cast<const Stub*>(callBack);
        TULK::IRemoteObject* remote = stub ? stub->getRemoteObject() : nullptr;
        TULK::IConnection* connection = remote ? remote->getConnection() : nullptr;
        return AnswerRoom(connection ? connection->getSendFrameLimit() : 0);
    }

    // The room of the connection whose call this thread serves now (see
    // CallScope); no bound outside a call (in process).
    static AnswerRoom ofCall();
    // Opened around a served call (HostData::invokePacket): ofCall() then
    // answers the room of the connection request came on. Scopes nest;
    // each belongs to its thread.
    class CallScope {
    public:
        explicit CallScope(const TULK::IPacketExtractor& request);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        friend class AnswerRoom;
        CallScope* const m_outer;
        const int64_t m_frameLimit;
    };

    // The bytes an answer's entries may take; 0 for no bound. Also the most
    // bytes of one value that reaches the client (see the class comment).
    size_t entryBytes() const { return m_entryBytes; }
    // Empty when a value of bytes (a text's length) reaches the client;
    // otherwise why not, the text its read is refused with: "A value of <n>
    // bytes is longer than the <m> bytes one answer can carry to this
    // client."
    std::string valueRefusal(size_t bytes) const { return valueRefusal(bytes, m_entryBytes); }
    // The same against a bound of entryBytes (0: none).
    static std::string valueRefusal(size_t bytes, size_t entryBytes);
    // valueRefusal for value: a text's length; empty for every other kind.
    std::string valueRefusal(const DUVE::Valuerecord& value) const;
    // How many of the labels from first (at most most, at least 1 when one
    // is left) one answer carries.
    size_t labelsFitting(const std::vector<std::string>& labels, size_t first, size_t most) const;
    // How many numbers (at most most, at least 1) one answer carries.
    size_t numbersFitting(size_t most) const;
    // The most tuples of freeCount numbers and one value of kind an
    // iterator block carries, at most most and at least 1; a text counts
    // with its length only (its bytes cut the block when it is made).
    int tuplesFitting(int freeCount, ValueKind kind, int most) const;

private:
    size_t m_entryBytes;
};

} // namespace e8host

#endif
