// The write buffers of multi-dimensional views: bytes per entry, the
// budget's reservations as a buffer grows, the transmit limit, the flush
// payload, and the renumbering of temporary element numbers.
#include "DataTestSupport.h"

#include "data/Buffer.h"
#include "data/MultiDimView.h"
#include "sets/RenumberArray.h"
#include "testhost/MockElementSpace.h"

#include <functional>

using DataTest::RecordingData;
using duzo4rar::BufferTestAccess;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;

namespace {

// A buffer of kind B on view, built and taken away again: its bytes per
// entry.
template <class B>
int entrySizeOn(duzo4rar::MultiDimView& view)
{
    B buffer(&view);
    const int size = buffer.getEntrySize();
    view.getIdentifier()->removeBuffer(&buffer);
    return size;
}

} // namespace

class WriteBufferTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(WriteBufferTest);
    CPPUNIT_TEST(testBytesPerEntry);
    CPPUNIT_TEST(testReservationsAsTheBufferGrows);
    CPPUNIT_TEST(testTransmitLimitSendsTheBufferFirst);
    CPPUNIT_TEST(testGrowthAfterTheTransmitLimitFitsTheBudget);
    CPPUNIT_TEST(testNewLabelsAreRealisedBeforeSending);
    CPPUNIT_TEST(testRenumbering);
    CPPUNIT_TEST(testRenumberingTakesOutUnrealisedEntries);
    CPPUNIT_TEST(testBufferLeftEmptyGivesItsRoomBack);
    CPPUNIT_TEST(testAbandonedRealisationDropsItsWrites);
    CPPUNIT_TEST_SUITE_END();

public:
    void testBytesPerEntry()
    {
        RecordingData<3>* mock = nullptr;
        duzo4rar::MultiDimView& view3D = mainView(openData3D("P", mock));
        duzo4rar::MultiDimView& view2D = mainView(openIntData2D("I"));
        const struct {
            const char* what;
            int size;
            int expected;
        } cases[] = {
            {"double, 3 positions", entrySizeOn<duzo4rar::Buffer<double> >(view3D), 20},
            {"int, 3 positions", entrySizeOn<duzo4rar::Buffer<int> >(view3D), 16},
            {"element, 3 positions", entrySizeOn<duzo4rar::ElementBuffer>(view3D), 16},
            {"string, 2 positions, whatever the text", entrySizeOn<duzo4rar::Buffer<std::string> >(view2D), 16},
            {"int, 2 positions", entrySizeOn<duzo4rar::Buffer<int> >(view2D), 12},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, c.size);
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::bufferingCount(*m_Session));
    }

    // 8 entries' bytes at the first write, 16 more at the 9th, 32 more at
    // the 25th; the same tuple written again is a new entry, sent in write
    // order.
    void testReservationsAsTheBufferGrows()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        const int entry = 20;
        std::vector<int> reserved;
        for (int write = 1; write <= 25; ++write) {
            p->setValue(labels("two", "dos", "tre"), 1.0 * write);
            reserved.push_back(SessionTestAccess::bufferSize(*m_Session));
        }
        CPPUNIT_ASSERT_EQUAL(8 * entry, reserved[0]);
        CPPUNIT_ASSERT_EQUAL(8 * entry, reserved[7]);
        CPPUNIT_ASSERT_EQUAL(24 * entry, reserved[8]);
        CPPUNIT_ASSERT_EQUAL(24 * entry, reserved[23]);
        CPPUNIT_ASSERT_EQUAL(56 * entry, reserved[24]);
        CPPUNIT_ASSERT_EQUAL(25, mainView(p).getBuffer()->getCard());
        CPPUNIT_ASSERT_EQUAL(25 * entry, mainView(p).getBuffer()->getMemSizeInUse());

        p->sync();
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        std::vector<double> expected;
        for (int write = 1; write <= 25; ++write)
            expected.push_back(1.0 * write);
        CPPUNIT_ASSERT(expected == mock->flushes[0].doubles);
        CPPUNIT_ASSERT_EQUAL(size_t(25 * 3), mock->flushes[0].tuples.size());
        CPPUNIT_ASSERT(std::vector<int>({2, 2, 3, 2, 2, 3}) ==
                       std::vector<int>(mock->flushes[0].tuples.begin(), mock->flushes[0].tuples.begin() + 6));
        // Sent and emptied; the session keeps the unused part of the
        // reservation counted until its next full flush.
        CPPUNIT_ASSERT_EQUAL(0, mainView(p).getBuffer()->getCard());
        CPPUNIT_ASSERT_EQUAL(56 * entry - 25 * entry, SessionTestAccess::bufferSize(*m_Session));
    }

    // MaxTransmitSize 5120: 248 entries of 20 bytes fit, the next growth
    // step would not, so the buffer is sent first and starts over.
    void testTransmitLimitSendsTheBufferFirst()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        for (int write = 1; write <= 248; ++write)
            p->setValue(labels("two", "dos", "tre"), 1.0 * write);
        CPPUNIT_ASSERT(mock->flushes.empty());
        CPPUNIT_ASSERT_EQUAL(248 * 20, mainView(p).getBuffer()->reservedSize());
        p->setValue(labels("two", "dos", "tre"), 249.0);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(size_t(248), mock->flushes[0].doubles.size());
        CPPUNIT_ASSERT_EQUAL(248.0, mock->flushes[0].doubles.back());
        const duzo4rar::BufferBase* buffer = mainView(p).getBuffer();
        CPPUNIT_ASSERT_EQUAL(1, buffer->getCard());
        CPPUNIT_ASSERT_EQUAL(8 * 20, buffer->reservedSize());
        CPPUNIT_ASSERT_EQUAL(16, BufferTestAccess::growth(*buffer));
        // The budget counts what the buffer holds room for, not the growth
        // step it would have taken unflushed.
        CPPUNIT_ASSERT_EQUAL(8 * 20, SessionTestAccess::bufferSize(*m_Session));
    }

    // With the budget no larger than the transmit limit (10200 bytes each),
    // the growth step that the limit stops (512 entries of 20 bytes) would
    // not fit the emptied budget either: the write after the flush asks
    // only for the room of the buffer started over, and its value is kept.
    void testGrowthAfterTheTransmitLimitFitsTheBudget()
    {
        userIgnoreError();
        setSessionMaxBufferSize(10200);
        setSessionMaxTransmitSize(10200);
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        for (int write = 1; write <= 504; ++write)
            p->setValue(labels("two", "dos", "tre"), 1.0 * write);
        CPPUNIT_ASSERT(mock->flushes.empty());
        p->setValue(labels("two", "dos", "tre"), 505.0);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(size_t(504), mock->flushes[0].doubles.size());
        CPPUNIT_ASSERT_EQUAL(1, mainView(p).getBuffer()->getCard());
        CPPUNIT_ASSERT_EQUAL(8 * 20, SessionTestAccess::bufferSize(*m_Session));
        p->sync();
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(2), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({505.0}), mock->flushes[1].doubles);
    }

    // A tuple holding a label new to the host: the read that sends it runs
    // the session's background flush, which realises the label and
    // renumbers the buffer first.
    void testNewLabelsAreRealisedBeforeSending()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->insert(labels("brandnew", "uno", "en"), 2.0);
        CPPUNIT_ASSERT_EQUAL(1, tempNrsInBuffer(p));
        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(labels("brandnew", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(0, tempNrsInBuffer(p));
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT(std::vector<int>({10, 1, 1}) == mock->flushes[0].tuples);
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
    }

    // Numbers the realisation did not cover map to UnassignedElementNr: the
    // entries holding one, in a tuple position or as an element value,
    // leave the buffer (the rest keep their order), and the count of those
    // that left is the answer.
    void testRenumberingTakesOutUnrealisedEntries()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        duzo4rar::MultiDimView& view = mainView(p);
        varnu::ITuple* itemp = p->createTuple();
        duzo4rar::Tuple& tuple = *dynamic_cast<duzo4rar::Tuple*>(itemp);
        // -1 was never answered, -2 became 20.
        duzo4rar::ElNr hostNumbers[] = {20, duzo4rar::UnassignedElementNr};
        const duzo4rar::RenumberArray map(hostNumbers + 2, 2);
        const auto at = [&tuple](duzo4rar::ElNr a, duzo4rar::ElNr b, duzo4rar::ElNr c) -> const duzo4rar::Tuple& {
            const duzo4rar::ElNr numbers[] = {a, b, c};
            for (int i = 0; i < 3; ++i)
                tuple.internalGetElement(i)->setElementNr(numbers[i]);
            return tuple;
        };

        duzo4rar::ElementBuffer elements(&view);
        elements.add(at(1, -1, 3), 5);
        elements.add(at(1, 2, 3), -2);
        elements.add(at(4, 5, 6), -1);
        elements.add(at(-2, 2, 2), 7);
        duzo4rar::Buffer<int> ints(&view);
        ints.add(at(1, 1, 1), -1);
        ints.add(at(1, 1, -1), 2);

        CPPUNIT_ASSERT_EQUAL(2, elements.renumber(map));
        CPPUNIT_ASSERT_EQUAL(1, ints.renumber(map));
        CPPUNIT_ASSERT(std::vector<duzo4rar::ElNr>({1, 2, 3, 20, 2, 2}) == BufferTestAccess::numbers(elements));
        CPPUNIT_ASSERT(std::vector<int>({20, 7}) == BufferTestAccess::values(elements));
        CPPUNIT_ASSERT_EQUAL(2, elements.getCard());
        // A negative integer value is a value, not an element number.
        CPPUNIT_ASSERT(std::vector<duzo4rar::ElNr>({1, 1, 1}) == BufferTestAccess::numbers(ints));
        CPPUNIT_ASSERT_EQUAL(1, ints.getCard());

        elements.clear();
        ints.clear();
        p->removeBuffer(&elements);
        p->removeBuffer(&ints);
        itemp->close();
    }

    // A renumbering took every entry of the writer's buffer out (the host
    // refused their new label): the identifier's next flush gives the room
    // the buffer still has back, since the session sets its budget count to
    // 0 after that flush; the next write reserves again.
    void testBufferLeftEmptyGivesItsRoomBack()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->insert(labels("brandnew", "uno", "en"), 2.0);
        // The new label's and the set insert's bytes are counted too.
        const int room = mainView(p).getBuffer()->reservedSize();
        const int counted = SessionTestAccess::bufferSize(*m_Session);
        CPPUNIT_ASSERT_EQUAL(8 * 20, room);
        duzo4rar::ElNr hostNumbers[] = {duzo4rar::UnassignedElementNr};
        CPPUNIT_ASSERT_EQUAL(1, p->renumberBuffers(duzo4rar::RenumberArray(hostNumbers + 1, 1)));

        p->flushBuffers(SessionTestAccess::requestNr(*m_Session), Common::Time());

        CPPUNIT_ASSERT(mock->flushes.empty());
        CPPUNIT_ASSERT_EQUAL(0, mainView(p).getBuffer()->reservedSize());
        CPPUNIT_ASSERT_EQUAL(counted - room, SessionTestAccess::bufferSize(*m_Session));
        p->setValue(labels("two", "dos", "tre"), 3.0);
        CPPUNIT_ASSERT_EQUAL(counted, SessionTestAccess::bufferSize(*m_Session));
        m_Session->clearBuffers();
    }

    // The host answers S1's new label 300 ms late and the session waits 1
    // ms: the buffered write at that label leaves the buffer and is never
    // sent; the time-out is reported once; the other writes go out with the
    // next flush, in their order.
    void testAbandonedRealisationDropsItsWrites()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        m_MockSession->getMockES("S1")->delay = 300;
        p->setValue(labels("one", "uno", "en"), 1.0);
        p->insert(labels("two", "brandnew", "en"), 2.0);
        p->setValue(labels("three", "tres", "tre"), 3.0);
        CPPUNIT_ASSERT_EQUAL(1, tempNrsInBuffer(p));
        SessionTestAccess::setTimeout(*m_Session, Common::TimeDelta::FromMilliseconds(1));

        m_Session->updateData(0);

        CPPUNIT_ASSERT_EQUAL((DataTest::Texts{"7 Session: Timeout while waiting for new elementnumbers: 1 new label "
                                              "was not realised and is dropped, with 1 buffered write that needed it."}),
                             DataTest::codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->flushes.empty());
        m_MockSession->getMockES("S1")->stopThreads();
        SessionTestAccess::setTimeout(*m_Session, Common::TimeDelta::FromSeconds(60));
        m_MockCB.m_messages.clear();

        m_Session->updateData(0);

        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT(std::vector<int>({1, 1, 1, 3, 3, 3}) == mock->flushes[0].tuples);
        CPPUNIT_ASSERT(std::vector<double>({1.0, 3.0}) == mock->flushes[0].doubles);
    }

    // Temporary numbers (negative) are mapped in every buffer's tuples, in
    // an element buffer's values and in the value being added; negative
    // integer values stay.
    void testRenumbering()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        duzo4rar::MultiDimView& view = mainView(p);
        varnu::ITuple* itemp = p->createTuple();
        duzo4rar::Tuple& tuple = *dynamic_cast<duzo4rar::Tuple*>(itemp);
        const duzo4rar::ElNr numbers[] = {-1, 2, -3};
        for (int i = 0; i < 3; ++i)
            tuple.internalGetElement(i)->setElementNr(numbers[i]);
        // Temporary -3, -2, -1 become 30, 20, 10.
        duzo4rar::ElNr hostNumbers[] = {30, 20, 10};
        const duzo4rar::RenumberArray map(hostNumbers + 3, 3);

        duzo4rar::ElementBuffer elements(&view);
        elements.add(tuple, -2);
        elements.add(tuple, 5);
        duzo4rar::Buffer<int> ints(&view);
        ints.add(tuple, -1);
        elements.renumber(map);
        ints.renumber(map);
        CPPUNIT_ASSERT(std::vector<duzo4rar::ElNr>({10, 2, 30, 10, 2, 30}) == BufferTestAccess::numbers(elements));
        CPPUNIT_ASSERT(std::vector<int>({20, 5}) == BufferTestAccess::values(elements));
        CPPUNIT_ASSERT_EQUAL(5, BufferTestAccess::valueBeingAdded(elements));
        CPPUNIT_ASSERT(std::vector<duzo4rar::ElNr>({10, 2, 30}) == BufferTestAccess::numbers(ints));

        // The value being added is kept apart while its tuple goes in (a
        // flush there renumbers): it is mapped too.
        elements.add(tuple, -2);
        elements.renumber(map);
        CPPUNIT_ASSERT_EQUAL(20, BufferTestAccess::valueBeingAdded(elements));

        elements.clear();
        ints.clear();
        p->removeBuffer(&elements);
        p->removeBuffer(&ints);
        itemp->close();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(WriteBufferTest);
