// The packet writer and reader on their own: every shape, absent and unknown
// fields, misuse, encodings, object references and hostile bodies.
#include "TestObjects.h"

#include "ObjectExportCheck.h"
#include "PacketReader.h"
#include "PacketWriter.h"
#include "WireFormat.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace TULK::impl;
using TulkTest::TestMessage;
using TulkTest::TestStatus;

namespace {

// Field names for ids 0 to 9, the scope of these tests' top-level fields and of Nest. The round
// trip needs all ten ids, one for each shape.
const char* const kNames[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", ""};

class AcceptAll : public ObjectExportCheck {
public:
    // Never objects, so a refusal to write an object in these tests comes from the writer itself
    // and not from this check.
    void checkExportable(TULK::ISkeletonObject*, int) override {}
};

// The sender's form of a tagged value: the tag and only the live member.
struct SentValue : public TULK::IRecord {
    static const char* const Names[];
    int type = 0;
    double dval = 0;
    int ival = 0;
    std::string sval;
    // Empty because this form is only written; ReadRecord overrides it to read the same fields.
    void extractSelf(TULK::IPacketExtractor&) override {}
    // The tag picks the one member that follows it. With type 2, ival 77 and dval 9.5, only fields
    // 0 and 2 go out and the 9.5 stays behind. A tag other than 1, 2 or 5 is sent alone.
    void insertSelf(TULK::IPacketInserter& w) const override
    {
        w.begin(Names);
        w.insert(0, type);
        if (type == 1)
            w.insert(1, dval);
        else if (type == 2)
            w.insert(2, ival);
        else if (type == 5)
            w.insert(3, sval);
        w.end();
    }
    TULK::FieldNames getFieldNameScope() const override { return Names; }
};
const char* const SentValue::Names[] = {"type", "dval", "ival", "sval", ""};

// The receiver's form: reads all four fields.
struct ReadRecord : public SentValue {
    // Asks for all four fields whatever the tag says. A field that was not sent leaves its member
    // as it was, so the caller's earlier values show through.
    void extractSelf(TULK::IPacketExtractor& r) override
    {
        r.begin(Names);
        r.extract(0, type);
        r.extract(1, dval);
        r.extract(2, ival);
        r.extract(3, sval);
        r.end();
    }
};

// Nests itself depth times.
struct Nest : public TULK::IRecord {
    explicit Nest(int d) : depth(d) {}
    int depth;
    // The depth read first decides whether a nested record is read at all. The inner object starts
    // at 0, takes its own depth from the packet and is then dropped, so only the outermost depth
    // reaches the caller while every level is still walked.
    void extractSelf(TULK::IPacketExtractor& r) override
    {
        r.begin(kNames);
        r.extract(0, depth);
        if (depth > 0) {
            Nest inner(0);
            r.extract(1, inner);
        }
        r.end();
    }
    void insertSelf(TULK::IPacketInserter& w) const override
    {
        w.begin(kNames);
        w.insert(0, depth);
        // Each level writes one less, down to 0, so Nest(n) makes n + 1 records: Nest(2) writes
        // the depths 2, 1 and 0.
        if (depth > 0)
            w.insert(1, Nest(depth - 1));
        w.end();
    }
    TULK::FieldNames getFieldNameScope() const override { return kNames; }
};

// A writer with what it is built from. The codec and the check must stay declared before the
// writer, because members are initialised in order of declaration and the writer's constructor is
// handed both.
struct Packet {
    explicit Packet(const char* encoding = "UTF-8") : codec(encoding), writer(codec, 0, &check) {}
    TextCodec codec;
    AcceptAll check;
    PacketWriter writer;
    // Points into the writer's own buffer, so take it after the last write, as growing a buffer
    // may move its bytes. It is good only while this Packet lives.
    const uint8_t* body() { return writer.buffer().data(); }
    size_t size() { return writer.buffer().size(); }
};

// An extractor that reads through a PacketReader but offers no reading in
// place of its own: lists read in place come from IPacketExtractor's
// copying default, as they do from extractors that hold no packed bytes.
class CopyingExtractor : public TULK::IPacketExtractor {
public:
    // Keeps a reference to the reader, which must outlive this object. Scope, position and the
    // malformed mark are the reader's own, since each call here goes straight through to it.
    explicit CopyingExtractor(PacketReader& r) : m_r(r) {}
    void begin(TULK::FieldNames names) override { m_r.begin(names); }
    void end() override { m_r.end(); }
    void extract(const int& id, int& v) override { m_r.extract(id, v); }
    void extract(const int& id, bool& v) override { m_r.extract(id, v); }
    void extract(const int& id, double& v) override { m_r.extract(id, v); }
    void extract(const int& id, std::string& v) override { m_r.extract(id, v); }
    void extract(const int& id, TULK::IRecord& v) override { m_r.extract(id, v); }
    void extract(const int& id, std::vector<int>& v) override { m_r.extract(id, v); }
    void extract(const int& id, std::vector<bool>& v) override { m_r.extract(id, v); }
    void extract(const int& id, std::vector<double>& v) override { m_r.extract(id, v); }
    void extract(const int& id, std::vector<std::string>& v) override { m_r.extract(id, v); }
    void beginArray(const int& id, uint64_t& count) override { m_r.beginArray(id, count); }
    void extractElement(TULK::IRecord& record) override { m_r.extractElement(record); }
    const TULK::IPacketContext& getContext() const override { return m_r.getContext(); }

private:
    PacketReader& m_r;
};

// Builds one field by hand: the type in byte 0, the id in bytes 1 to 4, the payload's length in
// bytes 5 to 8, then the payload. An int field is thus 9 + 4 = 13 bytes. Nothing checks that the
// payload suits the type, which lets the tests form bodies the writer would not produce.
std::string field(uint8_t type, uint32_t id, const std::string& payload)
{
    std::string f(9, '\0');
    f[0] = static_cast<char>(type);
    wire::putU32(reinterpret_cast<uint8_t*>(&f[1]), id);
    wire::putU32(reinterpret_cast<uint8_t*>(&f[5]), static_cast<uint32_t>(payload.size()));
    return f + payload;
}

// Four bytes in the order wire::putU32 gives them, used below for int values and also for counts
// and lengths inside lists and arrays.
std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    wire::putU32(reinterpret_cast<uint8_t*>(&s[0]), v);
    return s;
}

} // namespace

// Two ways of testing: a body written through a Packet and read back by a PacketReader, or a body
// put together with field() where it has to be wrong. Each test makes its own packets and readers,
// so none depends on another having run.
class PacketTest : public CppUnit::TestFixture {
    // A test method runs only if it is named in this list; adding the method alone is not enough.
    CPPUNIT_TEST_SUITE(PacketTest);
    CPPUNIT_TEST(testEveryShapeRoundTrips);
    CPPUNIT_TEST(testAbsentFieldsStayAndUnknownFieldsAreSkipped);
    CPPUNIT_TEST(testRecordArrayReplacesTheList);
    CPPUNIT_TEST(testWriterMisuseIsRefused);
    CPPUNIT_TEST(testShapeMismatchMarksTheReaderMalformed);
    CPPUNIT_TEST(testStringsAreConvertedToAndFromUtf8);
    CPPUNIT_TEST(testListTextsConvertedOneByOne);
    CPPUNIT_TEST(testObjectReferences);
    CPPUNIT_TEST(testNestingIsBounded);
    CPPUNIT_TEST(testValidatorRejectsMalformedBodies);
    CPPUNIT_TEST(testReaderSurvivesBodiesItWasNotMeantFor);
    CPPUNIT_TEST(testListsReadInPlace);
    CPPUNIT_TEST(testListsReadInPlaceRefuseOtherShapes);
    CPPUNIT_TEST_SUITE_END();

public:
    void testEveryShapeRoundTrips()
    {
        Packet p;
        TestStatus status;
        status.flags = 7;
        status.messages = {{}, {}};
        status.messages[0].code = 3;
        status.messages[0].text = "first";
        status.messages[1].code = -9;
        // The length is given because the text holds a zero byte: without it the string would end
        // after "with", and the test would not show that zero bytes survive.
        status.messages[1].text = std::string("with\0nul", 8);
        // The smallest int is written as a subtraction because 2147483648 alone does not fit an
        // int.
        const std::vector<int> ints = {1, -2, 2147483647, -2147483647 - 1};
        const std::vector<bool> bools = {true, false, true};
        // NaN is unequal even to itself, so this list cannot be compared as a whole and is checked
        // value by value below.
        const std::vector<double> doubles = {0.5, -1e300, std::nan(""), 0.0};
        // 70000 characters are more than a 16-bit length could state, and the empty text shows
        // that a length of 0 keeps its place in the list.
        const std::vector<std::string> strings = {"", "x", std::string(70000, 'y')};

        p.writer.begin(kNames);
        p.writer.insert(0, -123456);
        p.writer.insert(1, true);
        p.writer.insert(2, 2.25);
        p.writer.insert(3, std::string("text"));
        p.writer.insert(4, status);
        p.writer.insert(5, ints);
        p.writer.insert(6, bools);
        p.writer.insert(7, doubles);
        p.writer.insert(8, strings);
        // An array of count 0 owes no elements, so the scope may end at once. With a higher count,
        // end() is refused until the elements have been written.
        p.writer.beginArray(9, 0);
        p.writer.end();
        CPPUNIT_ASSERT(p.writer.isComplete());
        // An empty string from validateScope means it found no fault: what the writer makes has to
        // pass the same validator that refuses malformed bodies.
        CPPUNIT_ASSERT_EQUAL(std::string(), wire::validateScope(p.body(), p.size(), 0));

        PacketReader r(p.body(), p.size(), p.codec, nullptr, nullptr);
        int i = 0;
        bool b = false;
        double d = 0;
        std::string s;
        TestStatus st;
        // The targets start out filled, here with five messages where two were sent, and with 99,
        // "old" and 42 below. Old content left in place or appended to would make the comparisons
        // fail.
        st.messages.resize(5);
        std::vector<int> is = {99};
        std::vector<bool> bs;
        std::vector<double> ds;
        std::vector<std::string> ss = {"old"};
        uint64_t count = 42;
        r.begin(kNames);
        r.extract(0, i);
        r.extract(1, b);
        r.extract(2, d);
        r.extract(3, s);
        r.extract(4, st);
        r.extract(5, is);
        r.extract(6, bs);
        r.extract(7, ds);
        r.extract(8, ss);
        r.beginArray(9, count);
        r.end();
        CPPUNIT_ASSERT_EQUAL(-123456, i);
        CPPUNIT_ASSERT(b);
        CPPUNIT_ASSERT_EQUAL(2.25, d);
        CPPUNIT_ASSERT_EQUAL(std::string("text"), s);
        CPPUNIT_ASSERT(status == st);
        CPPUNIT_ASSERT(ints == is);
        CPPUNIT_ASSERT(bools == bs);
        CPPUNIT_ASSERT_EQUAL(size_t(4), ds.size());
        CPPUNIT_ASSERT(ds[0] == 0.5 && ds[1] == -1e300 && std::isnan(ds[2]) && ds[3] == 0.0);
        CPPUNIT_ASSERT(strings == ss);
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), count);
        CPPUNIT_ASSERT(!r.isMalformed());
    }

    void testAbsentFieldsStayAndUnknownFieldsAreSkipped()
    {
        // A tagged value as sent (tag and one member) read as the full record:
        // the members not sent keep what they held.
        Packet p;
        // Both unsent members are set as well, to values that differ from the reader's. If 9.5
        // turned up in place of 1.5, the member would have been sent or read wrongly.
        SentValue sent;
        sent.type = 2;
        sent.ival = 77;
        sent.dval = 9.5;
        sent.sval = "not sent";
        p.writer.begin(kNames);
        p.writer.insert(0, sent);
        // Lies between the two fields that are read, so a search from field 0 to field 1 has to
        // step over it by its length. The reader never asks for it, and end() must accept that.
        p.writer.insert(5, std::string("unknown to the reader"));
        p.writer.insert(1, 11);
        p.writer.end();

        PacketReader r(p.body(), p.size(), p.codec, nullptr, nullptr);
        ReadRecord got;
        got.dval = 1.5;
        got.sval = "kept";
        int second = 0;
        int absent = -5;
        r.begin(kNames);
        r.extract(1, second); // out of write order: found by id
        // This field comes before the one just read, so the reader must be able to look back and
        // not only forward.
        r.extract(0, got);
        // Id 3 was never written: no error, and absent keeps its -5.
        r.extract(3, absent);
        r.end();
        CPPUNIT_ASSERT_EQUAL(2, got.type);
        CPPUNIT_ASSERT_EQUAL(77, got.ival);
        CPPUNIT_ASSERT_EQUAL(1.5, got.dval);
        CPPUNIT_ASSERT_EQUAL(std::string("kept"), got.sval);
        CPPUNIT_ASSERT_EQUAL(11, second);
        CPPUNIT_ASSERT_EQUAL(-5, absent);
    }

    void testRecordArrayReplacesTheList()
    {
        // The three cases shrink the held list from 5 to 2, empty it from 3, and grow it from 1 to
        // 4. In each, the list must end up equal to the one sent, with no held message left over.
        struct Case {
            size_t sent;
            size_t held;
        } cases[] = {{2, 5}, {0, 3}, {4, 1}};
        for (const Case& c : cases) {
            Packet p;
            TestStatus status;
            for (size_t k = 0; k < c.sent; ++k) {
                TestMessage m;
                m.code = static_cast<int>(k);
                m.text = "m" + std::to_string(k);
                status.messages.push_back(m);
            }
            p.writer.begin(kNames);
            p.writer.insert(0, status);
            p.writer.end();
            TestStatus got;
            got.messages.resize(c.held);
            PacketReader r(p.body(), p.size(), p.codec, nullptr, nullptr);
            r.begin(kNames);
            r.extract(0, got);
            r.end();
            CPPUNIT_ASSERT(status == got);
        }
    }

    void testWriterMisuseIsRefused()
    {
        // Declared before the cases because their lambdas hold it by reference when they run.
        TestMessage m;
        // Each case is a whole sequence of calls, and the assertion covers the sequence, not one
        // call in it. In "array left short" a count of 2 is announced and one element written, so
        // end() finds one still owed; in "element beyond count" the second element has no place
        // left.
        std::vector<std::pair<const char*, std::function<void(PacketWriter&)>>> cases = {
            {"field before begin", [](PacketWriter& w) { w.insert(0, 1); }},
            {"end without begin", [](PacketWriter& w) { w.end(); }},
            {"second top-level begin", [](PacketWriter& w) { w.begin(kNames); w.end(); w.begin(kNames); }},
            {"null names", [](PacketWriter& w) { w.begin(nullptr); }},
            {"negative id", [](PacketWriter& w) { w.begin(kNames); w.insert(-1, 1); }},
            {"array left short", [&](PacketWriter& w) { w.begin(kNames); w.beginArray(0, 2); w.insertElement(m); w.end(); }},
            {"field inside a short array", [&](PacketWriter& w) { w.begin(kNames); w.beginArray(0, 1); w.insert(1, 1); }},
            {"element without array", [&](PacketWriter& w) { w.begin(kNames); w.insertElement(m); }},
            {"element beyond count", [&](PacketWriter& w) { w.begin(kNames); w.beginArray(0, 1); w.insertElement(m); w.insertElement(m); }},
        };
        for (auto& c : cases) {
            // A new packet for each case, so that what a refused call leaves behind cannot decide
            // the next one.
            Packet p;
            CPPUNIT_ASSERT_THROW_MESSAGE(c.first, c.second(p.writer), TULK::InvalidUseException);
        }
    }

    void testShapeMismatchMarksTheReaderMalformed()
    {
        Packet p;
        p.writer.begin(kNames);
        p.writer.insert(0, 5);
        p.writer.end();
        PacketReader r(p.body(), p.size(), p.codec, nullptr, nullptr);
        std::string s = "unchanged";
        r.begin(kNames);
        // The field holds an int and is asked for as a string. The type has to be checked before
        // the target is assigned, which is why s must still hold its old text afterwards.
        CPPUNIT_ASSERT_THROW(r.extract(0, s), TULK::RuntimeException);
        CPPUNIT_ASSERT(r.isMalformed());
        CPPUNIT_ASSERT(r.problem().find("expected a string") != std::string::npos);
        CPPUNIT_ASSERT_EQUAL(std::string("unchanged"), s);
    }

    void testStringsAreConvertedToAndFromUtf8()
    {
        // The same word in both encodings: the last letter is the one byte E9 in ISO-8859-1 and
        // the two bytes C3 A9 in UTF-8.
        const std::string latin1 = "caf\xE9";
        const std::string utf8 = "caf\xC3\xA9";
        Packet p("ISO-8859-1");
        p.writer.begin(kNames);
        p.writer.insert(0, latin1);
        p.writer.insert(1, std::vector<std::string>{latin1, "plain"});
        p.writer.end();
        // On the wire: UTF-8.
        std::string wireBytes(reinterpret_cast<const char*>(p.body()), p.size());
        CPPUNIT_ASSERT(wireBytes.find(utf8) != std::string::npos);
        // The two searches cannot both succeed on one text: after "caf" comes either C3 or E9. The
        // list's first text is converted too, so no E9 form may be left anywhere in the body.
        CPPUNIT_ASSERT(wireBytes.find(latin1) == std::string::npos);

        std::string a, b;
        std::vector<std::string> list;
        PacketReader asLatin1(p.body(), p.size(), p.codec, nullptr, nullptr);
        asLatin1.begin(kNames);
        asLatin1.extract(0, a);
        asLatin1.extract(1, list);
        asLatin1.end();
        CPPUNIT_ASSERT_EQUAL(latin1, a);
        CPPUNIT_ASSERT(list == (std::vector<std::string>{latin1, "plain"}));
        // The same bytes are read again with another codec. This shows that the reader's codec
        // decides the result, and that the packet carries no trace of the writer's encoding.
        TextCodec identity("UTF-8");
        PacketReader asUtf8(p.body(), p.size(), identity, nullptr, nullptr);
        asUtf8.begin(kNames);
        asUtf8.extract(0, b);
        asUtf8.end();
        CPPUNIT_ASSERT_EQUAL(utf8, b);

        // Characters the other encoding lacks: a clear runtime failure, not a
        // malformed packet.
        Packet ascii("ASCII");
        ascii.writer.begin(kNames);
        // Fails while writing: E9 is no ASCII character, so there is nothing to convert to UTF-8.
        CPPUNIT_ASSERT_THROW(ascii.writer.insert(0, latin1), TULK::RuntimeException);
        Packet euro;
        euro.writer.begin(kNames);
        euro.writer.insert(0, std::string("\xE2\x82\xAC"));
        euro.writer.end();
        // Fails while reading: the packet holds the euro sign in UTF-8, and p.codec is ISO-8859-1,
        // which has no such character.
        PacketReader r(euro.body(), euro.size(), p.codec, nullptr, nullptr);
        std::string out;
        r.begin(kNames);
        CPPUNIT_ASSERT_THROW(r.extract(0, out), TULK::TextConversionException);
        // The bytes are well formed and another codec could read them, so the reader must not be
        // marked as it is for a wrong shape.
        CPPUNIT_ASSERT(!r.isMalformed());
    }

    // A list read one text at a time: a text the encoding cannot hold is
    // left empty and named by its index, where the whole list's read fails;
    // the others are converted. An extractor without an encoding of its own
    // reads the list whole.
    void testListTextsConvertedOneByOne()
    {
        Packet sent;
        // ISO-8859-1 has the accented letter of the first text but neither the euro sign at index
        // 1 nor the Greek letter at index 3. Those two come back empty, with {1, 3} as the
        // indexes, and the list keeps its four places.
        const std::vector<std::string> texts{"caf\xC3\xA9", "\xE2\x82\xACuro", "plain", "\xCE\xA9"};
        sent.writer.begin(kNames);
        sent.writer.insert(1, texts);
        sent.writer.end();
        const TextCodec latin1("ISO-8859-1");
        const struct {
            const char* what;
            // A reference, so latin1 and the sent packet must both outlive the rows.
            const TextCodec& codec;
            std::vector<std::string> values;
            std::vector<size_t> notCarried;
        } rows[] = {
            {"ISO-8859-1", latin1, {"caf\xE9", "", "plain", ""}, {1, 3}},
            {"UTF-8", sent.codec, texts, {}},
        };
        for (const auto& row : rows) {
            PacketReader r(sent.body(), sent.size(), row.codec, nullptr, nullptr);
            // Must be gone after the read: the list is replaced, not added to.
            std::vector<std::string> values{"stale"};
            std::vector<size_t> notCarried;
            r.begin(kNames);
            r.extractEach(1, values, notCarried);
            r.end();
            CPPUNIT_ASSERT_MESSAGE(row.what, row.values == values);
            CPPUNIT_ASSERT_MESSAGE(row.what, row.notCarried == notCarried);
            CPPUNIT_ASSERT_MESSAGE(row.what, !r.isMalformed());
        }
        PacketReader whole(sent.body(), sent.size(), latin1, nullptr, nullptr);
        std::vector<std::string> values;
        whole.begin(kNames);
        // The same bytes and codec as in the first row: read as a whole, a single text that cannot
        // be held fails the entire list.
        CPPUNIT_ASSERT_THROW(whole.extract(1, values), TULK::TextConversionException);
        PacketReader copied(sent.body(), sent.size(), sent.codec, nullptr, nullptr);
        CopyingExtractor plain(copied);
        std::vector<size_t> notCarried;
        plain.begin(kNames);
        // Goes to the interface's default, which reads the list through extract(). The codec here
        // is UTF-8, so every text converts and no index is reported.
        plain.extractEach(1, values, notCarried);
        plain.end();
        CPPUNIT_ASSERT(values == texts && notCarried.empty());
    }

    void testObjectReferences()
    {
        Common::SmartPtr<TulkTest::EchoServer> never(new TulkTest::EchoServer);
        Packet p;
        p.writer.begin(kNames);
        try {
            p.writer.insertObject(0, never.get());
            // Throws a CppUnit exception, which the handler for InvalidUseException does not
            // catch, so an object accepted by mistake still fails the test.
            CPPUNIT_FAIL("a never-activated object was written");
        } catch (const TULK::InvalidUseException& e) {
            CPPUNIT_ASSERT_EQUAL(std::string("(skeleton) object has not been activated prior to inserting into the packet"),
                                 std::string(e.what()));
            CPPUNIT_ASSERT(e.getFlag());
        }
        // A proxy names an object of the peer, not one of ours.
        struct NotServed : public TULK::IObject {
            // A member and not a local value, because getLocalObjectId() returns a reference to
            // it. The 8 must not turn up among the exported ids.
            int id = 8;
            const int& getLocalObjectId() const override { return id; }
            void heartbeat() override {}
            bool refersToSameObject(const TULK::IObject*) const override { return false; }
            std::string getVersion() override { return ""; }
        };
        Common::SmartPtr<NotServed> proxy(new NotServed);
        // NotServed is an IObject but no skeleton, and it is refused although it has an id: having
        // an id is not enough to be written.
        CPPUNIT_ASSERT_THROW(p.writer.insertObject(1, proxy.get()), TULK::InvalidUseException);

        Common::SmartPtr<TulkTest::EchoServer> active(new TulkTest::EchoServer);
        // Giving the object an id is all the activation the writer needs here; it is what sets
        // this one apart from the object refused above.
        active->setLocalObjectId(5, nullptr);
        p.writer.insertObject(2, active.get());
        p.writer.insertObject(3, nullptr);
        p.writer.end();
        // Only the object that was really written is listed. The two refused ones and the null
        // reference leave no id, and the refusals did not spoil the packet for the later fields.
        CPPUNIT_ASSERT(p.writer.exportedIds() == std::vector<int>{5});
        PacketReader r(p.body(), p.size(), p.codec, nullptr, nullptr);
        int id = -1;
        int none = -1;
        r.begin(kNames);
        // An object reference is read with the plain int overload and gives the object's id; a
        // null reference reads as 0. Both variables start at -1, so the 0 can only come from the
        // packet.
        r.extract(2, id);
        r.extract(3, none);
        r.end();
        CPPUNIT_ASSERT_EQUAL(5, id);
        CPPUNIT_ASSERT_EQUAL(0, none);
    }

    void testNestingIsBounded()
    {
        Packet ok;
        ok.writer.begin(kNames);
        // The deepest nesting that is allowed: Nest(kMaxDepth - 1) makes kMaxDepth records below
        // the top-level scope. Writer, validator and reader must all accept it, or one side would
        // refuse what another sends.
        ok.writer.insert(0, Nest(wire::kMaxDepth - 1));
        ok.writer.end();
        CPPUNIT_ASSERT_EQUAL(std::string(), wire::validateScope(ok.body(), ok.size(), 0));
        PacketReader r(ok.body(), ok.size(), ok.codec, nullptr, nullptr);
        Nest got(-1);
        r.begin(kNames);
        r.extract(0, got);
        r.end();
        CPPUNIT_ASSERT_EQUAL(wire::kMaxDepth - 1, got.depth);

        Packet deep;
        deep.writer.begin(kNames);
        // The writer reaches the limit part-way through its own recursion and throws there, so the
        // packet is left unfinished and is not used again.
        CPPUNIT_ASSERT_THROW(deep.writer.insert(0, Nest(wire::kMaxDepth + 5)), TULK::InvalidUseException);

        std::string body = field(wire::kInt, 0, u32(1));
        // Built by hand, since the writer refuses to nest this far. It grows from the inside out:
        // each turn wraps the body so far in one more record, giving kMaxDepth + 5 of them around
        // a single int.
        for (int k = 0; k < wire::kMaxDepth + 5; ++k)
            body = field(wire::kRecord, 1, body);
        CPPUNIT_ASSERT(!wire::validateScope(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 0).empty());
    }

    void testValidatorRejectsMalformedBodies()
    {
        // Each body breaks one rule. The cut int field has 11 of its 13 bytes, so its length says
        // 4 where 2 are left. A list of 6 bytes is no whole number of 4-byte ints. In the string
        // list count, 0x40000000 texts need 4 length bytes each, 2^32 in all, which a 32-bit
        // product would turn into 0.
        struct Case {
            const char* what;
            std::string body;
        } cases[] = {
            {"truncated header", std::string(5, '\1')},
            {"length beyond scope", field(wire::kInt, 0, u32(1)).substr(0, 11)},
            {"int of 3 bytes", field(wire::kInt, 0, "abc")},
            {"bool 2", field(wire::kBool, 0, std::string(1, '\2'))},
            {"double of 4 bytes", field(wire::kDouble, 0, u32(0))},
            {"int list of 6 bytes", field(wire::kIntList, 0, "abcdef")},
            {"double list of 12 bytes", field(wire::kDoubleList, 0, std::string(12, 'x'))},
            {"bool list with 7", field(wire::kBoolList, 0, std::string("\1\0\7", 3))},
            {"string list count too big", field(wire::kStringList, 0, u32(0x40000000))},
            {"string list element too long", field(wire::kStringList, 0, u32(1) + u32(50) + "ab")},
            {"string list trailing bytes", field(wire::kStringList, 0, u32(0) + "zz")},
            {"record array count too big", field(wire::kRecordArray, 0, u32(0xFFFFFFFF))},
            {"record array element too long", field(wire::kRecordArray, 0, u32(1) + u32(100))},
            {"record array bad element", field(wire::kRecordArray, 0, u32(1) + u32(3) + "abc")},
            {"bad nested record", field(wire::kRecord, 0, field(wire::kInt, 0, "ab"))},
            {"unknown type", field(99, 0, "")},
        };
        for (const Case& c : cases) {
            std::string error =
                wire::validateScope(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), 0);
            // Only that there is a message is checked, not its wording, so the validator's texts
            // may change freely.
            CPPUNIT_ASSERT_MESSAGE(c.what, !error.empty());
        }
    }

    void testReaderSurvivesBodiesItWasNotMeantFor()
    {
        // Without validation first, every read still stays inside the bytes
        // and fails cleanly, before allocating for a count it cannot hold.
        auto strings = [](PacketReader& r) { std::vector<std::string> v; r.extract(0, v); };
        // These readers all ask for field 0, where every case below puts its field, so the failure
        // is about the content and not about an absent field.
        auto ints = [](PacketReader& r) { std::vector<int> v; r.extract(0, v); };
        auto text = [](PacketReader& r) { std::string v; r.extract(0, v); };
        // Reads as a record's own code would, trusting the count it is given. A bad count may be
        // refused by beginArray, a bad element by extractElement; either way the loop must end in
        // an exception.
        auto records = [](PacketReader& r) {
            uint64_t count = 0;
            r.beginArray(0, count);
            TestMessage m;
            for (uint64_t k = 0; k < count; ++k)
                r.extractElement(m);
        };
        // The faults lie at different depths. In the second case the first text "a" is good, and
        // the next claims 9 bytes where none are left, so the read fails after a partial success.
        // The record element "abcd" is shorter than the 9 bytes of a field's header. The last case
        // is well formed and is merely read as the wrong type.
        struct Case {
            std::string body;
            std::function<void(PacketReader&)> read;
        } cases[] = {
            {field(wire::kStringList, 0, u32(0x7FFFFFFF)), strings},
            {field(wire::kStringList, 0, u32(2) + u32(1) + "a" + u32(9)), strings},
            {field(wire::kRecordArray, 0, u32(0x7FFFFFFF)), records},
            {field(wire::kRecordArray, 0, u32(1) + u32(0x7FFFFFFF)), records},
            {field(wire::kRecordArray, 0, u32(1) + u32(4) + "abcd"), records},
            {field(wire::kIntList, 0, "abcde"), ints},
            {field(wire::kString, 0, "abc").substr(0, 10), text},
            {field(wire::kInt, 0, u32(1)), text},
        };
        TextCodec codec("UTF-8");
        for (const Case& c : cases) {
            PacketReader r(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), codec, nullptr, nullptr);
            r.begin(kNames);
            CPPUNIT_ASSERT_THROW(c.read(r), TULK::RuntimeException);
            // Tells these failures from a text conversion error, which is a RuntimeException for
            // the caller too but leaves the reader unmarked.
            CPPUNIT_ASSERT(r.isMalformed());
        }
    }

    // Int and double lists read in place give the values the writer wrote,
    // at whatever alignment the packet holds them (a bool before them puts
    // them off by one byte), large ones included; an absent field leaves
    // the list alone. An extractor without packed bytes copies instead,
    // and its list stays valid once the packet is gone.
    void testListsReadInPlace()
    {
        std::vector<int> ints(70000);
        std::vector<double> doubles(70000);
        for (size_t i = 0; i < ints.size(); ++i) {
            // The largest product is 69999 * 7919 = 554322081, well within an int, so the cast
            // loses nothing.
            ints[i] = static_cast<int>(i * 7919) - 1000;
            // Quarters are exact in binary, so the values can be compared for equality below. The
            // last one is 17499.75 - 3 = 17496.75.
            doubles[i] = static_cast<double>(i) * 0.25 - 3;
        }
        const std::vector<int> small = {-1, 2147483647};
        Packet p;
        p.writer.begin(kNames);
        p.writer.insert(0, true);
        p.writer.insert(1, ints);
        p.writer.insert(2, doubles);
        p.writer.insert(3, small);
        // An empty list that was sent, as against field 5, which was not: the first must read as
        // empty, the second must leave the target alone.
        p.writer.insert(4, std::vector<double>());
        p.writer.end();
        // The writer keeps large lists out of its buffer only when told to:
        // here all bytes are in it.
        CPPUNIT_ASSERT(p.writer.segments().empty());

        for (int copying = 0; copying < 2; ++copying) {
            const std::string what = copying ? "copied by the default" : "read in place";
            // A copy for each pass, because the copying pass overwrites its bytes and the packet
            // is needed again.
            std::vector<uint8_t> bytes(p.body(), p.body() + p.size());
            PacketReader reader(bytes.data(), bytes.size(), p.codec, nullptr, nullptr);
            CopyingExtractor copier(reader);
            // The cast gives both arms one type. From here on both passes make the same calls
            // through the interface, and only the object behind it differs.
            TULK::IPacketExtractor& r = copying ? static_cast<TULK::IPacketExtractor&>(copier) : reader;
            TULK::PackedList<int> readInts;
            TULK::PackedList<double> readDoubles;
            TULK::PackedList<int> readSmall;
            TULK::PackedList<double> empty;
            const std::vector<double> kept = {9.5};
            // Starts with one value, so a read that cleared the list for an absent field would be
            // noticed.
            TULK::PackedList<double> absent(kept);
            r.begin(kNames);
            r.extractInPlace(1, readInts);
            r.extractInPlace(2, readDoubles);
            r.extractInPlace(3, readSmall);
            r.extractInPlace(4, empty);
            r.extractInPlace(5, absent);
            r.end();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, ints.size(), readInts.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, doubles.size(), readDoubles.size());
            if (!copying) {
                // In place: the lists point into the packet, off alignment.
                const uint8_t* at = static_cast<const uint8_t*>(readInts.bytes());
                CPPUNIT_ASSERT_MESSAGE(what, at > bytes.data() && at < bytes.data() + bytes.size());
                // The bool field takes 10 bytes, the int list 9 + 280000, and the doubles' own
                // header 9 more, so they begin at offset 280028, 4 past a multiple of 8. Values
                // there must be copied out bytewise, not read through a double pointer.
                CPPUNIT_ASSERT_MESSAGE(what, reinterpret_cast<uintptr_t>(readDoubles.bytes()) % 8 != 0);
            } else {
                // Copied: the packet may go.
                std::fill(bytes.begin(), bytes.end(), 0xEE);
            }
            std::vector<int> outInts(readInts.size());
            // copyTo() is given only a pointer and no length, so the vector must have its full
            // size before the call.
            readInts.copyTo(outInts.data());
            CPPUNIT_ASSERT_MESSAGE(what, outInts == ints);
            std::vector<double> outDoubles(readDoubles.size());
            readDoubles.copyTo(outDoubles.data());
            CPPUNIT_ASSERT_MESSAGE(what, outDoubles == doubles);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, doubles[69999], readDoubles[69999]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(2), readSmall.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, -1, readSmall[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 2147483647, readSmall[1]);
            CPPUNIT_ASSERT_MESSAGE(what, empty.empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), absent.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9.5, absent[0]);
            // A copy of a list that owns its values owns a copy of them.
            TULK::PackedList<int> copy(readSmall);
            // Drops the source's values before the copy is read. In the copying pass the packet is
            // already overwritten, so only values the copy holds itself can still give 2147483647.
            readSmall = TULK::PackedList<int>();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 2147483647, copy[1]);
        }
    }

    // A field of another shape, or a list whose length is no whole number
    // of values, marks the reader malformed and leaves the list alone.
    void testListsReadInPlaceRefuseOtherShapes()
    {
        // In the first and third case the length alone would pass: 8 bytes are one double or two
        // ints, so only the field's type can tell them apart. In the last two the type is right,
        // but 6 bytes make one and a half ints and 12 make one and a half doubles.
        const struct {
            const char* what;
            std::string body;
            bool asInts;
        } cases[] = {
            {"a double list read as ints", field(wire::kDoubleList, 0, std::string(8, '\0')), true},
            {"an int read as a list", field(wire::kInt, 0, u32(5)), true},
            {"an int list read as doubles", field(wire::kIntList, 0, u32(5) + u32(6)), false},
            {"an int list of 6 bytes", field(wire::kIntList, 0, std::string(6, '\1')), true},
            {"a double list of 12 bytes", field(wire::kDoubleList, 0, std::string(12, '\1')), false},
        };
        const TextCodec codec("UTF-8");
        for (const auto& c : cases) {
            PacketReader r(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), codec, nullptr, nullptr);
            const std::vector<int> ints = {1};
            const std::vector<double> doubles = {1.5};
            // Both lists begin with a known value, and both are checked after each case, although
            // asInts lets only one of them be read.
            TULK::PackedList<int> intList(ints);
            TULK::PackedList<double> doubleList(doubles);
            r.begin(kNames);
            if (c.asInts)
                CPPUNIT_ASSERT_THROW_MESSAGE(c.what, r.extractInPlace(0, intList), TULK::RuntimeException);
            else
                CPPUNIT_ASSERT_THROW_MESSAGE(c.what, r.extractInPlace(0, doubleList), TULK::RuntimeException);
            CPPUNIT_ASSERT_MESSAGE(c.what, r.isMalformed());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, intList[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1.5, doubleList[0]);
        }
    }
};

// Puts the suite into CppUnit's default registry; without it the class would compile, but a runner
// that takes its tests from there would not find it.
CPPUNIT_TEST_SUITE_REGISTRATION(PacketTest);
