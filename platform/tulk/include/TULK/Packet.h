#ifndef TULK_PACKET_H
#define TULK_PACKET_H

#include "Common/SmartPtr.h"

#include <cstdint>
#include <string>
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
};

} // namespace TULK

#endif
