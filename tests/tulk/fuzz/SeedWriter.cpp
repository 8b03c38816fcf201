// Writes the fuzzer's seed corpus: well-formed frame payloads of every kind,
// their bodies made by the real packet writer.
//   tulk_fuzz_seeds <directory>
#include "../TestObjects.h"

#include "PacketWriter.h"
#include "WireFormat.h"

#include <fstream>
#include <string>

using namespace TULK::impl;

namespace {

const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", ""};

void save(const std::string& dir, const std::string& name, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of this statement. Binary mode keeps
    // newline bytes untranslated, and the directory must already exist because ofstream does not
    // create it.
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

std::string bytes(const uint8_t* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Builds one body holding scalars, a record, vectors and a record array. The ids stay between 0
// and 7, the range the fuzz target's readAll probes; 1 and 2 each occur with two shapes.
std::string body()
{
    TextCodec codec("UTF-8");
    PacketWriter w(codec, 0, nullptr);
    TulkTest::TestStatus status;
    status.flags = 1;
    status.messages.resize(2);
    status.messages[0].text = "first";
    w.begin(kNames);
    w.insert(0, 7);
    w.insert(1, true);
    w.insert(2, 0.25);
    w.insert(3, std::string("text"));
    w.insert(4, status);
    w.insert(5, std::vector<int>{1, 2, 3});
    w.insert(6, std::vector<bool>{true, false});
    w.insert(7, std::vector<double>{1.5, -2.5});
    w.insert(1, std::vector<std::string>{"x", "", "yz"});
    // The count of 1 matches the single insertElement that follows.
    w.beginArray(2, 1);
    w.insertElement(status);
    w.end();
    return bytes(w.buffer().data(), w.buffer().size());
}

std::string header(uint8_t kind)
{
    return std::string(1, static_cast<char>(kind));
}

std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    // putU32 writes through a raw pointer, so the string already has its four bytes.
    wire::putU32(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const std::string id(8, '\1');
    // The explicit length 4 keeps the zero bytes; without it the string would stop after the first
    // byte.
    save(dir, "hello", header(wire::kHello) + u32(wire::kMagic) + std::string("\1\0\0\0", 4));
    save(dir, "request", header(wire::kRequest) + std::string(1, '\1') + id + u32(5) + u32(2) + body());
    save(dir, "reply", header(wire::kReply) + id + body());
    save(dir, "failure", header(wire::kFailure) + id + std::string(1, '\3') + u32(42) + u32(4) + "oops");
    // 6 is the length of "Server", just as the failure seed puts 4 before "oops".
    save(dir, "lookup", header(wire::kLookup) + id + u32(6) + "Server");
    save(dir, "lookup-reply", header(wire::kLookupReply) + id + u32(9));
    // A bare body suits the fuzz target's second pass, which reads the raw input without parsing a
    // frame.
    save(dir, "body", body());
    return 0;
}
