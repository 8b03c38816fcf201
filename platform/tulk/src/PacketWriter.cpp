/*
 * Builds a packet body by appending tagged fields to one buffer: a type byte, a 32-bit id and a
 * 32-bit length, then the payload. Scopes follow begin and end, with m_depth counting the open
 * ones. A nested record is written by its own insertSelf, which calls back into this writer, so
 * m_recordPending marks the moment when its begin is due. m_arrays is a stack of unfinished record
 * arrays, each tied to the depth at which it was begun. Buffer positions and logical positions
 * differ once a list is referenced instead of copied.
 */
#include "PacketWriter.h"

#include "ObjectExportCheck.h"
#include "WireFormat.h"

#include "TULK/Exceptions.h"
#include "TULK/Object.h"

#include <limits>

namespace TULK {
namespace impl {

namespace {

// Lengths and counts travel as 32 bits, so a larger value would be cut off silently by the casts
// that follow these checks.
void checkLength(size_t length)
{
    if (length > std::numeric_limits<uint32_t>::max())
        throw InvalidUseException("packet field of " + std::to_string(length) + " bytes is too large");
}

} // namespace

PacketWriter::PacketWriter(const TextCodec& codec, size_t headerSize, ObjectExportCheck* check, bool referenceArrays)
    : m_codec(codec), m_check(check), m_headerSize(headerSize), m_depth(0), m_topBegun(false), m_recordPending(false),
      m_reference(referenceArrays), m_external(0)
{
    // The 256 bytes are only initial room for the body. The resize creates the header gap, so
    // buffer positions include headerSize; it cancels out in lengths, which are differences.
    m_buffer.reserve(headerSize + 256);
    m_buffer.resize(headerSize);
}

PacketWriter::~PacketWriter() = default;

void PacketWriter::begin(FieldNames names)
{
    if (!names)
        throw InvalidUseException("packet scope begun without a field-name list");
    // A scope may open in two cases: a record announced by insertNested, or the top level, once.
    // Clearing the flag here makes a second begin from the same record fail.
    if (m_recordPending) {
        m_recordPending = false;
    } else if (m_depth == 0 && !m_topBegun) {
        m_topBegun = true;
    } else {
        throw InvalidUseException("packet scope begun outside a record field");
    }
    // The top-level scope and at most kMaxDepth records inside it.
    if (m_depth > wire::kMaxDepth)
        throw InvalidUseException("records nested deeper than " + std::to_string(wire::kMaxDepth));
    ++m_depth;
}

void PacketWriter::end()
{
    if (m_depth == 0)
        throw InvalidUseException("packet scope ended without begin");
    // An open array at this depth still has elements due, and its length has not been patched yet.
    if (!m_arrays.empty() && m_arrays.back().depth == m_depth)
        throw InvalidUseException("packet scope ended with a record array short of elements");
    --m_depth;
}

void PacketWriter::checkFieldAllowed(int fieldId) const
{
    // Depth 0 covers both the time before the top-level begin and after its end. A pending record
    // has to call begin before it writes fields.
    if (m_depth == 0 || m_recordPending)
        throw InvalidUseException("packet field written outside begin/end");
    if (fieldId < 0)
        throw InvalidUseException("negative packet field id " + std::to_string(fieldId));
    if (!m_arrays.empty() && m_arrays.back().depth == m_depth)
        throw InvalidUseException("packet field written while a record array is short of elements");
}

// Returns where the payload goes; the caller must fill exactly length bytes there.
uint8_t* PacketWriter::field(uint8_t type, int fieldId, size_t length)
{
    checkFieldAllowed(fieldId);
    checkLength(length);
    uint8_t* p = m_buffer.append(wire::kFieldHeader + length);
    p[0] = type;
    wire::putU32(p + 1, static_cast<uint32_t>(fieldId));
    wire::putU32(p + 5, static_cast<uint32_t>(length));
    return p + wire::kFieldHeader;
}

// Writes a field header whose length is patched later; returns where the
// length sits.
size_t PacketWriter::openField(uint8_t type, int fieldId)
{
    checkFieldAllowed(fieldId);
    uint8_t* p = m_buffer.append(wire::kFieldHeader);
    p[0] = type;
    wire::putU32(p + 1, static_cast<uint32_t>(fieldId));
    wire::putU32(p + 5, 0);
    // The length is the last four bytes of the header just appended. An offset is returned, not a
    // pointer, because later appends may move the buffer.
    return m_buffer.size() - 4;
}

void PacketWriter::closeLength(size_t lengthPos, size_t payloadStart)
{
    // lengthPos is an offset in the buffer, payloadStart a logical one. A record holding one
    // referenced list of 40000 bytes adds just the 9-byte field header to the buffer, yet its
    // length must be 40009.
    size_t length = logicalSize() - payloadStart;
    checkLength(length);
    wire::putU32(m_buffer.data() + lengthPos, static_cast<uint32_t>(length));
}

void PacketWriter::toWire(const std::string& value, std::string& out)
{
    m_codec.toWire(value.data(), value.size(), out, m_converter);
}

void PacketWriter::insert(const int& fieldId, const int& value)
{
    int32_t v = value;
    std::memcpy(field(wire::kInt, fieldId, 4), &v, 4);
}

void PacketWriter::insert(const int& fieldId, const bool& value)
{
    *field(wire::kBool, fieldId, 1) = value ? 1 : 0;
}

void PacketWriter::insert(const int& fieldId, const double& value)
{
    std::memcpy(field(wire::kDouble, fieldId, 8), &value, 8);
}

void PacketWriter::insert(const int& fieldId, const std::string& value)
{
    // Without conversion the text is copied straight into the field; otherwise it is converted
    // first, because the header needs the converted size.
    if (m_codec.isIdentity()) {
        uint8_t* p = field(wire::kString, fieldId, value.size());
        if (!value.empty())
            std::memcpy(p, value.data(), value.size());
        return;
    }
    std::string utf8;
    toWire(value, utf8);
    uint8_t* p = field(wire::kString, fieldId, utf8.size());
    if (!utf8.empty())
        std::memcpy(p, utf8.data(), utf8.size());
}

void PacketWriter::insertNested(const IRecord& record)
{
    // The record must consume the pending flag with begin and return to the same depth with end. A
    // flag still set means that it wrote no scope, a changed depth that it left one open.
    int depth = m_depth;
    m_recordPending = true;
    record.insertSelf(*this);
    if (m_recordPending || m_depth != depth) {
        m_recordPending = false;
        throw InvalidUseException("record did not write exactly one begin/end scope");
    }
}

void PacketWriter::insert(const int& fieldId, const IRecord& record)
{
    size_t lengthPos = openField(wire::kRecord, fieldId);
    size_t payloadStart = logicalSize();
    insertNested(record);
    closeLength(lengthPos, payloadStart);
}

void PacketWriter::packed(uint8_t type, int fieldId, const void* data, size_t bytes)
{
    // The header is written with length 0 and then patched, since field would otherwise reserve
    // room for the payload. The segment's offset is the buffer size right after that header, which
    // is where the sender must splice in the bytes. The cast relies on the callers having checked
    // the size.
    if (m_reference && bytes >= kReferenceBytes) {
        field(type, fieldId, 0);
        wire::putU32(m_buffer.data() + m_buffer.size() - 4, static_cast<uint32_t>(bytes));
        m_segments.push_back(BufferSegment{m_buffer.size(), static_cast<const uint8_t*>(data), bytes});
        m_external += bytes;
        return;
    }
    uint8_t* p = field(type, fieldId, bytes);
    if (bytes)
        std::memcpy(p, data, bytes);
}

void PacketWriter::insert(const int& fieldId, const std::vector<int>& values)
{
    static_assert(sizeof(int) == 4, "ints travel as 32 bits");
    checkLength(values.size() * 4);
    packed(wire::kIntList, fieldId, values.data(), values.size() * 4);
}

void PacketWriter::insert(const int& fieldId, const std::vector<bool>& values)
{
    // std::vector<bool> has no plain array to copy from or refer to, so each value is written as
    // its own byte.
    uint8_t* p = field(wire::kBoolList, fieldId, values.size());
    for (bool b : values)
        *p++ = b ? 1 : 0;
}

void PacketWriter::insert(const int& fieldId, const std::vector<double>& values)
{
    checkLength(values.size() * 8);
    packed(wire::kDoubleList, fieldId, values.data(), values.size() * 8);
}

void PacketWriter::insert(const int& fieldId, const std::vector<std::string>& values)
{
    // This checks the number of strings; the byte length is checked in closeLength. The payload is
    // the count, then a length and the text for each string: "ab" and "" take 4 + (4 + 2) + 4 = 14
    // bytes.
    checkLength(values.size());
    size_t lengthPos = openField(wire::kStringList, fieldId);
    size_t payloadStart = logicalSize();
    wire::putU32(m_buffer.append(4), static_cast<uint32_t>(values.size()));
    std::string utf8;
    for (const std::string& value : values) {
        const std::string* text = &value;
        if (!m_codec.isIdentity()) {
            toWire(value, utf8);
            text = &utf8;
        }
        checkLength(text->size());
        wire::putU32(m_buffer.append(4), static_cast<uint32_t>(text->size()));
        m_buffer.append(text->data(), text->size());
    }
    closeLength(lengthPos, payloadStart);
}

void PacketWriter::beginArray(const int& fieldId, const uint64_t& count)
{
    if (count > std::numeric_limits<uint32_t>::max())
        throw InvalidUseException("record array of " + std::to_string(count) + " elements is too large");
    size_t lengthPos = openField(wire::kRecordArray, fieldId);
    size_t payloadStart = logicalSize();
    wire::putU32(m_buffer.append(4), static_cast<uint32_t>(count));
    // An empty array is closed at once, because no insertElement will follow to do it.
    if (count == 0) {
        closeLength(lengthPos, payloadStart);
        return;
    }
    m_arrays.push_back(OpenArray{m_depth, lengthPos, payloadStart, count});
}

void PacketWriter::insertElement(const IRecord& record)
{
    if (m_arrays.empty() || m_arrays.back().depth != m_depth || m_recordPending)
        throw InvalidUseException("record array element written without beginArray");
    // Each element has a 4-byte length of its own but no type or id. As in openField, the patch
    // position is a buffer offset and the start a logical one.
    size_t elementLengthPos = m_buffer.size();
    wire::putU32(m_buffer.append(4), 0);
    size_t elementStart = logicalSize();
    insertNested(record);
    closeLength(elementLengthPos, elementStart);
    // Fetched only after the nested write, which may have pushed arrays of its own and moved the
    // vector's storage. Those are closed by now, since end refuses to leave one open, so the back
    // is this array again.
    OpenArray& array = m_arrays.back();
    if (--array.remaining == 0) {
        closeLength(array.lengthPos, array.payloadStart);
        m_arrays.pop_back();
    }
}

void PacketWriter::insertObject(const int& fieldId, IObject* object)
{
    if (!object) {
        insert(fieldId, 0);
        return;
    }
    int id = object->getLocalObjectId();
    ISkeletonObject* served = dynamic_cast<ISkeletonObject*>(object);
    if (!served) {
        // A proxy's id names an object of the peer; written here it would
        // name one of ours instead.
        throw InvalidUseException("only objects served by this core can be written into a packet, not proxies");
    }
    // Id 0 stands for null on the wire, so an object that still has it would arrive as a null
    // reference.
    if (id == 0)
        throw InvalidUseException("(skeleton) object has not been activated prior to inserting into the packet", true);
    if (!m_check)
        throw InvalidUseException("this packet cannot carry object references");
    m_check->checkExportable(served, id);
    insert(fieldId, id);
    // Noted only after the check and the write have succeeded. An object inserted twice is listed
    // twice.
    m_exported.push_back(id);
}

} // namespace impl
} // namespace TULK
