#ifndef DUZO4RAR_ONEWAYARGUMENTS_H
#define DUZO4RAR_ONEWAYARGUMENTS_H

#include "TULK/Packet.h"

#include <exception>
#include <map>
#include <string>
#include <vector>

namespace duzo4rar {

// The arguments of one one-way call from the host as a served object reads
// them: every read goes on to the transport's reader, and the integers of
// the call's own scope are kept by field id. The transport drops whatever a
// one-way call throws; when a later field cannot be read (a text the
// session's encoding cannot hold, a malformed record), the served object so
// still knows which request the call answered and can end its waiter at once
// instead of leaving it to its time-out (serveOneWay).
//
// Life: on the stack of one notifyPacket, on the TULK thread that serves the
// call; it borrows the reader, which must outlive it. No lock.
class OneWayArguments : public TULK::IPacketExtractor {
public:
    explicit OneWayArguments(TULK::IPacketExtractor& reader);
    ~OneWayArguments() override;

    // The integer field fieldId of the call's scope as the operation would
    // have received it; false when the skeleton did not get to read it.
    bool number(int fieldId, int& value) const;

    // TULK::IPacketExtractor: passed on. Records read their own fields from
    // the transport's reader.
    void begin(TULK::FieldNames names) override;
    void end() override;
    void extract(const int& fieldId, int& value) override;
    void extract(const int& fieldId, bool& value) override;
    void extract(const int& fieldId, double& value) override;
    void extract(const int& fieldId, std::string& value) override;
    void extract(const int& fieldId, TULK::IRecord& record) override;
    void extract(const int& fieldId, std::vector<int>& values) override;
    void extract(const int& fieldId, std::vector<bool>& values) override;
    void extract(const int& fieldId, std::vector<double>& values) override;
    void extract(const int& fieldId, std::vector<std::string>& values) override;
    void beginArray(const int& fieldId, uint64_t& count) override;
    void extractElement(TULK::IRecord& record) override;
    const TULK::IPacketContext& getContext() const override;
    void extractInPlace(const int& fieldId, TULK::PackedList<int>& values) override;
    void extractInPlace(const int& fieldId, TULK::PackedList<double>& values) override;
    void extractEach(const int& fieldId, std::vector<std::string>& values, std::vector<size_t>& notCarried) override;

private:
    OneWayArguments(const OneWayArguments&) = delete;
    OneWayArguments& operator=(const OneWayArguments&) = delete;

    TULK::IPacketExtractor& m_reader;
    std::map<int, int> m_numbers;
};

// A one-way call served through dispatch(arguments), the skeleton's
// notifyPacket over OneWayArguments. When it throws, failed(arguments,
// text) tells the receiver (text: the exception's), and the exception goes
// on to the transport as before.
template <class Dispatch, class Failed>
void serveOneWay(TULK::IPacketExtractor& reader, Dispatch dispatch, Failed failed)
{
    OneWayArguments arguments(reader);
    try {
        dispatch(arguments);
    } catch (const std::exception& e) {
        failed(static_cast<const OneWayArguments&>(arguments), std::string(e.what()));
        throw;
    }
}

} // namespace duzo4rar

#endif
