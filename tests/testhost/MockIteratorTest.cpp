// The test host's iterators: blocks, request numbers, searches and closing.
#include "MockCallBacks.h"
#include "testhost/MockData.h"
#include "testhost/MockIterator.h"
#include "testhost/MockSession.h"

#include <cppunit/extensions/HelperMacros.h>

using namespace duzo4rar;
using mocktest::Block;
using mocktest::IteratorCallBack;
using mocktest::message;
using mocktest::sameMessages;

namespace {

// Ascending, with gaps such as 11, so that a search can ask for an element that is absent. Ten
// entries in blocks of 4 split into 4, 4 and 2.
const int kElements[] = {3, 4, 6, 7, 8, 10, 12, 17, 19, 20};

} // namespace

// The fixture holds one data object with ten doubles and an open iterator over it with a block
// size of 4. Tests read the collected blocks straight after a request, with no waiting, so they
// rely on the iterator calling back before the request returns.
class MockIteratorTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MockIteratorTest);
    CPPUNIT_TEST(testBlocksAfterReset);
    CPPUNIT_TEST(testSearchBlocks);
    CPPUNIT_TEST(testValueKinds);
    CPPUNIT_TEST(testErrorsTravelWithEveryBlock);
    CPPUNIT_TEST(testIteratorOutlivesItsData);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_session = new MockSession();
        m_data = new MockData<1>(RemoteDoubleMultiDim, m_session.get(), "D", false, MockDouble);
        for (int e : kElements) {
            // Coordinates and values are parallel lists: entry i of one belongs to entry i of the
            // other, so both must grow together. Element 8, for example, gets the value 0.8.
            m_data->coordinates.push_back(Coordinate<1>{{e}});
            m_data->values.push_back(DUVE::Value(e / 10.0));
        }
        m_callBack = new IteratorCallBack();
        m_iterator = open(*m_data, m_callBack.get());
    }

    void tearDown() override
    {
        // The pointer is null when a test has closed and dropped the iterator itself. Otherwise it
        // is closed here, while its data and session are still held; the references then go in the
        // reverse order of setUp.
        if (m_iterator)
            m_iterator->close();
        m_iterator = nullptr;
        m_callBack = nullptr;
        m_data = nullptr;
        m_session = nullptr;
    }

    void testBlocksAfterReset()
    {
        m_data->version = 7;
        int version = -1;
        DUVE::Status status;
        // The version is an output: the -1 passed in is replaced by the data's current 7, which
        // was set after the iterator had been opened.
        m_iterator->reset(5, version, status);
        CPPUNIT_ASSERT_EQUAL(7, version);
        // Request number 4 is below the 5 given to reset, so it is dropped without a block and
        // does not use up a sequence number.
        m_iterator->requestNextBlock(4); // from before the reset
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_callBack->blocks.size());
        // One request more than there are entries for: the first three send 4, 4 and 2 entries,
        // and the fourth is still answered, with an empty block numbered 3.
        for (int i = 0; i < 4; ++i)
            m_iterator->requestNextBlock(5);
        std::vector<Block> blocks = m_callBack->blocks.get();
        CPPUNIT_ASSERT_EQUAL(size_t(4), blocks.size());
        const std::vector<int> expected[] = {{3, 4, 6, 7}, {8, 10, 12, 17}, {19, 20}, {}};
        for (int i = 0; i < 4; ++i) {
            CPPUNIT_ASSERT_EQUAL(5, blocks[i].requestNr);
            CPPUNIT_ASSERT_EQUAL(i, blocks[i].seqNr);
            CPPUNIT_ASSERT(blocks[i].tuples == expected[i]);
            CPPUNIT_ASSERT_EQUAL(blocks[i].tuples.size(), blocks[i].doubles.size());
        }
        // Block 1 begins at the fifth entry, element 8. An exact comparison works because 8 / 10.0
        // rounds to the same double as the literal 0.8.
        CPPUNIT_ASSERT_EQUAL(0.8, blocks[1].doubles[0]);

        // A reset starts again at sequence number 0.
        m_iterator->reset(6, version, status);
        m_iterator->requestNextBlock(6);
        Block again = m_callBack->blocks.get().back();
        CPPUNIT_ASSERT_EQUAL(0, again.seqNr);
        CPPUNIT_ASSERT(again.tuples == expected[0]);
    }

    void testSearchBlocks()
    {
        // Element 11 is absent, so the search starts at the next larger one, 12. The four entries
        // from there fill block 0, and block 1 is sent empty because two blocks were asked for.
        m_iterator->requestSearchBlocks(6, 2, {11});
        m_iterator->requestNextBlock(5); // older than the search
        // Continues the numbering of the search: its two blocks were 0 and 1, so this one is 2.
        m_iterator->requestNextBlock(6);
        std::vector<Block> blocks = m_callBack->blocks.get();
        CPPUNIT_ASSERT_EQUAL(size_t(3), blocks.size());
        CPPUNIT_ASSERT(blocks[0].tuples == std::vector<int>({12, 17, 19, 20}));
        CPPUNIT_ASSERT_EQUAL(0, blocks[0].seqNr);
        CPPUNIT_ASSERT(blocks[1].tuples.empty());
        CPPUNIT_ASSERT_EQUAL(1, blocks[1].seqNr);
        CPPUNIT_ASSERT(blocks[2].tuples.empty());
        CPPUNIT_ASSERT_EQUAL(2, blocks[2].seqNr);

        // Past every entry: exactly nrBlocks empty blocks.
        m_iterator->requestSearchBlocks(7, 3, {21});
        blocks = m_callBack->blocks.get();
        CPPUNIT_ASSERT_EQUAL(size_t(6), blocks.size());
        for (size_t i = 3; i < 6; ++i)
            CPPUNIT_ASSERT(blocks[i].tuples.empty());

        // No block asked for: none sent, and the next request is block 0.
        m_iterator->requestSearchBlocks(8, 0, {3});
        CPPUNIT_ASSERT_EQUAL(size_t(6), m_callBack->blocks.size());
        // The search for 3 moved the iterator although it sent nothing. Before it, the position
        // was past the last entry; now the block starts at element 3 again.
        m_iterator->requestNextBlock(8);
        Block next = m_callBack->blocks.get().back();
        CPPUNIT_ASSERT_EQUAL(0, next.seqNr);
        CPPUNIT_ASSERT(next.tuples == std::vector<int>({3, 4, 6, 7}));
    }

    void testValueKinds()
    {
        Coordinate<2> tuples[] = {{{1, 2}}, {{3, 4}}};
        const char* texts[] = {"ads", "all"};
        Common::SmartPtr<MockData<2> > strings(
            new MockData<2>(RemoteStringMultiDim, m_session.get(), "S", 2, tuples, texts, false));
        Common::SmartPtr<IteratorCallBack> stringCallBack(new IteratorCallBack);
        Common::SmartPtr<DUVE::IIterator> stringIterator(open(*strings, stringCallBack.get()));
        stringIterator->requestNextBlock(0);
        // at() throws if no block has arrived, which fails the test instead of reading past the
        // end of the list.
        Block block = stringCallBack->blocks.get().at(0);
        // Tuples arrive flattened, so two entries of two dimensions give four ints but only two
        // texts.
        CPPUNIT_ASSERT(block.tuples == std::vector<int>({1, 2, 3, 4}));
        CPPUNIT_ASSERT(block.texts == std::vector<std::string>({"ads", "all"}));
        stringIterator->close();

        Common::SmartPtr<MockData<2> > elements(
            new MockData<2>(RemoteElementMultiDim, m_session.get(), "E", false, MockElement, "S0"));
        elements->coordinates.assign(tuples, tuples + 2);
        elements->values.resize(2);
        elements->values[0].setElement(8);
        // Element number 0 is a value like any other and must arrive in the block, not be skipped.
        elements->values[1].setElement(0);
        Common::SmartPtr<IteratorCallBack> intCallBack(new IteratorCallBack);
        Common::SmartPtr<DUVE::IIterator> intIterator(open(*elements, intCallBack.get()));
        intIterator->requestNextBlock(0);
        CPPUNIT_ASSERT(intCallBack->blocks.get().at(0).ints == std::vector<int>({8, 0}));
        intIterator->close();

        // Sets stream nothing.
        Common::SmartPtr<MockData<1> > set(createMockRootSet(m_session.get(), "S0", false));
        // The set is given an entry so that the missing blocks come from its being a set, not from
        // its being empty. An iterator over other data sends empty blocks when it runs out,
        // whereas here even a search for two blocks sends none.
        set->coordinates.push_back(Coordinate<1>{{1}});
        set->values.push_back(DUVE::Value(1.0));
        Common::SmartPtr<IteratorCallBack> setCallBack(new IteratorCallBack);
        Common::SmartPtr<DUVE::IIterator> setIterator(open(*set, setCallBack.get()));
        setIterator->requestNextBlock(0);
        setIterator->requestSearchBlocks(0, 2, {1});
        CPPUNIT_ASSERT_EQUAL(size_t(0), setCallBack->blocks.size());
        setIterator->close();
    }

    void testErrorsTravelWithEveryBlock()
    {
        // The cast is needed because m_iterator is held as the client interface DUVE::IIterator,
        // while setDefaultError is called on the mock's own base class.
        dynamic_cast<MockBaseIterator*>(m_iterator.get())->setDefaultError();
        m_iterator->requestNextBlock(0);
        m_iterator->close();
        // Closing takes the iterator out of its data's list.
        CPPUNIT_ASSERT(m_data->iterators.empty());
        m_iterator->requestNextBlock(0);
        m_iterator->requestNextBlock(0);
        std::vector<Block> blocks = m_callBack->blocks.get();
        CPPUNIT_ASSERT_EQUAL(size_t(3), blocks.size());
        CPPUNIT_ASSERT(sameMessages(blocks[0].status, {message(666, "muhahahahahaha")}));
        // Closed, it still streams its data's entries.
        CPPUNIT_ASSERT(blocks[1].tuples == std::vector<int>({8, 10, 12, 17}));
        CPPUNIT_ASSERT(blocks[2].tuples == std::vector<int>({19, 20}));
        // One more closed error for every block sent while closed.
        CPPUNIT_ASSERT(sameMessages(blocks[1].status,
                                    {message(666, "muhahahahahaha"), message(6, "Incorrect Handle")}));
        // The injected error plus one closed error for each of the two blocks sent since closing.
        CPPUNIT_ASSERT_EQUAL(size_t(3), blocks[2].status.messages.size());
        CPPUNIT_ASSERT_EQUAL(1, blocks[2].status.flags);
        // Already closed above; with the pointer null, tearDown does not close it a second time.
        m_iterator = nullptr;
    }

    // The client may hold an iterator longer than the host keeps its data
    // open: a closed iterator still answers from its data's entries, with the
    // closed error, whoever closed it.
    void testIteratorOutlivesItsData()
    {
        Common::SmartPtr<MockData<1> > data(new MockData<1>(RemoteDoubleMultiDim, m_session.get(), "X", false, MockDouble));
        data->coordinates.push_back(Coordinate<1>{{1}});
        data->values.push_back(DUVE::Value(1.5));
        data->version = 9;
        Common::SmartPtr<IteratorCallBack> callBack(new IteratorCallBack);
        // The two iterators cover both ways of being closed, through the data's own close and
        // through the iterator's. They share one call-back, so the loop below looks at the last
        // block received.
        Common::SmartPtr<DUVE::IIterator> closedWithData(open(*data, callBack.get()));
        Common::SmartPtr<DUVE::IIterator> closedByClient(open(*data, callBack.get()));
        closedByClient->close();
        data->close();
        CPPUNIT_ASSERT(data->iterators.empty());
        data = nullptr; // only the iterators hold it now

        // Plain pointers are enough here, as the smart pointers above hold both iterators until
        // the test ends.
        for (DUVE::IIterator* iterator : {closedWithData.get(), closedByClient.get()}) {
            const std::string what = iterator == closedWithData.get() ? "closed with its data" : "closed by the client";
            iterator->requestNextBlock(0);
            Block block = callBack->blocks.get().back();
            CPPUNIT_ASSERT_MESSAGE(what, block.tuples == std::vector<int>({1}));
            CPPUNIT_ASSERT_MESSAGE(what, block.doubles == std::vector<double>({1.5}));
            // Exactly one closed error for each iterator: the second does not inherit the one
            // added for the first, so the status belongs to the iterator and not to the shared
            // data.
            CPPUNIT_ASSERT_MESSAGE(what, sameMessages(block.status, {message(6, "Incorrect Handle")}));
            int version = 42;
            DUVE::Status status;
            iterator->reset(1, version, status);
            // The 9 comes from the data itself, replacing the 42 passed in, so the entries and the
            // version both outlast the test's own pointer.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, version);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, status.flags);
            // A repeated close, as both iterators were closed before the loop; it has to be
            // harmless even now that the test has let go of the data.
            iterator->close();
        }

        // Destroyed without being closed: its iterators lose it as well.
        Common::SmartPtr<MockData<1> > other(new MockData<1>(RemoteDoubleMultiDim, m_session.get(), "Y", false, MockDouble));
        Common::SmartPtr<DUVE::IIterator> orphan(open(*other, callBack.get()));
        other = nullptr;
        orphan->requestNextBlock(0);
        // The previous block held the tuple 1, so an empty last block shows that the orphan did
        // answer.
        CPPUNIT_ASSERT(callBack->blocks.get().back().tuples.empty());
        orphan->close();
    }

private:
    // Works for data of any dimension. The version and status from opening are dropped, and the
    // returned pointer goes straight into a smart pointer at the callers, which also have to close
    // the iterator.
    template <int N>
    DUVE::IIterator* open(MockData<N>& data, DUVE::IIteratorCallBack* callBack)
    {
        // The blocks expected throughout the tests are cut for this size; another value would
        // change their contents and number.
        int blocksize = 4;
        int version = -1;
        DUVE::Status status;
        return data.openIterator(callBack, blocksize, version, status);
    }

    Common::SmartPtr<MockSession> m_session;
    Common::SmartPtr<MockData<1> > m_data;
    Common::SmartPtr<IteratorCallBack> m_callBack;
    Common::SmartPtr<DUVE::IIterator> m_iterator;
};

CPPUNIT_TEST_SUITE_REGISTRATION(MockIteratorTest);
