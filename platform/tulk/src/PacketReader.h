#ifndef TULK_IMPL_PACKETREADER_H
#define TULK_IMPL_PACKETREADER_H

#include "TextCodec.h"
#include "WireFormat.h"

#include "TULK/Packet.h"

#include <array>
#include <string>
#include <vector>

namespace TULK {
namespace impl {

// Reads one packet body in the layout of WireFormat.h. Fields are found by
// id: an absent field leaves its target unchanged, fields nobody asks for are
// skipped. Bodies are validated when their frame arrives, but every length
// is checked here again, so a reader over arbitrary bytes never reads outside
// them. Malformed content and fields of another shape than asked for throw
// RuntimeException and mark the reader malformed (its connection is then
// failed by the owner). The reader does not own the bytes.
class PacketReader : public IPacketExtractor, private IPacketContext {
public:
    // connection and core may be null (no object reference can then be read).
    PacketReader(const uint8_t* body, size_t size, const TextCodec& codec, IConnection* connection, ICore* core);
    ~PacketReader() override;

    void begin(FieldNames names) override;
    void end() override;
    void extract(const int& fieldId, int& value) override;
    void extract(const int& fieldId, bool& value) override;
    void extract(const int& fieldId, double& value) override;
    void extract(const int& fieldId, std::string& value) override;
    void extract(const int& fieldId, IRecord& record) override;
    void extract(const int& fieldId, std::vector<int>& values) override;
    void extract(const int& fieldId, std::vector<bool>& values) override;
    void extract(const int& fieldId, std::vector<double>& values) override;
    void extract(const int& fieldId, std::vector<std::string>& values) override;
    void beginArray(const int& fieldId, uint64_t& count) override;
    void extractElement(IRecord& record) override;
    const IPacketContext& getContext() const override;
    // In place: the lists refer to the reader's bytes.
    void extractInPlace(const int& fieldId, PackedList<int>& values) override;
    void extractInPlace(const int& fieldId, PackedList<double>& values) override;
    void extractEach(const int& fieldId, std::vector<std::string>& values, std::vector<size_t>& notCarried) override;

    bool isMalformed() const { return m_malformed; }
    const std::string& problem() const { return m_problem; }

private:
    IConnection* getConnection() const override;
    ICore* getCore() const override;

    struct Scope {
        size_t begin;
        size_t end;
        size_t cursor;
        // The record array being read in this scope, if any.
        bool inArray;
        size_t arrayPos;
        size_t arrayEnd;
        uint32_t arrayRemaining;
    };

    // Finds the field with this id in the current scope; false when absent.
    bool find(int fieldId, uint8_t expectedType, size_t& payload, uint32_t& length);
    [[noreturn]] void malformed(const std::string& what);
    Scope& current();
    void readNested(IRecord& record, size_t begin, size_t end);
    template <class T>
    void readInPlace(int fieldId, uint8_t type, PackedList<T>& values);
    // A string list; with notCarried, a text the codec cannot convert is left
    // empty and its index noted instead of failing the field.
    void readStrings(int fieldId, std::vector<std::string>& values, std::vector<size_t>* notCarried);

    const uint8_t* m_data;
    size_t m_size;
    const TextCodec& m_codec;
    Common::CharSetConverter m_converter;
    IConnection* m_connection;
    ICore* m_core;
    // The open scopes: the top level and at most kMaxDepth records, kept
    // in place so reading a packet allocates nothing of its own.
    std::array<Scope, wire::kMaxDepth + 1> m_stack;
    size_t m_depth;
    bool m_nestedPending;
    size_t m_nestedBegin;
    size_t m_nestedEnd;
    bool m_malformed;
    std::string m_problem;
};

} // namespace impl
} // namespace TULK

#endif
