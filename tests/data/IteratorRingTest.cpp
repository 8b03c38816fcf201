// The read blocks and the block ring of the value iterators, driven directly:
// the search inside a block, stale and malformed answers, block reuse, and
// answers copied on several threads while the ring starts new generations.
#include "CollectingCallBack.h"
#include "ErrorTestSupport.h"
#include "TestSupport.h"
#include "UnreadableCall.h"
#include "VectorAssertions.h"

#include "data/DataBlock.h"
#include "data/MultiDimIteratorCallBack.h"
#include "data/MultiDimIteratorData.h"
#include "session/InternalException.h"
#include "testhost/DataTestAccess.h"

#include "Common/SmartPtr.h"
#include "TULK/Exceptions.h"
#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using duzo4rar::DataBlock;
using duzo4rar::InternalException;
using duzo4rar::MultiDimIteratorData;
using duzo4rar::MultiDimIteratorDataTestAccess;
using ErrorTest::codesAndTexts;

namespace {

typedef std::vector<std::string> Texts;
const Common::TimeDelta kWait = Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);

// A ring whose copies of the generation `held` wait at a gate until it
// opens.
class GatedRing : public MultiDimIteratorData {
public:
    explicit GatedRing(varnu::ICallBack* const& callBack) : MultiDimIteratorData("R", callBack) {}

    void hold(int generation)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held = generation;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held = -1;
        m_changed.notify_all();
    }

protected:
    void copying(int requestNr, int) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held != requestNr; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = -1;
};

// A ring in which the next copy of a sequence number held waits at a gate
// until that number is released; later copies of it (twin answers) pass.
class SeqGatedRing : public MultiDimIteratorData {
public:
    explicit SeqGatedRing(varnu::ICallBack* const& callBack) : MultiDimIteratorData("R", callBack) {}

    void hold(int seqNr)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_toHold.insert(seqNr);
    }
    void release(int seqNr)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held.erase(seqNr);
        m_changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_toHold.clear();
        m_held.clear();
        m_changed.notify_all();
    }

protected:
    void copying(int, int seqNr) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_toHold.erase(seqNr))
            return;
        m_held.insert(seqNr);
        m_changed.wait(lock, [&] { return m_held.count(seqNr) == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<int> m_toHold;
    std::set<int> m_held;
};

// One block of a one-dimensional ring: tuple {seqNr}, value g * 100 + seqNr.
void deliver(MultiDimIteratorData& ring, int generation, int seqNr)
{
    ring.onData<double>(generation, seqNr, {seqNr}, {generation * 100.0 + seqNr}, DUVE::Status());
}

// Threads that each deliver one block; released and joined when the
// owner goes.
class Answerers {
public:
    explicit Answerers(GatedRing& ring) : m_ring(ring) {}
    ~Answerers()
    {
        m_ring.release();
        join();
    }
    void start(int generation, int seqNr)
    {
        m_threads.emplace_back([this, generation, seqNr] { deliver(m_ring, generation, seqNr); });
    }
    void join()
    {
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    GatedRing& m_ring;
    std::vector<std::thread> m_threads;
};

// The messages newBlock raises (none when it returns).
Texts raised(MultiDimIteratorData& ring, const Common::TimeDelta& timeout = kWait)
{
    try {
        ring.newBlock(timeout);
    } catch (InternalException& e) {
        return codesAndTexts(e.getMessages());
    }
    return Texts();
}

DUVE::Status failed(int code, const char* text)
{
    if (!text)
        return ErrorTest::makeStatus(1);
    return ErrorTest::makeStatus(1, {{code, text}});
}

} // namespace

class IteratorRingTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(IteratorRingTest);
    CPPUNIT_TEST(testLowerBoundInABlock);
    CPPUNIT_TEST(testStaleAnswerAfterResetIsDropped);
    CPPUNIT_TEST(testMalformedAnswersAreDropped);
    CPPUNIT_TEST(testFailedStatusFailsTheWait);
    CPPUNIT_TEST(testUnreadableAnswerFailsTheWait);
    CPPUNIT_TEST(testBlocksAreReusedWhenTheyFit);
    CPPUNIT_TEST(testPackedAnswerIsCopiedOutOfThePacket);
    CPPUNIT_TEST(testResetDuringACopyFreesTheBlock);
    CPPUNIT_TEST(testTerminateWaitsForACopy);
    CPPUNIT_TEST(testGatedBlocksOutOfOrderWithResets);
    CPPUNIT_TEST(testLateAnswerLeavesTheHeldBlockAlone);
    CPPUNIT_TEST(testRefusedBlockStopsTheIteration);
    CPPUNIT_TEST(testWithheldValueLeavesItsEntryABlock);
    CPPUNIT_TEST(testBlockOutOfDateEndsTheGeneration);
    CPPUNIT_TEST(testLateCopyDoesNotTakeTheSlotOfItsSuccessor);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { m_slot = &m_callBack; }

    void testLowerBoundInABlock()
    {
        DataBlock<double> block(3, 2);
        block.update({1, 5, 2, 3, 4, 1}, {1.0, 2.0, 3.0}, 0);
        const struct {
            int key[2];
            int expected;
        } cases[] = {{{0, 9}, -2}, {{1, 5}, 0}, {{1, 6}, 1}, {{2, 0}, 1}, {{2, 3}, 1},
                     {{3, 3}, 2},  {{4, 1}, 2}, {{4, 2}, -1}, {{5, 0}, -1}};
        for (const auto& c : cases) {
            const std::string what = "key (" + std::to_string(c.key[0]) + "," + std::to_string(c.key[1]) + ")";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.expected, block.lowerBound(c.key));
        }
        // Negative element numbers (labels new to the host) order as signed.
        DataBlock<int> signedBlock(2, 1);
        signedBlock.update({-5, 7}, {0, 0}, 0);
        const int negative = -6;
        const int between = 0;
        CPPUNIT_ASSERT_EQUAL(-2, signedBlock.lowerBound(&negative));
        CPPUNIT_ASSERT_EQUAL(1, signedBlock.lowerBound(&between));
    }

    // An answer of the generation before a reset changes no slot and stores
    // nothing, even with a failed status; the current one is waited for.
    // Boolean answers are ignored.
    void testStaleAnswerAfterResetIsDropped()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->init(2, 1, 1);
        const int generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(2, ring->PrepareBlocks(true));
        deliver(*ring, generation - 1, 0);
        ring->onData<double>(generation - 1, 1, {1}, {1.0}, failed(5, "stale"));
        Common::SmartPtr<duzo4rar::MultiDimIteratorCallBack> callBack(new duzo4rar::MultiDimIteratorCallBack(ring.get()));
        callBack->onBoolData(generation, 0, {0}, {true}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({-2, -2}), MultiDimIteratorDataTestAccess::slotSeqNrs(*ring));
        CPPUNIT_ASSERT(!ring->hasError());

        callBack->onDoubleData(generation, 0, {0}, {generation * 100.0}, DUVE::Status());
        const duzo4rar::DataBlockBase* block = ring->newBlock(kWait);
        CPPUNIT_ASSERT_EQUAL(0, block->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(generation * 100.0, *static_cast<const DataBlock<double>*>(block)->getValue(0));
        // The wait for the next one ends at its deadline: nothing else arrived.
        CPPUNIT_ASSERT_EQUAL(Texts({"7 R: Timeout while waiting for data for the iterator."}),
                             raised(*ring, Common::TimeDelta::FromMilliseconds(1)));
    }

    // Answers that do not fit the ring's requests are dropped and fail the
    // next wait at once with code 9; the slots stay as they were.
    void testMalformedAnswersAreDropped()
    {
        const struct {
            const char* what;
            bool initialised;
            std::function<void(MultiDimIteratorData&, int)> answer;
            const char* text;
        } cases[] = {
            {"negative sequence number", true, [](MultiDimIteratorData& r, int g) { deliver(r, g, -1); },
             "9 R: Host sent block -1, which was not requested."},
            {"sequence number not requested", true, [](MultiDimIteratorData& r, int g) { deliver(r, g, 2); },
             "9 R: Host sent block 2, which was not requested."},
            {"request not made", true, [](MultiDimIteratorData& r, int g) { deliver(r, g + 1, 0); },
             "9 R: Host answered request 2, which was not made (the current one is 1)."},
            {"tuples of another dimension", true,
             [](MultiDimIteratorData& r, int g) { r.onData<double>(g, 0, {0, 1}, {1.0}, DUVE::Status()); },
             "9 R: Host sent block 0 of 1 values with 2 tuple numbers, expected 1 per value."},
            {"values of another kind", true,
             [](MultiDimIteratorData& r, int g) { r.onData<int>(g, 0, {0}, {1}, DUVE::Status()); },
             "9 R: Host sent block 0 with values of another kind than the data's."},
            {"a block twice", true,
             [](MultiDimIteratorData& r, int g) {
                 deliver(r, g, 1);
                 deliver(r, g, 1);
             },
             "9 R: Host sent block 1 twice."},
            {"before the ring has slots", false, [](MultiDimIteratorData& r, int) { deliver(r, 0, 0); },
             "9 R: Host sent block 0 before the iterator was ready."},
        };
        for (const auto& c : cases) {
            Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
            ring->expectValues<double>();
            int generation = 0;
            if (c.initialised) {
                ring->init(2, 1, 1);
                generation = ring->reset();
                ring->PrepareBlocks(true);
            }
            c.answer(*ring, generation);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts({c.text}), codesAndTexts(storedMessages(*ring)));
            if (c.initialised) {
                const std::vector<int> slots = MultiDimIteratorDataTestAccess::slotSeqNrs(*ring);
                CPPUNIT_ASSERT_MESSAGE(c.what, slots[0] == -2);
            }
        }
    }

    // A failed status stores the host's messages (each with its own code);
    // one without messages stores code 9: either way the waiter fails at
    // once, and a reset forgets the failure.
    void testFailedStatusFailsTheWait()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->init(2, 1, 1);
        int generation = ring->reset();
        ring->PrepareBlocks(true);
        ring->onData<double>(generation, 0, {0}, {1.0}, failed(666, "refused"));
        CPPUNIT_ASSERT_EQUAL(Texts({"666 R: refused"}), raised(*ring));

        generation = ring->reset();
        ring->PrepareBlocks(true);
        ring->onData<double>(generation, 0, {0}, {1.0}, failed(0, nullptr));
        CPPUNIT_ASSERT_EQUAL(Texts({"9 R: Host answer reported a failure without a message."}), raised(*ring));

        generation = ring->reset();
        CPPUNIT_ASSERT(!ring->hasError());
        ring->PrepareBlocks(true);
        deliver(*ring, generation, 0);
        CPPUNIT_ASSERT_EQUAL(Texts(), raised(*ring));
    }

    // An answer the transport cannot read (a text the session's encoding
    // cannot hold) fails the wait at once with code 9 and the transport's
    // reason, and its block is lost; the exception goes on to the
    // transport. One of an older generation changes nothing.
    void testUnreadableAnswerFailsTheWait()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->init(2, 1, 1);
        const int generation = ring->reset();
        ring->PrepareBlocks(true);
        Common::SmartPtr<duzo4rar::MultiDimIteratorCallBack> callBack(new duzo4rar::MultiDimIteratorCallBack(ring.get()));
        const int onStringData = DUVE::IteratorCallBackIds::Method::Info::onStringData.id;
        const std::string reason = "received string cannot be converted from UTF-8 to ISO-8859-1";

        TestSupport::UnreadableCall stale({generation - 1, 0}, reason);
        CPPUNIT_ASSERT_THROW(callBack->notifyPacket(onStringData, stale), TULK::RuntimeException);
        CPPUNIT_ASSERT(!ring->hasError());
        TestSupport::UnreadableCall unreadable({generation, 0}, reason);
        CPPUNIT_ASSERT_THROW(callBack->notifyPacket(onStringData, unreadable), TULK::RuntimeException);
        CPPUNIT_ASSERT_EQUAL(Texts({"9 R: " + reason}), raised(*ring));
        CPPUNIT_ASSERT_EQUAL(Texts({"9 R: Block 0 of the iteration was lost; reset the iterator to go on."}),
                             raised(*ring));
    }

    // A smaller answer reuses the block in its slot; a larger one replaces
    // it.
    void testBlocksAreReusedWhenTheyFit()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->init(2, 1, 1);
        const struct {
            std::vector<int> tuples;
            std::size_t capacity;
        } answers[] = {{{0, 1}, 2}, {{0}, 2}, {{0, 1, 2}, 3}};
        for (const auto& a : answers) {
            const int generation = ring->reset();
            ring->PrepareBlocks(true);
            ring->onData<double>(generation, 0, a.tuples, std::vector<double>(a.tuples.size(), 1.0), DUVE::Status());
            const duzo4rar::DataBlockBase* block = ring->newBlock(kWait);
            CPPUNIT_ASSERT_EQUAL(a.tuples.size(), block->getSize());
            CPPUNIT_ASSERT_EQUAL(a.capacity, block->getCapacity());
        }
    }

    // An answer as the packet holds it (int and double lists at any
    // alignment, as the call-back reads them in place) lands in the block
    // whole, and the block keeps it once the packet's bytes are reused: the
    // packet is valid only during the call.
    void testPackedAnswerIsCopiedOutOfThePacket()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->init(2, 1, 2);
        const int generation = ring->reset();
        ring->PrepareBlocks(true);
        const std::vector<int> tuples = {1, 2, 1, 3, 4, -5};
        const std::vector<double> values = {0.5, -2.25, 1e300};
        // Off alignment by one byte each, as in a received packet.
        std::vector<unsigned char> packet(1 + tuples.size() * sizeof(int) + 1 + values.size() * sizeof(double));
        unsigned char* tupleBytes = packet.data() + 1;
        unsigned char* valueBytes = tupleBytes + tuples.size() * sizeof(int) + 1;
        std::memcpy(tupleBytes, tuples.data(), tuples.size() * sizeof(int));
        std::memcpy(valueBytes, values.data(), values.size() * sizeof(double));
        ring->onData<double>(generation, 0, TULK::PackedList<int>::at(tupleBytes, tuples.size()),
                             TULK::PackedList<double>::at(valueBytes, values.size()), DUVE::Status());
        std::fill(packet.begin(), packet.end(), 0xEE);

        const auto* block = static_cast<const DataBlock<double>*>(ring->newBlock(kWait));
        CPPUNIT_ASSERT(block);
        CPPUNIT_ASSERT_EQUAL(values.size(), block->getSize());
        for (int i = 0; i < 3; ++i) {
            const std::string what = "entry " + std::to_string(i);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, values[static_cast<size_t>(i)], *block->getValue(i));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, tuples[static_cast<size_t>(2 * i)], block->getTuple(i)[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, tuples[static_cast<size_t>(2 * i + 1)], block->getTuple(i)[1]);
        }
        // The values the iterator reads by pointer lie aligned in the block.
        CPPUNIT_ASSERT_EQUAL(std::uintptr_t(0), reinterpret_cast<std::uintptr_t>(block->getValues()) % alignof(double));
    }

    // A copy that finishes after a reset frees its block: the slot stays
    // empty and the new generation's answer is the one waited for.
    void testResetDuringACopyFreesTheBlock()
    {
        Common::SmartPtr<GatedRing> ring(new GatedRing(m_slot));
        ring->init(2, 1, 1);
        const int old = ring->reset();
        ring->PrepareBlocks(true);
        ring->hold(old);
        std::thread copier([&] { deliver(*ring, old, 0); });
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == 1; }));
        const int generation = ring->reset();
        ring->release();
        copier.join();
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({-2, -2}), MultiDimIteratorDataTestAccess::slotSeqNrs(*ring));
        CPPUNIT_ASSERT_EQUAL(0, MultiDimIteratorDataTestAccess::counters(*ring).busy);

        ring->PrepareBlocks(true);
        deliver(*ring, generation, 0);
        const duzo4rar::DataBlockBase* block = ring->newBlock(kWait);
        CPPUNIT_ASSERT_EQUAL(generation * 100.0, *static_cast<const DataBlock<double>*>(block)->getValue(0));
    }

    // terminate() returns only after the copy in progress finished, and that
    // copy's block is freed, not stored.
    void testTerminateWaitsForACopy()
    {
        Common::SmartPtr<GatedRing> ring(new GatedRing(m_slot));
        ring->init(2, 1, 1);
        const int generation = ring->reset();
        ring->PrepareBlocks(true);
        ring->hold(generation);
        std::thread copier([&] { deliver(*ring, generation, 0); });
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == 1; }));
        std::atomic<bool> terminated(false);
        std::thread terminator([&] {
            ring->terminate();
            terminated = true;
        });
        // terminate() raised the generation before it waits for the copy.
        CPPUNIT_ASSERT(TestSupport::waitFor(
            [&] { return MultiDimIteratorDataTestAccess::counters(*ring).generation == generation + 1; }));
        CPPUNIT_ASSERT(!terminated);
        ring->release();
        terminator.join();
        copier.join();
        CPPUNIT_ASSERT(terminated);
        CPPUNIT_ASSERT(MultiDimIteratorDataTestAccess::slotSeqNrs(*ring).empty());
        // Later answers find a ring that drops them unseen.
        deliver(*ring, generation, 1);
        CPPUNIT_ASSERT(!ring->hasError());
    }

    // Blocks answered on several threads in any order, stale answers among
    // them, copies held while the ring starts a new generation: the waiter
    // sees every block of its generation complete, in sequence order, and
    // nothing of an older one.
    void testGatedBlocksOutOfOrderWithResets()
    {
        Common::SmartPtr<GatedRing> ring(new GatedRing(m_slot));
        const int blocks = 4;
        ring->init(blocks, blocks - 1, 1);
        for (int round = 0; round < 50; ++round) {
            // Joined on every way out, a failed assertion included.
            Answerers threads(*ring);
            int generation = ring->reset();
            CPPUNIT_ASSERT_EQUAL(blocks, ring->PrepareBlocks(true));
            ring->hold(generation);
            for (int s = blocks - 1; s >= 0; --s)
                threads.start(generation, s);
            threads.start(generation - 1, 0);
            CPPUNIT_ASSERT(TestSupport::waitFor(
                [&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == blocks; }));
            if (round % 2 == 1) {
                // The held copies end after the reset: each is freed.
                generation = ring->reset();
                ring->release();
                threads.join();
                CPPUNIT_ASSERT_EQUAL(std::vector<int>(blocks, -2), MultiDimIteratorDataTestAccess::slotSeqNrs(*ring));
                ring->PrepareBlocks(true);
                for (int s = blocks - 1; s >= 0; --s)
                    threads.start(generation, s);
            } else {
                ring->release();
            }
            for (int s = 0; s < blocks; ++s) {
                const duzo4rar::DataBlockBase* block = ring->newBlock(kWait);
                CPPUNIT_ASSERT_EQUAL(s, block->getSeqNr());
                CPPUNIT_ASSERT_EQUAL(generation * 100.0 + s, *static_cast<const DataBlock<double>*>(block)->getValue(0));
            }
            threads.join();
            CPPUNIT_ASSERT(!ring->hasError());
        }
    }

    // A block whose wait timed out is waited for again and taken when it
    // comes late: nothing more is requested meanwhile, nothing is skipped.
    // A twin answer of a block the iterator has left, whose slot was
    // requested again, is dropped: the block the iterator stands on in that
    // slot keeps its tuples and values, whether the twin would fit it or
    // not, and nothing fails.
    void testLateAnswerLeavesTheHeldBlockAlone()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->expectValues<double>();
        ring->init(2, 1, 1);
        const int generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(2, ring->PrepareBlocks(true));
        // Block 0 does not come in time.
        CPPUNIT_ASSERT_EQUAL(Texts({"7 R: Timeout while waiting for data for the iterator."}),
                             raised(*ring, Common::TimeDelta::FromMilliseconds(1)));
        CPPUNIT_ASSERT_EQUAL(0, ring->PrepareBlocks(true));
        deliver(*ring, generation, 1);
        deliver(*ring, generation, 0);
        CPPUNIT_ASSERT_EQUAL(0, ring->newBlock(kWait)->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(1, ring->PrepareBlocks(true));
        CPPUNIT_ASSERT_EQUAL(1, ring->newBlock(kWait)->getSeqNr());
        // Block 2 goes into slot 0, block 0's slot.
        CPPUNIT_ASSERT_EQUAL(1, ring->PrepareBlocks(true));
        deliver(*ring, generation, 2);
        const duzo4rar::DataBlockBase* held = ring->newBlock(kWait);
        const struct {
            const char* what;
            std::vector<int> tuples;
        } late[] = {{"a twin that fits the block", {7}}, {"a larger twin", {7, 8, 9}}};
        for (const auto& l : late) {
            ring->onData<double>(generation, 0, l.tuples, std::vector<double>(l.tuples.size(), -1.0), DUVE::Status());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(l.what, held, MultiDimIteratorDataTestAccess::slot(*ring, 0));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(l.what, 2, held->getSeqNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(l.what, std::size_t(1), held->getSize());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(l.what, 2, *held->getTuple(0));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(l.what, generation * 100.0 + 2,
                                         *static_cast<const DataBlock<double>*>(held)->getValue(0));
            CPPUNIT_ASSERT_MESSAGE(l.what, !ring->hasError());
        }
        // The iteration goes on.
        CPPUNIT_ASSERT_EQUAL(1, ring->PrepareBlocks(true));
        deliver(*ring, generation, 3);
        CPPUNIT_ASSERT_EQUAL(3, ring->newBlock(kWait)->getSeqNr());
    }

    // An answer of one entry whose failed status holds one message of code
    // 5 is that entry with its value withheld (a text too long for the
    // session's frames): it stores no failure, its block takes its slot
    // with the entry's tuple, marked with the host's message, and the
    // blocks after it come as usual; the slot's next answer is the host's
    // values again. (A failed status of another code, or with no entry,
    // fails the wait: testFailedStatusFailsTheWait,
    // testRefusedBlockStopsTheIteration, testBlockOutOfDateEndsTheGeneration.)
    void testWithheldValueLeavesItsEntryABlock()
    {
        const std::string tooLong = "A value of 5000 bytes is longer than the 3072 bytes one answer can carry.";
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->expectValues<std::string>();
        ring->init(3, 2, 2);
        const int generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(3, ring->PrepareBlocks(true));
        ring->onData<std::string>(generation, 0, {1, 2}, {"a"}, DUVE::Status());
        ring->onData<std::string>(generation, 1, {1, 3}, {""}, failed(5, tooLong.c_str()));
        ring->onData<std::string>(generation, 2, {2, 1}, {"b"}, DUVE::Status());
        CPPUNIT_ASSERT(!ring->hasError());
        const struct {
            int tuple[2];
            int code;
            const char* value;
        } blocks[] = {{{1, 2}, 0, "a"}, {{1, 3}, 5, ""}, {{2, 1}, 0, "b"}};
        for (int s = 0; s < 3; ++s) {
            const duzo4rar::DataBlockBase* block = ring->newBlock(kWait);
            CPPUNIT_ASSERT_EQUAL(s, block->getSeqNr());
            CPPUNIT_ASSERT_EQUAL(size_t(1), block->getSize());
            CPPUNIT_ASSERT_EQUAL(blocks[s].tuple[1], block->getTuple(0)[1]);
            CPPUNIT_ASSERT_EQUAL(blocks[s].code, block->withheldCode());
            CPPUNIT_ASSERT_EQUAL(blocks[s].code ? tooLong : std::string(), block->withheldText());
            CPPUNIT_ASSERT_EQUAL(std::string(blocks[s].value),
                                 *static_cast<const DataBlock<std::string>*>(block)->getValue(0));
            ring->PrepareBlocks(true);
        }
        // Sequence number 4 takes the slot of the withheld entry.
        ring->onData<std::string>(generation, 3, {3, 1}, {"c"}, DUVE::Status());
        ring->onData<std::string>(generation, 4, {3, 2}, {"d"}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(3, ring->newBlock(kWait)->getSeqNr());
        const duzo4rar::DataBlockBase* reused = ring->newBlock(kWait);
        CPPUNIT_ASSERT_EQUAL(4, reused->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(0, reused->withheldCode());
        CPPUNIT_ASSERT(!ring->hasError());
    }

    // A failed wait takes nothing whatever failed it: after a stored
    // failure the same block is waited for again. A block whose answer was
    // refused will not come: every later wait for it fails at once with
    // code 9, the blocks before it are still read, and a reset goes on.
    void testRefusedBlockStopsTheIteration()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->expectValues<double>();
        ring->init(3, 2, 1);
        int generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(3, ring->PrepareBlocks(true));
        deliver(*ring, generation, 0);
        ring->onData<double>(generation, 2, {2}, {2.0}, failed(666, "refused"));
        // Raised at the first wait, although block 0 is there.
        CPPUNIT_ASSERT_EQUAL(Texts({"666 R: refused"}), raised(*ring));
        CPPUNIT_ASSERT_EQUAL(0, ring->newBlock(kWait)->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(1, ring->PrepareBlocks(true));
        deliver(*ring, generation, 1);
        CPPUNIT_ASSERT_EQUAL(1, ring->newBlock(kWait)->getSeqNr());
        const char* lost = "9 R: Block 2 of the iteration was lost; reset the iterator to go on.";
        for (int attempt = 0; attempt < 2; ++attempt) {
            CPPUNIT_ASSERT_EQUAL(attempt == 0 ? 1 : 0, ring->PrepareBlocks(true));
            CPPUNIT_ASSERT_EQUAL(Texts({lost}), raised(*ring));
        }
        // Values of another kind lose their block the same way.
        generation = ring->reset();
        ring->PrepareBlocks(true);
        ring->onData<int>(generation, 0, {0}, {0}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(Texts({"9 R: Host sent block 0 with values of another kind than the data's."}),
                             raised(*ring));
        CPPUNIT_ASSERT_EQUAL(Texts({"9 R: Block 0 of the iteration was lost; reset the iterator to go on."}),
                             raised(*ring));

        generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(3, ring->PrepareBlocks(true));
        for (int s = 0; s < 3; ++s)
            deliver(*ring, generation, s);
        for (int s = 0; s < 3; ++s) {
            CPPUNIT_ASSERT_EQUAL(s, ring->newBlock(kWait)->getSeqNr());
            ring->PrepareBlocks(true);
        }
    }

    // The host refuses a block as out of date: the blocks before it are
    // read as they came, the wait for it fails with code 5 "R: Iterator out
    // of date.", and so does every later wait of the generation, although a
    // later block came (nothing is stored: no message is raised twice); a
    // waiter already waiting wakes. A refusal of an older generation or of a
    // block not requested changes nothing, another refusal is a lost block as
    // before, and a reset starts afresh.
    void testBlockOutOfDateEndsTheGeneration()
    {
        Common::SmartPtr<MultiDimIteratorData> ring(new MultiDimIteratorData("R", m_slot));
        ring->init(3, 2, 1);
        const DUVE::Status refusal = failed(5, "Iterator out of date.");
        const Texts outOfDate{"5 R: Iterator out of date."};
        const std::vector<int> kNoTuples;
        const std::vector<double> kNoValues;
        int generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(3, ring->PrepareBlocks(true));
        deliver(*ring, generation, 0);
        ring->onData<double>(generation, 1, kNoTuples, kNoValues, refusal);
        deliver(*ring, generation, 2);
        CPPUNIT_ASSERT(!ring->nextIsOutOfDate());
        CPPUNIT_ASSERT_EQUAL(0, ring->newBlock(kWait)->getSeqNr());
        CPPUNIT_ASSERT(ring->nextIsOutOfDate());
        for (int attempt = 0; attempt < 2; ++attempt) {
            ring->PrepareBlocks(true);
            CPPUNIT_ASSERT_EQUAL(outOfDate, raised(*ring));
            CPPUNIT_ASSERT(ring->nextIsOutOfDate());
        }

        // Ignored: an older generation's refusal, one of a block not
        // requested.
        const int older = generation;
        generation = ring->reset();
        CPPUNIT_ASSERT(!ring->nextIsOutOfDate());
        CPPUNIT_ASSERT_EQUAL(3, ring->PrepareBlocks(true));
        ring->onData<double>(older, 0, kNoTuples, kNoValues, refusal);
        ring->onData<double>(generation, 7, kNoTuples, kNoValues, refusal);
        deliver(*ring, generation, 0);
        CPPUNIT_ASSERT_EQUAL(0, ring->newBlock(kWait)->getSeqNr());
        CPPUNIT_ASSERT(!ring->nextIsOutOfDate());
        CPPUNIT_ASSERT(m_callBack.received.empty());

        // A waiter wakes at the refusal, well before its deadline.
        std::thread host([&] { ring->onData<double>(generation, 1, kNoTuples, kNoValues, refusal); });
        struct Join {
            std::thread& thread;
            ~Join() { thread.join(); }
        } join{host};
        CPPUNIT_ASSERT_EQUAL(outOfDate, raised(*ring, Common::TimeDelta::FromSeconds(60)));

        // Another text of code 5 is a failed answer: stored, then lost.
        generation = ring->reset();
        ring->PrepareBlocks(true);
        ring->onData<double>(generation, 0, kNoTuples, kNoValues, failed(5, "Iterator out of date!"));
        CPPUNIT_ASSERT_EQUAL(Texts({"5 R: Iterator out of date!"}), raised(*ring));
        CPPUNIT_ASSERT_EQUAL(Texts({"9 R: Block 0 of the iteration was lost; reset the iterator to go on."}),
                             raised(*ring));
        CPPUNIT_ASSERT(!ring->nextIsOutOfDate());
    }

    // A copy of a block that ends after the slot was requested again for a
    // later block (a twin answer whose copy began while the first answer's
    // was in progress, and which the iterator did not need): the later
    // block, not the late copy, takes the slot.
    void testLateCopyDoesNotTakeTheSlotOfItsSuccessor()
    {
        Common::SmartPtr<SeqGatedRing> ring(new SeqGatedRing(m_slot));
        ring->init(2, 1, 1);
        const int generation = ring->reset();
        CPPUNIT_ASSERT_EQUAL(2, ring->PrepareBlocks(true));
        ring->hold(0);
        ring->hold(2);
        std::vector<std::thread> threads;
        struct Joiner {
            SeqGatedRing& ring;
            std::vector<std::thread>& threads;
            ~Joiner()
            {
                ring.releaseAll();
                for (std::thread& t : threads)
                    t.join();
            }
        } joiner{*ring, threads};
        threads.emplace_back([&] { deliver(*ring, generation, 0); });
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == 1; }));
        // Its twin comes while that copy is in progress, and is read.
        deliver(*ring, generation, 0);
        CPPUNIT_ASSERT_EQUAL(0, ring->newBlock(kWait)->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(1, ring->PrepareBlocks(true));
        deliver(*ring, generation, 1);
        CPPUNIT_ASSERT_EQUAL(1, ring->newBlock(kWait)->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(1, ring->PrepareBlocks(true));
        threads.emplace_back([&] { deliver(*ring, generation, 2); });
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == 2; }));
        // The late copy ends first, then block 2's.
        ring->release(0);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == 1; }));
        ring->release(2);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return MultiDimIteratorDataTestAccess::counters(*ring).busy == 0; }));
        const duzo4rar::DataBlockBase* block = nullptr;
        CPPUNIT_ASSERT_NO_THROW(block = ring->newBlock(kWait));
        CPPUNIT_ASSERT_EQUAL(2, block->getSeqNr());
        CPPUNIT_ASSERT_EQUAL(generation * 100.0 + 2, *static_cast<const DataBlock<double>*>(block)->getValue(0));
        CPPUNIT_ASSERT(!ring->hasError());
    }

private:
    // The messages stored with ring, taken out.
    static std::vector<varnu::VarnuMessage> storedMessages(MultiDimIteratorData& ring)
    {
        std::vector<varnu::VarnuMessage> messages;
        ring.collectMessages(messages);
        return messages;
    }

    TestSupport::CollectingCallBack m_callBack;
    varnu::ICallBack* m_slot = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(IteratorRingTest);
