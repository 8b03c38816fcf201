// Buffered writes in a session whose transport takes frames of 4096 bytes
// (3076 for the entries of one call): a buffer's flush goes out in as many
// calls as it needs, each within the frame, the entries in order and under
// one request number; when a later call cannot go out, what went stays
// sent and the rest stays buffered for the next flush, each entry sent once.
#include "DataTestSupport.h"

#include "data/Buffer.h"
#include "data/MultiDimView.h"
#include "testhost/ConfigTestAccess.h"

#include <functional>
#include <string>
#include <vector>

using DataTest::DataFixture;
using DataTest::Flush;
using DataTest::RecordingData;
using DataTest::Texts;
using duzo4rar::MultiDimAdmin;

namespace {

const char* const kFrames = "{\"maxFrameSize\": 4096}";

const char* const kT0[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
const char* const kT1[] = {"uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"};

// The k-th tuple of T0 x T1 (cyclic).
varnu::Tuple pairAt(int k)
{
    varnu::Tuple tuple;
    tuple.add(kT0[k / 9 % 9]).add(kT1[k % 9]);
    return tuple;
}

// The bytes a flush call's entries take on the wire: 4 a tuple position, 8
// a double, 4 an integer, a text's 4-byte length and its bytes.
std::size_t entryBytes(const Flush& flush)
{
    std::size_t bytes = 4 * flush.tuples.size() + 8 * flush.doubles.size() + 4 * flush.ints.size();
    for (const std::string& text : flush.texts)
        bytes += 4 + text.size();
    return bytes;
}

std::vector<std::size_t> sizesOf(const std::vector<Flush>& flushes)
{
    std::vector<std::size_t> sizes;
    for (const Flush& flush : flushes)
        sizes.push_back(flush.doubles.size() + flush.ints.size() + flush.texts.size());
    return sizes;
}

// The values of every flush, in order, as text.
Texts sentValues(const std::vector<Flush>& flushes)
{
    Texts values;
    for (const Flush& flush : flushes) {
        for (double d : flush.doubles)
            values.push_back(std::to_string(d));
        for (int i : flush.ints)
            values.push_back(std::to_string(i));
        values.insert(values.end(), flush.texts.begin(), flush.texts.end());
    }
    return values;
}

} // namespace

class FrameCutWriteTest : public DataFixture {
    CPPUNIT_TEST_SUITE(FrameCutWriteTest);
    CPPUNIT_TEST(testFlushIsCutToTheFrame);
    CPPUNIT_TEST(testLaterCallThatCannotGoOut);
    CPPUNIT_TEST(testTextCallsHoldAtMostMaxTransmitSize);
    CPPUNIT_TEST(testOperationsOwnFlushKeepsTheUnsentRest);
    CPPUNIT_TEST_SUITE_END();

public:
    // Per value kind, writes whose flush outgrows one frame: updateData
    // sends them in calls of as many entries as fit (20 bytes a double
    // entry of P, 12 an integer entry, 1012 a text entry of 1000 bytes; texts
    // of unequal length each as long as it is), in write order, under one
    // request number, and the buffer is empty after.
    void testFlushIsCutToTheFrame()
    {
        struct Row {
            const char* what;
            // Opens the identifier, writes count values (the k-th as
            // valueOf(k)) and answers its recording mock.
            std::function<RecordingData<3>*(DataFixture&, int)> write3D;
            std::function<RecordingData<2>*(DataFixture&, int)> write2D;
            int count;
            std::vector<std::size_t> calls;
            // The k-th value as sentValues shows it.
            std::function<std::string(int)> sent;
        };
        const auto textOf = [](int k) { return std::to_string(k) + std::string(1000 - std::to_string(k).size(), 't'); };
        // Short texts first: a later call's room counts its own texts.
        const auto shortThenLong = [&](int k) { return k < 3 ? "short " + std::to_string(k) : textOf(k); };
        // Writes the k-th text as text(k).
        const auto texts = [](const std::function<std::string(int)>& text) {
            return [text](DataFixture& f, int count) {
                RecordingData<2>* mock = nullptr;
                MultiDimAdmin* sp = f.openRecorded(f.getMockStringData2D("SP", false), mock);
                for (int k = 0; k < count; ++k)
                    sp->setValue(pairAt(k), text(k).c_str());
                return mock;
            };
        };
        const auto asDouble = [](int k) { return std::to_string(1.0 * k); };
        const auto asInteger = [](int k) { return std::to_string(k); };
        const Row rows[] = {
            {"200 doubles of P",
             [](DataFixture& f, int count) {
                 RecordingData<3>* mock = nullptr;
                 MultiDimAdmin* p = f.openData3D("P", mock);
                 for (int k = 0; k < count; ++k)
                     p->setValue(DataFixture::labels(kT0[k % 9], "dos", "tre"), 1.0 * k);
                 return mock;
             },
             nullptr, 200, {153, 47}, asDouble},
            {"600 integers of a 2-dimensional identifier", nullptr,
             [](DataFixture& f, int count) {
                 // Room for 600 entries before the transmit limit.
                 f.setSessionMaxBufferSize(65536);
                 f.setSessionMaxTransmitSize(65536);
                 RecordingData<2>* mock = nullptr;
                 MultiDimAdmin* ip = f.openRecorded(f.getMockIntData2D("IP", false), mock);
                 for (int k = 0; k < count; ++k)
                     ip->setValue(pairAt(k), k);
                 return mock;
             },
             600, {256, 256, 88}, asInteger},
            {"7 texts of 1000 bytes", nullptr, texts(textOf), 7, {3, 3, 1}, textOf},
            {"3 short texts, then 6 of 1000 bytes", nullptr, texts(shortThenLong), 9, {5, 3, 1}, shortThenLong},
        };
        for (const Row& row : rows) {
            DataTest::ScopedFixture scoped(kFrames);
            DataFixture& f = scoped.fixture;
            std::vector<Flush>* flushes = nullptr;
            if (row.write3D)
                flushes = &row.write3D(f, row.count)->flushes;
            else
                flushes = &row.write2D(f, row.count)->flushes;
            CPPUNIT_ASSERT_MESSAGE(row.what, flushes->empty());
            f.m_Session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, row.calls, sizesOf(*flushes));
            Texts expected;
            for (int k = 0; k < row.count; ++k)
                expected.push_back(row.sent(k));
            CPPUNIT_ASSERT_MESSAGE(row.what, expected == sentValues(*flushes));
            for (const Flush& flush : *flushes) {
                CPPUNIT_ASSERT_MESSAGE(row.what, entryBytes(flush) <= 3076);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, flushes->front().requestNr, flush.requestNr);
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, 0, f.sessionBufferSize());
        }
    }

    // 200 doubles of P go in calls of 153 and 47. The second call cannot go
    // out: its send fails (the connection went), or its admission waits in
    // vain (MaxFlush 1, the first call unanswered) until updateData's
    // deadline. Either way that updateData reports it once; the first call's
    // entries are not sent again, the rest stays buffered, and the next
    // updateData sends exactly those, once.
    void testLaterCallThatCannotGoOut()
    {
        const struct {
            const char* what;
            std::function<void(DataFixture&, RecordingData<3>&)> stop;
            std::function<void(DataFixture&, RecordingData<3>&)> resume;
            int seconds;
            const char* reported;
        } rows[] = {
            {"a failed send",
             [](DataFixture&, RecordingData<3>& mock) { mock.sendsBeforeFailing = 1; },
             [](DataFixture&, RecordingData<3>& mock) { mock.sendsBeforeFailing = -1; }, 0,
             "9 P.flushDoubles: connection to host lost"},
            {"an admission past its deadline",
             [](DataFixture& f, RecordingData<3>&) {
                 duzo4rar::ConfigTestAccess::setMaxFlush(duzo4rar::SessionTestAccess::config(*f.m_Session), 1);
                 DataTest::closeGate(f.m_RunState);
             },
             [](DataFixture& f, RecordingData<3>&) { f.m_RunState.activate(); }, 1,
             "7 Session: Timeout while waiting for flushes to return."},
        };
        for (const auto& row : rows) {
            DataTest::ScopedFixture scoped(kFrames);
            DataFixture& f = scoped.fixture;
            f.userIgnoreError();
            RecordingData<3>* mock = nullptr;
            MultiDimAdmin* p = twoHundredOfP(f, mock);
            row.stop(f, *mock);
            f.m_Session->updateData(row.seconds);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts{row.reported}, DataTest::codesAndTexts(f.m_MockCB.m_messages));
            f.m_MockCB.m_messages.clear();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, std::vector<std::size_t>{153}, sizesOf(mock->flushes));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, 47, buffered(p));

            row.resume(f, *mock);
            f.m_Session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts(), DataTest::codesAndTexts(f.m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, (std::vector<std::size_t>{153, 47}), sizesOf(mock->flushes));
            Texts expected;
            for (int k = 0; k < 200; ++k)
                expected.push_back(std::to_string(1.0 * k));
            CPPUNIT_ASSERT_MESSAGE(row.what, expected == sentValues(mock->flushes));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, 0, buffered(p));
        }
    }

    // The second call of 200 doubles cannot go out in a flush an operation
    // runs for itself (the background flush): the operation reports
    // nothing, the 47 entries stay buffered with their budget, and the next
    // updateData sends exactly those, once, and reports the failure, once.
    void testOperationsOwnFlushKeepsTheUnsentRest()
    {
        DataTest::ScopedFixture scoped(kFrames);
        DataFixture& f = scoped.fixture;
        f.userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = twoHundredOfP(f, mock);
        mock->sendsBeforeFailing = 1;
        f.m_Session->flibAll();
        CPPUNIT_ASSERT_EQUAL(Texts(), DataTest::codesAndTexts(f.m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::size_t>{153}, sizesOf(mock->flushes));
        CPPUNIT_ASSERT_EQUAL(47, buffered(p));
        CPPUNIT_ASSERT(f.sessionBufferSize() > 0);

        mock->sendsBeforeFailing = -1;
        f.m_Session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts{"9 P.flushDoubles: connection to host lost"},
                             DataTest::codesAndTexts(f.m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::size_t>{153, 47}), sizesOf(mock->flushes));
        Texts expected;
        for (int k = 0; k < 200; ++k)
            expected.push_back(std::to_string(1.0 * k));
        CPPUNIT_ASSERT(expected == sentValues(mock->flushes));
        CPPUNIT_ASSERT_EQUAL(0, buffered(p));
        f.m_MockCB.m_messages.clear();
        f.m_Session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts(), DataTest::codesAndTexts(f.m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(size_t(2), mock->flushes.size());
    }

    // With frames of 64 KiB and MaxTransmitSize 5120, a text buffer's flush
    // goes in calls of at most 5120 bytes of entries (1012 a text entry of
    // 1000 bytes: five to a call), and a text longer than that goes in a
    // call of its own, the others around it as they fit.
    void testTextCallsHoldAtMostMaxTransmitSize()
    {
        const auto textOf = [](int k, size_t length) {
            return std::to_string(k) + std::string(length - std::to_string(k).size(), 't');
        };
        const struct {
            const char* what;
            std::vector<size_t> lengths;
            std::vector<std::size_t> calls;
        } rows[] = {
            {"20 texts of 1000 bytes", std::vector<size_t>(20, 1000), {5, 5, 5, 5}},
            {"a text of 7000 bytes among six of 1000", {1000, 1000, 1000, 7000, 1000, 1000, 1000}, {3, 1, 3}},
        };
        for (const auto& row : rows) {
            DataTest::ScopedFixture scoped("{\"maxFrameSize\": 65536}");
            DataFixture& f = scoped.fixture;
            f.setSessionMaxTransmitSize(5120);
            RecordingData<2>* mock = nullptr;
            MultiDimAdmin* sp = f.openRecorded(f.getMockStringData2D("SP", false), mock);
            Texts written;
            for (size_t k = 0; k < row.lengths.size(); ++k) {
                written.push_back(textOf(static_cast<int>(k), row.lengths[k]));
                sp->setValue(pairAt(static_cast<int>(k)), written.back().c_str());
            }
            f.m_Session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, row.calls, sizesOf(mock->flushes));
            CPPUNIT_ASSERT_MESSAGE(row.what, written == sentValues(mock->flushes));
            for (const Flush& flush : mock->flushes)
                CPPUNIT_ASSERT_MESSAGE(row.what, flush.texts.size() == 1 || entryBytes(flush) <= 5120);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts(), DataTest::codesAndTexts(f.m_MockCB.m_messages));
        }
    }

private:
    // P opened with its recording mock, and the doubles 0 to 199 buffered
    // (153 and 47 to a call).
    static MultiDimAdmin* twoHundredOfP(DataFixture& f, RecordingData<3>*& mock)
    {
        MultiDimAdmin* p = f.openData3D("P", mock);
        for (int k = 0; k < 200; ++k)
            p->setValue(DataFixture::labels(kT0[k % 9], "dos", "tre"), 1.0 * k);
        return p;
    }

    // The entries the identifier's main view holds (none without a buffer).
    static int buffered(MultiDimAdmin* data)
    {
        const duzo4rar::BufferBase* buffer = mainView(data).getBuffer();
        return buffer ? buffer->getCard() : 0;
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(FrameCutWriteTest);
