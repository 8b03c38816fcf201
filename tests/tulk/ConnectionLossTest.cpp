// The loss listeners of a connection: told once, with the text a call on the
// ended connection then fails with, however the connection ends, and at once
// when added to a connection that has ended. A one-way call the peer takes
// nothing of ends the connection: it is never dropped as if sent.
#include "LogCapture.h"
#include "RawPeer.h"
#include "TulkFixture.h"

#include "WireFormat.h"

#include "TestSupport.h"
#include "VectorAssertions.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace TulkTest;
using TestSupport::waitFor;
namespace wire = TULK::impl::wire;

namespace {

// Keeps what it was told, and whether its connection still said it was open
// then (it asks the connection, which takes the connection's lock: told
// with that lock held, it would wait for ever).
class RecordingListener : public TULK::IConnectionLossListener {
public:
    explicit RecordingListener(TULK::IConnection* connection) : m_connection(connection) {}

    void connectionLost(const char* text) override
    {
        const bool open = m_connection->isConnected();
        std::lock_guard<std::mutex> guard(m_mutex);
        m_texts.push_back(text);
        m_openWhenTold = m_openWhenTold || open;
        m_thread = std::this_thread::get_id();
    }

    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }
    bool openWhenTold()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_openWhenTold;
    }
    std::thread::id thread()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_thread;
    }

private:
    Common::SmartPtr<TULK::IConnection> m_connection;
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
    bool m_openWhenTold = false;
    std::thread::id m_thread;
};

// The text of the ConnectionLostException of a call on the ended connection.
std::string lostCallText(EchoProxy& proxy)
{
    return thrownText<TULK::ConnectionLostException>([&] { proxy.heartbeat(); });
}

} // namespace

class ConnectionLossTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ConnectionLossTest);
    CPPUNIT_TEST(testListenersToldOnceHoweverTheConnectionEnds);
    CPPUNIT_TEST(testListenerAddedAfterTheEndToldAtOnce);
    CPPUNIT_TEST(testOneWayCallNotTakenEndsTheConnection);
    CPPUNIT_TEST_SUITE_END();

public:
    void testListenersToldOnceHoweverTheConnectionEnds()
    {
        enum End { PeerShutDown, ClosedHere, CoreShutDown };
        const struct {
            const char* what;
            End end;
            const char* reason;
        } cases[] = {
            {"the peer shuts down", PeerShutDown, "the peer closed the connection"},
            {"closed by this side", ClosedHere, "connection closed by this side"},
            {"this side's core shuts down", CoreShutDown, "connection closed by this side"},
        };
        for (const auto& c : cases) {
            CorePair pair;
            TULK::IConnection* connection = pair.connection();
            Common::SmartPtr<RecordingListener> first(new RecordingListener(connection));
            Common::SmartPtr<RecordingListener> second(new RecordingListener(connection));
            connection->addLossListener(first.get());
            connection->addLossListener(second.get());
            connection->addLossListener(nullptr);
            pair.proxy->heartbeat();
            CPPUNIT_ASSERT_MESSAGE(c.what, first->texts().empty());

            switch (c.end) {
            case PeerShutDown:
                pair.server->shutdown(0);
                break;
            case ClosedHere:
                connection->close();
                break;
            case CoreShutDown:
                pair.client->shutdown(0);
                break;
            }
            CPPUNIT_ASSERT_MESSAGE(c.what, waitFor([&] { return !first->texts().empty() && !second->texts().empty(); }));
            const std::string expected = "connection to " + pair.url + " lost: " + c.reason;
            if (c.end != CoreShutDown)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, lostCallText(*pair.proxy));
            // Once each, and only after the connection had ended: a second
            // end changes nothing.
            connection->close();
            for (RecordingListener* listener : {first.get(), second.get()}) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>{expected}, listener->texts());
                CPPUNIT_ASSERT_MESSAGE(c.what, !listener->openWhenTold());
            }
            // The connection lets go of them once it has told them.
            CPPUNIT_ASSERT_MESSAGE(c.what, waitFor([&] { return first->getRefCount() == 1; }));
        }
    }

    void testListenerAddedAfterTheEndToldAtOnce()
    {
        CorePair pair;
        TULK::IConnection* connection = pair.connection();
        pair.server->shutdown(0);
        const std::string lost = lostCallText(*pair.proxy);
        Common::SmartPtr<RecordingListener> late(new RecordingListener(connection));
        connection->addLossListener(late.get());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{lost}, late->texts());
        CPPUNIT_ASSERT(late->thread() == std::this_thread::get_id());
        CPPUNIT_ASSERT_EQUAL(1, late->getRefCount());
    }

    // A peer that greets, serves one look-up and then reads nothing: one-way
    // calls go out until its socket takes no more, and the first one that
    // could not be written within the time-out (300 ms) fails, as a lost
    // connection, with the connection ended and logged, never as a call
    // dropped while the connection goes on (a Unix socket takes a frame
    // whole or not at all, so nothing is ever cut in the middle of one).
    void testOneWayCallNotTakenEndsTheConnection()
    {
        RawHost host;
        Common::SmartPtr<TULK::ICore> core = makeCore("{}", 300);
        Common::SmartPtr<TULK::IObjectRegister> reg;
        Common::SmartPtr<TULK::IRemoteObject> remote;
        std::thread connector([&] {
            reg = core->connect(host.url().c_str(), 0);
            if (reg)
                remote = reg->lookup("Server");
        });
        RawPeer peer = host.accept();
        std::string greeting;
        std::string lookup;
        const bool served = peer.readFrame(greeting) && peer.send(raw::hello()) && peer.readFrame(lookup) &&
                            peer.send(raw::frame(raw::u8(wire::kLookupReply) + lookup.substr(1, 8) + raw::u32(5)));
        connector.join();
        CPPUNIT_ASSERT(served && remote);
        TULK::IConnection* connection = remote->getConnection();
        Common::SmartPtr<RecordingListener> listener(new RecordingListener(connection));
        connection->addLossListener(listener.get());
        Common::SmartPtr<EchoProxy> proxy(EchoProxy::narrow(remote.get()));
        LogCapture::clear();

        // Small calls, which the socket takes whole until it is full.
        const std::vector<double> values(16, 1.5);
        std::string lost;
        int sent = 0;
        for (; sent < 100000 && lost.empty(); ++sent) {
            try {
                proxy->bulk(values);
            } catch (const TULK::ConnectionLostException& e) {
                lost = e.what();
            }
        }
        const std::string expected = "connection to " + host.url() +
                                     " lost: a one-way call (bulk) could not be sent within 300 ms";
        CPPUNIT_ASSERT_EQUAL_MESSAGE("after " + std::to_string(sent) + " calls", expected, lost);
        CPPUNIT_ASSERT(!connection->isConnected());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{expected}, listener->texts());
        CPPUNIT_ASSERT_EQUAL(1, LogCapture::count(log4cxx::Level::WARN_INT, "could not be sent within 300 ms"));
        // The calls behind it fail alike, one-way and two-way.
        CPPUNIT_ASSERT_EQUAL(expected, thrownText<TULK::ConnectionLostException>([&] { proxy->bulk(values); }));
        CPPUNIT_ASSERT_EQUAL(expected, lostCallText(*proxy));
        proxy = nullptr;
        remote = nullptr;
        reg = nullptr;
        core->shutdown(0);
    }

};

CPPUNIT_TEST_SUITE_REGISTRATION(ConnectionLossTest);
