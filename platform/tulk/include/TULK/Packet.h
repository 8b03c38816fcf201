#ifndef TULK_PACKET_H
#define TULK_PACKET_H

#include "Common/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace TULK {

class ICore;
class IConnection;
class IObject;
class IRemoteObject;
class IPacketInserter;
class IPacketExtractor;

// A list of field names ending with an empty text (""), never a null pointer.
// A field's id is its position in the list.
typedef const char* const* FieldNames;

// A structured value that travels as a nested field scope. Records are held by
// value and never deleted through this interface.
class IRecord {
public:
    virtual void extractSelf(IPacketExtractor& reader) = 0;
    virtual void insertSelf(IPacketInserter& writer) const = 0;
    virtual FieldNames getFieldNameScope() const = 0;

protected:
    ~IRecord() = default;
};

// The values of an int or double list field as a received packet holds
// them, read where they lie instead of copied into a vector first (for
// large lists that the receiver copies once more anyway). The bytes are
// packed little-endian values of any alignment: read them through
// operator[] or copyTo, never through a T pointer. A list read in place is
// valid only while the packet is, which for a served call ends when the
// call returns; a list that an extractor could not read in place owns a
// copy of the values instead. Copyable; a copy refers to the same bytes
// (or copies the owned values).
template <class T>
class PackedList {
public:
    PackedList() = default;
    // count values at bytes (count x sizeof(T) bytes), not owned.
    static PackedList at(const void* bytes, size_t count)
    {
        PackedList list;
        list.m_bytes = static_cast<const uint8_t*>(bytes);
        list.m_count = count;
        return list;
    }
    // The values of a vector, which must outlive the list.
    explicit PackedList(const std::vector<T>& values)
        : m_bytes(reinterpret_cast<const uint8_t*>(values.data())), m_count(values.size())
    {
    }
    PackedList(const PackedList& other) { *this = other; }
    PackedList& operator=(const PackedList& other)
    {
        if (this == &other)
            return *this;
        m_own = other.m_own;
        m_count = other.m_count;
        m_bytes = other.m_bytes == reinterpret_cast<const uint8_t*>(other.m_own.data())
                      ? reinterpret_cast<const uint8_t*>(m_own.data())
                      : other.m_bytes;
        return *this;
    }

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The packed bytes, size() x sizeof(T) of them.
    const void* bytes() const { return m_bytes; }
    T operator[](size_t i) const
    {
        T v;
        std::memcpy(&v, m_bytes + i * sizeof(T), sizeof(T));
        return v;
    }
    // Copies all size() values to out.
    void copyTo(T* out) const
    {
        if (m_count)
            std::memcpy(out, m_bytes, m_count * sizeof(T));
    }
    // The list becomes the values of this vector, which it keeps.
    void adopt(std::vector<T>&& values)
    {
        m_own = std::move(values);
        m_bytes = reinterpret_cast<const uint8_t*>(m_own.data());
        m_count = m_own.size();
    }

private:
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "packed lists hold 32-bit ints or doubles");
    const uint8_t* m_bytes = nullptr;
    size_t m_count = 0;
    std::vector<T> m_own;
};

// Writes one packet: a scope of fields, each tagged with its id. begin/end
// bracket a scope (the arguments of a call, a reply, or a record). Strings are
// given in the core's configured character encoding and travel as UTF-8.
class IPacketInserter {
public:
    virtual void begin(FieldNames names) = 0;
    virtual void end() = 0;

    virtual void insert(const int& fieldId, const int& value) = 0;
    virtual void insert(const int& fieldId, const bool& value) = 0;
    virtual void insert(const int& fieldId, const double& value) = 0;
    virtual void insert(const int& fieldId, const std::string& value) = 0;
    // A record field: calls record.insertSelf(*this).
    virtual void insert(const int& fieldId, const IRecord& record) = 0;
    virtual void insert(const int& fieldId, const std::vector<int>& values) = 0;
    virtual void insert(const int& fieldId, const std::vector<bool>& values) = 0;
    virtual void insert(const int& fieldId, const std::vector<double>& values) = 0;
    virtual void insert(const int& fieldId, const std::vector<std::string>& values) = 0;

    // A record array: beginArray, then exactly count calls of insertElement.
    virtual void beginArray(const int& fieldId, const uint64_t& count) = 0;
    virtual void insertElement(const IRecord& record) = 0;

    // An object reference: null travels as id 0. A served object must have
    // been activated (non-zero id); otherwise InvalidUseException. Sending an
    // object over a connection entitles that connection's peer to call it.
    virtual void insertObject(const int& fieldId, IObject* object) = 0;

protected:
    virtual ~IPacketInserter() = default;
};

// The connection and core a packet arrived on.
class IPacketContext {
public:
    virtual IConnection* getConnection() const = 0;
    virtual ICore* getCore() const = 0;

protected:
    virtual ~IPacketContext() = default;
};

// Reads one packet. A field the writer did not write leaves the target
// unchanged; fields the reader does not ask for are skipped. A field written
// with another shape than asked for, or any malformed content, throws
// TULK::RuntimeException (and the connection it came from is failed).
class IPacketExtractor {
public:
    virtual void begin(FieldNames names) = 0;
    virtual void end() = 0;

    virtual void extract(const int& fieldId, int& value) = 0;
    virtual void extract(const int& fieldId, bool& value) = 0;
    virtual void extract(const int& fieldId, double& value) = 0;
    virtual void extract(const int& fieldId, std::string& value) = 0;
    // A record field: calls record.extractSelf(*this) when present.
    virtual void extract(const int& fieldId, IRecord& record) = 0;
    virtual void extract(const int& fieldId, std::vector<int>& values) = 0;
    virtual void extract(const int& fieldId, std::vector<bool>& values) = 0;
    virtual void extract(const int& fieldId, std::vector<double>& values) = 0;
    virtual void extract(const int& fieldId, std::vector<std::string>& values) = 0;

    // A record array: beginArray gives the count (count is left unchanged when
    // the field is absent), then exactly count calls of extractElement.
    virtual void beginArray(const int& fieldId, uint64_t& count) = 0;
    virtual void extractElement(IRecord& record) = 0;

    virtual const IPacketContext& getContext() const = 0;

    // An int or double list field read in place (see PackedList): valid
    // while the packet is. As extract does, it leaves the list unchanged
    // when the field is absent and throws for another shape. An extractor
    // that holds no packed bytes copies: these defaults read the field into
    // a vector the list then keeps.
    virtual void extractInPlace(const int& fieldId, PackedList<int>& values) { extractCopy(fieldId, values); }
    virtual void extractInPlace(const int& fieldId, PackedList<double>& values) { extractCopy(fieldId, values); }

    // A string list field whose texts are converted into the configured
    // character encoding one by one: a text the encoding cannot hold is left
    // empty and its index appended to notCarried, where extract fails the
    // whole field (and so the call). As extract, it leaves the list
    // unchanged when the field is absent. An extractor that converts nothing
    // reads as extract does.
    virtual void extractEach(const int& fieldId, std::vector<std::string>& values, std::vector<size_t>& notCarried)
    {
        (void)notCarried;
        extract(fieldId, values);
    }

    // Reads an object reference into a new proxy of interface T (T::narrow of
    // the remote object; null for id 0). Defined in TULK/ExtractObject.h.
    template <class T>
    void extractObject(const int& fieldId, Common::SmartPtr<T>& out);
    // The same, storing the new proxy (count 0) without taking a reference:
    // the caller takes ownership.
    template <class T>
    void extractObject(const int& fieldId, T*& out);

protected:
    virtual ~IPacketExtractor() = default;

private:
    template <class T>
    void extractCopy(const int& fieldId, PackedList<T>& values)
    {
        std::vector<T> copy(values.size());
        values.copyTo(copy.data());
        extract(fieldId, copy);
        values.adopt(std::move(copy));
    }
};

} // namespace TULK

#endif
