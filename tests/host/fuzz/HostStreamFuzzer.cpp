// libFuzzer target: the stand-in host's served objects (skeletons, sessions,
// store, iterators, procedures) behind the transport's stream reader, fed by
// a client that writes the wire itself.
//
// Each input is a small program for that client, over a socket pair of its
// own: calls on the objects the host has handed out so far (any method of
// their interface, each argument of the shape the remote interface's table
// gives it, drawn from the input: the demo project's names, element numbers
// near its sets, extreme numbers, NULs in strings), a few steps that open
// sessions, data and iterators at once, calls put into one write behind one
// another, frames cut short or made of noise, and an end that waits for the
// answers or closes the connection at once. The host runs in this process;
// AddressSanitizer and UBSan watch it. The shapes are read from the table
// (DUVE.table, whose path is compiled in), so the fuzzer follows the
// interface as it changes.
#include "CallBackPool.h"
#include "HostServer.h"
#include "RunLimit.h"

#include "Connection.h"
#include "CoreImpl.h"
#include "WireFormat.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "duveIds.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wire = TULK::impl::wire;

namespace {

// --- the remote interface's table --------------------------------------------

struct Shape {
    enum Kind { Int, Bool, Double, String, IntList, BoolList, DoubleList, StringList, Record, RecordArray, Object };
    Kind kind = Int;
    std::string name; // of a record or an interface
};

struct Method {
    std::string name;
    int id = 0;
    bool twoWay = false;
    std::vector<Shape> args; // in wire order: field id = index
    std::vector<size_t> inout; // indices of the arguments the reply carries back
    bool returns = false;
    Shape result;
};

struct Interface {
    std::vector<Method> methods;
};

struct Table {
    std::map<std::string, std::vector<Shape> > records;
    std::map<std::string, Interface> interfaces; // served by the host only
};

Shape parseShape(const std::string& text)
{
    static const std::map<std::string, Shape::Kind> simple = {
        {"int", Shape::Int},          {"bool", Shape::Bool},           {"double", Shape::Double},
        {"string", Shape::String},    {"list<int>", Shape::IntList},   {"list<bool>", Shape::BoolList},
        {"list<double>", Shape::DoubleList}, {"list<string>", Shape::StringList}};
    Shape shape;
    auto it = simple.find(text);
    if (it != simple.end()) {
        shape.kind = it->second;
    } else if (text.compare(0, 6, "array<") == 0) {
        shape.kind = Shape::RecordArray;
        shape.name = text.substr(6, text.size() - 7);
    } else if (text.compare(0, 7, "object<") == 0) {
        shape.kind = Shape::Object;
        shape.name = text.substr(7, text.size() - 8);
    } else {
        shape.kind = Shape::Record;
        shape.name = text;
    }
    return shape;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

Table readTable(const char* path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    Table table;
    std::vector<Shape>* record = nullptr;
    Interface* served = nullptr;
    int nextId = 2;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> w = words(line);
        if (line[0] != ' ') {
            record = nullptr;
            served = nullptr;
            if (w.size() >= 2 && w[0] == "record") {
                record = &table.records[w[1]];
            } else if (w.size() >= 3 && w[0] == "interface" && w.back() != "served-by-client") {
                served = &table.interfaces[w[1]];
                nextId = 2;
                Method heartbeat;
                heartbeat.name = "heartbeat";
                heartbeat.twoWay = true;
                served->methods.push_back(heartbeat);
                Method version;
                version.name = "getVersion";
                version.id = 1;
                version.twoWay = true;
                version.returns = true;
                version.result.kind = Shape::String;
                served->methods.push_back(version);
            }
            continue;
        }
        if (record && w.size() == 2) {
            record->push_back(parseShape(w[0]));
            continue;
        }
        if (!served || w.empty() || (w[0] != "oneway" && w[0] != "twoway"))
            continue;
        Method m;
        m.twoWay = w[0] == "twoway";
        m.id = nextId++;
        const size_t open = line.find('(');
        const size_t close = line.find(')');
        m.name = line.substr(line.find(w[0]) + w[0].size(), open - line.find(w[0]) - w[0].size());
        m.name = words(m.name).front();
        std::string args = line.substr(open + 1, close - open - 1);
        for (size_t at = 0; at < args.size();) {
            size_t comma = args.find(',', at);
            if (comma == std::string::npos)
                comma = args.size();
            std::vector<std::string> arg = words(args.substr(at, comma - at));
            at = comma + 1;
            if (arg.empty())
                continue;
            bool inout = false;
            if (arg[0] == "in" || arg[0] == "inout") {
                inout = arg[0] == "inout";
                arg.erase(arg.begin());
            }
            if (inout)
                m.inout.push_back(m.args.size());
            m.args.push_back(parseShape(arg[0]));
        }
        const size_t arrow = line.find("->", close);
        if (arrow != std::string::npos) {
            m.returns = true;
            m.result = parseShape(words(line.substr(arrow + 2)).front());
        }
        served->methods.push_back(m);
    }
    return table;
}

// --- values drawn from the input ----------------------------------------------

const char* const kNames[] = {"demo",  "bench", "P",      "iP",       "EP",     "sP",    "id2d",    "iX",
                              "T0",    "T1",    "T2",     "S0",       "S1",     "S2",    "SubInt",  "Integers",
                              "scalar", "count", "best",  "title",    "total",  "waitMs", "Solve",  "SumInto",
                              "Wait",  "one",   "uno",    "en",       "eleven", "",      "current", "nineteen"};
const int kFree = static_cast<int>(0xBAC4E102u);
const int kIntegerOffset = 0x3FFFFFFE;

class Values {
public:
    explicit Values(FuzzedDataProvider& in) : m_in(in) {}

    int integer()
    {
        switch (m_in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return m_in.ConsumeIntegralInRange<int>(-3, 25); // element numbers, temporary ones, counts
        case 1:
            return kIntegerOffset + m_in.ConsumeIntegralInRange<int>(-2, 14); // integers
        case 2:
            return kFree;
        case 3: {
            static const int extremes[] = {0, 1, -1, 16, 65536, 65537, 0x7FFFFFFF, static_cast<int>(0x80000000u)};
            return extremes[m_in.ConsumeIntegralInRange<size_t>(0, 7)];
        }
        default:
            return m_in.ConsumeIntegral<int>();
        }
    }
    double real() { return m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange<int>(-5, 100) : m_in.ConsumeFloatingPoint<double>(); }
    std::string text()
    {
        std::string t;
        if (m_in.ConsumeBool())
            t = kNames[m_in.ConsumeIntegralInRange<size_t>(0, sizeof kNames / sizeof kNames[0] - 1)];
        else
            t = m_in.ConsumeRandomLengthString(24);
        if (m_in.ConsumeIntegralInRange<int>(0, 15) == 0)
            t.insert(m_in.ConsumeIntegralInRange<size_t>(0, t.size()), 1, '\0');
        return t;
    }
    size_t count() { return m_in.ConsumeIntegralInRange<int>(0, 7) == 7 ? m_in.ConsumeIntegralInRange<size_t>(0, 300)
                                                                         : m_in.ConsumeIntegralInRange<size_t>(0, 6); }
    bool flag() { return m_in.ConsumeBool(); }

private:
    FuzzedDataProvider& m_in;
};

std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    wire::putU32(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}

std::string field(uint8_t type, uint32_t id, const std::string& payload)
{
    return std::string(1, static_cast<char>(type)) + u32(id) + u32(static_cast<uint32_t>(payload.size())) + payload;
}

// The fields of a body, each argument of its shape; callBack: the id given
// for objects of the client's.
class Encoder {
public:
    Encoder(const Table& table, Values& values, int callBack) : m_table(table), m_values(values), m_callBack(callBack)
    {
    }

    std::string body(const std::vector<Shape>& shapes, int depth = 0)
    {
        std::string out;
        for (size_t i = 0; i < shapes.size(); ++i)
            out += value(static_cast<uint32_t>(i), shapes[i], depth);
        return out;
    }

private:
    std::string value(uint32_t id, const Shape& shape, int depth)
    {
        switch (shape.kind) {
        case Shape::Int:
            return field(wire::kInt, id, u32(static_cast<uint32_t>(m_values.integer())));
        case Shape::Object:
            return field(wire::kInt, id, u32(static_cast<uint32_t>(m_values.flag() ? m_callBack : m_values.integer())));
        case Shape::Bool:
            return field(wire::kBool, id, std::string(1, m_values.flag() ? 1 : 0));
        case Shape::Double: {
            const double d = m_values.real();
            return field(wire::kDouble, id, std::string(reinterpret_cast<const char*>(&d), 8));
        }
        case Shape::String:
            return field(wire::kString, id, m_values.text());
        case Shape::IntList:
        case Shape::BoolList:
        case Shape::DoubleList: {
            std::string payload;
            const size_t n = m_values.count();
            for (size_t k = 0; k < n; ++k) {
                if (shape.kind == Shape::IntList) {
                    payload += u32(static_cast<uint32_t>(m_values.integer()));
                } else if (shape.kind == Shape::BoolList) {
                    payload += std::string(1, m_values.flag() ? 1 : 0);
                } else {
                    const double d = m_values.real();
                    payload.append(reinterpret_cast<const char*>(&d), 8);
                }
            }
            const uint8_t type =
                shape.kind == Shape::IntList ? wire::kIntList : shape.kind == Shape::BoolList ? wire::kBoolList : wire::kDoubleList;
            return field(type, id, payload);
        }
        case Shape::StringList: {
            const size_t n = m_values.count();
            std::string payload = u32(static_cast<uint32_t>(n));
            for (size_t k = 0; k < n; ++k) {
                const std::string t = m_values.text();
                payload += u32(static_cast<uint32_t>(t.size())) + t;
            }
            return field(wire::kStringList, id, payload);
        }
        case Shape::Record:
            return field(wire::kRecord, id, depth < 4 ? body(m_table.records.at(shape.name), depth + 1) : std::string());
        case Shape::RecordArray: {
            const size_t n = depth < 4 ? std::min<size_t>(m_values.count(), 8) : 0;
            std::string payload = u32(static_cast<uint32_t>(n));
            for (size_t k = 0; k < n; ++k) {
                const std::string element = body(m_table.records.at(shape.name), depth + 1);
                payload += u32(static_cast<uint32_t>(element.size())) + element;
            }
            return field(wire::kRecordArray, id, payload);
        }
        }
        return std::string();
    }

    const Table& m_table;
    Values& m_values;
    const int m_callBack;
};

// --- the host ---------------------------------------------------------------

struct Host {
    Host() : table(readTable(HOST_FUZZ_TABLE)), pool(std::make_shared<e8host::CallBackPool>())
    {
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
        Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
        // As the host's own (Host::run), with short time-outs: an input
        // that leaves the host waiting ends soon.
        config->setTimeout(1000);
        config->setConnectTimeout(1000);
        std::istringstream settings("{\"workerThreads\": 4, \"serialPerConnection\": true, \"maxConnections\": 8}");
        config->read(settings);
        core = Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
        server = Common::SmartPtr<e8host::HostServer>(
            new e8host::HostServer(DUVE::ServerIds::Version, pool, std::make_shared<e8host::RunLimit>(4), 4));
        core->activate(server.get(), "Server", 0);
    }

    // At the fuzzer's exit, before the statics its threads use are gone.
    void end()
    {
        core->shutdown(0);
        pool->stop();
    }

    TULK::impl::CoreImpl& impl() { return *static_cast<TULK::impl::CoreImpl*>(core.get()); }

    const Table table;
    std::shared_ptr<e8host::CallBackPool> pool;
    Common::SmartPtr<TULK::ICore> core;
    Common::SmartPtr<e8host::HostServer> server;
};

Host& host()
{
    // Never destroyed; its core and threads end at exit.
    static Host* h = [] {
        Host* made = new Host();
        std::atexit([] { host().end(); });
        return made;
    }();
    return *h;
}

// --- the client ---------------------------------------------------------------

// An object the host handed to this client, and its interface.
struct Handed {
    std::string interface;
    int id;
};

class Client {
public:
    Client(FuzzedDataProvider& in, int fd)
        : m_in(in), m_values(in), m_encoder(host().table, m_values, 7), m_fd(fd)
    {
        // A named object is served to a connection once it looked it up.
        const std::string name = "Server";
        std::string lookup(1, static_cast<char>(wire::kLookup));
        lookup.append(8, '\0');
        lookup += u32(static_cast<uint32_t>(name.size())) + name;
        send(u32(static_cast<uint32_t>(lookup.size())) + lookup);
        std::string answer;
        if (readExact(4, answer, 2000) && readExact(wire::getU32(reinterpret_cast<const uint8_t*>(answer.data())), answer, 2000) &&
            answer.size() == 13 && static_cast<uint8_t>(answer[0]) == wire::kLookupReply)
            m_objects.push_back(Handed{"Server", wire::getI32(reinterpret_cast<const uint8_t*>(answer.data()) + 9)});
        else
            m_open = false;
    }

    void run()
    {
        if (m_objects.empty())
            return;
        // Most programs start where a client does: with a session of demo.
        if (m_in.ConsumeIntegralInRange<int>(0, 7) != 7)
            openSession();
        while (m_open && m_in.remaining_bytes() > 0) {
            // Draws of 0 (what an input runs out into) make the most common
            // step: a call on the latest object.
            switch (m_in.ConsumeIntegralInRange<int>(0, 19)) {
            case 13:
                openSession();
                break;
            case 14:
                openData();
                break;
            case 15:
                iterate();
                break;
            case 16:
                collect();
                linger();
                break;
            case 17: {
                // Noise where a frame belongs.
                const std::string noise = m_in.ConsumeRandomLengthString(64);
                send(m_in.ConsumeBool() ? u32(static_cast<uint32_t>(noise.size())) + noise : noise);
                break;
            }
            case 18: {
                // A call cut short, or with a byte changed.
                std::string frame = call(pick(), m_in.ConsumeIntegral<uint16_t>(), nullptr);
                if (frame.empty())
                    break;
                if (m_in.ConsumeBool())
                    frame.resize(m_in.ConsumeIntegralInRange<size_t>(0, frame.size()));
                else
                    frame[m_in.ConsumeIntegralInRange<size_t>(0, frame.size() - 1)] ^= m_in.ConsumeIntegral<char>();
                // No answer is waited for: the call may not be one any more.
                m_pending.erase(m_nextCall);
                send(frame);
                break;
            }
            case 19:
                // The end of the connection, answers still on their way.
                return;
            default: {
                // A call, alone or behind others in one write.
                std::string frames;
                const int calls = m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange<int>(2, 4) : 1;
                for (int c = 0; c < calls; ++c)
                    frames += call(pick(), m_in.ConsumeIntegral<uint16_t>(), nullptr);
                send(frames);
                if (m_in.ConsumeIntegralInRange<int>(0, 3) == 0)
                    collect();
            }
            }
        }
        collect();
        linger();
    }

private:
    struct Pending {
        std::string interface; // of the object the reply hands out, if any
        uint32_t objectField;
    };

    // An object handed out, the latest ones most often: calls on what was
    // just opened reach furthest.
    size_t pick()
    {
        const size_t recent = std::min<size_t>(m_objects.size(), 4);
        if (m_in.ConsumeIntegralInRange<int>(0, 3) != 3)
            return m_objects.size() - 1 - m_in.ConsumeIntegralInRange<size_t>(0, recent - 1);
        return m_in.ConsumeIntegralInRange<size_t>(0, m_objects.size() - 1);
    }

    // The frame of a call of method (taken modulo the interface's) on object
    // `which`, its arguments drawn; empty for an object of no known
    // interface. A two-way call that hands out an object is remembered.
    std::string call(size_t which, unsigned method, std::string* body)
    {
        const Handed& target = m_objects[which];
        auto it = host().table.interfaces.find(target.interface);
        if (it == host().table.interfaces.end())
            return std::string();
        // 0 (what an input runs out into) is the interface's first own
        // method, not heartbeat.
        const Method& m = it->second.methods[(method + 2) % it->second.methods.size()];
        return frame(target.id, m, body ? *body : m_encoder.body(m.args));
    }

    std::string frame(int object, const Method& m, const std::string& body)
    {
        const uint64_t callId = ++m_nextCall;
        if (m.twoWay && m.returns && m.result.kind == Shape::Object)
            m_pending[callId] = Pending{m.result.name, static_cast<uint32_t>(m.inout.size())};
        else if (m.twoWay)
            m_pending[callId] = Pending{std::string(), 0};
        std::string f(1, static_cast<char>(wire::kRequest));
        f += std::string(1, m.twoWay ? wire::kFlagTwoWay : 0);
        f.append(reinterpret_cast<const char*>(&callId), 8);
        f += u32(static_cast<uint32_t>(object)) + u32(static_cast<uint32_t>(m.id)) + body;
        return u32(static_cast<uint32_t>(f.size())) + f;
    }

    const Method* method(const std::string& interface, const char* name)
    {
        for (const Method& m : host().table.interfaces.at(interface).methods) {
            if (m.name == name)
                return &m;
        }
        return nullptr;
    }

    // The first object handed out of an interface, or -1.
    int find(const std::string& interface)
    {
        std::vector<size_t> of;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            if (m_objects[i].interface == interface)
                of.push_back(i);
        }
        return of.empty() ? -1 : static_cast<int>(of[m_in.ConsumeIntegralInRange<size_t>(0, of.size() - 1)]);
    }

    // Steps a client takes to get somewhere, each with a name or two drawn.
    void openSession()
    {
        const Method* create = method("Server", "createSession");
        send(frame(m_objects.front().id, *create,
                   field(wire::kString, 0, "current") + field(wire::kInt, 1, u32(7)) + field(wire::kRecord, 2, "")));
        collect();
        const int session = find("Session");
        if (session < 0)
            return;
        const Method* open = method("Session", "openProject");
        const std::string project = m_in.ConsumeIntegralInRange<int>(0, 7) != 7 ? "demo" : m_values.text();
        send(frame(m_objects[session].id, *open,
                   field(wire::kString, 0, project) +
                       field(wire::kRecord, 1, field(wire::kString, 0, "") + field(wire::kInt, 1, u32(1048576))) +
                       field(wire::kRecord, 2, "")));
        collect();
    }

    void openData()
    {
        const int session = find("Session");
        if (session < 0)
            return;
        const Method* get = method("Session", "getData");
        const std::string name = m_in.ConsumeIntegralInRange<int>(0, 7) != 7
                                     ? kNames[m_in.ConsumeIntegralInRange<size_t>(2, 23)]
                                     : m_values.text();
        send(frame(m_objects[session].id, *get,
                   field(wire::kString, 0, name) + field(wire::kInt, 1, u32(m_values.flag() ? 32 : 1)) +
                       field(wire::kRecord, 2, "")));
        collect();
        const int data = find("Data");
        if (data < 0)
            return;
        const Method* init = method("Data", m_values.flag() ? "initData" : "initSetData");
        send(frame(m_objects[data].id, *init, field(wire::kInt, 0, u32(7)) + field(wire::kRecord, 1, "")));
        collect();
    }

    void iterate()
    {
        const int data = find("Data");
        if (data < 0)
            return;
        const Method* open = method("Data", "openIterator");
        send(frame(m_objects[data].id, *open,
                   field(wire::kInt, 0, u32(7)) + field(wire::kInt, 1, u32(static_cast<uint32_t>(m_values.integer()))) +
                       field(wire::kInt, 2, u32(0)) + field(wire::kRecord, 3, "")));
        collect();
        const int iterator = find("Iterator");
        if (iterator < 0)
            return;
        std::string requests;
        const size_t n = m_values.count();
        for (size_t k = 0; k < n; ++k)
            requests += call(static_cast<size_t>(iterator), m_in.ConsumeIntegral<uint16_t>(), nullptr);
        send(requests);
        linger();
    }

    void send(const std::string& bytes)
    {
        size_t sent = 0;
        while (m_open && sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                // The host does not read (too much in flight): its answers
                // are read meanwhile, or the socket pair would jam.
                if (!readFrame(50))
                    m_open = isOpen();
            } else {
                m_open = false;
            }
        }
    }

    bool isOpen()
    {
        pollfd p{m_fd, POLLOUT, 0};
        return ::poll(&p, 1, 0) >= 0 && !(p.revents & (POLLHUP | POLLERR));
    }

    // Reads the answers of the calls sent until none is pending, or none
    // came for a while (the host dropped the connection, or a call was
    // lost in noise).
    void collect()
    {
        while (m_open && !m_pending.empty()) {
            if (!readFrame(300))
                return;
        }
    }

    // Reads what the host sends (answers, blocks, the ends of runs, made on
    // its own threads) until it has been quiet for a moment.
    void linger()
    {
        for (int frames = 0; m_open && frames < 1000 && readFrame(20); ++frames) {
        }
    }

    // Reads one frame within timeoutMs; false when none came.
    bool readFrame(int timeoutMs)
    {
        std::string payload;
        if (!readExact(4, payload, timeoutMs))
            return false;
        const uint32_t length = wire::getU32(reinterpret_cast<const uint8_t*>(payload.data()));
        if (length > (64u << 20) || !readExact(length, payload, 2000)) {
            m_open = false;
            return false;
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
        if (length < 9 || (p[0] != wire::kReply && p[0] != wire::kFailure))
            return true; // a call-back of the host's
        uint64_t callId;
        std::memcpy(&callId, p + 1, 8);
        auto pending = m_pending.find(callId);
        if (pending == m_pending.end())
            return true;
        if (p[0] == wire::kReply && !pending->second.interface.empty()) {
            const int id = objectIn(payload.substr(9), pending->second.objectField);
            if (id > 0)
                m_objects.push_back(Handed{pending->second.interface, id});
        }
        m_pending.erase(pending);
        return true;
    }

    // The int field of that id at the top of body; 0 when there is none.
    static int objectIn(const std::string& body, uint32_t id)
    {
        for (size_t at = 0; at + 9 <= body.size();) {
            const uint8_t* f = reinterpret_cast<const uint8_t*>(body.data()) + at;
            const uint32_t n = wire::getU32(f + 5);
            if (at + 9 + n > body.size())
                return 0;
            if (f[0] == wire::kInt && wire::getU32(f + 1) == id && n == 4)
                return wire::getI32(f + 9);
            at += 9 + n;
        }
        return 0;
    }

    bool readExact(size_t size, std::string& out, int timeoutMs)
    {
        out.assign(size, '\0');
        size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, &out[got], size - got, 0);
            if (n <= 0) {
                m_open = false;
                return false;
            }
            got += static_cast<size_t>(n);
        }
        return true;
    }

    FuzzedDataProvider& m_in;
    Values m_values;
    Encoder m_encoder;
    const int m_fd;
    bool m_open = true;
    uint64_t m_nextCall = 0;
    std::vector<Handed> m_objects;
    std::map<uint64_t, Pending> m_pending;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Host& h = host();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    try {
        h.impl().adopt(fds[0], "a fuzzing client", true);
    } catch (const std::exception&) {
        ::close(fds[1]);
        return 0;
    }
    FuzzedDataProvider in(data, size);
    {
        Client client(in, fds[1]);
        client.run();
    }
    ::close(fds[1]);
    // The host forgets the connection, and what it served to it, before the
    // next input comes.
    for (int k = 0; k < 5000 && h.impl().connectionCount() > 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
