// The loss listeners of a connection: told once, with the text a call on the
// ended connection then fails with, however the connection ends, and at once
// when added to a connection that has ended.
#include "TulkFixture.h"

#include "TestSupport.h"
#include "VectorAssertions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace TulkTest;
using TestSupport::waitFor;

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

};

CPPUNIT_TEST_SUITE_REGISTRATION(ConnectionLossTest);
