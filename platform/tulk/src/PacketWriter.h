#ifndef TULK_IMPL_PACKETWRITER_H
#define TULK_IMPL_PACKETWRITER_H

#include "ByteBuffer.h"
#include "TextCodec.h"

#include "TULK/Packet.h"

#include <vector>

namespace TULK {
namespace impl {

class ObjectExportCheck;

// Writes one packet body in the field-tagged layout of WireFormat.h, after a
// gap of headerSize bytes that the owner fills with the frame header. Records
// and record arrays are length-prefixed; the lengths are patched in when they
// end. Misuse (fields outside begin/end, an array left short, ...) throws
// InvalidUseException; the packet is then not to be sent.
//
// A writer that references arrays keeps int and double lists of at least
// kReferenceBytes out of its buffer: they stay in the caller's memory, listed
// as segments, and must stay alive and unchanged until the frame is sent.
class PacketWriter : public IPacketInserter {
public:
    // check may be null (no object may then be written except null).
    PacketWriter(const TextCodec& codec, size_t headerSize, ObjectExportCheck* check, bool referenceArrays = false);
    ~PacketWriter() override;

    void begin(FieldNames names) override;
    void end() override;
    void insert(const int& fieldId, const int& value) override;
    void insert(const int& fieldId, const bool& value) override;
    void insert(const int& fieldId, const double& value) override;
    void insert(const int& fieldId, const std::string& value) override;
    void insert(const int& fieldId, const IRecord& record) override;
    void insert(const int& fieldId, const std::vector<int>& values) override;
    void insert(const int& fieldId, const std::vector<bool>& values) override;
    void insert(const int& fieldId, const std::vector<double>& values) override;
    void insert(const int& fieldId, const std::vector<std::string>& values) override;
    void beginArray(const int& fieldId, const uint64_t& count) override;
    void insertElement(const IRecord& record) override;
    void insertObject(const int& fieldId, IObject* object) override;

    // The packet was begun at the top level.
    bool wasBegun() const { return m_topBegun; }
    // The top-level scope was begun and ended with nothing left open.
    bool isComplete() const { return m_topBegun && m_depth == 0; }
    // The whole buffer: header gap followed by the body, less the segments.
    ByteBuffer& buffer() { return m_buffer; }
    // Arrays kept out of the buffer, in offset order.
    const std::vector<BufferSegment>& segments() const { return m_segments; }
    static const size_t kReferenceBytes = 32 * 1024;
    size_t headerSize() const { return m_headerSize; }
    // Ids of the served objects written into the packet.
    const std::vector<int>& exportedIds() const { return m_exported; }

private:
    struct OpenArray {
        int depth;
        size_t lengthPos;
        size_t payloadStart;
        uint64_t remaining;
    };

    uint8_t* field(uint8_t type, int fieldId, size_t length);
    size_t openField(uint8_t type, int fieldId);
    void closeLength(size_t lengthPos, size_t payloadStart);
    void checkFieldAllowed(int fieldId) const;
    void insertNested(const IRecord& record);
    void toWire(const std::string& value, std::string& out);
    // The packet's size so far, segments included: positions that lengths
    // are measured from.
    size_t logicalSize() const { return m_buffer.size() + m_external; }
    // A list field of packed values: copied, or referenced when large.
    void packed(uint8_t type, int fieldId, const void* data, size_t bytes);

    const TextCodec& m_codec;
    Common::CharSetConverter m_converter;
    ObjectExportCheck* m_check;
    ByteBuffer m_buffer;
    size_t m_headerSize;
    int m_depth;
    bool m_topBegun;
    bool m_recordPending;
    std::vector<OpenArray> m_arrays;
    std::vector<int> m_exported;
    const bool m_reference;
    std::vector<BufferSegment> m_segments;
    size_t m_external;
};

} // namespace impl
} // namespace TULK

#endif
