/*
 * Holds both ends of the calls that the tests make: the proxy methods that send them and the
 * served object that answers. A proxy method packs its arguments under a list of names, sends the
 * request and, for a two-way call, reads the reply into its own locals or the caller's variables
 * through a handler. On the other side notifyPacket takes one-way calls and invokePacket two-way
 * ones; both switch on the method id and unpack with the same lists. The served object's lock and
 * condition variable let calls wait for one another or for the test, and its counters show what
 * ran.
 */
#include "TestObjects.h"

#include "Common/PlatformThread.h"
#include "Common/Time.h"

#include <algorithm>
#include <cstdlib>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace TulkTest {

const char* const kVersion = "echo-version-1";
const char* const kNoNames[] = {""};
std::atomic<int> EchoServer::s_alive{0};
// Replies read to the end, over all proxies in the process. A reader that throws leaves it
// unchanged.
std::atomic<int> g_completions{0};

namespace {

// An empty string ends each list, and the index given to insert or extract is a position in it.
// Both directions of echo use this list: the request fills 0 to 3, and the reply adds returnValue
// at 4.
const char* const kEchoNames[] = {"i", "s", "d", "status", "returnValue", ""};
const char* const kIntNames[] = {"value", ""};
const char* const kReturnNames[] = {"returnValue", ""};
const char* const kCallBackNames[] = {"target", "n", ""};
const char* const kBulkNames[] = {"values", ""};
const char* const kFillTogetherNames[] = {"n", "bytes", ""};

// Runs a function over the reply.
template <class F>
class Handler : public TULK::ICompletionHandler {
public:
    explicit Handler(F f) : m_f(f) {}
    void complete(TULK::IPacketExtractor& reader) override
    {
        m_f(reader);
        ++g_completions;
    }

private:
    F m_f;
};

// Lets the compiler deduce F, since a lambda's type can't be written out as a template argument.
template <class F>
Handler<F> handler(F f)
{
    return Handler<F>(f);
}

// One two-way call: writeArgs fills the request, the handler reads the reply.
template <class W, class R>
void twoWay(TULK::IRemoteObject* remote, int methodId, const char* name, W writeArgs, R readReply, int timeoutMs = 0)
{
    // The handler lives on this stack frame and the request is given its address. It is declared
    // before the request, so the request's reference is released first, and the readers may
    // capture the caller's locals by reference.
    auto h = handler(readReply);
    TULK::MethodInfo info{methodId, name};
    Common::SmartPtr<TULK::IRemoteRequest> request(remote->createRequest(info, &h, timeoutMs));
    TULK::IPacketInserter& w = request->getInserter();
    writeArgs(w);
    request->send();
}

template <class W>
void oneWay(TULK::IRemoteObject* remote, int methodId, const char* name, W writeArgs)
{
    TULK::MethodInfo info{methodId, name};
    // With no handler there is nothing to read a reply, so a failure in the served method doesn't
    // come back through one.
    Common::SmartPtr<TULK::IRemoteRequest> request(remote->createRequest(info, nullptr, 0));
    writeArgs(request->getInserter());
    request->send();
}

void noArgs(TULK::IPacketInserter& w)
{
    w.begin(kNoNames);
    w.end();
}

auto intArg(int v)
{
    // The value is captured by copy because the parameter is gone by the time the lambda runs.
    return [v](TULK::IPacketInserter& w) {
        w.begin(kIntNames);
        w.insert(0, v);
        w.end();
    };
}

auto readReturn(int& out)
{
    // Captures the caller's variable by reference, so that variable must outlive the call's send.
    return [&out](TULK::IPacketExtractor& r) {
        r.begin(kReturnNames);
        r.extract(0, out);
        r.end();
    };
}

} // namespace

const char* const TestMessage::Names[] = {"code", "text", ""};
const char* const TestStatus::Names[] = {"flags", "messages", ""};

void TestMessage::extractSelf(TULK::IPacketExtractor& r)
{
    r.begin(Names);
    r.extract(0, code);
    r.extract(1, text);
    r.end();
}

void TestMessage::insertSelf(TULK::IPacketInserter& w) const
{
    w.begin(Names);
    w.insert(0, code);
    w.insert(1, text);
    w.end();
}

void TestStatus::extractSelf(TULK::IPacketExtractor& r)
{
    r.begin(Names);
    r.extract(0, flags);
    uint64_t count = 0;
    r.beginArray(1, count);
    // Sizes the list to the count read before the elements are extracted into it, so messages left
    // from an earlier value are overwritten or dropped.
    messages.resize(count);
    for (TestMessage& m : messages)
        r.extractElement(m);
    r.end();
}

void TestStatus::insertSelf(TULK::IPacketInserter& w) const
{
    w.begin(Names);
    w.insert(0, flags);
    w.beginArray(1, messages.size());
    for (const TestMessage& m : messages)
        w.insertElement(m);
    w.end();
}

// --- proxy -------------------------------------------------------------------

void EchoProxy::heartbeat(int timeoutMs)
{
    twoWay(m_remote.get(), kHeartbeat, "heartbeat", noArgs, [](TULK::IPacketExtractor& r) {
        r.begin(kNoNames);
        r.end();
    }, timeoutMs);
}

std::string EchoProxy::getVersion()
{
    std::string version;
    twoWay(m_remote.get(), kGetVersion, "getVersion", noArgs, [&](TULK::IPacketExtractor& r) {
        r.begin(kReturnNames);
        r.extract(0, version);
        r.end();
    });
    return version;
}

// The arguments go both ways: the request is packed from them and the reply is then read over the
// same variables. A caller that needs the values it sent must keep copies.
int EchoProxy::echo(int& i, std::string& s, std::vector<double>& d, TestStatus& status, int timeoutMs)
{
    int result = 0;
    twoWay(m_remote.get(), kEcho, "echo",
           [&](TULK::IPacketInserter& w) {
               w.begin(kEchoNames);
               w.insert(0, i);
               w.insert(1, s);
               w.insert(2, d);
               w.insert(3, status);
               w.end();
           },
           [&](TULK::IPacketExtractor& r) {
               r.begin(kEchoNames);
               r.extract(0, i);
               r.extract(1, s);
               r.extract(2, d);
               r.extract(3, status);
               r.extract(4, result);
               r.end();
           },
           timeoutMs);
    return result;
}

void EchoProxy::notify(int value)
{
    oneWay(m_remote.get(), kNotify, "notify", intArg(value));
}

int EchoProxy::sleepMs(int ms, int timeoutMs)
{
    // Stays -1 if the reply is never read into it.
    int result = -1;
    twoWay(m_remote.get(), kSleep, "sleep", intArg(ms), readReturn(result), timeoutMs);
    return result;
}

int EchoProxy::callBack(TULK::IObject* target, int n)
{
    int result = -1;
    twoWay(m_remote.get(), kCallBack, "callBack",
           [&](TULK::IPacketInserter& w) {
               w.begin(kCallBackNames);
               w.insertObject(0, target);
               w.insert(1, n);
               w.end();
           },
           readReturn(result));
    return result;
}

int EchoProxy::deactivateSelf()
{
    int result = -1;
    twoWay(m_remote.get(), kDeactivateSelf, "deactivateSelf", noArgs, readReturn(result));
    return result;
}

void EchoProxy::fail(int kind)
{
    // The reader is empty because the served method throws for every kind and so has no result to
    // send.
    twoWay(m_remote.get(), kFail, "fail", intArg(kind), [](TULK::IPacketExtractor&) {});
}

int EchoProxy::rendezvous(int n)
{
    int result = -1;
    twoWay(m_remote.get(), kRendezvous, "rendezvous", intArg(n), readReturn(result));
    return result;
}

void EchoProxy::die()
{
    twoWay(m_remote.get(), kDie, "die", noArgs, [](TULK::IPacketExtractor&) {});
}

void EchoProxy::shutdownCore()
{
    oneWay(m_remote.get(), kShutdownCore, "shutdownCore", noArgs);
}

std::string EchoProxy::getEnv(const std::string& name)
{
    std::string value;
    twoWay(m_remote.get(), kGetEnv, "getEnv",
           [&](TULK::IPacketInserter& w) {
               // The name travels as a string under the list otherwise used for integers; the
               // served side reads it with the same list, so the two must change together.
               w.begin(kIntNames);
               w.insert(0, name);
               w.end();
           },
           [&](TULK::IPacketExtractor& r) {
               r.begin(kReturnNames);
               r.extract(0, value);
               r.end();
           });
    return value;
}

void EchoProxy::throwOneWay()
{
    oneWay(m_remote.get(), kThrowOneWay, "throwOneWay", noArgs);
}

void EchoProxy::record(int value)
{
    oneWay(m_remote.get(), kRecord, "record", intArg(value));
}

void EchoProxy::bulk(const std::vector<double>& values)
{
    oneWay(m_remote.get(), kBulk, "bulk", [&](TULK::IPacketInserter& w) {
        w.begin(kBulkNames);
        w.insert(0, values);
        w.end();
    });
}

Common::SmartPtr<EchoProxy> EchoProxy::makeObject()
{
    Common::SmartPtr<EchoProxy> result;
    twoWay(m_remote.get(), kMakeObject, "makeObject", noArgs, [&](TULK::IPacketExtractor& r) {
        r.begin(kReturnNames);
        r.extractObject(0, result);
        r.end();
    });
    return result;
}

// Sends any id as a two-way call without arguments. An id that invokePacket doesn't know gets
// nothing written for it.
void EchoProxy::callRaw(int methodId)
{
    twoWay(m_remote.get(), methodId, "raw", noArgs, [](TULK::IPacketExtractor&) {});
}

// --- served object ----------------------------------------------------------

EchoServer::EchoServer() : m_changed(&m_lock)
{
    // Counts the served objects that exist in this process, so a test can tell whether the last
    // reference to one has gone.
    ++s_alive;
}

EchoServer::~EchoServer()
{
    --s_alive;
}

std::vector<int> EchoServer::recorded()
{
    // The copy is made under the lock, as other calls may be appending meanwhile.
    Common::ScopedLock lock(m_lock);
    return m_recorded;
}

// Affects sleeps that check the flag from now on; one already past the check sleeps its time out.
// Held sleeps have no deadline, so releaseSleeps must follow.
void EchoServer::holdSleeps()
{
    Common::ScopedLock lock(m_lock);
    m_sleepsHeld = true;
}

void EchoServer::releaseSleeps()
{
    Common::ScopedLock lock(m_lock);
    m_sleepsHeld = false;
    m_changed.Broadcast();
}

bool EchoServer::refersToSameObject(const TULK::IObject* other) const
{
    // Compares addresses, so a proxy that stands for this object is not the same object here.
    return other == static_cast<const TULK::IObject*>(this);
}

bool EchoServer::refersToSameObject(const TULK::ISkeletonObject* other) const
{
    return TULK::BaseSkeletonObject::refersToSameObject(other);
}

int EchoServer::getMethodId(const char* name) const
{
    if (std::string(name) == "echo")
        return kEcho;
    throw std::runtime_error("method name not found");
}

void EchoServer::notifyPacket(const int& methodId, TULK::IPacketExtractor& r)
{
    switch (methodId) {
    case kNotify: {
        int value = 0;
        r.begin(kIntNames);
        r.extract(0, value);
        r.end();
        notified += value;
        ++notifications;
        break;
    }
    case kRecord: {
        int value = 0;
        r.begin(kIntNames);
        r.extract(0, value);
        r.end();
        // Calls run side by side end in no fixed order.
        ::usleep(static_cast<useconds_t>(100 * (value % 4)));
        // Taken after the pause, so that calls on several threads pause side by side. Value 7
        // pauses 300 microseconds and value 8 not at all, so 8 may be recorded before 7 unless the
        // calls are served one at a time.
        Common::ScopedLock lock(m_lock);
        m_recorded.push_back(value);
        break;
    }
    case kShutdownCore:
        r.begin(kNoNames);
        r.end();
        getCore()->shutdown(0);
        // Counted once shutdown has returned, unlike the throwing method below, which must count
        // before it throws.
        ++notifications;
        break;
    case kThrowOneWay:
        ++notifications;
        throw std::runtime_error("one-way failure");
    case kPing: {
        Common::SmartPtr<EchoProxy> target;
        int n = 0;
        r.begin(kCallBackNames);
        r.extractObject(0, target);
        r.extract(1, n);
        r.end();
        ++notifications;
        if (target)
            target->notify(n);
        break;
    }
    case kBulk: {
        std::vector<double> values;
        r.begin(kBulkNames);
        r.extract(0, values);
        r.end();
        bulkValues += static_cast<long>(values.size());
        ++bulkCalls;
        break;
    }
    default:
        break;
    }
}

void EchoServer::invokePacket(const int& methodId, TULK::IPacketExtractor& r, TULK::IPacketInserter& w)
{
    // Each case that breaks out of the switch reaches the count of finished calls at the end. A
    // case that throws, and an unknown id, do not.
    switch (methodId) {
    case kHeartbeat:
        r.begin(kNoNames);
        r.end();
        heartbeat();
        w.begin(kNoNames);
        w.end();
        break;
    case kGetVersion:
        r.begin(kNoNames);
        r.end();
        w.begin(kReturnNames);
        w.insert(0, getVersion());
        w.end();
        break;
    case kEcho: {
        int i = 0;
        std::string s;
        std::vector<double> d;
        TestStatus status;
        r.begin(kEchoNames);
        r.extract(0, i);
        r.extract(1, s);
        r.extract(2, d);
        r.extract(3, status);
        r.end();
        ++echoes;
        // Linux limits a thread name to 16 bytes with its terminator.
        char thread[16] = {};
        ::pthread_getname_np(::pthread_self(), thread, sizeof thread);
        if (std::string(thread) == "tulk-worker")
            ++echoesOnWorkers;
        w.begin(kEchoNames);
        w.insert(0, i);
        w.insert(1, s);
        w.insert(2, d);
        w.insert(3, status);
        // With i = 5 and three doubles the result is 3 + 5 = 8, which shows that both arguments
        // arrived.
        w.insert(4, static_cast<int>(d.size()) + i);
        w.end();
        break;
    }
    case kSleep: {
        int ms = 0;
        r.begin(kIntNames);
        r.extract(0, ms);
        r.end();
        {
            Common::ScopedLock lock(m_lock);
            if (m_sleepsHeld) {
                char thread[16] = {};
                ::pthread_getname_np(::pthread_self(), thread, sizeof thread);
                const bool onWorker = std::string(thread) == "tulk-worker";
                // Raised under the lock before the wait, so a test that sees the count knows the
                // call is held. The wait gives up the lock, which lets other calls and
                // releaseSleeps in.
                ++heldSleeps;
                heldSleepsOnWorkers += onWorker ? 1 : 0;
                // Checked again after each wake-up, since a wait can end without a release, or
                // sleeps can be held anew before this thread runs.
                while (m_sleepsHeld)
                    m_changed.Wait();
                heldSleepsOnWorkers -= onWorker ? 1 : 0;
                --heldSleeps;
                // A held call doesn't sleep after its release, and it answers 0 instead of the
                // time asked for.
                ms = 0;
            }
        }
        // Outside the lock, so that sleeps overlap and don't block the object's other calls.
        Common::PlatformThread::Sleep(ms);
        w.begin(kReturnNames);
        w.insert(0, ms);
        w.end();
        break;
    }
    case kCallBack: {
        Common::SmartPtr<EchoProxy> target;
        int n = 0;
        r.begin(kCallBackNames);
        r.extractObject(0, target);
        r.extract(1, n);
        r.end();
        int result = 0;
        // Each level calls the other side back with this object as the new target, inside the call
        // still being served. Between two such objects n = 3 gives 3 + 2 + 1 + 0 = 6. A missing
        // target gives -1000, which stands out in the sum.
        if (n > 0)
            result = target ? n + target->callBack(this, n - 1) : -1000;
        w.begin(kReturnNames);
        w.insert(0, result);
        w.end();
        break;
    }
    case kDeactivateSelf:
        r.begin(kNoNames);
        r.end();
        deactivate();
        // Still usable: the call holds its own reference.
        w.begin(kReturnNames);
        // Answers 1 if the object still has its local id after deactivation, 0 if not.
        w.insert(0, getLocalObjectId() != 0 ? 1 : 0);
        w.end();
        break;
    case kFail: {
        int kind = 0;
        r.begin(kIntNames);
        r.extract(0, kind);
        r.end();
        if (kind == 1)
            throw TULK::UserException(42, "user failure");
        if (kind == 2)
            throw std::runtime_error("std failure");
        throw 17;
    }
    case kRendezvous: {
        int n = 0;
        r.begin(kIntNames);
        r.extract(0, n);
        r.end();
        int most;
        {
            Common::ScopedLock lock(m_lock);
            ++m_inside;
            // The highest number of calls inside at once is kept and never lowered here. With n =
            // 3, a waiter that wakes after the other two have left still sees 3 and returns, where
            // the current count would keep it waiting. A later call with the same n or less
            // therefore passes at once.
            if (m_inside > m_mostInside)
                m_mostInside = m_inside;
            m_changed.Broadcast();
            // A fixed moment, so wake-ups on the way don't lengthen the wait. After 20 seconds the
            // call answers with the most it saw, even if below n.
            Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromSeconds(20);
            while (m_mostInside < n && !m_changed.WaitForTimeout(deadline)) {
            }
            most = m_mostInside;
            --m_inside;
        }
        w.begin(kReturnNames);
        w.insert(0, most);
        w.end();
        break;
    }
    // Ends the process at once with status 3, without running destructors or exit handlers, so no
    // answer is written.
    case kDie:
        ::_exit(3);
    case kGetEnv: {
        std::string name;
        r.begin(kIntNames);
        r.extract(0, name);
        r.end();
        const char* value = std::getenv(name.c_str());
        w.begin(kReturnNames);
        // Tells a variable that is not set from one set to an empty string.
        w.insert(0, std::string(value ? value : "<unset>"));
        w.end();
        break;
    }
    case kFillTogether: {
        int n = 0;
        int bytes = 0;
        r.begin(kFillTogetherNames);
        r.extract(0, n);
        r.extract(1, bytes);
        r.end();
        {
            Common::ScopedLock lock(m_lock);
            // Remembers which round this call belongs to. With n = 8, seven calls wait in round 0;
            // the eighth resets the arrivals, moves to round 1 and wakes them. Waiting on the
            // round instead of the arrivals matters because calls of the next round may arrive
            // before all the waiters have woken.
            const int round = m_fillRound;
            if (++m_fillArrived >= n) {
                m_fillArrived = 0;
                ++m_fillRound;
                m_changed.Broadcast();
            }
            Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromSeconds(20);
            while (m_fillRound == round && !m_changed.WaitForTimeout(deadline)) {
            }
        }
        w.begin(kReturnNames);
        // Built after the lock is released, so the calls of a round make their answers side by
        // side. A negative size counts as 0, as the cast would turn it into a huge one.
        w.insert(0, std::string(static_cast<size_t>(std::max(bytes, 0)), 'f'));
        w.end();
        break;
    }
    case kFill: {
        int n = 0;
        r.begin(kIntNames);
        r.extract(0, n);
        r.end();
        w.begin(kReturnNames);
        w.insert(0, std::string(static_cast<size_t>(std::max(n, 0)), 'f'));
        w.end();
        break;
    }
    case kMakeObject: {
        r.begin(kNoNames);
        r.end();
        // This reference keeps the new object alive until it has been activated, without a name,
        // and put in the reply.
        Common::SmartPtr<EchoServer> made(new EchoServer);
        getCore()->activate(made.get(), nullptr, TULK::ICore::kActivateForPeers);
        w.begin(kReturnNames);
        w.insertObject(0, made.get());
        w.end();
        break;
    }
    default:
        // Not a two-way method: no reply.
        return;
    }
    ++finishedCalls;
}

} // namespace TulkTest
