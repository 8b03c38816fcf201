// IRemoteRequest::queue, the one-way send that never waits for the peer: a
// request of exactly the frame limit goes, one more number does not (nothing
// of it is queued, its listener is never told, and the connection goes on),
// with its lists in the request's buffer or sent from the caller's memory;
// and an object the request carries may be called by the peer as soon as it
// reads the request.
#include "TulkFixture.h"

#include "TestSupport.h"
#include "WireFormat.h"

#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <string>
#include <vector>

using namespace TulkTest;
using TestSupport::waitFor;
namespace wire = TULK::impl::wire;

namespace {

const char* const kBulkNames[] = {"values", ""};
const char* const kPingNames[] = {"target", "n", ""};

// Told what became of a queued request.
class Told : public TULK::IQueuedRequestListener {
public:
    void requestDone(bool written, const char*) override { (written ? this->written : dropped)++; }
    std::atomic<int> written{0};
    std::atomic<int> dropped{0};
};

// The payload of a bulk request of count doubles: the request's header, the
// list's field header and the numbers.
size_t bulkPayload(size_t count)
{
    return wire::kRequestHeader + wire::kFieldHeader + 8 * count;
}

// Queues a bulk request of count doubles on remote; whether it went whole
// at once.
bool queueBulk(TULK::IRemoteObject& remote, size_t count, Told& told)
{
    Common::SmartPtr<TULK::IRemoteRequest> request(remote.createRequest(TULK::MethodInfo{kBulk, "bulk"}, nullptr, 0));
    const std::vector<double> values(count, 0.25);
    TULK::IPacketInserter& w = request->getInserter();
    w.begin(kBulkNames);
    w.insert(0, values);
    w.end();
    return request->queue(&told);
}

} // namespace

class QueuedRequestTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(QueuedRequestTest);
    CPPUNIT_TEST(testRequestOfExactlyTheFrameLimit);
    CPPUNIT_TEST(testObjectInAQueuedRequestIsCalledBack);
    CPPUNIT_TEST_SUITE_END();

public:
    // The client's own frame limit (any number of bytes: only a greeting
    // rounds it to KiB) is its send limit, the host's being larger: a bulk
    // request whose payload is that limit exactly is queued and served; one
    // of a number more is refused before anything is queued, and the next
    // call goes as usual. A list below the size that is sent from the
    // caller's memory travels in the request's own buffer; a larger one is
    // copied into it by queue: both are counted alike.
    void testRequestOfExactlyTheFrameLimit()
    {
        const struct {
            const char* what;
            size_t count;
        } cases[] = {
            {"a list in the request's buffer", 1000},
            {"a list sent from the caller's memory", 40000},
        };
        for (const auto& c : cases) {
            const size_t limit = bulkPayload(c.count);
            const std::string json = "{\"maxFrameSize\": " + std::to_string(limit) + "}";
            CorePair pair("{}", json.c_str());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, static_cast<int64_t>(limit), pair.connection()->getSendFrameLimit());
            TULK::IRemoteObject& remote = *pair.proxy->remote();
            Common::SmartPtr<Told> told(new Told);
            const bool whole = queueBulk(remote, c.count, *told);
            CPPUNIT_ASSERT_MESSAGE(c.what, waitFor([&] { return pair.served->bulkCalls == 1; }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, static_cast<long>(c.count), pair.served->bulkValues.load());
            CPPUNIT_ASSERT_MESSAGE(c.what, waitFor([&] { return told->written + (whole ? 1 : 0) == 1; }));

            const std::string text = thrownText<TULK::RuntimeException>([&] { queueBulk(remote, c.count + 1, *told); });
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what,
                                         "a frame of " + std::to_string(limit + 8) + " bytes exceeds the frame limit of " +
                                             std::to_string(limit) + " bytes",
                                         text);
            // The connection goes on; nothing of the refused one came.
            pair.proxy->notify(3);
            CPPUNIT_ASSERT_MESSAGE(c.what, waitFor([&] { return pair.served->notified == 3; }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, pair.served->bulkCalls.load());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, told->dropped.load());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, whole ? 0 : 1, told->written.load());
        }
    }

    // A queued request carries an object of the client's: the host may call
    // it from then on, as it may an object sent with send, and does so from
    // the call that reads it (a one-way call back).
    void testObjectInAQueuedRequestIsCalledBack()
    {
        CorePair pair;
        Common::SmartPtr<EchoServer> local(new EchoServer);
        pair.client->activate(local.get(), nullptr, 0);
        Common::SmartPtr<TULK::IRemoteRequest> request(
            pair.proxy->remote()->createRequest(TULK::MethodInfo{kPing, "ping"}, nullptr, 0));
        TULK::IPacketInserter& w = request->getInserter();
        w.begin(kPingNames);
        w.insertObject(0, local.get());
        w.insert(1, 7);
        w.end();
        Common::SmartPtr<Told> told(new Told);
        const bool whole = request->queue(told.get());
        CPPUNIT_ASSERT(waitFor([&] { return pair.served->notifications == 1; }));
        CPPUNIT_ASSERT(waitFor([&] { return local->notified == 7; }));
        CPPUNIT_ASSERT_EQUAL(1, local->notifications.load());
        CPPUNIT_ASSERT(waitFor([&] { return told->written + (whole ? 1 : 0) == 1; }));
        pair.client->deactivate(local.get());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(QueuedRequestTest);
