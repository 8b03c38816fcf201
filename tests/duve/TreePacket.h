#ifndef DUVE_TESTS_TREEPACKET_H
#define DUVE_TESTS_TREEPACKET_H

// An in-memory stand-in for the packet layer: what an inserter writes becomes a
// tree of scopes keyed by field id, which an extractor reads back with the
// same rules as the real layer (absent fields leave the target unchanged,
// unknown fields are skipped). It also keeps a flat log of every write, so
// tests can check the exact layout the generated code produces. A fake remote
// object hands such a packet to a scripted peer, so proxies and reply handlers
// run without a transport.

#include "TULK/Core.h"
#include "TULK/Packet.h"
#include "TULK/Remote.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TreePacket {

struct Node;

struct Scope {
    std::vector<std::string> names;
    std::map<int, std::shared_ptr<Node>> fields;
};

struct Node {
    enum Kind { Int, Bool, Double, String, Record, IntList, BoolList, DoubleList, StringList, Array } kind = Int;
    int i = 0;
    bool b = false;
    double d = 0.0;
    std::string s;
    std::vector<int> ints;
    std::vector<bool> bools;
    std::vector<double> doubles;
    std::vector<std::string> strings;
    Scope record;
    std::vector<Scope> elements;
};

class Inserter : public TULK::IPacketInserter {
public:
    Inserter();
    ~Inserter() override;

    void begin(TULK::FieldNames names) override;
    void end() override;
    void insert(const int& fieldId, const int& value) override;
    void insert(const int& fieldId, const bool& value) override;
    void insert(const int& fieldId, const double& value) override;
    void insert(const int& fieldId, const std::string& value) override;
    void insert(const int& fieldId, const TULK::IRecord& record) override;
    void insert(const int& fieldId, const std::vector<int>& values) override;
    void insert(const int& fieldId, const std::vector<bool>& values) override;
    void insert(const int& fieldId, const std::vector<double>& values) override;
    void insert(const int& fieldId, const std::vector<std::string>& values) override;
    void beginArray(const int& fieldId, const uint64_t& count) override;
    void insertElement(const TULK::IRecord& record) override;
    // Writes the object's id as an int; a served object with id 0 is refused
    // as the real layer refuses it.
    void insertObject(const int& fieldId, TULK::IObject* object) override;

    const Scope& root() const { return m_root; }
    // One entry per call: "begin(a,b,)", "int 0", "rec 2", "end", ...
    const std::vector<std::string>& log() const { return m_log; }

private:
    Node& add(int fieldId, Node::Kind kind);

    Scope m_root;
    bool m_started = false;
    std::vector<Scope*> m_stack;
    Scope* m_pending = nullptr;
    Node* m_array = nullptr;
    std::vector<std::string> m_log;
};

class Extractor : public TULK::IPacketExtractor, private TULK::IPacketContext {
public:
    // core answers object references read from the packet (may be null when
    // the packet holds none).
    explicit Extractor(const Scope& root, TULK::ICore* core = nullptr);
    ~Extractor() override;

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
    TULK::IConnection* getConnection() const override { return nullptr; }
    TULK::ICore* getCore() const override;

    // Fields asked for, in order ("int 0", "rec 2", ...).
    const std::vector<std::string>& log() const { return m_log; }

private:
    const Node* find(int fieldId, Node::Kind kind);

    const Scope& m_root;
    TULK::ICore* m_core;
    bool m_started = false;
    std::vector<const Scope*> m_stack;
    const Scope* m_pending = nullptr;
    const Node* m_array = nullptr;
    size_t m_arrayIndex = 0;
    std::vector<std::string> m_log;
};

// The peer of a fake remote object: gets the method and the request packet;
// for a two-way call it writes the reply through the given inserter, or
// throws to make send() fail the way the real layer would.
typedef std::function<void(const TULK::MethodInfo& method, const Scope& request, TULK::IPacketInserter* reply)> Peer;

class FakeRemoteObject : public TULK::IRemoteObject {
public:
    // core answers object references in replies.
    FakeRemoteObject(int id, Peer peer, TULK::ICore* core = nullptr);
    ~FakeRemoteObject() override;

    TULK::IRemoteRequest* createRequest(const TULK::MethodInfo& method, TULK::ICompletionHandler* handler,
                                        int timeoutMs) override;
    bool isSameObject(const TULK::IRemoteObject* other) const override;
    const int& getObjectId() const override { return m_id; }
    TULK::IConnection* getConnection() const override { return nullptr; }

    // The logs of the last request sent and of its reply.
    std::vector<std::string> lastRequestLog;
    std::vector<std::string> lastReplyLog;
    int requestsSent = 0;

private:
    friend class FakeRequest;
    int m_id;
    Peer m_peer;
    TULK::ICore* m_core;
};

// A peer that hands every request to a served object, as the layer would,
// reading object references through core.
Peer loopback(TULK::ISkeletonObject* skeleton, TULK::ICore* core);

// A core without transport, standing for one side of a connection. activate
// gives ids; a remote object for an id loops calls straight into the object
// the peer core activated under it, on the calling thread (a core without a
// peer is its own peer). shutdown() drops every object, which breaks the
// reference cycle between the objects and their core.
class FakeCore : public TULK::ICore {
public:
    FakeCore();
    ~FakeCore() override;

    // The other side; not owned.
    void setPeer(FakeCore* peer) { m_peer = peer; }
    // The peer's named objects.
    TULK::IObjectRegister* peerRegister();

    void activate(TULK::ISkeletonObject* object, const char* name, int flags) override;
    void deactivate(TULK::ISkeletonObject* object) override;
    TULK::IRemoteObject* lookupRemoteObject(TULK::IConnection* connection, int id) override;
    void shutdown(int flags) override;

    // The rest is not needed without a transport and throws std::logic_error.
    TULK::IConfig* getConfig() override;
    TULK::IChildProcessFactory* getChildProcessFactory() override;
    TULK::IObjectRegister* connect(const char* url, int timeoutMs) override;
    std::string listen(const char* url) override;
    TULK::IConnection* acceptParent() override;
    bool waitForNoConnections(int64_t timeoutMs) override;
    bool waitForFirstConnection(int64_t timeoutMs) override;
    bool waitForFirstClient(int64_t timeoutMs) override;
    bool waitForNoClients(int64_t timeoutMs) override;

private:
    class Register;
    FakeCore* peer() { return m_peer ? m_peer : this; }
    FakeCore* m_peer = nullptr;
    int m_nextId = 0;
    std::map<int, Common::SmartPtr<TULK::ISkeletonObject>> m_objects;
    std::map<std::string, int> m_names;
};

} // namespace TreePacket

#endif
