#ifndef E8HOST_ANSWERROOM_H
#define E8HOST_ANSWERROOM_H

#include "StoreTypes.h"

#include "TULK/Core.h"
#include "TULK/Remote.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace e8host {

// The room of one answer the host sends a client as a call of its own (a
// chunk of a label table, of a set's contents, an iterator block): the
// client's transport takes frames of at most the limit its greeting said
// (TULK::IConnection::getSendFrameLimit), and a frame over it would end the
// client's connection, so every such answer is cut to fit one frame of the
// connection it goes on. An answer holds its call's own part (at most
// kCallBytes: header, request and sequence numbers, the lists' counts, an
// OK status) and its entries as they go on the wire: 4 bytes a number, 8 a
// double, a text its 4-byte length and its bytes.
//
// A value; any thread.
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

    // The bytes an answer's entries may take; 0 for no bound.
    size_t entryBytes() const { return m_entryBytes; }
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
