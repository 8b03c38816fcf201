// Multi-dimensional identifiers against the in-process test host: opening
// (and the refusals of opening), the host's description of the data, reads
// and writes through the default view, opened views and their names,
// filters over the identifier, and closing.
#include "DataTestSupport.h"
#include "WritesAfterLastClose.h"

#include "data/Filter.h"
#include "data/MultiDimView.h"
#include "sets/BaseSet.h"

#include <functional>
#include <memory>

using DataTest::RecordingData;
using DataTest::codesAndTexts;
using DataTest::Texts;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;

class MultiDimAdminTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(MultiDimAdminTest);
    CPPUNIT_TEST(testOpenReadWriteClose);
    CPPUNIT_TEST(testOpenRefusals);
    CPPUNIT_TEST(testInconsistentDescriptionFailsInit);
    CPPUNIT_TEST(testClosingTheIdentifierClosesItsViews);
    CPPUNIT_TEST(testViewsAndTheirNames);
    CPPUNIT_TEST(testOpenViewRefusals);
    CPPUNIT_TEST(testIdentifierWithoutPositions);
    CPPUNIT_TEST(testEmptyDiscardsPendingWrites);
    CPPUNIT_TEST(testSetsGivenBackWhileTheCallBackClosesAll);
    CPPUNIT_TEST(testRestrictGivesBackASetWhileTheCallBackClosesAll);
    CPPUNIT_TEST_SUITE_END();

public:
    void testOpenReadWriteClose()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        CPPUNIT_ASSERT(p);
        CPPUNIT_ASSERT_EQUAL(varnu::DataType_MultiDim, p->getType());
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Double, p->getValueType());
        CPPUNIT_ASSERT_EQUAL(3, p->getDimension());
        CPPUNIT_ASSERT_EQUAL(std::string("T1"), std::string(p->getIndexDomain(1)->getName()));
        // Case-insensitive: the same object, one more user reference.
        CPPUNIT_ASSERT(p == admin(m_Session->openMultiDim("p")));
        CPPUNIT_ASSERT_EQUAL(2, p->getUserRefCount());

        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(14.0, p->getDouble(labels("two", "dos", "tre")));
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());

        // Buffered: nothing goes out until the identifier is read.
        p->setValue(labels("two", "dos", "tre"), 2.5);
        CPPUNIT_ASSERT(mock->flushes.empty());
        CPPUNIT_ASSERT_EQUAL(14.0, p->getDouble(labels("two", "dos", "tre")));
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(SessionTestAccess::requestNr(*m_Session), mock->flushes[0].requestNr);
        CPPUNIT_ASSERT(std::vector<int>({2, 2, 3}) == mock->flushes[0].tuples);
        CPPUNIT_ASSERT(std::vector<double>({2.5}) == mock->flushes[0].doubles);
        // The read waited for the answer.
        CPPUNIT_ASSERT_EQUAL(0, pending(p));

        p->close();
        CPPUNIT_ASSERT_EQUAL(0, mock->closes);
        p->close();
        CPPUNIT_ASSERT_EQUAL(1, mock->closes);
        // Its domain sets went with it: only "Integers" is left.
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_Session));
    }

    // Every refused open returns null, reports one message and leaves no
    // object behind, on the host or in the session.
    void testOpenRefusals()
    {
        userIgnoreError();
        // An element identifier whose range set the host does not know.
        m_MockSession->addData(getMockElementData2D("EP", false, "R9"), &m_RunState);
        duzo4rar::MockData<2>* failing = getMockData2D("F");
        failing->setDefaultError();
        m_MockSession->addData(failing, &m_RunState);
        // Over a root set the host has no element space of.
        duzo4rar::MockData<2>* unknownRoot = getMockData2D("U");
        unknownRoot->domainNames = {"T0", "S0", "T1", "Z9"};
        m_MockSession->addData(unknownRoot, &m_RunState);
        m_Session->openSet("T0");

        const struct {
            const char* name;
            Texts messages;
            bool hostObjectClosed;
        } cases[] = {
            {"S1", {"4 Session: identifier not of requested type"}, false},
            {"T0", {"4 Session: Symbol (already retrieved) is not of requested type."}, false},
            {"EP", {"4 Session: identifier not found"}, true},
            {"F", {"666 F: muhahahahahaha"}, true},
            {"U", {"4 Session: identifier not found"}, true},
        };
        const size_t registered = SessionTestAccess::dataCount(*m_Session);
        for (const auto& c : cases) {
            CPPUNIT_ASSERT_MESSAGE(c.name, !m_Session->openMultiDim(c.name));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.messages, codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, registered, SessionTestAccess::dataCount(*m_Session));
            duzo4rar::MockBaseData* mock = m_MockSession->getMockData(c.name);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.hostObjectClosed, mock->closed);
            m_MockCB.m_messages.clear();
        }
        // Nothing failed half-way stays: once the host's answer is sound,
        // the identifier opens.
        failing->status = DUVE::Status();
        CPPUNIT_ASSERT(m_Session->openMultiDim("F"));
    }

    // A description whose lengths do not match its dimension, or a negative
    // dimension, fails init with code 9; the identifier is cleaned up like
    // any failed init.
    void testInconsistentDescriptionFailsInit()
    {
        userIgnoreError();
        const struct {
            const char* what;
            std::function<void(DUVE::DataInfo&)> change;
            const char* message;
        } cases[] = {
            {"negative dimension", [](DUVE::DataInfo& info) { info.Dimension = -1; },
             "9 P: The host described the data inconsistently: dimension -1, 3 root sets, 3 domain sets."},
            {"a root set short", [](DUVE::DataInfo& info) { info.RootSets.pop_back(); },
             "9 P: The host described the data inconsistently: dimension 3, 2 root sets, 3 domain sets."},
            {"a domain set more", [](DUVE::DataInfo& info) { info.DomainSets.push_back("T0"); },
             "9 P: The host described the data inconsistently: dimension 3, 3 root sets, 4 domain sets."},
        };
        for (const auto& c : cases) {
            RecordingData<3>* mock = new RecordingData<3>(duzo4rar::RemoteDoubleMultiDim, m_MockSession.get(), "P",
                                                          false, duzo4rar::MockDouble);
            mock->changeInfo = c.change;
            m_MockSession->addData(mock, &m_RunState);
            CPPUNIT_ASSERT_MESSAGE(c.what, !m_Session->openMultiDim("P"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts{c.message}, codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, mock->closes);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), SessionTestAccess::dataCount(*m_Session));
            m_MockCB.m_messages.clear();
        }
    }

    void testClosingTheIdentifierClosesItsViews()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IDataView* view = openFullView(p);
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->children.size());
        Common::SmartPtr<duzo4rar::MockBaseData> viewMock = mock->children.front();
        // A write through the view is sent before the identifier goes.
        view->setValue(labels("one", "uno", "en"), 7.0);
        p->close();
        CPPUNIT_ASSERT_EQUAL(1, viewMock->flushCount);
        CPPUNIT_ASSERT_EQUAL(1, mock->closes);
        CPPUNIT_ASSERT(viewMock->closed && mock->children.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::filterCount(*m_Session));
    }

    void testViewsAndTheirNames()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IDataView* first = openFullView(p);
        varnu::IDataView* second = openFullView(p);
        const auto logName = [](varnu::IDataView* view) {
            return dynamic_cast<duzo4rar::MultiDimView*>(view)->logName();
        };
        CPPUNIT_ASSERT_EQUAL(std::string("P"), mainView(p).logName());
        CPPUNIT_ASSERT_EQUAL(std::string("P_0"), logName(first));
        CPPUNIT_ASSERT_EQUAL(std::string("P_1"), logName(second));
        CPPUNIT_ASSERT_EQUAL(std::string("P"), std::string(second->getName()));
        CPPUNIT_ASSERT_EQUAL(3, second->getDimension());
        CPPUNIT_ASSERT_EQUAL(14.0, second->getDouble(labels("two", "dos", "tre")));
        // Names count the views open now, so they can repeat.
        first->close();
        CPPUNIT_ASSERT_EQUAL(std::string("P_1"), logName(openFullView(p)));
        CPPUNIT_ASSERT_EQUAL(2, p->openViewCount());
        // The closed view's host object went.
        CPPUNIT_ASSERT_EQUAL(size_t(2), mock->children.size());
    }

    void testOpenViewRefusals()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        CPPUNIT_ASSERT(!p->openView(nullptr));
        CPPUNIT_ASSERT_EQUAL(Texts({"4 P: openView needs a filter made by createFilter."}),
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->children.empty());
        CPPUNIT_ASSERT_EQUAL(0, p->openViewCount());
    }

    // A host may describe data without index positions: reads use the empty
    // tuple, and only filters are refused.
    void testIdentifierWithoutPositions()
    {
        userIgnoreError();
        RecordingData<1>* mock = nullptr;
        MultiDimAdmin* z = openWithoutPositions("Z", mock);
        CPPUNIT_ASSERT(z);
        CPPUNIT_ASSERT_EQUAL(0, z->getDimension());
        varnu::ITuple* tuple = z->createTuple();
        CPPUNIT_ASSERT_EQUAL(0, tuple->getDimension());
        CPPUNIT_ASSERT_EQUAL(0.0, z->getDouble(tuple));
        CPPUNIT_ASSERT_EQUAL(0.0, z->getDouble(varnu::Tuple()));
        CPPUNIT_ASSERT_EQUAL(2, mock->finds);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT(!z->createFilter());
        CPPUNIT_ASSERT_EQUAL(Texts{"4 Z: Data without index positions cannot be filtered."},
                             codesAndTexts(m_MockCB.m_messages));
        tuple->close();
    }

    void testEmptyDiscardsPendingWrites()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IDataView* view = openFullView(p);
        view->setValue(labels("one", "uno", "en"), 7.0);
        CPPUNIT_ASSERT(SessionTestAccess::bufferSize(*m_Session) > 0);
        p->empty();
        // Discarded unsent, the budget given back, nothing left buffering.
        CPPUNIT_ASSERT(!bufferOf(view));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::bufferSize(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::bufferingCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(0, mock->children.front()->flushCount);
        // Emptied on the host; the cardinality is known without asking.
        CPPUNIT_ASSERT(mock->coordinates.empty());
        const int asked = mock->cardinalityRequests;
        CPPUNIT_ASSERT_EQUAL(0, p->getCardinality());
        CPPUNIT_ASSERT_EQUAL(asked, mock->cardinalityRequests);
        // Later writes and reads work as before.
        view->setValue(labels("one", "uno", "en"), 8.0);
        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(1, mock->children.front()->flushCount);
    }

    // The last reference of a set is given back by something the
    // application closes: the identifier (its views hold its domain sets),
    // a view, an iterator or a filter over a subset "V0" of "T0". The set's
    // delete is refused as it goes, and the call-back that receives that
    // closes all data or the session: whatever was still to be given back
    // is deleted then and must not be touched (the sanitizer build checks).
    // After closeAllData the session works on.
    void testSetsGivenBackWhileTheCallBackClosesAll()
    {
        typedef ErrorTest::RecordingCallBack CallBack;
        enum Road { Identifier, View, Iterator, FilterOnly };
        const struct {
            const char* what;
            Road road;
            CallBack::Closes closes;
        } cases[] = {
            {"identifier, closeAllData", Identifier, CallBack::CloseAllData},
            {"identifier, close", Identifier, CallBack::CloseSession},
            {"view, closeAllData", View, CallBack::CloseAllData},
            {"view, close", View, CallBack::CloseSession},
            {"iterator, closeAllData", Iterator, CallBack::CloseAllData},
            {"iterator, close", Iterator, CallBack::CloseSession},
            {"filter, closeAllData", FilterOnly, CallBack::CloseAllData},
            {"filter, close", FilterOnly, CallBack::CloseSession},
        };
        for (const auto& c : cases) {
            DataTest::ScopedFixture scoped;
            DataTest::DataFixture& f = scoped.fixture;
            RecordingData<3>* mock = nullptr;
            MultiDimAdmin* p = f.openData3D("P", mock);
            const duzo4rar::ElNr v0Elements[] = {1, 2};
            Common::SmartPtr<duzo4rar::MockData<1> > v0Host(
                duzo4rar::TestWorld::makeSubSet(f.m_MockSession.get(), "V0", v0Elements, 2, "T0", false));
            f.m_MockSession->addData(v0Host.get(), &f.m_RunState);
            varnu::ISetData* failing = f.m_Session->openSet(c.road == Identifier ? "T0" : "V0");
            CPPUNIT_ASSERT_MESSAGE(c.what, failing);
            std::function<void()> closeIt = [p] { p->close(); };
            if (c.road != Identifier) {
                varnu::IFilter* filter = p->createFilter();
                filter->restrict(0, failing);
                if (c.road == View) {
                    varnu::IDataView* view = p->openView(filter);
                    CPPUNIT_ASSERT_MESSAGE(c.what, view);
                    closeIt = [view] { view->close(); };
                } else if (c.road == Iterator) {
                    varnu::IIterator* it = p->createIterator(filter, 4);
                    CPPUNIT_ASSERT_MESSAGE(c.what, it);
                    closeIt = [it] { it->close(); };
                }
                if (c.road == FilterOnly)
                    closeIt = [filter] { filter->close(); };
                else
                    filter->close();
            }
            TestSupport::addAfterTheLastClose(failing, "extra");
            duzo4rar::MockBaseData* failingHost = f.m_MockSession->getMockData(c.road == Identifier ? "T0" : "V0");
            failingHost->setDefaultError();
            (void)mock;
            CallBack closing(f.m_Session, c.closes, false);
            f.m_Session->setCallBack(&closing);
            ErrorTest::CallBackRestore restore{f.m_Session, &f.m_MockCB};
            duzo4rar::Session* session = f.m_Session;
            if (c.closes == CallBack::CloseSession) {
                // Closed by the call-back.
                f.m_Session = nullptr;
                restore.session = nullptr;
            }

            closeIt();

            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts{"666 Session: muhahahahahaha"},
                                         codesAndTexts(closing.received));
            if (c.closes == CallBack::CloseAllData) {
                // The host forgot its world with it; the session's own
                // "Integers" is there again.
                CPPUNIT_ASSERT_MESSAGE(c.what, session->openSet("Integers"));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), SessionTestAccess::dataCount(*session));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, closing.calls);
            }
        }
    }

    // A filter's restrict gives back the set a position was restricted to,
    // whichever way it changes the position: to another set, to an element,
    // a label or an integer. The filter holds the last reference of that set
    // ("V0" below "T0", "W0" below the integer subset "SubInt"), whose
    // buffered insert the host refuses as it goes: the call-back that
    // receives that closes all data or the session, and the filter with it,
    // which must not be touched afterwards (the sanitizer build checks).
    // The last row fails earlier: the domain's own contains flushes a
    // buffered delete, which the host refuses. After closeAllData the
    // session works on.
    void testRestrictGivesBackASetWhileTheCallBackClosesAll()
    {
        typedef ErrorTest::RecordingCallBack CallBack;
        enum Road { ToSet, ToElement, ToLabel, ToInteger, DomainFlushFails };
        const struct {
            const char* what;
            Road road;
        } roads[] = {
            {"restrict(index, set)", ToSet},
            {"restrict(index, element)", ToElement},
            {"restrict(index, label)", ToLabel},
            {"restrict(index, int)", ToInteger},
            {"restrict(index, label), the domain's flush fails", DomainFlushFails},
        };
        for (const auto& road : roads) {
            for (CallBack::Closes closes : {CallBack::CloseAllData, CallBack::CloseSession}) {
                const std::string what = std::string(road.what) +
                                         (closes == CallBack::CloseAllData ? ", closeAllData" : ", close");
                DataTest::ScopedFixture scoped;
                DataTest::DataFixture& f = scoped.fixture;
                const bool integers = road.road == ToInteger;
                varnu::IMultiDimData* data = nullptr;
                varnu::ISetData* failing = nullptr;
                if (integers) {
                    f.initInt1D(false, "SubInt");
                    RecordingData<2>* mock = new RecordingData<2>(duzo4rar::RemoteDoubleMultiDim,
                                                                  f.m_MockSession.get(), "X", false,
                                                                  duzo4rar::MockDouble);
                    mock->domainNames = {"SubInt", "Integers", "T0", "S0"};
                    f.m_MockSession->addData(mock, &f.m_RunState);
                    const duzo4rar::ElNr w0Elements[] = {duzo4rar::integerElNr(2), duzo4rar::integerElNr(4)};
                    f.m_MockSession->addData(duzo4rar::TestWorld::makeSubSet(f.m_MockSession.get(), "W0",
                                                                             w0Elements, 2, "SubInt", false,
                                                                             duzo4rar::RemoteIntegerSubSet),
                                             &f.m_RunState);
                    data = f.m_Session->openMultiDim("X");
                    failing = f.m_Session->openSet("W0");
                } else {
                    RecordingData<3>* mock = nullptr;
                    data = f.openData3D("P", mock);
                    const duzo4rar::ElNr v0Elements[] = {1, 2};
                    f.m_MockSession->addData(duzo4rar::TestWorld::makeSubSet(f.m_MockSession.get(), "V0",
                                                                             v0Elements, 2, "T0", false),
                                             &f.m_RunState);
                    failing = f.m_Session->openSet("V0");
                }
                CPPUNIT_ASSERT_MESSAGE(what, data && failing);
                varnu::IElement* one = f.m_Session->openSet("T0")->createElement();
                one->setLabel("one");
                varnu::IFilter* filter = data->createFilter();
                filter->restrict(0, failing);
                // The filter holds the set's last reference; the set's end
                // sends a buffered change the host refuses.
                if (road.road == DomainFlushFails)
                    failing->remove("two");
                else if (integers)
                    failing->add(6);
                else
                    failing->add("three");
                failing->close();
                f.m_MockSession->getMockData(integers ? "W0" : "V0")->setDefaultError();
                const varnu::ISetData* domain = data->getIndexDomain(0);

                CallBack closing(f.m_Session, closes, false);
                f.m_Session->setCallBack(&closing);
                ErrorTest::CallBackRestore restore{f.m_Session, &f.m_MockCB};
                duzo4rar::Session* session = f.m_Session;
                if (closes == CallBack::CloseSession) {
                    // Closed by the call-back.
                    f.m_Session = nullptr;
                    restore.session = nullptr;
                }

                switch (road.road) {
                case ToSet:
                    filter->restrict(0, domain);
                    break;
                case ToElement:
                    filter->restrict(0, one);
                    break;
                case ToLabel:
                case DomainFlushFails:
                    filter->restrict(0, "one");
                    break;
                case ToInteger:
                    filter->restrict(0, 4);
                    break;
                }

                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"666 Session: muhahahahahaha"},
                                             codesAndTexts(closing.received));
                if (closes == CallBack::CloseAllData) {
                    CPPUNIT_ASSERT_MESSAGE(what, session->openSet("Integers"));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(0), SessionTestAccess::filterCount(*session));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, closing.calls);
                }
            }
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MultiDimAdminTest);
