// libFuzzer target: one frame payload as it comes off the stream. The frame
// parser (with its body validation) and the packet reader must stay inside
// the bytes and fail cleanly on anything; the reader is also run over the
// raw input as a body, without validation first.
#include "PacketReader.h"
#include "TextCodec.h"
#include "WireFormat.h"

#include "TULK/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace TULK::impl;

namespace {

const char* const kNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", ""};

struct AnyRecord : public TULK::IRecord {
    explicit AnyRecord(int depth) : m_depth(depth) {}
    void extractSelf(TULK::IPacketExtractor& r) override;
    void insertSelf(TULK::IPacketInserter&) const override {}
    TULK::FieldNames getFieldNameScope() const override { return kNames; }
    int m_depth;
};

template <class F>
void attempt(F f)
{
    try {
        f();
    } catch (const TULK::Exception&) {
    }
}

// Reads every field id as every shape.
void readAll(TULK::IPacketExtractor& r, int depth)
{
    for (int id = 0; id < 8; ++id) {
        attempt([&] { int v; r.extract(id, v); });
        attempt([&] { bool v; r.extract(id, v); });
        attempt([&] { double v; r.extract(id, v); });
        attempt([&] { std::string v; r.extract(id, v); });
        attempt([&] { std::vector<int> v; r.extract(id, v); });
        attempt([&] { std::vector<bool> v; r.extract(id, v); });
        attempt([&] { std::vector<double> v; r.extract(id, v); });
        attempt([&] { std::vector<std::string> v; r.extract(id, v); });
        if (depth < 40) {
            attempt([&] {
                AnyRecord record(depth + 1);
                r.extract(id, record);
            });
            attempt([&] {
                uint64_t count = 0;
                r.beginArray(id, count);
                for (uint64_t k = 0; k < count; ++k) {
                    AnyRecord record(depth + 1);
                    r.extractElement(record);
                }
            });
        }
    }
}

void AnyRecord::extractSelf(TULK::IPacketExtractor& r)
{
    r.begin(kNames);
    readAll(r, m_depth);
    r.end();
}

void readBody(const uint8_t* body, size_t size)
{
    static const TextCodec utf8("UTF-8");
    static const TextCodec latin1("ISO-8859-1");
    for (const TextCodec* codec : {&utf8, &latin1}) {
        PacketReader reader(body, size, *codec, nullptr, nullptr);
        attempt([&] {
            reader.begin(kNames);
            readAll(reader, 0);
            reader.end();
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wire::ParsedFrame frame;
    std::string error = wire::parseFrame(data, size, frame);
    if (error.empty() && frame.bodyOffset <= size && frame.bodySize <= size - frame.bodyOffset)
        readBody(data + frame.bodyOffset, frame.bodySize);
    readBody(data, size);
    return 0;
}
