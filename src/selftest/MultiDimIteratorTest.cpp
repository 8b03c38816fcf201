/*
 * Walks and searches a client iterator over the three-position identifier "P", served by an
 * in-process mock, and checks tuples, values, block counters and failures. setUp3D builds that
 * world and keeps the identifier and the mock's first iterator in the fixture, so the tests call
 * it before they use either. Several walks are tables of Step, which runSteps plays on one
 * iterator, checking answer, tuple and ring as each row asks. Failures are rows of Family:
 * runFamily installs an error mode, builds the world, prepares the iterator, injects the host
 * error where wanted and lets the mode judge the outcome.
 */
#include "selftest/MultiDimIteratorTest.h"

#include "data/MultiDimIterator.h"
#include "data/MultiDimIteratorData.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/DataTestAccess.h"
#include "testhost/MockData.h"

#include <log4cxx/logger.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {

// --- the mocks of testOutDatedCallBack ---------------------------------------------

// A host iterator that answers every block request twice: first for the
// request cycle before the current one (which the client must drop unseen),
// then for the current one. It reads no data mock: block s holds
// (s + 5) / 5 tuples, the j-th of them (j, j, j) with the value 3.0, and
// from block 25 on the current-cycle answers carry the default error.
//
// It has no parent: nothing may reset it, search with it or close it
// remotely (its close only marks it closed). Like every iterator mock it
// answers on the caller's thread, inside the request.
class OldSequenceIterator : public MockIterator<3> {
public:
    explicit OldSequenceIterator(DUVE::IIteratorCallBack* callBack) : MockIterator<3>(nullptr, callBack, MockDouble) {}
    ~OldSequenceIterator() override {}

    void requestNextBlock(const int& requestNr) override
    {
        // The block sent is this counter plus one. With the counter at 4, block 5 goes out with (4
        // + 6) / 5 = 2 tuples, (0,0,0) and (1,1,1).
        const int counter = m_sequenceNr;
        const int count = (counter + 6) / 5;
        std::vector<int> tuples;
        std::vector<double> values;
        for (int j = 0; j < count; ++j) {
            tuples.insert(tuples.end(), {j, j, j});
            values.push_back(3.0);
        }
        // The outdated answer carries the same block number and tuples as the current one; only
        // the request number, one lower, tells them apart. A client that compared block numbers
        // alone would accept it.
        deliver(requestNr - 1, counter + 1, tuples, values);
        // Set between the two answers: at counter 24 the outdated answer for block 25 is already
        // out, and the current one is the first to carry the error. The status is a member, so the
        // error stays for later blocks.
        if (counter == 24)
            setDefaultError();
        m_sequenceNr = counter + 1;
        deliver(requestNr, m_sequenceNr, tuples, values);
    }

private:
    void deliver(int requestNr, int seqNr, const std::vector<int>& tuples, const std::vector<double>& values)
    {
        // A closed iterator still answers, with the closed error added to its status; only a null
        // call-back keeps it silent.
        if (closed)
            addClosedError(status);
        if (m_callBack)
            m_callBack->onDoubleData(requestNr, seqNr, tuples, values, status);
    }
};

// A double data mock whose iterators are OldSequenceIterators; otherwise
// the data mock of its base.
class OldSequenceData : public MockData<3> {
public:
    OldSequenceData(MockSession* session, const char* name, int n, Coordinate<3>* tuples, double* doubles)
        : MockData<3>(RemoteDoubleMultiDim, session, name, n, tuples, doubles, false)
    {
    }
    ~OldSequenceData() override {}

    DUVE::IIterator* openIterator(DUVE::IIteratorCallBack* iteratorCallBack, int& blocksize, int& dataVersionOut,
                                  DUVE::Status& out) override
    {
        // Only the class of the iterator is chosen here; block size, data version and status are
        // passed on to adoptIterator.
        return adoptIterator(new OldSequenceIterator(iteratorCallBack), blocksize, dataVersionOut, out);
    }
};

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MultiDimIteratorTest"));

// The element numbers of the tuple's three positions.
void checktup3D(const varnu::ITuple* tuple, int e0, int e1, int e2)
{
    // A null tuple and a tuple of another class both give null here, so the one assert covers
    // both.
    const Tuple* t = dynamic_cast<const Tuple*>(tuple);
    CPPUNIT_ASSERT(t);
    VARNU_ASSERT_EQUAL(e0, t->internalGetElement(0)->getElementNr());
    VARNU_ASSERT_EQUAL(e1, t->internalGetElement(1)->getElementNr());
    VARNU_ASSERT_EQUAL(e2, t->internalGetElement(2)->getElementNr());
}

// The search key (e0,e1,e2), set as element numbers of the tuple.
void setKey(varnu::ITuple* tuple, int e0, int e1, int e2)
{
    Tuple* t = dynamic_cast<Tuple*>(tuple);
    CPPUNIT_ASSERT(t);
    t->internalGetElement(0)->setElementNr(e0);
    t->internalGetElement(1)->setElementNr(e1);
    t->internalGetElement(2)->setElementNr(e2);
}

// A varnu::Tuple of the labels.
varnu::Tuple labels(std::initializer_list<const char*> texts)
{
    // The list fixes the number of positions, so two labels give a key of two positions, which
    // testConvenientErrors uses as a wrong key.
    varnu::Tuple tuple(static_cast<int>(texts.size()));
    int index = 0;
    for (const char* text : texts)
        tuple.set(index++, text);
    return tuple;
}

// The labels of the tuple's three positions.
void checkLabels(const varnu::ITuple* tuple, const char* l0, const char* l1, const char* l2)
{
    CPPUNIT_ASSERT(tuple);
    VARNU_ASSERT_EQUAL(l0, tuple->getElement(0)->getLabel());
    VARNU_ASSERT_EQUAL(l1, tuple->getElement(1)->getLabel());
    VARNU_ASSERT_EQUAL(l2, tuple->getElement(2)->getLabel());
}

// The labels of the three positions, each read through a tuple() of its own.
void checkOwnTupleLabels(MultiDimIterator* it, const char* l0, const char* l1, const char* l2)
{
    VARNU_ASSERT_EQUAL(l0, it->tuple()->getElement(0)->getLabel());
    VARNU_ASSERT_EQUAL(l1, it->tuple()->getElement(1)->getLabel());
    VARNU_ASSERT_EQUAL(l2, it->tuple()->getElement(2)->getLabel());
}

// The three labels set into the tuple's elements.
void setLabels(varnu::ITuple* tuple, const char* l0, const char* l1, const char* l2)
{
    // Changes the tuple alone; the iterator moves only once the tuple is handed to lowerBound.
    tuple->getElement(0)->setLabel(l0);
    tuple->getElement(1)->setLabel(l1);
    tuple->getElement(2)->setLabel(l2);
}

double valueOf(MultiDimIterator* it)
{
    // Initialised because in the collecting modes getValue can fail without raising, and the
    // function still returns.
    double value = 0.0;
    it->getValue(value);
    return value;
}

// --- step tables --------------------------------------------------------------------

// The ring's state as checkIterStatus reads it.
struct Ring {
    // Zero-based block within the current request cycle; -1 after a reset.
    int block;
    // Zero-based place in that block, -1 for none. The tables expect blocks of four tuples: the
    // 70th tuple of a walk, index 69, is block 17, position 1, since 17 * 4 + 1 = 69.
    int position;
    // Blocks asked for since the cycle began, counting the current one and those read ahead. It
    // does not fall when a search goes back to an earlier block.
    int requested;
    // Goes up by one with a reset, and with a search that starts again at block 0 instead of using
    // the blocks of the running cycle.
    int cycle;
};

// One move of the iterator, what it must answer, and where it must then
// stand: the tuple (read with getTuple into the test's tuple) and the ring.
struct Step {
    enum Op { Next, Reset, Search };
    enum Answer { False, True, NotLooked };

    const char* what;
    Op op;
    // Used for Search only; the other moves carry zeros.
    int key[3];
    Answer answer;
    // False where the move leaves no position, because getTuple without a position is itself a
    // failure.
    bool checksTuple;
    int tuple[3];
    bool checksRing;
    Ring ring;

    // next() answers true on tuple, the ring as given.
    static Step next(const char* what, std::array<int, 3> tuple, Ring ring)
    {
        return {what, Next, {0, 0, 0}, True, true, {tuple[0], tuple[1], tuple[2]}, true, ring};
    }
    static Step reset(const char* what, Ring ring) { return {what, Reset, {0, 0, 0}, NotLooked, false, {}, true, ring}; }
    // A search for key answers true on tuple, the ring as given.
    static Step search(const char* what, std::array<int, 3> key, std::array<int, 3> tuple, Ring ring)
    {
        return {what, Search, {key[0], key[1], key[2]}, True, true, {tuple[0], tuple[1], tuple[2]}, true, ring};
    }
    // A search for key answers false; the ring as given.
    static Step notFound(const char* what, std::array<int, 3> key, Ring ring)
    {
        return {what, Search, {key[0], key[1], key[2]}, False, false, {}, true, ring};
    }
    // The same without looking at the ring.
    static Step search(const char* what, std::array<int, 3> key, std::array<int, 3> tuple)
    {
        // Picks the four-argument overload; the empty Ring is not compared, since checksRing is
        // cleared right after.
        Step step = search(what, key, tuple, Ring());
        step.checksRing = false;
        return step;
    }
    static Step notFound(const char* what, std::array<int, 3> key)
    {
        Step step = notFound(what, key, Ring());
        step.checksRing = false;
        return step;
    }
};

} // namespace

// --- the fixture -----------------------------------------------------------------------

void MultiDimIteratorTest::tearDown()
{
    UnitBaseTest::tearDown();
    // Cleared after the base has taken the world down, so that the fixture does not keep a pointer
    // to an iterator of that world.
    m_MockIterator = nullptr;
}

MultiDimIterator* MultiDimIteratorTest::setUp3D()
{
    initDomainSets3D();
    MockData<3>* mock = getMockData3D("P", false);
    CPPUNIT_ASSERT(mock);
    // The mock has to be registered before "P" can be opened by name.
    m_MockSession->addData(mock, &m_RunState);
    m_MultiDim = m_Session->openMultiDim("P");
    CPPUNIT_ASSERT(m_MultiDim);
    // Four tuples ahead make one block ahead, so the first next() asks for two blocks. The ring
    // values in the step tables rest on this number.
    MultiDimIterator* it = dynamic_cast<MultiDimIterator*>(m_MultiDim->createIterator(4));
    MockBaseData* data = m_MockSession->getMockData("P");
    CPPUNIT_ASSERT(data);
    // Asked for after createIterator, so that the mock has an iterator to give. The failure tests
    // inject their error into this one.
    m_MockIterator = data->firstIterator();
    return it;
}

void MultiDimIteratorTest::checkIterStatus(MultiDimIterator* it, int currentBlock, int currentPosition,
                                           int requestedBlocks, int requestCycleNr)
{
    CPPUNIT_ASSERT(it);
    // Block, requested count and cycle come from the iterator's data object, the position from the
    // iterator itself.
    const MultiDimIteratorDataTestAccess::Counters ring =
        MultiDimIteratorDataTestAccess::counters(*it->getIteratorData());
    VARNU_ASSERT_EQUAL_MESSAGE("current block", currentBlock, ring.current);
    VARNU_ASSERT_EQUAL_MESSAGE("current position", currentPosition, MultiDimIteratorTestAccess::position(*it));
    VARNU_ASSERT_EQUAL_MESSAGE("requested blocks", requestedBlocks, ring.requested);
    VARNU_ASSERT_EQUAL_MESSAGE("request cycle nr", requestCycleNr, ring.generation);
}

namespace {

// Runs the steps on the iterator; tuple is the test's tuple of the
// iterator, which the searches overwrite with their keys.
void runSteps(MultiDimIteratorTest& fixture, MultiDimIterator* it, varnu::ITuple* tuple,
              const std::vector<Step>& steps)
{
    // The steps build on each other: each starts where the one before left the iterator, so
    // inserting or moving a row changes the expected rings of the rows after it.
    for (const Step& step : steps) {
        kit::labelled(step.what, [&] {
            bool answer = false;
            switch (step.op) {
            case Step::Next:
                answer = it->next();
                break;
            case Step::Reset:
                it->reset();
                break;
            case Step::Search:
                // The key overwrites the test's tuple. After a hit, getTuple below replaces it by
                // the tuple found, for example (5,5,5) by (5,6,8).
                setKey(tuple, step.key[0], step.key[1], step.key[2]);
                answer = it->lowerBound(tuple);
                break;
            }
            // Checked before the tuple is read: a search that answers false leaves no position,
            // and getTuple would then fail with an error that hides the real cause.
            if (step.answer != Step::NotLooked)
                VARNU_ASSERT_EQUAL(step.answer == Step::True, answer);
            if (step.checksTuple) {
                it->getTuple(tuple);
                checktup3D(tuple, step.tuple[0], step.tuple[1], step.tuple[2]);
            }
            if (step.checksRing)
                fixture.checkIterStatus(it, step.ring.block, step.ring.position, step.ring.requested,
                                        step.ring.cycle);
        });
    }
}

} // namespace

// --- iteration and search ------------------------------------------------------------------

void MultiDimIteratorTest::testOutDatedCallBack()
{
    setUp3D();
    // This tuple and its value only fill the data mock; OldSequenceIterator makes up its own
    // blocks and does not read them.
    Coordinate<3> only[] = {{{1, 1, 1}}};
    double value[] = {3.3};
    m_MockSession->addData(new OldSequenceData(m_MockSession.get(), "tst", 1, only, value), &m_RunState);
    varnu::IMultiDimData* data = dynamic_cast<varnu::IMultiDimData*>(m_Session->openData("tst"));
    CPPUNIT_ASSERT(data);
    // Reading this far ahead lets the requests reach block 25, whose current answer carries the
    // error, within the first next().
    varnu::IIterator* it = data->createIterator(100);
    CPPUNIT_ASSERT(it);
    try {
        // The stored error is raised before any block is used: already the
        // first next() raises it.
        while (it->next()) {
        }
    } catch (const varnu::Exception& e) {
        VARNU_ASSERT_EQUAL(666, e.which());
        return;
    }
    // Reached when the walk ends without an exception, which means the error was lost, for
    // instance because its answer was taken for an outdated one.
    CPPUNIT_ASSERT_MESSAGE("Expected throw due to defaulterror", false);
}

void MultiDimIteratorTest::testReadOnly()
{
    MultiDimIterator* it = setUp3D();
    varnu::ITuple* tuple = it->createTuple();
    it->reset();
    CPPUNIT_ASSERT(it->next());
    VARNU_ASSERT_EQUAL(1.0, valueOf(it));
    it->getTuple(tuple);
    // The key is the current tuple itself. A lower bound includes equality, so the search stays on
    // (1,1,1) and does not move on to (1,1,2).
    CPPUNIT_ASSERT(it->lowerBound(tuple));
    checktup3D(it->tuple(), 1, 1, 1);
    CPPUNIT_ASSERT(it->tupleValid(tuple));
    it->close();
}

void MultiDimIteratorTest::testAfterLast()
{
    MultiDimIterator* it = setUp3D();
    VARNU_ASSERT_EQUAL(90, kit::countSteps(it, 90));
    // A search is allowed after the end of the walk, and next() then goes on from the tuple found,
    // not from where the walk stopped.
    CPPUNIT_ASSERT(it->lowerBound(labels({"one", "uno", "en"})));
    checktup3D(it->tuple(), 1, 1, 1);
    CPPUNIT_ASSERT(it->next());
    checktup3D(it->tuple(), 1, 1, 2);
}

void MultiDimIteratorTest::testDataTypes()
{
    MultiDimIterator* it = setUp3D();
    CPPUNIT_ASSERT(it->next());
    VARNU_ASSERT_EQUAL(1.0, valueOf(it));
    VARNU_ASSERT_EQUAL(0UL, m_MockCB.m_messages.size());

    // The mock registered with the gate, its identifier opened and an
    // iterator of 100 tuples ahead made on it.
    auto firstOf = [this](MockData<2>* mock, const char* name) {
        m_MockSession->addData(mock, &m_RunState);
        varnu::IMultiDimData* data = m_Session->openMultiDim(name);
        CPPUNIT_ASSERT_MESSAGE(name, data);
        varnu::IIterator* iterator = data->createIterator(100);
        CPPUNIT_ASSERT_MESSAGE(name, iterator);
        return std::make_pair(data, iterator);
    };

    varnu::IIterator* ints = firstOf(getMockIntData2D("iP", false), "iP").second;
    CPPUNIT_ASSERT(ints->next());
    int integer = 0;
    ints->getValue(integer);
    VARNU_ASSERT_EQUAL(2, integer);

    varnu::IIterator* strings = firstOf(getMockStringData2D("sP", false), "sP").second;
    CPPUNIT_ASSERT(strings->next());
    std::string text;
    strings->getValue(text);
    VARNU_ASSERT_EQUAL("ads", text);

    auto elementData = firstOf(getMockElementData2D("eP", false, "T2"), "eP");
    // The element that takes the values is made by the identifier, not by the iterator, which is
    // why firstOf returns both.
    varnu::IElement* element = elementData.first->createElementValue();
    CPPUNIT_ASSERT(element);
    CPPUNIT_ASSERT(elementData.second->next());
    elementData.second->getValue(element);
    VARNU_ASSERT_EQUAL(2, kit::elementOf(element).getElementNr());
    VARNU_ASSERT_EQUAL(0UL, m_MockCB.m_messages.size());
}

void MultiDimIteratorTest::testSimpleNext()
{
    MultiDimIterator* it = setUp3D();
    runSteps(*this, it, it->createTuple(),
             {
                 Step::next("first", {1, 1, 1}, {0, 0, 2, 0}),
                 Step::next("second", {1, 1, 2}, {0, 1, 2, 0}),
             });
    // Two tuples are already consumed; without the reset the walk would meet only 88 of the 90.
    it->reset();
    kit::countSteps(it, 90);
    // Going on after the end is a wrong use and raises; it does not just answer false again.
    kit::expectThrow<varnu::InvalidUseException>([it] { it->next(); }, "expected error");
    it->close();
}

void MultiDimIteratorTest::testSearchNextMixed()
{
    MultiDimIterator* it = setUp3D();
    // The failed search comes first, so the second one has to go back from behind the last tuple.
    // No tuple from (1,9,9) up to (2,1,5) exists, and the first position weighs most in the order,
    // so (2,1,5) is the hit.
    runSteps(*this, it, it->createTuple(),
             {
                 Step::notFound("after the last tuple", {9, 9, 9}),
                 Step::search("from the end", {1, 9, 9}, {2, 1, 5}),
             });
    CPPUNIT_ASSERT(it->next());
    checktup3D(it->tuple(), 2, 1, 6);
}

void MultiDimIteratorTest::testManyBlocksNextAndGetValue()
{
    MultiDimIterator* it = setUp3D();
    // The mock's values number the tuples, 1.0 for the first and 90.0 for the last, so a lost,
    // repeated or swapped block shows as a wrong value. After the last tuple expected stands one
    // further, at 91.0.
    double expected = 1.0;
    while (it->next()) {
        CPPUNIT_ASSERT_DOUBLES_EQUAL(expected, valueOf(it), 0.01);
        expected += 1.0;
    }
    CPPUNIT_ASSERT_DOUBLES_EQUAL(91.0, expected, 0.01);
    it->close();
}

void MultiDimIteratorTest::testSearchConv()
{
    MultiDimIterator* it = setUp3D();
    // The key is given by labels and the hit is checked by element numbers, so the conversion
    // between them is tested too. The search begins cycle 1, and its hit is the first tuple of
    // block 0.
    CPPUNIT_ASSERT(it->lowerBound(labels({"one", "seis", "aotta"})));
    checktup3D(it->tuple(), 1, 6, 9);
    checkIterStatus(it, 0, 0, 2, 1);
    it->close();
}

void MultiDimIteratorTest::testReset()
{
    MultiDimIterator* it = setUp3D();
    // A restart puts its first tuple at block 0, position 0, here (5,6,8). (5,8,8) lies seven
    // tuples further, 1 * 4 + 3 = 7, and is found in the same cycle. The next() after it leaves
    // position 3, the last of its block, and enters block 2, which raises the requested count to
    // 4.
    runSteps(*this, it, it->createTuple(),
             {
                 Step::reset("reset", {-1, -1, 0, 1}),
                 Step::search("search after a reset", {5, 5, 5}, {5, 6, 8}, {0, 0, 2, 2}),
                 Step::search("into the next block", {5, 8, 7}, {5, 8, 8}, {1, 3, 3, 2}),
                 Step::next("next after the search", {5, 9, 1}, {2, 0, 4, 2}),
                 Step::reset("reset again", {-1, -1, 0, 3}),
                 Step::next("first after the reset", {1, 1, 1}, {0, 0, 2, 3}),
             });
    it->close();
}

void MultiDimIteratorTest::testGetTuple()
{
    MultiDimIterator* it = setUp3D();
    varnu::ITuple* tuple = it->createTuple();
    CPPUNIT_ASSERT(it->next());
    it->getTuple(tuple);
    checkLabels(tuple, "one", "uno", "en");
    // One tuple serves as result, key and result again. No tuple has these labels, so the search
    // lands on the next one in order, the 18th, and its value is 18.0 because the values number
    // the tuples.
    setLabels(tuple, "three", "dos", "nio");
    CPPUNIT_ASSERT(it->lowerBound(tuple));
    it->getTuple(tuple);
    checkLabels(tuple, "three", "cuatro", "fem");
    VARNU_ASSERT_EQUAL(18.0, valueOf(it));
    tuple->close();
    it->close();
}

void MultiDimIteratorTest::testTuple()
{
    MultiDimIterator* it = setUp3D();
    CPPUNIT_ASSERT(it->next());
    const varnu::ITuple* own = it->tuple();
    checkLabels(own, "one", "uno", "en");
    // The key needs a tuple of its own: tuple() returns a const one, and own must keep its old
    // labels for the check after the search.
    varnu::ITuple* key = it->createTuple();
    setLabels(key, "three", "dos", "nio");
    CPPUNIT_ASSERT(it->lowerBound(key));
    // Brought up to date only by tuple().
    checkLabels(own, "one", "uno", "en");
    checkLabels(it->tuple(), "three", "cuatro", "fem");
    key->close();
    it->close();
}

void MultiDimIteratorTest::testBrackets()
{
    MultiDimIterator* it = setUp3D();
    CPPUNIT_ASSERT(it->next());
    // Unlike in testTuple no pointer is kept: each label is read through a new call of tuple(),
    // which brings the tuple up to date after the search.
    checkOwnTupleLabels(it, "one", "uno", "en");
    VARNU_ASSERT_EQUAL(true, it->lowerBound(labels({"three", "dos", "nio"})));
    checkOwnTupleLabels(it, "three", "cuatro", "fem");
    it->close();
}

void MultiDimIteratorTest::testConvenientErrors()
{
    MultiDimIterator* it = setUp3D();
    userIgnoreError();
    // A reference to the live list, so the sizes below add up from 1 to 5, one message for each
    // wrong call.
    const std::vector<varnu::VarnuMessage>& messages = m_MockCB.m_messages;

    it->tuple();
    kit::expectMessages(messages, kit::failure(1, "P: Not currently on a position."), "tuple() before next");
    CPPUNIT_ASSERT(it->next());
    // Valid positions are 0 to 2; 3 and -1 each add one message, and nothing is raised in this
    // mode.
    it->tuple()->getElement(3);
    VARNU_ASSERT_EQUAL_MESSAGE("a position past the last", 2UL, messages.size());
    it->tuple()->getElement(-1);
    VARNU_ASSERT_EQUAL_MESSAGE("a negative position", 3UL, messages.size());
    varnu::Tuple integerForLabel = labels({"three", "dos", ""});
    // Puts an integer where the identifier expects a label; the search refuses the whole key with
    // false and one message.
    integerForLabel.set(2, 9);
    CPPUNIT_ASSERT(!it->lowerBound(integerForLabel));
    VARNU_ASSERT_EQUAL_MESSAGE("an integer for a label", 4UL, messages.size());
    CPPUNIT_ASSERT(!it->lowerBound(labels({"three", "dos"})));
    VARNU_ASSERT_EQUAL_MESSAGE("a key of two positions", 5UL, messages.size());
}

void MultiDimIteratorTest::testBlocks()
{
    setUp3D();
    struct Case {
        int tuplesAhead;
        int slots;
        int readAhead;
        int requestedAfterNext;
    };
    // With blocks of four tuples, ten tuples ahead need 3 blocks, six need 2 and two need 1,
    // rounded up. The ring has one slot more for the current block, and the first next() asks for
    // as many blocks as there are slots, so 3 + 1 = 4 in the first case.
    const Case cases[] = {{10, 4, 3, 4}, {6, 3, 2, 3}, {2, 2, 1, 2}};
    for (const Case& c : cases) {
        const std::string what = "tuples ahead " + std::to_string(c.tuplesAhead);
        MultiDimIterator* it = dynamic_cast<MultiDimIterator*>(m_MultiDim->createIterator(c.tuplesAhead));
        CPPUNIT_ASSERT_MESSAGE(what, it);
        MultiDimIteratorData& ring = *it->getIteratorData();
        VARNU_ASSERT_EQUAL_MESSAGE(what, c.slots, MultiDimIteratorDataTestAccess::counters(ring).blockCount);
        VARNU_ASSERT_EQUAL_MESSAGE(what, c.readAhead, MultiDimIteratorDataTestAccess::counters(ring).blocksAhead);
        CPPUNIT_ASSERT_MESSAGE(what, it->next());
        VARNU_ASSERT_EQUAL_MESSAGE(what, c.requestedAfterNext,
                                   MultiDimIteratorDataTestAccess::counters(ring).requested);
    }
}

// --- failures in the three error modes ---------------------------------------------------

namespace {

// What one failure scenario works on.
struct Context {
    MultiDimIteratorTest& fixture;
    MultiDimIterator* it;
    // Null until prepare makes it; each family whose calls use the tuple creates it there.
    varnu::ITuple* tuple;
};

// The exception class the default call-back must raise.
enum class Raised { Any, Runtime, InvalidUse };

// Any accepts every varnu::Exception; the other two also accept classes derived from theirs,
// because of the dynamic_cast.
bool isRaised(Raised raised, const varnu::Exception& e)
{
    switch (raised) {
    case Raised::Runtime:
        return dynamic_cast<const varnu::RuntimeException*>(&e) != nullptr;
    case Raised::InvalidUse:
        return dynamic_cast<const varnu::InvalidUseException*>(&e) != nullptr;
    case Raised::Any:
        break;
    }
    return true;
}

// One failing call: it answers false where it has no answer of its own.
struct Call {
    std::function<bool(Context&)> run;
    // The test's text when the default call-back raises nothing.
    const char* noThrowText;
};

// One family of failures, the same in every error mode: prepare, then the
// default error injected into the host iterator where asked, then the
// failing calls (all of them with the default call-back, which raises each;
// the collecting modes make only calls[collected], whose one failure they
// collect), then the steps after (none in the closing mode: the session is
// gone).
struct Family {
    const char* what;
    std::function<void(Context&)> prepare;
    bool inject;
    std::vector<Call> calls;
    // Index into calls, read by the collecting modes only; ThrowMode runs the whole list.
    std::size_t collected;
    Raised raised;
    // The messages of the one failure, and the text of the first (null: not
    // checked).
    unsigned long count;
    const char* text;
    // Whether the collected call must answer false.
    bool answersFalse;
    // Called without a check for empty, unlike prepare, so a row needs the function of each mode
    // that uses it: this one for ThrowMode, afterIgnore for IgnoreMode.
    std::function<void(Context&)> afterThrow;
    std::function<void(Context&)> afterIgnore;
};

const char* const HostError = "P: muhahahahahaha";
const char* const NoPosition = "P: Not currently on a position.";
const char* const NoPositionThrow = "expected a throw because iter is not onPosition.";

void closeIt(Context& c)
{
    c.it->close();
}

void nextAndClose(Context& c)
{
    // A call made too early must not spoil the iterator: it can still be started afterwards.
    CPPUNIT_ASSERT(c.it->next());
    c.it->close();
}

void stepOnce(Context& c)
{
    CPPUNIT_ASSERT(c.it->next());
}

// Ten steps to (2,1,5), a write there and a waiting flush with the change
// query: the host reports "P" changed and the iterator is out of date.
void makeOutOfDate(Context& c)
{
    for (int i = 0; i < 10; ++i)
        c.it->next();
    c.tuple = c.it->createTuple();
    c.it->getTuple(c.tuple);
    c.fixture.m_MultiDim->setValue(c.tuple, 3.14);
    Session* session = c.fixture.m_Session;
    kit::expectNoInternalException([session] { session->flushAll(true, -1); }, kit::NotAboutThis);
    // Shows that the preparation worked, so the failure of the following next() can be put down to
    // this status.
    VARNU_ASSERT_EQUAL(MultiDimIterator::OutOfDate, MultiDimIteratorTestAccess::status(*c.it));
}

void readDoubleAndClose(Context& c)
{
    // The read with the wrong type must leave the iterator on its first tuple, with the value
    // still readable as a double.
    VARNU_ASSERT_EQUAL(1.0, valueOf(c.it));
    c.it->close();
}

// The values index the array in family(), so both lists must keep the same order; a new family
// goes to the same place in each.
enum FamilyId { GettingBlocks, ResetError, OutOfDateNext, SearchError, NoPositionTuple, NoPositionValue, WrongValue, WrongAs };

const Family& family(FamilyId id)
{
    // Built at the first call and then shared by all modes. The functions capture nothing and keep
    // their state in the Context, so a row can run again in another test. A failed next() or
    // search for blocks is expected to leave two messages, a failed reset() one.
    static const Family families[] = {
        {"getting blocks", nullptr, true,
         {{[](Context& c) { return c.it->next(); }, "expected a throw because of the error."}}, 0, Raised::Any, 2,
         HostError, true, closeIt, closeIt},
        {"reset", stepOnce, true,
         {{[](Context& c) { c.it->reset(); return false; }, "expected a throw because of the error."}}, 0,
         Raised::Any, 1, HostError, false, closeIt, closeIt},
        {"next while out of date", makeOutOfDate, false,
         {{[](Context& c) { return c.it->next(); }, "expected a throw because it is out of date."}}, 0,
         Raised::Runtime, 1, "P: Iterator out of date.", true,
         [](Context& c) {
             c.it->reset();
             c.it->close();
         },
         [](Context& c) {
             // reset() ends the out-of-date status, so next() answers again without a new
             // iterator.
             c.it->reset();
             CPPUNIT_ASSERT(c.it->next());
             c.it->close();
         }},
        {"search",
         [](Context& c) {
             // Made before the error is injected, so that the search is the first call to meet it.
             c.tuple = c.it->createTuple();
             setKey(c.tuple, 9, 9, 9);
         },
         true, {{[](Context& c) { return c.it->lowerBound(c.tuple); }, "expected a throw because of the error."}}, 0,
         Raised::Any, 2, HostError, false, closeIt, closeIt},
        {"getTuple without a position", [](Context& c) { c.tuple = c.it->createTuple(); }, false,
         {{[](Context& c) { c.it->getTuple(c.tuple); return false; }, NoPositionThrow}}, 0, Raised::InvalidUse, 1,
         NoPosition, false, nextAndClose, nextAndClose},
        {"getValue without a position", nullptr, false,
         {{[](Context& c) { valueOf(c.it); return false; }, NoPositionThrow}}, 0, Raised::InvalidUse, 1, NoPosition,
         false, nextAndClose, nextAndClose},
        {"getValue(int&) of doubles", stepOnce, false,
         {{[](Context& c) {
               int value = 0;
               c.it->getValue(value);
               return false;
           },
           "expected a throw because value type is not int."}},
         0, Raised::InvalidUse, 1, nullptr, false, readDoubleAndClose, readDoubleAndClose},
        {"as of doubles", stepOnce, false,
         {{[](Context& c) { c.it->asInt(); return false; }, "expected a throw because value type is not int."},
          {[](Context& c) { c.it->asElement(); return false; }, "expected a throw because value type is not element."},
          {[](Context& c) { c.it->asString(); return false; }, "expected a throw because value type is not string."},
          {[](Context& c) { c.it->asCString(); return false; }, "expected a throw because value type is not string."}},
         1, Raised::InvalidUse, 1, nullptr, false,
         [](Context& c) {
             // All four wrong calls have run on this iterator by now, and it must still give its
             // first value. The null below means that this row cannot run in IgnoreMode: calling
             // an empty std::function throws std::bad_function_call.
             CPPUNIT_ASSERT_DOUBLES_EQUAL(1.0, c.it->asDouble(), 0.1);
             c.it->close();
         },
         nullptr},
    };
    return families[id];
}

// The default call-back: each call raises the family's class (the first
// text checked where the family gives one); then the steps after.
struct ThrowMode {
    static void install(UnitBaseTest&) {}
    static void fail(Context& c, const Family& f)
    {
        // The calls share one iterator, so each failure has to leave it fit for the next call.
        for (const Call& call : f.calls) {
            bool raised = false;
            try {
                call.run(c);
            } catch (const varnu::Exception& e) {
                // An exception of another class leaves the test as it is, with its own text, and
                // does not count as the expected one.
                if (!isRaised(f.raised, e))
                    throw;
                raised = true;
                if (f.text)
                    VARNU_ASSERT_EQUAL(f.text, e.what());
            }
            if (!raised)
                CPPUNIT_ASSERT_MESSAGE(call.noThrowText, false);
        }
        f.afterThrow(c);
    }
};

// The collecting modes: the one call, its answer, the messages; then the
// mode's steps after.
template <class Policy>
struct CollectingMode {
    static void install(UnitBaseTest& fixture) { Policy::install(fixture); }
    static void fail(Context& c, const Family& f)
    {
        // The closing mode has no session left after this call, so the code shared by both modes
        // goes on with the stored answer and the message list only.
        const bool answer = f.calls[f.collected].run(c);
        if (f.answersFalse)
            CPPUNIT_ASSERT(!answer);
        kit::expectMessages(Policy::messages(c.fixture), kit::failure(f.count, f.text));
        Policy::after(c, f);
    }
};

struct IgnorePolicy : kit::Ignore {
    static void after(Context& c, const Family& f) { f.afterIgnore(c); }
};

// The session closed itself with the failure: nothing more is touched.
struct ClosePolicy : kit::Close {
    static void after(Context&, const Family&) {}
};

typedef CollectingMode<IgnorePolicy> IgnoreMode;
typedef CollectingMode<ClosePolicy> CloseMode;

// The mode is installed first (before the world, so that it sees every
// failure), then the world, the family's preparation and its failure.
template <class Mode>
void runFamily(MultiDimIteratorTest& fixture, FamilyId id)
{
    const Family& f = family(id);
    kit::labelled(f.what, [&] {
        Mode::install(fixture);
        MultiDimIterator* it = fixture.setUp3D();
        CPPUNIT_ASSERT(it);
        Context c{fixture, it, nullptr};
        // Preparation comes before the injected error, because steps such as stepOnce need a host
        // iterator that still works.
        if (f.prepare)
            f.prepare(c);
        if (f.inject)
            kit::injectDefaultError(*fixture.m_MockIterator);
        Mode::fail(c, f);
    });
}

} // namespace

// Each test from here on pairs one mode with one row of the table and has no steps of its own, so
// changing a row changes it in every mode that runs it.
void MultiDimIteratorTest::testGettingBlocksErrorThrow() { runFamily<ThrowMode>(*this, GettingBlocks); }
void MultiDimIteratorTest::testResetErrorThrow() { runFamily<ThrowMode>(*this, ResetError); }
void MultiDimIteratorTest::testNextErrorThrow() { runFamily<ThrowMode>(*this, OutOfDateNext); }
void MultiDimIteratorTest::testGetTupleErrorThrow() { runFamily<ThrowMode>(*this, NoPositionTuple); }
void MultiDimIteratorTest::testGetValueErrorThrow() { runFamily<ThrowMode>(*this, NoPositionValue); }
void MultiDimIteratorTest::testGetWrongValueThrow() { runFamily<ThrowMode>(*this, WrongValue); }
void MultiDimIteratorTest::testWrongAsThrow() { runFamily<ThrowMode>(*this, WrongAs); }

void MultiDimIteratorTest::testGettingBlocksErrorIgnore() { runFamily<IgnoreMode>(*this, GettingBlocks); }
void MultiDimIteratorTest::testResetErrorIgnore() { runFamily<IgnoreMode>(*this, ResetError); }
void MultiDimIteratorTest::testNextErrorIgnore() { runFamily<IgnoreMode>(*this, OutOfDateNext); }
void MultiDimIteratorTest::testGetTupleErrorIgnore() { runFamily<IgnoreMode>(*this, NoPositionTuple); }
void MultiDimIteratorTest::testGetValueErrorIgnore() { runFamily<IgnoreMode>(*this, NoPositionValue); }
void MultiDimIteratorTest::testGetWrongValueIgnore() { runFamily<IgnoreMode>(*this, WrongValue); }

void MultiDimIteratorTest::testGettingBlocksErrorClose() { runFamily<CloseMode>(*this, GettingBlocks); }
void MultiDimIteratorTest::testResetErrorClose() { runFamily<CloseMode>(*this, ResetError); }
void MultiDimIteratorTest::testNextErrorClose() { runFamily<CloseMode>(*this, OutOfDateNext); }
void MultiDimIteratorTest::testSearchErrorClose() { runFamily<CloseMode>(*this, SearchError); }
void MultiDimIteratorTest::testGetTupleErrorClose() { runFamily<CloseMode>(*this, NoPositionTuple); }
void MultiDimIteratorTest::testGetValueErrorClose() { runFamily<CloseMode>(*this, NoPositionValue); }
void MultiDimIteratorTest::testGetWrongValueClose() { runFamily<CloseMode>(*this, WrongValue); }
void MultiDimIteratorTest::testWrongAsClose() { runFamily<CloseMode>(*this, WrongAs); }

// --- an iterator reset after a write --------------------------------------------------------

void MultiDimIteratorTest::testIteratorNOTood()
{
    MultiDimIterator* it = setUp3D();
    CPPUNIT_ASSERT(it);
    varnu::ITuple* tuple = m_MultiDim->createTuple();
    for (int i = 0; i < 3; ++i)
        tuple->getElement(i)->setOrdinal(1);
    m_MultiDim->setValue(tuple, 8.9);
    m_MultiDim->flush();
    // The place of this reset is the point of the test: it follows the flushed write, so the
    // change reported by updateData below must not put the iterator out of date. In makeOutOfDate
    // the change arrives with no reset in between, and the next next() fails.
    it->reset();
    CPPUNIT_ASSERT(it->next());
    std::vector<varnu::IData*> changed;
    m_Session->updateData(changed, -1);
    // The change to "P" must really be reported; otherwise the next() below would prove nothing.
    VARNU_ASSERT_EQUAL(1UL, changed.size());
    VARNU_ASSERT_EQUAL(m_MultiDim, changed[0]);
    try {
        CPPUNIT_ASSERT(it->next());
    } catch (const varnu::Exception&) {
        CPPUNIT_ASSERT_MESSAGE("iterator was already reset", false);
    }
}

// --- not registered ----------------------------------------------------------------------

void MultiDimIteratorTest::testNextSearchManyBlocks()
{
    MultiDimIterator* it = setUp3D();
    varnu::ITuple* tuple = it->createTuple();
    for (int i = 0; i < 70; ++i)
        CPPUNIT_ASSERT(it->next());
    // Seventy steps end on index 69, block 17, position 1. With one block read ahead, blocks 0 to
    // 18 have been asked for, which makes 19.
    checkIterStatus(it, 17, 1, 19, 0);
    // The first three searches are expected to be answered within cycle 0, going back without
    // lowering the requested count: (5,6,8) is the 38th tuple, index 37 = 9 * 4 + 1. The search
    // for (1,1,3) is expected to start cycle 1, with its hit at the head of block 0.
    runSteps(*this, it, tuple,
             {
                 Step::search("(5,5,5)", {5, 5, 5}, {5, 6, 8}, {9, 1, 19, 0}),
                 Step::search("(4,2,8)", {4, 2, 8}, {4, 3, 1}, {7, 2, 19, 0}),
                 Step::search("(5,9,2)", {5, 9, 2}, {5, 9, 3}, {11, 2, 19, 0}),
                 Step::search("(1,1,3)", {1, 1, 3}, {1, 2, 3}, {0, 0, 2, 1}),
             });
    it->close();
}

void MultiDimIteratorTest::testSearch()
{
    MultiDimIterator* it = setUp3D();
    // Step 1 starts cycle 1 with (1,6,9) at the head of block 0, and steps 2 to 9 are expected to
    // move back and forth within that cycle. Step 8 goes from position 3 into block 2, so the
    // requested count becomes 4 and stays there when step 9 goes back. Step 10 finds nothing, yet
    // it uses up a cycle and leaves position -1; each search after it is expected to open another
    // cycle.
    runSteps(*this, it, it->createTuple(),
             {
                 Step::search("1", {1, 6, 8}, {1, 6, 9}, {0, 0, 2, 1}),
                 Step::search("2", {2, 1, 7}, {2, 1, 8}, {1, 2, 3, 1}),
                 Step::search("3", {1, 7, 1}, {1, 7, 1}, {0, 2, 3, 1}),
                 Step::search("4", {1, 7, 0}, {1, 7, 0}, {0, 1, 3, 1}),
                 Step::search("5", {1, 8, 5}, {2, 1, 5}, {1, 0, 3, 1}),
                 Step::search("6", {1, 7, 9}, {2, 1, 5}, {1, 0, 3, 1}),
                 Step::search("7", {2, 2, 0}, {2, 2, 1}, {1, 3, 3, 1}),
                 Step::next("8", {2, 2, 3}, {2, 0, 4, 1}),
                 Step::search("9", {1, 7, 5}, {2, 1, 5}, {1, 0, 4, 1}),
                 Step::notFound("10", {9, 9, 9}, {0, -1, 2, 2}),
                 Step::search("11", {4, 3, 1}, {4, 3, 1}, {0, 0, 2, 3}),
                 Step::search("12", {3, 3, 1}, {3, 4, 5}, {0, 0, 2, 4}),
                 Step::search("13", {6, 6, 6}, {6, 6, 8}, {0, 0, 2, 5}),
             });
    it->close();
}

} // namespace duzo4rar
