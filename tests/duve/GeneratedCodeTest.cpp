// The generated remote interface against an in-memory packet layer: tables,
// dispatch, proxies, reply handlers, records and values, without a transport.
#include "EchoCases.generated.h"
#include "RecordingSink.h"
#include "TreePacket.h"

#include "Value.h"
#include "duveSkel.h"
#include "duveStub.h"

#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cmath>
#include <map>
#include <stdexcept>

using TreePacket::Extractor;
using TreePacket::FakeCore;
using TreePacket::FakeRemoteObject;
using TreePacket::Inserter;

namespace {

// Cross-casts from the object side of a served object to its skeleton side. The result is null for
// a null input or for an object without a skeleton side, and it is a borrowed pointer, so the
// caller keeps the object alive.
TULK::ISkeletonObject* skeletonOf(TULK::IObject* object)
{
    return dynamic_cast<TULK::ISkeletonObject*>(object);
}

// A reply peer that writes nothing and records the request.
TreePacket::Peer silentPeer()
{
    // The reply writer may be null, so the peer tests it before writing. This lets one peer stand
    // behind calls that expect an answer and calls that do not.
    return [](const TULK::MethodInfo&, const TreePacket::Scope&, TULK::IPacketInserter* reply) {
        if (reply) {
            // Static storage keeps the name table valid after the lambda has returned, whatever
            // the inserter does with the pointer.
            static const char* const none[] = {""};
            reply->begin(none);
            reply->end();
        }
    };
}

// Builds a peer that fails each request it gets. Exception must be constructible from a text and a
// bool. The lambda captures the pointer and not the characters, so the text has to outlive the
// peer; the callers pass string literals.
template <class Exception>
TreePacket::Peer throwingPeer(const char* text)
{
    return [text](const TULK::MethodInfo&, const TreePacket::Scope&, TULK::IPacketInserter*) {
        throw Exception(text, true);
    };
}

// Shortens the building of status entries in testStatusArrayIsResized, where code and text are
// both compared after the trip.
DUVE::StatusMessage message(int code, const char* text)
{
    DUVE::StatusMessage m;
    m.code = code;
    m.message = text;
    return m;
}

} // namespace

// Tests of the generated code against two fake cores that are joined in memory. CppUnit builds a
// separate fixture instance for each test, so the sink counts from zero each time, and setUp gives
// each test its own cores and echo objects. The objects are created there but not activated; a
// test that sends them or looks them up has to activate them first.
class GeneratedCodeTest : public CppUnit::TestFixture {
    // A test method runs only if it is listed here; one that is merely defined compiles and is
    // silently left out.
    CPPUNIT_TEST_SUITE(GeneratedCodeTest);
    CPPUNIT_TEST(testVersionStrings);
    CPPUNIT_TEST(testActivateLogNames);
    CPPUNIT_TEST(testMethodIds);
    CPPUNIT_TEST(testNarrowNull);
    CPPUNIT_TEST(testEveryMethodThroughLoopback);
    CPPUNIT_TEST(testDispatchIgnoresWrongKind);
    CPPUNIT_TEST(testHeartbeatAndVersionReplies);
    CPPUNIT_TEST(testRequestAndReplyLayout);
    CPPUNIT_TEST(testNullObjectTravelsAsZero);
    CPPUNIT_TEST(testUnactivatedObjectIsRefused);
    CPPUNIT_TEST(testFailuresOfCalls);
    CPPUNIT_TEST(testChangeListFollowsReplyCount);
    CPPUNIT_TEST(testRefersToSameObject);
    CPPUNIT_TEST(testValueEquality);
    CPPUNIT_TEST(testValueWireForm);
    CPPUNIT_TEST(testValueReadKeepsOtherMembers);
    CPPUNIT_TEST(testStatusArrayIsResized);
    CPPUNIT_TEST(testRecordsRoundTrip);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_serverCore = new FakeCore;
        m_clientCore = new FakeCore;
        // The cores are linked in both directions, because call-back objects travel from client to
        // server as well as results from server to client. The links are made from raw pointers,
        // so the fixture's smart pointers have to keep both cores alive.
        m_serverCore->setPeer(m_clientCore.get());
        m_clientCore->setPeer(m_serverCore.get());
        EchoTest::createEchoObjects(m_sink, m_server);
    }

    void tearDown() override
    {
        // Assigning an empty set drops the fixture's references to the echo objects before the
        // cores go down. Both cores are shut down before either pointer is cleared, so each core's
        // peer still exists during its shutdown.
        m_server = EchoTest::EchoObjects();
        m_serverCore->shutdown(0);
        m_clientCore->shutdown(0);
        m_serverCore = nullptr;
        m_clientCore = nullptr;
    }

    void testVersionStrings()
    {
        // The strings are written out here and not taken from the generated constants, so a
        // changed version in the generated code fails this test. The keys lack the "Echo" prefix,
        // which is added for the lookup: "Data" finds "EchoData".
        const std::map<std::string, std::string> expected = {
            {"Server", "f0f0e164b7f345f06af6264ff4b1d00873d189d8"},
            {"Session", "fbebc0e174d757a7a19dbf568b9978950598cf2e"},
            {"SessionCallback", "6f3da30f61c3b400a117fa576ba487a6eb77b938"},
            {"ElementSpace", "a3c71aeb3ba6f8fc81b3e66454d8340aef18ec0d"},
            {"ElementSpaceCallBack", "5fb9c88039677b45444692925780d8eb477e381b"},
            {"Procedure", "df961b9e39484bb4c087f21751f90146dc6e98d8"},
            {"ProcedureCallBack", "43976182e559804098fac6c9b5456e7c26b9ad5e"},
            {"Data", "6872250729e9bed603769f2c0458a8d5c7d455bc"},
            {"DataCallBack", "e495be9edd7bcd89023cc49dcc2c659b1a9426be"},
            {"Iterator", "f064cb62215db4cc06d1c31642b0b559f56eb221"},
            {"IteratorCallBack", "66de61c7ba200953161ef13e4cbf9eb4a1b587f0"},
        };
        for (const auto& entry : expected) {
            TULK::ISkeletonObject* skeleton = EchoTest::echoObjectNamed(m_server, "Echo" + entry.first);
            CPPUNIT_ASSERT_MESSAGE(entry.first, skeleton);
            // The lookup yields the skeleton side, while getVersion is called on the object side,
            // hence the cast across the two bases.
            TULK::IObject* object = dynamic_cast<TULK::IObject*>(skeleton);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(entry.first, entry.second, object->getVersion());
        }
        // Ties the constant to the string the served object answered above, so that the two cannot
        // drift apart unnoticed.
        CPPUNIT_ASSERT_EQUAL(std::string("f0f0e164b7f345f06af6264ff4b1d00873d189d8"), std::string(DUVE::ServerIds::Version));
    }

    void testActivateLogNames()
    {
        const char* names[] = {"Server", "Session", "SessionCallback", "ElementSpace", "ElementSpaceCallBack", "Procedure",
                               "ProcedureCallBack", "Data", "DataCallBack", "Iterator", "IteratorCallBack"};
        // The log name is the bare interface name, not the name the object is looked up by:
        // "EchoData" has to answer "Data".
        for (const char* name : names)
            CPPUNIT_ASSERT_EQUAL(std::string(name),
                                 std::string(EchoTest::echoObjectNamed(m_server, std::string("Echo") + name)->getActivateLogName()));
    }

    void testMethodIds()
    {
        // Ids belong to one interface and cannot be carried over to another: "close" is 8 for the
        // session, 6 for the procedure, 20 for the data object and 5 for the iterator, and the
        // server has none. The cases with changed letter case and the empty name pin down that a
        // name must match exactly.
        struct Case {
            const char* object;
            const char* method;
            int id; // -1: "method name not found"
        } cases[] = {
            {"EchoServer", "heartbeat", 0},   {"EchoData", "heartbeat", 0},     {"EchoIteratorCallBack", "getVersion", 1},
            {"EchoSession", "getVersion", 1}, {"EchoSession", "close", 8},      {"EchoProcedure", "close", 6},
            {"EchoData", "close", 20},        {"EchoIterator", "close", 5},     {"EchoServer", "close", -1},
            {"EchoSession", "getData", 3},    {"EchoData", "find", 11},         {"EchoData", "openDataView", 19},
            {"EchoServer", "Heartbeat", -1},  {"EchoSession", "GETDATA", -1},   {"EchoSession", "", -1},
            {"EchoSessionCallback", "serverShutdown", 3},
        };
        for (const Case& c : cases) {
            TULK::ISkeletonObject* skeleton = EchoTest::echoObjectNamed(m_server, c.object);
            std::string what = std::string(c.object) + "." + c.method;
            if (c.id >= 0) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.id, skeleton->getMethodId(c.method));
            } else {
                // An unknown name is reported by an exception, not by a return value. CPPUNIT_FAIL
                // throws a type that is not derived from std::runtime_error, so the catch below
                // does not swallow it when the lookup wrongly succeeds.
                try {
                    skeleton->getMethodId(c.method);
                    CPPUNIT_FAIL(what + " was found");
                } catch (const std::runtime_error& e) {
                    CPPUNIT_ASSERT_EQUAL(std::string("method name not found"), std::string(e.what()));
                }
            }
        }
    }

    void testNarrowNull()
    {
        // Narrowing null has to give a null result without touching the object, for each of the
        // eleven interfaces, since each has its own narrow.
        CPPUNIT_ASSERT(!DUVE::IServer::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::ISession::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::ISessionCallback::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IElementSpace::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IElementSpaceCallBack::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IProcedure::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IProcedureCallBack::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IData::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IDataCallBack::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IIterator::narrow(nullptr));
        CPPUNIT_ASSERT(!DUVE::IIteratorCallBack::narrow(nullptr));
    }

    // Every method of the table through proxy, packet, served object and back,
    // object references included (a served call reads the caller's call-back
    // object and calls it back).
    void testEveryMethodThroughLoopback()
    {
        // Both sides are activated before any case runs: the server objects so that they can be
        // found by name, the local ones because an object that was never activated cannot be put
        // into a packet.
        EchoTest::activateEchoObjects(m_serverCore.get(), m_server);
        // The client side has its own sink. The served calls are counted in m_sink, and a second
        // sink keeps calls to the local call-back objects from disturbing that count.
        RecordingSink client;
        EchoTest::EchoObjects local;
        EchoTest::createEchoObjects(client, local);
        EchoTest::activateEchoObjects(m_clientCore.get(), local);
        Common::SmartPtr<TULK::IObjectRegister> reg(m_clientCore->peerRegister());
        EchoTest::EchoObjects remote;
        // Fills remote with proxies found through the register of the other core. The cases call
        // through these, so a failed lookup has to stop the test here.
        CPPUNIT_ASSERT(EchoTest::lookupEchoObjects(*reg, remote));
        for (size_t i = 0; i < EchoTest::kEchoCaseCount; ++i)
            EchoTest::kEchoCases[i].run(remote, local, client);
        // The count matters beside the mismatch texts: a request that never reached its served
        // object would leave no mismatch behind. One recorded call per case is expected in the
        // server's sink.
        CPPUNIT_ASSERT_EQUAL(static_cast<int>(EchoTest::kEchoCaseCount), m_sink.calls());
        CPPUNIT_ASSERT_EQUAL(std::string(), m_sink.mismatches());
        CPPUNIT_ASSERT_EQUAL(std::string(), client.mismatches());
    }

    void testDispatchIgnoresWrongKind()
    {
        // Ids 0 and 1 give a reply when invoked, as testHeartbeatAndVersionReplies shows, so sent
        // as notifications they must be dropped. Ids 2 and 3 are tried the other way round, and 99
        // and -1 lie outside the table.
        TULK::ISkeletonObject* callback = EchoTest::echoObjectNamed(m_server, "EchoDataCallBack");
        TreePacket::Scope empty;
        struct Case {
            bool twoWay;
            int id;
        } cases[] = {{false, 1}, {false, 0}, {true, 2}, {true, 3}, {true, 99}, {false, 99}, {false, -1}};
        for (const Case& c : cases) {
            Extractor reader(empty);
            Inserter writer;
            if (c.twoWay)
                callback->invokePacket(c.id, reader, writer);
            else
                callback->notifyPacket(c.id, reader);
            // Empty logs show that the dispatcher stopped before reading an argument or opening a
            // reply. The call count below adds that no served method ran either.
            CPPUNIT_ASSERT(reader.log().empty());
            CPPUNIT_ASSERT(writer.log().empty());
        }
        CPPUNIT_ASSERT_EQUAL(0, m_sink.calls());
    }

    void testHeartbeatAndVersionReplies()
    {
        TULK::ISkeletonObject* callback = EchoTest::echoObjectNamed(m_server, "EchoDataCallBack");
        TreePacket::Scope empty;
        {
            Extractor reader(empty);
            Inserter writer;
            callback->invokePacket(0, reader, writer);
            // A heartbeat has no result, yet it answers with a record that is opened and closed.
            CPPUNIT_ASSERT_EQUAL(std::string("begin() end"), join(writer.log()));
        }
        {
            Extractor reader(empty);
            Inserter writer;
            callback->invokePacket(1, reader, writer);
            CPPUNIT_ASSERT_EQUAL(std::string("begin(returnValue,) string 0 end"), join(writer.log()));
            // The log names only the kind and position of a field, so the text itself is read from
            // the packet tree. Field 0 is returnValue, as the name list in the line above shows.
            CPPUNIT_ASSERT_EQUAL(std::string("e495be9edd7bcd89023cc49dcc2c659b1a9426be"), writer.root().fields.at(0)->s);
        }
    }

    void testRequestAndReplyLayout()
    {
        EchoTest::activateEchoObjects(m_serverCore.get(), m_server);
        // Only this remote object is given the client core: the reply to getData carries an object
        // reference, while the session call-back calls further down carry none.
        Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(
            7, TreePacket::loopback(EchoTest::echoObjectNamed(m_server, "EchoSession"), m_serverCore.get()), m_clientCore.get()));
        Common::SmartPtr<DUVE::ISession> session(DUVE::ISession::narrow(remote.get()));
        std::string name = "x";
        int type = 1;
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> data(session->getData(name, type, status));
        // A log entry gives the kind of a field and its position. After "rec 2" the nested status
        // record counts from zero again, so its flags are "int 0" and its empty message list is
        // "array 1[0]". The first "end" closes the status, the second the request.
        CPPUNIT_ASSERT_EQUAL(std::string("begin(Name,type,status,) string 0 int 1 rec 2 begin(flags,messages,) int 0 array 1[0] end end"),
                             join(remote->lastRequestLog));
        // The reply carries the in-out arguments, then the result.
        std::string reply = join(remote->lastReplyLog);
        // Only the start of the reply is compared as a whole, because the status contents and the
        // object id after it are not fixed by this test.
        const std::string head = "begin(Name,type,status,returnValue,) string 0 int 1 rec 2 ";
        CPPUNIT_ASSERT_EQUAL(head, reply.substr(0, head.size()));
        // The result follows directly after the closed status record, at position 3 behind the
        // three in-out arguments. The search stops at the equals sign, since the id behind it may
        // vary.
        CPPUNIT_ASSERT(reply.find("end obj 3=") != std::string::npos);
        CPPUNIT_ASSERT(data);
        // A call through the returned pointer shows that the reference in the reply became a
        // usable data object and not just a non-null pointer.
        CPPUNIT_ASSERT_EQUAL(std::string(DUVE::DataIds::Version), data->getVersion());

        Common::SmartPtr<FakeRemoteObject> cbRemote(
            new FakeRemoteObject(8, TreePacket::loopback(EchoTest::echoObjectNamed(m_server, "EchoSessionCallback"), m_serverCore.get())));
        Common::SmartPtr<DUVE::ISessionCallback> cb(DUVE::ISessionCallback::narrow(cbRemote.get()));
        cb->serverShutdown();
        CPPUNIT_ASSERT_EQUAL(std::string("begin() end"), join(cbRemote->lastReplyLog));
        cb->heartbeat();
        CPPUNIT_ASSERT_EQUAL(std::string("begin() end"), join(cbRemote->lastRequestLog));
        CPPUNIT_ASSERT_EQUAL(std::string("begin() end"), join(cbRemote->lastReplyLog));
    }

    void testNullObjectTravelsAsZero()
    {
        Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(3, silentPeer()));
        Common::SmartPtr<DUVE::IData> data(DUVE::IData::narrow(remote.get()));
        DUVE::Status status;
        data->initData(nullptr, status);
        // Entry 0 of the log is the "begin" line, so entry 1 is the first field. "obj 0=0" reads
        // as an object at position 0 with id 0, which is how null travels.
        CPPUNIT_ASSERT_EQUAL(std::string("obj 0=0"), remote->lastRequestLog.at(1));
    }

    void testUnactivatedObjectIsRefused()
    {
        Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(3, silentPeer()));
        Common::SmartPtr<DUVE::IData> data(DUVE::IData::narrow(remote.get()));
        // Taken straight from setUp, which creates the objects without activating them; this test
        // depends on that.
        DUVE::IDataCallBack* callback = dynamic_cast<DUVE::IDataCallBack*>(m_server.DataCallBack.get());
        DUVE::Status status;
        try {
            data->initData(callback, status);
            CPPUNIT_FAIL("an object that was never activated was sent");
        } catch (const TULK::InvalidUseException& e) {
            CPPUNIT_ASSERT_EQUAL(std::string("(skeleton) object has not been activated prior to inserting into the packet"),
                                 std::string(e.what()));
        }
        // The refusal has to come while the arguments are being written, so that no half-filled
        // request reaches the peer.
        CPPUNIT_ASSERT_EQUAL(0, remote->requestsSent);
    }

    void testFailuresOfCalls()
    {
        DUVE::Status status;
        // A marker that differs from an untouched status, so that an overwrite by a failed call
        // would show.
        status.flags = 5;
        // One-way calls drop time-outs.
        {
            Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(1, throwingPeer<TULK::TimeOutException>("late")));
            Common::SmartPtr<DUVE::IData> data(DUVE::IData::narrow(remote.get()));
            data->getSetData(3);
            data->close();
            // The count shows that both calls went out and that their time-outs were swallowed
            // afterwards; calls that were skipped would also return without an exception.
            CPPUNIT_ASSERT_EQUAL(2, remote->requestsSent);
        }
        // Two-way calls raise the layer's exception through the handler and
        // leave the caller's variables as they were.
        {
            // Each block uses a new remote object, so that its peer and its request count are
            // independent of the block before.
            Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(1, throwingPeer<TULK::TimeOutException>("late")));
            Common::SmartPtr<DUVE::IData> data(DUVE::IData::narrow(remote.get()));
            CPPUNIT_ASSERT_THROW(data->getCardinality(status), TULK::TimeOutException);
            CPPUNIT_ASSERT_EQUAL(5, status.flags);
        }
        {
            Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(1, throwingPeer<TULK::RemoteException>("boom")));
            Common::SmartPtr<DUVE::IData> data(DUVE::IData::narrow(remote.get()));
            std::string range = "kept";
            try {
                // The exception leaves getRange before the assignment takes place, so range keeps
                // its old text.
                range = data->getRange(status);
                CPPUNIT_FAIL("no exception");
            } catch (const TULK::RemoteException& e) {
                CPPUNIT_ASSERT_EQUAL(std::string("boom"), std::string(e.what()));
            }
            CPPUNIT_ASSERT_EQUAL(std::string("kept"), range);
        }
        {
            // This exception takes a code in front of the text, which the two-argument
            // construction in throwingPeer cannot supply, so the peer is written out.
            Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(1, [](const TULK::MethodInfo&, const TreePacket::Scope&,
                                                                                 TULK::IPacketInserter*) {
                throw TULK::UserException(42, "user", true);
            }));
            Common::SmartPtr<DUVE::IIterator> it(DUVE::IIterator::narrow(remote.get()));
            int version = 0;
            try {
                it->reset(1, version, status);
                CPPUNIT_FAIL("no exception");
            } catch (const TULK::UserException& e) {
                // The numeric code has to survive the way through the reply handler, not just the
                // exception type.
                CPPUNIT_ASSERT_EQUAL(42, e.getCode());
            }
            // A one-way call lets every other exception through.
            CPPUNIT_ASSERT_THROW(it->requestNextBlock(1), TULK::UserException);
        }
    }

    void testChangeListFollowsReplyCount()
    {
        // Captured by reference, so one peer can answer with a different count in each round. It
        // is declared before the remote object that holds the peer and therefore outlives it.
        size_t replyCount = 0;
        auto peer = [&replyCount](const TULK::MethodInfo&, const TreePacket::Scope&, TULK::IPacketInserter* reply) {
            std::vector<DUVE::DataChange> changes(replyCount);
            for (size_t i = 0; i < replyCount; ++i) {
                changes[i].DataName = "d" + std::to_string(i);
                // The offset keeps versions apart from indexes and from zero: with a count of 3
                // the reply holds "d0" to "d2" with versions 10 to 12.
                changes[i].DataVersion = static_cast<int>(i) + 10;
            }
            std::vector<std::string> spaces = {"S"};
            DUVE::Status status;
            reply->begin(DUVE::SessionIds::Method::getChanged::OutArg::Names);
            // The element count is announced before the elements, and no call closes the array, so
            // the number of insertElement calls must equal the announced size before field 1 is
            // written.
            reply->beginArray(0, static_cast<uint64_t>(changes.size()));
            for (const auto& c : changes)
                reply->insertElement(c);
            reply->insert(1, spaces);
            reply->insert(2, status);
            reply->end();
        };
        Common::SmartPtr<FakeRemoteObject> remote(new FakeRemoteObject(1, peer));
        Common::SmartPtr<DUVE::ISession> session(DUVE::ISession::narrow(remote.get()));
        // Each round starts with a list of two entries, so the counts 3 and 4 make it grow, 1
        // makes it shrink and 0 empties it.
        for (size_t count : {size_t(3), size_t(1), size_t(4), size_t(0)}) {
            replyCount = count;
            std::vector<DUVE::DataChange> changes(2);
            // If the first entry were kept or the reply appended behind it, this text would turn
            // up where "d0" is expected.
            changes[0].DataName = "old";
            std::vector<std::string> spaces;
            DUVE::Status status;
            session->getChanged(changes, spaces, status);
            CPPUNIT_ASSERT_EQUAL(count, changes.size());
            for (size_t i = 0; i < count; ++i) {
                CPPUNIT_ASSERT_EQUAL("d" + std::to_string(i), changes[i].DataName);
                CPPUNIT_ASSERT_EQUAL(static_cast<int>(i) + 10, changes[i].DataVersion);
            }
            CPPUNIT_ASSERT_EQUAL(size_t(1), spaces.size());
        }
    }

    void testRefersToSameObject()
    {
        // The first two are separate remote objects with the same id, the third has another id.
        // Comparing proxies must therefore go by id and not by address.
        Common::SmartPtr<FakeRemoteObject> a(new FakeRemoteObject(5, silentPeer()));
        Common::SmartPtr<FakeRemoteObject> b(new FakeRemoteObject(5, silentPeer()));
        Common::SmartPtr<FakeRemoteObject> c(new FakeRemoteObject(6, silentPeer()));
        Common::SmartPtr<DUVE::IData> pa(DUVE::IData::narrow(a.get()));
        Common::SmartPtr<DUVE::IData> pb(DUVE::IData::narrow(b.get()));
        Common::SmartPtr<DUVE::IData> pc(DUVE::IData::narrow(c.get()));
        // Shares the remote object with pa but is narrowed to another interface; the equal id must
        // not be enough to call them the same.
        Common::SmartPtr<DUVE::IIterator> other(DUVE::IIterator::narrow(a.get()));
        CPPUNIT_ASSERT(pa->refersToSameObject(pb.get()));
        CPPUNIT_ASSERT(!pa->refersToSameObject(pc.get()));
        CPPUNIT_ASSERT(!pa->refersToSameObject(nullptr));
        CPPUNIT_ASSERT(!pa->refersToSameObject(other.get()));
        CPPUNIT_ASSERT_EQUAL(5, pa->getLocalObjectId());

        // A borrowed pointer; m_server keeps the object alive for the length of the test.
        DUVE::IData* served = m_server.Data.get();
        CPPUNIT_ASSERT(!pa->refersToSameObject(served));
        CPPUNIT_ASSERT(served->refersToSameObject(served));
        // The comparison exists on the skeleton side too, so it is tried through that side as well
        // as through the interface.
        TULK::ISkeletonObject* face = skeletonOf(served);
        CPPUNIT_ASSERT(face->refersToSameObject(face));
        CPPUNIT_ASSERT(!served->refersToSameObject(nullptr));
        CPPUNIT_ASSERT(!served->refersToSameObject(pa.get()));
        CPPUNIT_ASSERT(!served->refersToSameObject(m_server.Iterator.get()));
        EchoTest::EchoObjects another;
        // A second data object with the same class and sink but its own identity: served objects
        // are equal to themselves and not to others of their kind.
        EchoTest::createEchoObjects(m_sink, another);
        CPPUNIT_ASSERT(!served->refersToSameObject(another.Data.get()));
        CPPUNIT_ASSERT(!face->refersToSameObject(skeletonOf(another.Data.get())));
        // Nothing is activated in this test, so the served object has no id, and the comparisons
        // above cannot have relied on one.
        CPPUNIT_ASSERT(!face->hasValidObjectId());
    }

    void testValueEquality()
    {
        // NaN is unequal to itself under IEEE rules, and a Value holding it has to follow that,
        // even against an equal copy.
        const double nan = std::nan("");
        DUVE::Value i1, b1, e1, i2;
        i1.setInt(1);
        b1.setBool(true);
        e1.setElement(1);
        i2.setInt(2);
        DUVE::Value unknown;
        // A tag outside the known ones makes a Value unequal even to its own copy, while two
        // default Values are equal.
        unknown.type = 9;
        // The bool, element and int cases show that the tag is part of the comparison, not just
        // the number. In the last case the constructor gets a zero-terminated text, so it takes
        // "a" from the three bytes and compares equal to Value("a").
        struct Case {
            DUVE::Value a;
            DUVE::Value b;
            bool equal;
        } cases[] = {
            {DUVE::Value(2.5), DUVE::Value(2.5), true},   {DUVE::Value(nan), DUVE::Value(nan), false},
            {DUVE::Value("abc"), DUVE::Value("abc"), true}, {DUVE::Value("abc"), DUVE::Value("abd"), false},
            {DUVE::Value("abc"), DUVE::Value("ab"), false}, {b1, i1, false},
            {i1, e1, false},                               {i1, i2, false},
            {i1, i1, true},                                {DUVE::Value(), DUVE::Value(), true},
            {unknown, unknown, false},                     {DUVE::Value(), DUVE::Value(0.0), false},
            {DUVE::Value(std::string("a\0b", 3).c_str()), DUVE::Value("a"), true},
        };
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(i), cases[i].equal, cases[i].a == cases[i].b);
            // Checks for each pair that != is the exact opposite of ==, including the NaN and
            // unknown-tag pairs, where both sides hold the same contents.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(i), !cases[i].equal, cases[i].a != cases[i].b);
        }
        // Texts compare by length and bytes, embedded zero bytes included.
        DUVE::Value z("a");
        DUVE::Value withZero("a");
        // The explicit length 2 keeps the zero byte, which a plain literal would lose. The member
        // is set directly because the text constructor stops at the first zero.
        withZero.sval = std::string("a\0", 2);
        CPPUNIT_ASSERT(z != withZero);
        // The setters keep dval and sval.
        DUVE::Value v("text");
        v.dval = 4.5;
        v.setInt(3);
        // After setInt(3) the tag is 2, while the old text and 4.5 are still there. A member
        // therefore means something only after the tag has been checked.
        CPPUNIT_ASSERT_EQUAL(2, v.type);
        CPPUNIT_ASSERT_EQUAL(std::string("text"), v.sval);
        CPPUNIT_ASSERT_EQUAL(4.5, v.dval);
    }

    void testValueWireForm()
    {
        DUVE::Value none;
        // Set so that a number is there to be written: the layouts below show that without a known
        // tag nothing but the tag is sent, and the 3 stays behind.
        none.ival = 3;
        DUVE::Value unknown;
        unknown.type = 6;
        unknown.ival = 3;
        DUVE::Value d(2.5), s("x"), i, e, b;
        i.setInt(7);
        e.setElement(8);
        b.setBool(true);
        // Positions do not move when fields are left out: a text is still at 3 although dval and
        // ival are missing. Int, element and bool share position 2 and are told apart by the tag.
        struct Case {
            const DUVE::Value* value;
            const char* layout;
        } cases[] = {
            {&none, "begin(type,dval,ival,sval,) int 0 end"},    {&unknown, "begin(type,dval,ival,sval,) int 0 end"},
            {&d, "begin(type,dval,ival,sval,) int 0 double 1 end"}, {&i, "begin(type,dval,ival,sval,) int 0 int 2 end"},
            {&e, "begin(type,dval,ival,sval,) int 0 int 2 end"},    {&b, "begin(type,dval,ival,sval,) int 0 int 2 end"},
            {&s, "begin(type,dval,ival,sval,) int 0 string 3 end"},
        };
        for (const Case& c : cases) {
            Inserter writer;
            c.value->insertSelf(writer);
            CPPUNIT_ASSERT_EQUAL(std::string(c.layout), join(writer.log()));
        }
        // A Valuerecord writes all four fields.
        DUVE::Valuerecord r;
        Inserter writer;
        r.insertSelf(writer);
        CPPUNIT_ASSERT_EQUAL(std::string("begin(type,dval,ival,sval,) int 0 double 1 int 2 string 3 end"), join(writer.log()));
    }

    void testValueReadKeepsOtherMembers()
    {
        DUVE::Valuerecord sent;
        // Tag 2 selects ival. All four fields are filled, so the reading Value has 9.5 and "srv"
        // in front of it and must pass over both.
        sent.type = 2;
        sent.dval = 9.5;
        sent.ival = 42;
        sent.sval = "srv";
        Inserter writer;
        sent.insertSelf(writer);

        // Starts as a double with a text beside it. After reading, the tag is 2 and ival is 42,
        // while 2.5 and "junk" are still in place.
        DUVE::Value held(2.5);
        held.sval = "junk";
        Extractor reader(writer.root());
        held.extractSelf(reader);
        CPPUNIT_ASSERT_EQUAL(2, held.type);
        CPPUNIT_ASSERT_EQUAL(42, held.ival);
        CPPUNIT_ASSERT_EQUAL(2.5, held.dval);
        CPPUNIT_ASSERT_EQUAL(std::string("junk"), held.sval);
        // The reader's log proves that positions 1 and 3 were not even read, which the unchanged
        // members alone would not show.
        CPPUNIT_ASSERT_EQUAL(std::string("begin(type,dval,ival,sval,) int 0 int 2 end"), join(reader.log()));

        // A Valuerecord reading a Value gets the tag and the live member; the
        // fields that were not written stay as they were.
        DUVE::Value text("abc");
        Inserter w2;
        text.insertSelf(w2);
        DUVE::Valuerecord full;
        // A marker for a field the sender leaves out; it has to survive the read.
        full.ival = 77;
        Extractor r2(w2.root());
        full.extractSelf(r2);
        CPPUNIT_ASSERT_EQUAL(5, full.type);
        CPPUNIT_ASSERT_EQUAL(std::string("abc"), full.sval);
        CPPUNIT_ASSERT_EQUAL(77, full.ival);
    }

    void testStatusArrayIsResized()
    {
        // The receiving status starts with five old entries, more than either count sent, so the
        // list has to shrink to 0 or 2. The codes 4 and 5 then differ from the old 9, which shows
        // that the entries were overwritten too.
        for (size_t sentCount : {size_t(0), size_t(2)}) {
            DUVE::Status sent;
            sent.flags = 1;
            for (size_t i = 0; i < sentCount; ++i)
                sent.messages.push_back(message(static_cast<int>(i) + 4, "m"));
            Inserter writer;
            sent.insertSelf(writer);
            DUVE::Status held;
            for (int i = 0; i < 5; ++i)
                held.messages.push_back(message(9, "old"));
            Extractor reader(writer.root());
            held.extractSelf(reader);
            CPPUNIT_ASSERT_EQUAL(sentCount, held.messages.size());
            for (size_t i = 0; i < sentCount; ++i) {
                CPPUNIT_ASSERT_EQUAL(static_cast<int>(i) + 4, held.messages[i].code);
                CPPUNIT_ASSERT_EQUAL(std::string("m"), held.messages[i].message);
            }
        }
    }

    void testRecordsRoundTrip()
    {
        DUVE::DataInfo info;
        info.Dimension = 3;
        // Includes an empty text between two others and a text with non-ASCII bytes, so that
        // neither is dropped or changed on the way.
        info.RootSets = {"A", "", "\xC3\xA9"};
        info.DomainSets = {"a"};
        info.ReadOnly = true;
        DUVE::DataInfo infoBack = roundTrip(info);
        CPPUNIT_ASSERT_EQUAL(3, infoBack.Dimension);
        CPPUNIT_ASSERT(infoBack.RootSets == info.RootSets && infoBack.DomainSets == info.DomainSets && infoBack.ReadOnly);

        DUVE::Filter filter;
        Inserter writer;
        filter.insertSelf(writer);
        // An empty filter still writes both fields, so the positions do not depend on whether the
        // lists hold anything.
        CPPUNIT_ASSERT_EQUAL(std::string("begin(domains,elements,) strings 0 ints 1 end"), join(writer.log()));

        DUVE::ProcedureInfo procedure;
        procedure.arguments.resize(2);
        // Only the second argument is filled in, so a reader that mixed up the order or repeated
        // the first entry would be noticed.
        procedure.arguments[1].name = "p";
        procedure.arguments[1].inout = 2;
        DUVE::ProcedureInfo procedureBack = roundTrip(procedure);
        CPPUNIT_ASSERT_EQUAL(size_t(2), procedureBack.arguments.size());
        CPPUNIT_ASSERT_EQUAL(std::string("p"), procedureBack.arguments[1].name);
        CPPUNIT_ASSERT_EQUAL(2, procedureBack.arguments[1].inout);

        DUVE::SessionOptions options;
        options.VarnuCommandline = "-x";
        options.MaxTransmitSize = 1048576;
        DUVE::SessionOptions optionsBack = roundTrip(options);
        CPPUNIT_ASSERT_EQUAL(std::string("-x"), optionsBack.VarnuCommandline);
        CPPUNIT_ASSERT_EQUAL(1048576, optionsBack.MaxTransmitSize);
    }

private:
    // Writes a record into a packet tree and reads it into a fresh one. R needs a default
    // constructor, insertSelf and extractSelf. Because the copy starts from defaults, the tests
    // use values that differ from them where a lost field is to show.
    template <class R>
    static R roundTrip(const R& record)
    {
        Inserter writer;
        record.insertSelf(writer);
        R back;
        Extractor reader(writer.root());
        back.extractSelf(reader);
        return back;
    }

    // Turns a log into one line for comparison: the entries "begin()" and "end" give "begin()
    // end", and an empty log gives an empty string.
    static std::string join(const std::vector<std::string>& log)
    {
        std::string out;
        for (const std::string& entry : log)
            out += (out.empty() ? "" : " ") + entry;
        return out;
    }

    // Members are destroyed in reverse order, so the echo objects go before the sink they were
    // created with, and the sink before the cores. Keep m_server behind m_sink.
    Common::SmartPtr<FakeCore> m_serverCore;
    Common::SmartPtr<FakeCore> m_clientCore;
    RecordingSink m_sink;
    EchoTest::EchoObjects m_server;
};

// Adds the suite to CppUnit's default registry, from which a runner can pick it up without naming
// this class.
CPPUNIT_TEST_SUITE_REGISTRATION(GeneratedCodeTest);
