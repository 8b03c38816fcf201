// The value iterators against the mock host: opening (the ring's size, the
// refused and failed openings), stepping to the end and beyond, searches
// answered from the ring or by the host, out-of-date iterators, tuple
// checks, and the integer kind.
#include "DataTestSupport.h"

#include "data/DoubleIterator.h"
#include "data/IntIterator.h"
#include "data/MultiDimView.h"
#include "data/ScalarViewIterator.h"
#include "sets/Element.h"
#include "testhost/MockElementSpace.h"

#include "duveSkel.h"

#include <algorithm>
#include <climits>
#include <set>

using DataTest::RecordingData;
using DataTest::Texts;
using DataTest::codesAndTexts;
using duzo4rar::MultiDimAdmin;
using duzo4rar::MultiDimIterator;
using duzo4rar::MultiDimIteratorDataTestAccess;
using duzo4rar::MultiDimIteratorTestAccess;

namespace {

// Between a mock iterator and the client's call-back: double blocks go on
// to the client, except those of the sequence numbers held, which wait
// until release() hands them on, those of the sequence numbers failed,
// which go once with a failed status (code 666) instead, and those of the
// sequence numbers out of date, which go with the host's refusal of a block
// as out of date and no entries instead. The mock iterators
// answer on the requesting thread, so a held block stays away for certain
// until the test releases it.
class HoldingCallBack : public DUVE::IteratorCallBackSkeleton {
public:
    void onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                      const std::vector<double>& values, const DUVE::Status& status) override
    {
        if (held.erase(seqNr)) {
            m_waiting.push_back(Block{requestNr, seqNr, tuples, values, status});
            return;
        }
        if (failed.erase(seqNr)) {
            client->onDoubleData(requestNr, seqNr, tuples, values, ErrorTest::makeStatus(1, {{666, "lost"}}));
            return;
        }
        if (outOfDate.count(seqNr)) {
            client->onDoubleData(requestNr, seqNr, {}, {}, ErrorTest::makeStatus(1, {{5, "Iterator out of date."}}));
            return;
        }
        client->onDoubleData(requestNr, seqNr, tuples, values, status);
    }
    void onIntData(const int&, const int&, const std::vector<int>&, const std::vector<int>&,
                   const DUVE::Status&) override
    {
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
    }
    void onStringData(const int&, const int&, const std::vector<int>&, const std::vector<std::string>&,
                      const DUVE::Status&) override
    {
    }
    // The blocks held so far go on to the client, in the order they came.
    void release()
    {
        std::vector<Block> waiting;
        waiting.swap(m_waiting);
        for (const Block& b : waiting)
            client->onDoubleData(b.requestNr, b.seqNr, b.tuples, b.values, b.status);
    }

    Common::SmartPtr<DUVE::IIteratorCallBack> client;
    std::set<int> held;
    std::set<int> failed;
    std::set<int> outOfDate;

private:
    struct Block {
        int requestNr;
        int seqNr;
        std::vector<int> tuples;
        std::vector<double> values;
        DUVE::Status status;
    };
    std::vector<Block> m_waiting;
};

// "P" whose host answers the iterator opening with a block size and status
// of the test's choosing, and keeps the call-back object it was given. With
// between set, its iterators answer through it.
class OpeningData : public RecordingData<3> {
public:
    OpeningData(duzo4rar::MockSession* session, const char* name)
        : RecordingData<3>(duzo4rar::RemoteDoubleMultiDim, session, name, false, duzo4rar::MockDouble)
    {
    }
    DUVE::IIterator* openIterator(DUVE::IIteratorCallBack* callBack, int& blocksize, int& dataVersion,
                                  DUVE::Status& out) override
    {
        given = callBack;
        if (between) {
            between->client = callBack;
            callBack = between.get();
        }
        DUVE::IIterator* iterator = RecordingData<3>::openIterator(callBack, blocksize, dataVersion, out);
        if (answeredBlockSize)
            blocksize = *answeredBlockSize;
        if (failure)
            out = *failure;
        return iterator;
    }
    const int* answeredBlockSize = nullptr;
    const DUVE::Status* failure = nullptr;
    Common::SmartPtr<DUVE::IIteratorCallBack> given;
    Common::SmartPtr<HoldingCallBack> between;
};

MultiDimIterator* internal(varnu::IIterator* iterator)
{
    return dynamic_cast<MultiDimIterator*>(iterator);
}

MultiDimIteratorDataTestAccess::Counters counters(varnu::IIterator* iterator)
{
    return MultiDimIteratorDataTestAccess::counters(*internal(iterator)->getIteratorData());
}

} // namespace

class ValueIteratorTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(ValueIteratorTest);
    CPPUNIT_TEST(testRingSizeAndFirstRequests);
    CPPUNIT_TEST(testRingSizeIsBounded);
    CPPUNIT_TEST(testIterationToTheEndAndBeyond);
    CPPUNIT_TEST(testTuplesAheadBelowOneSendsNothing);
    CPPUNIT_TEST(testFailedOpeningLeavesNothing);
    CPPUNIT_TEST(testOutOfDateAfterFlushedWrites);
    CPPUNIT_TEST(testSearches);
    CPPUNIT_TEST(testAFailedWaitSkipsNothing);
    CPPUNIT_TEST(testBlockRefusedAsOutOfDate);
    CPPUNIT_TEST(testTuplesOfAnotherDimension);
    CPPUNIT_TEST(testIntegerValuesAndCastErrors);
    CPPUNIT_TEST(testFilteredIterators);
    CPPUNIT_TEST(testStringAndElementIterators);
    CPPUNIT_TEST(testLabelBeyondTheLoadedTable);
    CPPUNIT_TEST(testCloseAndSessionClose);
    CPPUNIT_TEST_SUITE_END();

public:
    // The mock host answers a block size of TuplesAhead up to 4, else 4.
    void testRingSizeAndFirstRequests()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        const struct {
            int tuplesAhead;
            int blockCount;
            int blocksAhead;
        } cases[] = {{10, 4, 3}, {6, 3, 2}, {5, 3, 2}, {4, 2, 1}, {2, 2, 1}, {1, 2, 1}, {100, 26, 25}};
        for (const auto& c : cases) {
            const std::string what = "TuplesAhead " + std::to_string(c.tuplesAhead);
            varnu::IIterator* it = p->createIterator(c.tuplesAhead);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.blockCount, counters(it).blockCount);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.blocksAhead, counters(it).blocksAhead);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, counters(it).requested);
            CPPUNIT_ASSERT_MESSAGE(what, it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.blockCount, counters(it).requested);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, counters(it).current);
            it->close();
        }
        CPPUNIT_ASSERT_EQUAL(std::size_t(0), duzo4rar::MultiDimViewTestAccess::iteratorCount(mainView(p)));
    }

    // Blocks in flight are bounded (256 ahead, one slot more), however many
    // TuplesAhead asks for over however small a block: no overflow, no
    // request per tuple at the first step. Below the bound TuplesAhead
    // sizes the ring as ever.
    void testRingSizeIsBounded()
    {
        OpeningData* mock = openOpening("P");
        MultiDimAdmin* p = admin(m_Session->openMultiDim("P"));
        const struct {
            int tuplesAhead;
            int blockSize;
            int blocksAhead;
        } cases[] = {{INT_MAX, 1, 256}, {INT_MAX, 4, 256}, {INT_MAX - 1, INT_MAX - 1, 1},
                     {1025, 4, 256}, {1024, 4, 256}, {1000, 4, 250}, {300, 1, 256}, {256, 1, 256}};
        for (const auto& c : cases) {
            const std::string what = "TuplesAhead " + std::to_string(c.tuplesAhead) + " over blocks of " +
                                     std::to_string(c.blockSize);
            mock->answeredBlockSize = &c.blockSize;
            varnu::IIterator* it = p->createIterator(c.tuplesAhead);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.blocksAhead, counters(it).blocksAhead);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.blocksAhead + 1, counters(it).blockCount);
            CPPUNIT_ASSERT_MESSAGE(what, it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.blocksAhead + 1, counters(it).requested);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, mock->values[0].dval, it->asDouble());
            it->close();
        }
    }

    // Every value in the host's order; then false once, a further next
    // fails with code 4, and access reports no position (the last block's
    // slot may be refilled by then).
    void testIterationToTheEndAndBeyond()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IIterator* it = p->createIterator(10);
        CPPUNIT_ASSERT(!it->tuple());
        std::vector<double> values;
        double value = 0;
        while (it->next()) {
            it->getValue(value);
            values.push_back(it->asDouble());
        }
        std::vector<double> expected;
        for (const DUVE::Value& v : mock->values)
            expected.push_back(v.dval);
        CPPUNIT_ASSERT_EQUAL(expected, values);
        CPPUNIT_ASSERT_EQUAL(MultiDimIterator::AtEnd, MultiDimIteratorTestAccess::status(*internal(it)));
        CPPUNIT_ASSERT(!it->next());
        value = -1;
        it->getValue(value);
        CPPUNIT_ASSERT_EQUAL(0.0, it->asDouble());
        CPPUNIT_ASSERT(!it->tuple());
        CPPUNIT_ASSERT_EQUAL(-1.0, value);
        const char* none = "4 P: Not currently on a position.";
        CPPUNIT_ASSERT_EQUAL(Texts({"4 P: Not currently on a position.", "4 P: Iterator already at end.", none, none, none}),
                             codesAndTexts(m_MockCB.m_messages));
        // reset starts again at the first tuple.
        it->reset();
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(expected.front(), it->asDouble());
        it->close();
    }

    // TuplesAhead below 1 is refused before anything is sent, the waiting
    // flush included, by both forms of createIterator.
    void testTuplesAheadBelowOneSendsNothing()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->setValue(labels("one", "uno", "en"), 2.0);
        varnu::IFilter* filter = p->createFilter();
        CPPUNIT_ASSERT(!p->createIterator(0));
        CPPUNIT_ASSERT(!p->createIterator(-5));
        CPPUNIT_ASSERT(!p->createIterator(filter, 0));
        CPPUNIT_ASSERT(!p->createIterator(nullptr, -1));
        filter->close();
        const char* text = "4 P: TuplesAhead must be a positive number.";
        CPPUNIT_ASSERT_EQUAL(Texts({text, text, text, text}), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->flushes.empty());
        CPPUNIT_ASSERT(mock->iterators.empty());
        CPPUNIT_ASSERT_EQUAL(1, bufferOf(&mainView(p))->getCard());
    }

    // An opening the host answers with a block size outside 1 to
    // TuplesAhead, or with a failed status, answers null and leaves nothing:
    // the host iterator closed, the call-back object deactivated, no
    // iterator listed.
    void testFailedOpeningLeavesNothing()
    {
        userIgnoreError();
        OpeningData* mock = new OpeningData(m_MockSession.get(), "P");
        Common::SmartPtr<duzo4rar::MockData<3> > world(duzo4rar::TestWorld::makeData3D(m_MockSession.get(), "P", false));
        mock->coordinates = world->coordinates;
        mock->values = world->values;
        m_MockSession->addData(mock, &m_RunState);
        MultiDimAdmin* p = admin(m_Session->openMultiDim("P"));
        const int tooLarge = 5;
        const int zero = 0;
        const DUVE::Status refused = ErrorTest::makeStatus(1, {{666, "no iterator"}});
        const struct {
            const char* what;
            const int* blockSize;
            const DUVE::Status* status;
            const char* text;
        } cases[] = {
            {"block size above TuplesAhead", &tooLarge, nullptr,
             "9 P: Host returned an unexpected blocksize: 5. Expected something smaller or equal 4."},
            {"block size 0", &zero, nullptr, "9 P: Host returned an unexpected blocksize: 0. Expected a positive number."},
            {"failed status", nullptr, &refused, "666 P: no iterator"},
        };
        for (const auto& c : cases) {
            m_MockCB.m_messages.clear();
            mock->answeredBlockSize = c.blockSize;
            mock->failure = c.status;
            CPPUNIT_ASSERT_MESSAGE(c.what, !p->createIterator(4));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts({c.text}), codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::size_t(0),
                                         duzo4rar::MultiDimViewTestAccess::iteratorCount(mainView(p)));
            CPPUNIT_ASSERT_MESSAGE(c.what, mock->iterators.empty());
            // Held by this mock alone: the core let it go (deactivated), and
            // so did the iterator, which is gone.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, mock->given->getRefCount());
            mock->given = nullptr;
        }
        mock->answeredBlockSize = nullptr;
        mock->failure = nullptr;
        varnu::IIterator* it = p->createIterator(4);
        CPPUNIT_ASSERT(it && it->next());
        it->close();
    }

    // Writes make the iterator out of date once they are flushed (not
    // while buffered), whole-array writes too; reset reads the host's data
    // again. A change report of the version the reset took leaves it
    // running.
    void testOutOfDateAfterFlushedWrites()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IIterator* it = p->createIterator(4);
        CPPUNIT_ASSERT(it->next());
        p->setValue(labels("one", "uno", "en"), 2.0);
        CPPUNIT_ASSERT(it->next());
        p->getDouble(labels("one", "uno", "en"));
        CPPUNIT_ASSERT(!it->next());
        // Still on its block, the value of its position is refused too, by
        // reference and by copy.
        CPPUNIT_ASSERT_EQUAL(0.0, it->asDouble());
        double value = -1;
        it->getValue(value);
        CPPUNIT_ASSERT_EQUAL(-1.0, value);
        const char* outOfDate = "5 P: Iterator out of date.";
        CPPUNIT_ASSERT_EQUAL(Texts({outOfDate, outOfDate, outOfDate}), codesAndTexts(m_MockCB.m_messages));
        it->reset();
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(mock->values[0].dval, it->asDouble());
        std::vector<varnu::IData*> changed;
        m_Session->updateData(changed, -1);
        CPPUNIT_ASSERT_EQUAL(std::size_t(1), changed.size());
        CPPUNIT_ASSERT(it->next());

        std::vector<double> array(729, 1.5);
        p->setValues(array.data(), 729);
        CPPUNIT_ASSERT_EQUAL(MultiDimIterator::OutOfDate, MultiDimIteratorTestAccess::status(*internal(it)));
        it->close();
    }

    // lowerBound: inside the current block without any request; through
    // the blocks the ring holds (back and forward); beyond them by one host
    // search of block count blocks; past the last tuple false and at end,
    // from where the next search succeeds. Each landing is the first tuple at
    // or after the key.
    void testSearches()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IIterator* it = p->createIterator(10);
        MultiDimIterator* iterator = internal(it);
        varnu::ITuple* key = it->createTuple();
        const auto& c = mock->coordinates;
        CPPUNIT_ASSERT(it->next());
        const struct {
            const char* what;
            int index;       // the key is the tuple at index, or
            int offset;      // its last position + offset
            bool found;
            int generationStep;
        } cases[] = {
            {"inside the current block", 2, 0, true, 0},
            {"between two tuples", 1, 1, true, 0},
            {"a later block the ring holds", 13, 0, true, 0},
            {"an earlier block, its slot requested again", 3, 0, true, 1},
            {"beyond the blocks held", 60, 0, true, 1},
            {"before the blocks held", 0, 0, true, 1},
            {"after the last tuple", 89, 1, false, 1},
            {"from the end", 40, 0, true, 1},
        };
        for (const auto& row : cases) {
            duzo4rar::Coordinate<3> wanted = c[static_cast<size_t>(row.index)];
            wanted[2] += row.offset;
            for (int i = 0; i < 3; ++i)
                dynamic_cast<duzo4rar::Tuple*>(key)->internalGetElement(i)->setElementNr(wanted[i]);
            const int generation = counters(it).generation;
            const int requested = counters(it).requested;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, row.found, iterator->lowerBound(key));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, generation + row.generationStep, counters(it).generation);
            if (row.generationStep == 1 && row.found)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, counters(it).blockCount, counters(it).requested);
            if (row.generationStep == 0 && row.index < 4)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, requested, counters(it).requested);
            if (!row.found)
                continue;
            const size_t index = static_cast<size_t>(std::lower_bound(c.begin(), c.end(), wanted) - c.begin());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, mock->values[index].dval, it->asDouble());
        }
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        // The varnu::Tuple form goes through the iterator's own tuple.
        CPPUNIT_ASSERT(iterator->lowerBound(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(mock->values[0].dval, it->asDouble());
        // An unset entry names no tuple: refused, not searched from the
        // positions of the previous search, and the iterator stays.
        const int generation = counters(it).generation;
        varnu::Tuple partial(3);
        partial.set(0, "two");
        CPPUNIT_ASSERT(!iterator->lowerBound(partial));
        CPPUNIT_ASSERT_EQUAL(Texts({"4 P: Invalid tuple."}), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(generation, counters(it).generation);
        CPPUNIT_ASSERT_EQUAL(mock->values[0].dval, it->asDouble());
        key->close();
        it->close();
    }

    // A wait for a block that fails never lets the iteration skip values:
    // after a time-out, of next() or of a search, the same block is waited
    // for again and taken when it comes; a block the host answered with a
    // failed status stops the iteration, with a message at every try, until
    // a reset.
    void testAFailedWaitSkipsNothing()
    {
        userIgnoreError();
        OpeningData* mock = openOpening("P");
        mock->between = new HoldingCallBack();
        MultiDimAdmin* p = admin(m_Session->openMultiDim("P"));
        const std::vector<double> all = valuesOf(mock);
        const Common::TimeDelta timeout = m_Session->getTimeout();
        const std::string timedOut = "7 P: Timeout while waiting for data for the iterator.";
        // Blocks of 4 tuples, two slots: block 1 is requested with block 0.
        varnu::IIterator* it = p->createIterator(4);
        MultiDimIterator* iterator = internal(it);

        mock->between->held = {1};
        std::vector<double> seen = steps(it, 4);
        setSessionTimeOut(1);
        CPPUNIT_ASSERT(!it->next());
        duzo4rar::SessionTestAccess::setTimeout(*m_Session, timeout);
        CPPUNIT_ASSERT_EQUAL(Texts({timedOut}), codesAndTexts(m_MockCB.m_messages));
        mock->between->release();
        while (it->next())
            seen.push_back(it->asDouble());
        CPPUNIT_ASSERT_EQUAL(all, seen);

        m_MockCB.m_messages.clear();
        it->reset();
        mock->between->failed = {1};
        setSessionTimeOut(1);
        seen = steps(it, 10);
        duzo4rar::SessionTestAccess::setTimeout(*m_Session, timeout);
        CPPUNIT_ASSERT_EQUAL(std::vector<double>(all.begin(), all.begin() + 4), seen);
        const std::string lost = "9 P: Block 1 of the iteration was lost; reset the iterator to go on.";
        Texts expected = {"666 P: lost"};
        expected.resize(6, lost);
        CPPUNIT_ASSERT_EQUAL(expected, codesAndTexts(m_MockCB.m_messages));
        it->reset();
        CPPUNIT_ASSERT_EQUAL(all, steps(it, 91));

        m_MockCB.m_messages.clear();
        it->reset();
        mock->between->held = {0};
        varnu::ITuple* key = it->createTuple();
        for (int i = 0; i < 3; ++i)
            dynamic_cast<duzo4rar::Tuple*>(key)->internalGetElement(i)->setElementNr(mock->coordinates[40][i]);
        setSessionTimeOut(1);
        CPPUNIT_ASSERT(!iterator->lowerBound(key));
        duzo4rar::SessionTestAccess::setTimeout(*m_Session, timeout);
        CPPUNIT_ASSERT_EQUAL(Texts({timedOut}), codesAndTexts(m_MockCB.m_messages));
        mock->between->release();
        CPPUNIT_ASSERT_EQUAL(std::vector<double>(all.begin() + 40, all.end()), steps(it, 51));
        key->close();
        it->close();
    }

    // The host refuses a block as out of date (another session changed the
    // data since the iteration began): the blocks before it are read, then
    // next() fails with code 5 "P: Iterator out of date." and keeps failing
    // so, never going on to a later block, until reset. A search whose
    // block the host refuses makes the iterator out of date alike, and the
    // next search resets first.
    void testBlockRefusedAsOutOfDate()
    {
        userIgnoreError();
        OpeningData* mock = openOpening("P");
        mock->between = new HoldingCallBack();
        MultiDimAdmin* p = admin(m_Session->openMultiDim("P"));
        const std::vector<double> all = valuesOf(mock);
        const Texts outOfDate{"5 P: Iterator out of date."};
        // Blocks of 4 tuples, two slots: block 2 is requested on the way
        // into block 1, block 3 on the way into block 2.
        varnu::IIterator* it = p->createIterator(4);
        MultiDimIterator* iterator = internal(it);
        mock->between->outOfDate = {2, 3};
        CPPUNIT_ASSERT_EQUAL(std::vector<double>(all.begin(), all.begin() + 8), steps(it, 9));
        CPPUNIT_ASSERT_EQUAL(outOfDate, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(MultiDimIterator::OutOfDate, MultiDimIteratorTestAccess::status(*iterator));
        m_MockCB.m_messages.clear();
        CPPUNIT_ASSERT_EQUAL(std::vector<double>(), steps(it, 2));
        CPPUNIT_ASSERT_EQUAL(Texts(2, outOfDate[0]), codesAndTexts(m_MockCB.m_messages));

        m_MockCB.m_messages.clear();
        mock->between->outOfDate.clear();
        it->reset();
        CPPUNIT_ASSERT_EQUAL(all, steps(it, 91));
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());

        it->reset();
        mock->between->outOfDate = {0};
        varnu::ITuple* key = it->createTuple();
        for (int i = 0; i < 3; ++i)
            dynamic_cast<duzo4rar::Tuple*>(key)->internalGetElement(i)->setElementNr(mock->coordinates[40][i]);
        CPPUNIT_ASSERT(!iterator->lowerBound(key));
        CPPUNIT_ASSERT_EQUAL(outOfDate, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(MultiDimIterator::OutOfDate, MultiDimIteratorTestAccess::status(*iterator));
        m_MockCB.m_messages.clear();
        mock->between->outOfDate.clear();
        const int generation = counters(it).generation;
        CPPUNIT_ASSERT(iterator->lowerBound(key));
        // The reset and the search: two generations.
        CPPUNIT_ASSERT_EQUAL(generation + 2, counters(it).generation);
        CPPUNIT_ASSERT_EQUAL(all[40], it->asDouble());
        CPPUNIT_ASSERT_EQUAL(std::vector<double>(all.begin() + 41, all.end()), steps(it, 50));
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        key->close();
        it->close();
    }

    // getTuple and tupleValid refuse a tuple of another dimension (code 4)
    // instead of reading or writing past it.
    void testTuplesOfAnotherDimension()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        varnu::IIterator* it = p->createIterator(4);
        CPPUNIT_ASSERT(it->next());
        varnu::ITuple* small = ints->createTuple();
        it->getTuple(small);
        CPPUNIT_ASSERT(!it->tupleValid(small));
        const char* text = "4 P: The dimension of the tuple (2) does not match the dimension of the iterator (3).";
        CPPUNIT_ASSERT_EQUAL(Texts({text, text}), codesAndTexts(m_MockCB.m_messages));
        varnu::ITuple* own = it->createTuple();
        it->getTuple(own);
        CPPUNIT_ASSERT(it->tupleValid(own));
        CPPUNIT_ASSERT_EQUAL(std::string("one"), std::string(own->getElement(0)->getLabel()));
        small->close();
        own->close();
        it->close();
    }

    void testIntegerValuesAndCastErrors()
    {
        userIgnoreError();
        MultiDimAdmin* ints = openIntData2D("I");
        varnu::IIterator* it = ints->createIterator(100);
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::IntIterator*>(it));
        duzo4rar::MockData<2>* mock = dynamic_cast<duzo4rar::MockData<2>*>(m_MockSession->getMockData("I"));
        int count = 0;
        int value = 0;
        while (it->next()) {
            it->getValue(value);
            CPPUNIT_ASSERT_EQUAL(mock->values[static_cast<size_t>(count)].ival, value);
            CPPUNIT_ASSERT_EQUAL(value, it->asInt());
            ++count;
        }
        CPPUNIT_ASSERT_EQUAL(static_cast<int>(mock->values.size()), count);
        it->reset();
        CPPUNIT_ASSERT(it->next());
        double d = -1;
        it->getValue(d);
        CPPUNIT_ASSERT_EQUAL(0.0, it->asDouble());
        CPPUNIT_ASSERT(!it->asElement());
        CPPUNIT_ASSERT(!it->createElementValue());
        CPPUNIT_ASSERT_EQUAL(-1.0, d);
        const char* toDouble = "4 I: Cannot cast from 'int' to 'double'.";
        CPPUNIT_ASSERT_EQUAL(Texts({toDouble, toDouble, "4 I: Cannot cast from 'int' to 'varnu::IElement'.",
                                    "4 I: Cannot cast from 'int' to 'varnu::IElement'."}),
                             codesAndTexts(m_MockCB.m_messages));
        it->close();
    }

    // A filter that leaves every position free iterates the whole
    // identifier, as does an opened view's iterator.
    void testFilteredIterators()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IFilter* filter = p->createFilter();
        varnu::IIterator* it = p->createIterator(filter, 10);
        filter->close();
        int count = 0;
        while (it->next())
            ++count;
        CPPUNIT_ASSERT_EQUAL(90, count);
        CPPUNIT_ASSERT_EQUAL(3, it->getDimension());
        it->close();

        varnu::IDataView* view = openFullView(p);
        varnu::IIterator* viewIterator = view->createIterator(3);
        CPPUNIT_ASSERT(viewIterator->next());
        CPPUNIT_ASSERT_EQUAL(mock->values[0].dval, viewIterator->asDouble());
        view->close();

        // Every position fixed: the scalar view iterator, listed by the view.
        filter = p->createFilter();
        for (int i = 0; i < 3; ++i)
            duzo4rar::FilterTestAccess::fix(*duzo4rar::Filter::of(filter), i, mock->coordinates[0][i]);
        varnu::IIterator* single = p->createIterator(filter, 10);
        filter->close();
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::ScalarViewIterator*>(single));
        CPPUNIT_ASSERT_EQUAL(std::size_t(1), duzo4rar::MultiDimViewTestAccess::iteratorCount(mainView(p)));
        CPPUNIT_ASSERT(single->next());
        CPPUNIT_ASSERT_EQUAL(mock->values[0].dval, single->asDouble());
        single->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
    }

    // Texts and elements: by reference into the block or the value
    // element; the range kind is checked before the position.
    void testStringAndElementIterators()
    {
        userIgnoreError();
        m_MockSession->addData(getMockStringData2D("sP", false), &m_RunState);
        m_MockSession->addData(getMockElementData2D("eP", false, "S2"), &m_RunState);
        m_MockSession->addData(getMockElementData2D("iE", false, "Integers"), &m_RunState);
        varnu::IIterator* texts = m_Session->openMultiDim("sP")->createIterator(4);
        varnu::IMultiDimData* labelsData = m_Session->openMultiDim("eP");
        varnu::IIterator* labels = labelsData->createIterator(4);
        varnu::IIterator* integers = m_Session->openMultiDim("iE")->createIterator(4);
        const auto value = [this](const char* name) {
            return dynamic_cast<duzo4rar::MockData<2>*>(m_MockSession->getMockData(name))->values[0];
        };

        // Before the first next: the range kind first, then the position.
        CPPUNIT_ASSERT_EQUAL(0, labels->asInt());
        CPPUNIT_ASSERT(!integers->asCString());
        CPPUNIT_ASSERT_EQUAL(0, integers->asInt());
        CPPUNIT_ASSERT_EQUAL(Texts({"4 eP: The range is not a subset of Integers.", "4 iE: The range is a subset of Integers.",
                                    "4 iE: Not currently on a position."}),
                             codesAndTexts(m_MockCB.m_messages));
        m_MockCB.m_messages.clear();

        CPPUNIT_ASSERT(texts->next() && labels->next() && integers->next());
        std::string text;
        texts->getValue(text);
        CPPUNIT_ASSERT_EQUAL(value("sP").sval, text);
        CPPUNIT_ASSERT_EQUAL(text, texts->asString());
        CPPUNIT_ASSERT_EQUAL(text, std::string(texts->asCString()));

        const int number = value("eP").ival;
        CPPUNIT_ASSERT_EQUAL(std::string(duzo4rar::TestWorld::S2Labels[number]), labels->asString());
        CPPUNIT_ASSERT_EQUAL(labels->asString(), std::string(labels->asCString()));
        CPPUNIT_ASSERT_EQUAL(labels->asString(), std::string(labels->asElement()->getLabel()));
        varnu::IElement* element = labels->createElementValue();
        labels->getValue(element);
        CPPUNIT_ASSERT_EQUAL(number, duzo4rar::Element::of(element)->getElementNr());
        element->close();
        CPPUNIT_ASSERT_EQUAL(value("iE").ival - duzo4rar::IntegerElNrOffset, integers->asInt());
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());

        labels->getValue(static_cast<varnu::IElement*>(nullptr));
        int i = -1;
        integers->getValue(i);
        CPPUNIT_ASSERT(!texts->createElementValue());
        CPPUNIT_ASSERT_EQUAL(-1, i);
        CPPUNIT_ASSERT_EQUAL(Texts({"4 eP: The element is null.",
                                    "4 iE: Cannot cast from 'integer element' to 'int'.",
                                    "4 sP: Cannot cast from 'string' to 'varnu::IElement'."}),
                             codesAndTexts(m_MockCB.m_messages));
        texts->close();
        labels->close();
        labelsData->close();
    }

    // The host answers element numbers beyond the label table this session
    // loaded: one of a label another session added since is answered after
    // one more load of the table, by every road; one the host's table does
    // not hold either, or one below 0, fails as a view's read of it does.
    void testLabelBeyondTheLoadedTable()
    {
        userIgnoreError();
        duzo4rar::MockData<2>* world = getMockElementData2D("eP", false, "S2");
        duzo4rar::MockElementSpace* space = m_MockSession->getMockES("S2");
        const int added = static_cast<int>(space->labels.size());
        world->values[0].setElement(added);
        world->values[1].setElement(added + 1);
        world->values[2].setElement(-5);
        m_MockSession->addData(world, &m_RunState);
        varnu::IMultiDimData* data = m_Session->openMultiDim("eP");
        // The session loads the table as it stands now.
        CPPUNIT_ASSERT(m_Session->openSet("S2")->contains("en"));
        space->labels.push_back("nyhet");

        varnu::IIterator* it = data->createIterator(4);
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), it->asString());
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), std::string(it->asCString()));
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), std::string(it->asElement()->getLabel()));
        varnu::IElement* element = data->createElementValue();
        it->getValue(element);
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), std::string(element->getLabel()));
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));

        const duzo4rar::ElNr held = duzo4rar::Element::of(element)->getElementNr();
        for (const int unknown : {added + 1, -5}) {
            m_MockCB.m_messages.clear();
            const std::string what = std::to_string(unknown);
            CPPUNIT_ASSERT_MESSAGE(what, it->next());
            CPPUNIT_ASSERT_MESSAGE(what, it->asString().empty());
            CPPUNIT_ASSERT_MESSAGE(what, !it->asCString());
            CPPUNIT_ASSERT_MESSAGE(what, !it->asElement());
            it->getValue(element);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, held, duzo4rar::Element::of(element)->getElementNr());
            const std::string refused = "9 eP: The host answered the element number " + what +
                                        ", which the range set 'S2' does not know.";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(4, refused), codesAndTexts(m_MockCB.m_messages));
        }
        element->close();
        it->close();
        data->close();
    }

    // close() closes the host iterator; iterators left open go with their
    // identifier and the session.
    void testCloseAndSessionClose()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IIterator* closed = p->createIterator(4);
        CPPUNIT_ASSERT_EQUAL(std::size_t(1), mock->iterators.size());
        closed->close();
        CPPUNIT_ASSERT(mock->iterators.empty());
        varnu::IIterator* open = p->createIterator(4);
        CPPUNIT_ASSERT(open->next());
        openIntData2D("I")->createIterator(2)->next();
    }

private:
    // "P" of the standard world's 90 values on an OpeningData, registered
    // with the fixture's gate (not yet opened).
    // The values mock serves, in its order.
    static std::vector<double> valuesOf(const OpeningData* mock)
    {
        std::vector<double> all;
        for (const DUVE::Value& v : mock->values)
            all.push_back(v.dval);
        return all;
    }
    OpeningData* openOpening(const char* name)
    {
        OpeningData* mock = new OpeningData(m_MockSession.get(), name);
        Common::SmartPtr<duzo4rar::MockData<3> > world(
            duzo4rar::TestWorld::makeData3D(m_MockSession.get(), name, false));
        mock->coordinates = world->coordinates;
        mock->values = world->values;
        m_MockSession->addData(mock, &m_RunState);
        return mock;
    }
    // The values of up to n successful steps of it (failed ones count as
    // steps).
    static std::vector<double> steps(varnu::IIterator* it, int n)
    {
        std::vector<double> values;
        for (int k = 0; k < n; ++k) {
            if (it->next())
                values.push_back(it->asDouble());
        }
        return values;
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ValueIteratorTest);
