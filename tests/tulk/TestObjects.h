#ifndef TULK_TESTOBJECTS_H
#define TULK_TESTOBJECTS_H

// A small served interface ("Echo") written by hand, with its served object
// and its proxy, for the tests, the helper process and the benchmark.

#include "TULK/TULK.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"

#include <atomic>
#include <string>
#include <vector>

namespace TulkTest {

enum EchoMethod {
    kHeartbeat = 0,
    kGetVersion = 1,
    kEcho = 2,         // two-way: int, string, double list, status record -> the same, returnValue int
    kNotify = 3,       // one-way: int, added to notified
    kSleep = 4,        // two-way: int ms -> returnValue ms
    kCallBack = 5,     // two-way: object target, int n -> n + target.callBack(this, n - 1) (0 for n 0)
    kDeactivateSelf = 6, // two-way: deactivates the object, returnValue 1
    kFail = 7,         // two-way: int kind: 1 user exception, 2 std exception, 3 anything else
    kRendezvous = 8,   // two-way: int n -> waits until n calls are inside, returnValue most seen inside
    kDie = 9,          // two-way: ends the process at once
    kShutdownCore = 10, // one-way: shuts the object's core down from inside the call
    kGetEnv = 11,      // two-way: string name -> returnValue value ("<unset>" when unset)
    kThrowOneWay = 12, // one-way: throws
    kBulk = 13,        // one-way: double list, counted in bulkValues / bulkCalls
    kMakeObject = 14,  // two-way: returnValue a new Echo object, served to the caller's connection only
    kRecord = 15,      // one-way: int, appended to recorded() after a pause of value % 4 x 100 us
    kFill = 16,        // two-way: int n -> returnValue a text of n bytes (a small call with a large answer)
    kPing = 17,        // one-way: object target, int n -> target.notify(n), a one-way call back
    kFillTogether = 18, // two-way: int n, int bytes -> waits for n such calls (a barrier), returnValue a text
                        // of bytes (answers made at the same moment)
    kMethodCount = 19
};

extern const char* const kVersion;
extern const char* const kNoNames[];

// A record with a nested record array, like a status with messages.
struct TestMessage final : public TULK::IRecord {
    int code = 0;
    std::string text;
    static const char* const Names[];
    void extractSelf(TULK::IPacketExtractor& r) override;
    void insertSelf(TULK::IPacketInserter& w) const override;
    TULK::FieldNames getFieldNameScope() const override { return Names; }
    bool operator==(const TestMessage& o) const { return code == o.code && text == o.text; }
};

struct TestStatus final : public TULK::IRecord {
    int flags = 0;
    std::vector<TestMessage> messages;
    static const char* const Names[];
    void extractSelf(TULK::IPacketExtractor& r) override;
    void insertSelf(TULK::IPacketInserter& w) const override;
    TULK::FieldNames getFieldNameScope() const override { return Names; }
    bool operator==(const TestStatus& o) const { return flags == o.flags && messages == o.messages; }
};

class EchoServer;

// The proxy: one request per call.
class EchoProxy : public Common::IRefCnt {
public:
    explicit EchoProxy(TULK::IRemoteObject* remote) : m_remote(remote) {}
    static EchoProxy* narrow(TULK::IRemoteObject* remote) { return remote ? new EchoProxy(remote) : nullptr; }
    TULK::IRemoteObject* remote() const { return m_remote.get(); }

    void heartbeat(int timeoutMs = 0);
    std::string getVersion();
    int echo(int& i, std::string& s, std::vector<double>& d, TestStatus& status, int timeoutMs = 0);
    void notify(int value);
    int sleepMs(int ms, int timeoutMs = 0);
    int callBack(TULK::IObject* target, int n);
    int deactivateSelf();
    void fail(int kind);
    int rendezvous(int n);
    void die();
    void shutdownCore();
    std::string getEnv(const std::string& name);
    void throwOneWay();
    void bulk(const std::vector<double>& values);
    void record(int value);
    Common::SmartPtr<EchoProxy> makeObject();
    // A raw two-way call with no arguments to any method id.
    void callRaw(int methodId);

private:
    Common::SmartPtr<TULK::IRemoteObject> m_remote;
};

// The served object.
class EchoServer : public virtual TULK::IObject, public virtual TULK::BaseSkeletonObject {
public:
    EchoServer();
    ~EchoServer() override;

    // Both faces.
    const int& getLocalObjectId() const override { return TULK::BaseSkeletonObject::getLocalObjectId(); }
    void heartbeat() override { ++heartbeats; }
    bool refersToSameObject(const TULK::IObject* other) const override;
    bool refersToSameObject(const TULK::ISkeletonObject* other) const override;
    std::string getVersion() override { return kVersion; }
    const char* getActivateLogName() const override { return "Echo"; }
    int getMethodId(const char* name) const override;
    void notifyPacket(const int& methodId, TULK::IPacketExtractor& reader) override;
    void invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer) override;

    std::atomic<int> heartbeats{0};
    std::atomic<int> echoes{0};
    // Echo calls served on a worker of the pool rather than on the reader
    // thread that read them.
    std::atomic<int> echoesOnWorkers{0};
    std::atomic<int> notified{0};
    std::atomic<int> notifications{0};
    std::atomic<long> bulkValues{0};
    std::atomic<int> bulkCalls{0};
    std::atomic<int> finishedCalls{0};
    // Sleep calls waiting for releaseSleeps now, and those of them served on
    // a worker of the pool rather than on the reader thread that read them.
    std::atomic<int> heldSleeps{0};
    std::atomic<int> heldSleepsOnWorkers{0};

    // Live EchoServer objects in this process.
    static std::atomic<int> s_alive;

    // The values of the record calls, in the order the calls ended.
    std::vector<int> recorded();

    // While held, a sleep call waits for the release instead of sleeping:
    // a test that must act while the call is in progress holds it there
    // for as long as it needs, not for a fixed time it may overrun.
    void holdSleeps();
    void releaseSleeps();

private:
    Common::LockImpl m_lock;
    Common::ConditionVariable m_changed;
    int m_inside = 0;
    int m_mostInside = 0;
    // kFillTogether's barrier: calls arrived in this round, and the round.
    int m_fillArrived = 0;
    int m_fillRound = 0;
    bool m_sleepsHeld = false;
    std::vector<int> m_recorded;
};

// A completion handler that counts how often complete() ran.
extern std::atomic<int> g_completions;

} // namespace TulkTest

#endif
