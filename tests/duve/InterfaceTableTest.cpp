// The remote interface as written down for both sides, checked against the
// generated code: per interface its version string; per method its id, name,
// one-way or two-way dispatch, request field names in order and reply field
// names (the in-out arguments in order, then "returnValue" for a result). The
// table is written out by hand, not derived from DUVE.table, so that an
// edit of the table that changes the protocol (two same-shaped arguments
// swapped, a method inserted) fails here even though the generated code
// agrees with the table.
#include "EchoCases.generated.h"
#include "RecordingSink.h"
#include "TreePacket.h"

#include "duveIds.h"
#include "duveSkel.h"

#include <cppunit/extensions/HelperMacros.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum Kind { kOneWay, kTwoWay };
enum Result { kNoResult, kResult };

// The name links the tables: testMethods finds a method's interface by it, and served() looks up
// "Echo" plus it. generatedVersion is the compiled constant, version the hand-written string it is
// held against.
struct Interface {
    const char* name;
    const DUVE::MethodNameMap* names;
    const char* generatedVersion;
    const char* version;
};

// The member order matters: M fills the first five members and a row gives the other four, so a
// member added or moved here has to be matched in both places.
struct Method {
    const char* interfaceName;
    const char* name;
    const TULK::MethodInfo* info;
    // A field name list is an array of C strings that ends with an empty string, so its length is
    // found by walking it.
    TULK::FieldNames inArgs;
    TULK::FieldNames outArgs;
    int id;
    // Decides which of invokePacket and notifyPacket has to serve the method, and whether a reply
    // list is expected.
    Kind kind;
    // The arguments in order, "inout " marking those also in the reply.
    const char* arguments;
    Result result;
};

// Fills the first five members of a Method row. M(Data, find) gives "Data", "find", the address of
// DUVE::DataIds::Method::Info::find and the Names lists of that method's InArg and OutArg. A row
// for a method that the generated code lacks therefore fails to compile, while the id, kind and
// arguments after the macro are plain values that only the tests compare.
#define M(X, m)                                                                                              \
    #X, #m, &DUVE::X##Ids::Method::Info::m, DUVE::X##Ids::Method::m::InArg::Names,                          \
        DUVE::X##Ids::Method::m::OutArg::Names

// Each name is spelled as in the first argument of M below, since rows are matched to interfaces
// by string comparison. A version string changes here only together with a wanted change of that
// interface.
const Interface kInterfaces[] = {
    {"Server", &DUVE::g_mapServerMethodName, DUVE::ServerIds::Version, "f0f0e164b7f345f06af6264ff4b1d00873d189d8"},
    {"Session", &DUVE::g_mapSessionMethodName, DUVE::SessionIds::Version, "fbebc0e174d757a7a19dbf568b9978950598cf2e"},
    {"SessionCallback", &DUVE::g_mapSessionCallbackMethodName, DUVE::SessionCallbackIds::Version, "6f3da30f61c3b400a117fa576ba487a6eb77b938"},
    {"ElementSpace", &DUVE::g_mapElementSpaceMethodName, DUVE::ElementSpaceIds::Version, "a3c71aeb3ba6f8fc81b3e66454d8340aef18ec0d"},
    {"ElementSpaceCallBack", &DUVE::g_mapElementSpaceCallBackMethodName, DUVE::ElementSpaceCallBackIds::Version, "5fb9c88039677b45444692925780d8eb477e381b"},
    {"Procedure", &DUVE::g_mapProcedureMethodName, DUVE::ProcedureIds::Version, "df961b9e39484bb4c087f21751f90146dc6e98d8"},
    {"ProcedureCallBack", &DUVE::g_mapProcedureCallBackMethodName, DUVE::ProcedureCallBackIds::Version, "43976182e559804098fac6c9b5456e7c26b9ad5e"},
    {"Data", &DUVE::g_mapDataMethodName, DUVE::DataIds::Version, "6872250729e9bed603769f2c0458a8d5c7d455bc"},
    {"DataCallBack", &DUVE::g_mapDataCallBackMethodName, DUVE::DataCallBackIds::Version, "e495be9edd7bcd89023cc49dcc2c659b1a9426be"},
    {"Iterator", &DUVE::g_mapIteratorMethodName, DUVE::IteratorIds::Version, "f064cb62215db4cc06d1c31642b0b559f56eb221"},
    {"IteratorCallBack", &DUVE::g_mapIteratorCallBackMethodName, DUVE::IteratorCallBackIds::Version, "66de61c7ba200953161ef13e4cbf9eb4a1b587f0"},
};

// Within each interface the ids run from 0 without a gap, beginning with heartbeat and getVersion.
// testNoFurtherMethods relies on this: it takes the number of rows as the first id that must not
// be served. A new method needs its row here and a new total in testTableIsWhole.
const Method kMethods[] = {
    {M(Server, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(Server, getVersion), 1, kTwoWay, "", kResult},
    {M(Server, createSession), 2, kTwoWay, "apiVersion, callback, inout status", kResult},
    {M(Session, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(Session, getVersion), 1, kTwoWay, "", kResult},
    {M(Session, openProject), 2, kTwoWay, "projectName, options, inout status", kNoResult},
    {M(Session, getData), 3, kTwoWay, "inout Name, inout type, inout status", kResult},
    {M(Session, getProcedure), 4, kTwoWay, "inout Name, inout status", kResult},
    {M(Session, getElementSpace), 5, kTwoWay, "elementSpaceName, esCallBack, inout status", kResult},
    {M(Session, getChanged), 6, kTwoWay, "inout ChangedData, inout ChangedElementSpaces, inout status", kNoResult},
    {M(Session, closeAllData), 7, kTwoWay, "inout status", kNoResult},
    {M(Session, close), 8, kTwoWay, "inout status", kNoResult},
    {M(SessionCallback, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(SessionCallback, getVersion), 1, kTwoWay, "", kResult},
    {M(SessionCallback, onStatusMessage), 2, kOneWay, "status", kNoResult},
    {M(SessionCallback, serverShutdown), 3, kTwoWay, "", kNoResult},
    {M(ElementSpace, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(ElementSpace, getVersion), 1, kTwoWay, "", kResult},
    {M(ElementSpace, getLabels), 2, kOneWay, "requestNr", kNoResult},
    {M(ElementSpace, sendNewLabels), 3, kOneWay, "requestNr, labels", kNoResult},
    {M(ElementSpaceCallBack, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(ElementSpaceCallBack, getVersion), 1, kTwoWay, "", kResult},
    {M(ElementSpaceCallBack, onElementNames), 2, kOneWay, "requestNr, totalLength, offset, names, members, status", kNoResult},
    {M(ElementSpaceCallBack, newElementNumbers), 3, kOneWay, "requestNr, nrs, status", kNoResult},
    {M(Procedure, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(Procedure, getVersion), 1, kTwoWay, "", kResult},
    {M(Procedure, initProcedure), 2, kTwoWay, "idCallBack, inout status", kResult},
    {M(Procedure, getArgument), 3, kTwoWay, "index, inout type, inout name, inout status", kResult},
    {M(Procedure, run), 4, kOneWay, "requestNr, arguments", kNoResult},
    {M(Procedure, cancelRun), 5, kOneWay, "", kNoResult},
    {M(Procedure, close), 6, kOneWay, "", kNoResult},
    {M(ProcedureCallBack, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(ProcedureCallBack, getVersion), 1, kTwoWay, "", kResult},
    {M(ProcedureCallBack, onProcedureFinished), 2, kOneWay, "requestNr, result, status", kNoResult},
    {M(ProcedureCallBack, onProcedureCancelled), 3, kOneWay, "requestNr", kNoResult},
    {M(Data, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(Data, getVersion), 1, kTwoWay, "", kResult},
    {M(Data, initData), 2, kTwoWay, "idCallBack, inout status", kResult},
    {M(Data, initSetData), 3, kTwoWay, "idCallBack, inout status", kResult},
    {M(Data, initScalar), 4, kTwoWay, "inout defvalue, inout val, inout readOnly, inout status", kNoResult},
    {M(Data, openIterator), 5, kTwoWay, "iteratorCallBack, inout blocksize, inout dataversion, inout status", kResult},
    {M(Data, openFilteredIterator), 6, kTwoWay, "iteratorCallBack, filter, inout blocksize, inout dataversion, inout status", kResult},
    {M(Data, getCardinality), 7, kTwoWay, "inout status", kResult},
    {M(Data, empty), 8, kTwoWay, "inout status", kNoResult},
    {M(Data, getSetData), 9, kOneWay, "requestNr", kNoResult},
    {M(Data, getRange), 10, kTwoWay, "inout status", kResult},
    {M(Data, find), 11, kTwoWay, "tuple, inout val, inout status", kResult},
    {M(Data, setScalarValue), 12, kTwoWay, "val, inout status", kNoResult},
    {M(Data, flushDoubles), 13, kOneWay, "requestNr, tuples, values", kNoResult},
    {M(Data, flushInts), 14, kOneWay, "requestNr, tuples, values", kNoResult},
    {M(Data, flushBools), 15, kOneWay, "requestNr, tuples, values", kNoResult},
    {M(Data, flushStrings), 16, kOneWay, "requestNr, tuples, values", kNoResult},
    {M(Data, flushInserts), 17, kOneWay, "requestNr, elements, clearFirst", kNoResult},
    {M(Data, flushDeletes), 18, kOneWay, "requestNr, elements", kNoResult},
    {M(Data, openDataView), 19, kTwoWay, "filter, idCallBack, inout status", kResult},
    {M(Data, close), 20, kOneWay, "", kNoResult},
    {M(DataCallBack, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(DataCallBack, getVersion), 1, kTwoWay, "", kResult},
    {M(DataCallBack, flushComplete), 2, kOneWay, "requestNr, status", kNoResult},
    {M(DataCallBack, onData), 3, kOneWay, "requestNr, total, offset, elements, status", kNoResult},
    {M(Iterator, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(Iterator, getVersion), 1, kTwoWay, "", kResult},
    {M(Iterator, reset), 2, kTwoWay, "firstValidRequestNr, inout dataVersion, inout status", kNoResult},
    {M(Iterator, requestNextBlock), 3, kOneWay, "requestNr", kNoResult},
    {M(Iterator, requestSearchBlocks), 4, kOneWay, "firstValidRequestNr, nrBlocks, tuple", kNoResult},
    {M(Iterator, close), 5, kOneWay, "", kNoResult},
    {M(IteratorCallBack, heartbeat), 0, kTwoWay, "", kNoResult},
    {M(IteratorCallBack, getVersion), 1, kTwoWay, "", kResult},
    {M(IteratorCallBack, onDoubleData), 2, kOneWay, "requestNr, seqNr, tuples, values, status", kNoResult},
    {M(IteratorCallBack, onIntData), 3, kOneWay, "requestNr, seqNr, tuples, values, status", kNoResult},
    {M(IteratorCallBack, onBoolData), 4, kOneWay, "requestNr, seqNr, tuples, values, status", kNoResult},
    {M(IteratorCallBack, onStringData), 5, kOneWay, "requestNr, seqNr, tuples, values, status", kNoResult},
};

#undef M

// Copies a list up to its closing empty name. A null list gives an empty vector, the same as a
// list that holds nothing but the closing name.
std::vector<std::string> namesOf(TULK::FieldNames names)
{
    std::vector<std::string> list;
    for (; names && **names; ++names)
        list.push_back(*names);
    return list;
}

// Turns a list into one string, so that a failed comparison prints both lists whole. Each name is
// followed by a comma: requestNr and status give "requestNr,status,", and an empty list gives "".
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + ",";
    return text;
}

// The request and reply field lists a row describes.
void expectedFields(const Method& m, std::vector<std::string>& request, std::vector<std::string>& reply)
{
    // Splitting at white space leaves the comma on each word but the last. For
    // Session.openProject, "projectName, options, inout status" puts projectName, options and
    // status in the request and only status in the reply. Both vectors are appended to, so the
    // caller passes them empty.
    std::istringstream in(m.arguments);
    std::string word;
    bool inout = false;
    while (in >> word) {
        // The marker is no field itself; it is remembered for the word that follows.
        if (word == "inout") {
            inout = true;
            continue;
        }
        // The last argument has no comma, hence the test. The word cannot be empty here, because a
        // successful read with >> yields at least one character.
        if (word.back() == ',')
            word.pop_back();
        request.push_back(word);
        if (inout)
            reply.push_back(word);
        // The mark covers one argument only. Without this reset, the arguments after an in-out one
        // would land in the reply list as well.
        inout = false;
    }
    // The result comes after the in-out arguments, so Session.getData expects Name, type, status,
    // returnValue in the reply.
    if (m.result == kResult)
        reply.push_back("returnValue");
    // A one-way call sends no reply, so its reply list is expected to be empty whatever the row
    // says of its arguments.
    if (m.kind == kOneWay)
        reply.clear();
}

// Stops a served call where it begins to read its request, before the
// operation runs, and keeps the field names it read with.
class StopAtBegin : public TreePacket::Extractor {
public:
    // Derived from no exception class, so a handler for std::exception between begin() and
    // dispatchOf does not catch it.
    struct Stopped {};
    StopAtBegin() : TreePacket::Extractor(emptyRequest()) {}
    // Leaves out the base class's begin(), so no scope is opened and no field can be read.
    // Throwing from here is what keeps the echo operation from running on an empty request.
    void begin(TULK::FieldNames names) override
    {
        fields = namesOf(names);
        began = true;
        throw Stopped();
    }
    // Tells a call that was served from one that returned without reading a request; the field
    // list cannot, since heartbeat reads an empty one.
    bool began = false;
    std::vector<std::string> fields;

private:
    static const TreePacket::Scope& emptyRequest()
    {
        // A static scope lives until the program ends, longer than the extractors built on it in
        // dispatchOf, so the base class may refer to it without a copy.
        static const TreePacket::Scope empty;
        return empty;
    }
};

// Whether the served object reads a request for id as a two-way call
// (invokePacket) and as a one-way call (notifyPacket); the fields each read.
struct Dispatch {
    bool twoWay = false;
    bool oneWay = false;
    std::vector<std::string> fields;
};

// Offers the same id to both entry points, each with its own extractor, so that one attempt leaves
// no trace in the other. An entry point that returns without calling begin() counts as not serving
// the id; an exception other than Stopped passes on to the test and fails it.
Dispatch dispatchOf(TULK::ISkeletonObject& object, int id)
{
    Dispatch d;
    StopAtBegin twoWay;
    TreePacket::Inserter reply;
    try {
        object.invokePacket(id, twoWay, reply);
    } catch (const StopAtBegin::Stopped&) {
    }
    StopAtBegin oneWay;
    try {
        object.notifyPacket(id, oneWay);
    } catch (const StopAtBegin::Stopped&) {
    }
    d.twoWay = twoWay.began;
    d.oneWay = oneWay.began;
    // If both entry points served the id, the two-way list is kept, and if neither did, the list
    // is empty. The tests check the two flags before they look at the fields.
    d.fields = twoWay.began ? twoWay.fields : oneWay.fields;
    return d;
}

} // namespace

// Only methods named in the suite macros are run, so a new test has to be listed there too. The
// tests share no results: setUp builds new echo objects for each one.
class InterfaceTableTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(InterfaceTableTest);
    CPPUNIT_TEST(testTableIsWhole);
    CPPUNIT_TEST(testVersions);
    CPPUNIT_TEST(testMethods);
    CPPUNIT_TEST(testNoFurtherMethods);
    CPPUNIT_TEST_SUITE_END();

public:
    // The objects are created but not activated. The tests call them directly through their
    // skeleton interface, so no core and no transport take part.
    void setUp() override { EchoTest::createEchoObjects(m_sink, m_objects); }
    void tearDown() override { m_objects = EchoTest::EchoObjects(); }

    // The table itself: eleven interfaces and 72 methods, 27 of them one-way.
    void testTableIsWhole()
    {
        // Fixed totals catch a row that was dropped or doubled by mistake, which the loops over
        // the tables would not notice by themselves: they check only the rows that are there.
        CPPUNIT_ASSERT_EQUAL(size_t(11), sizeof kInterfaces / sizeof kInterfaces[0]);
        int oneWay = 0;
        int twoWay = 0;
        for (const Method& m : kMethods)
            ++(m.kind == kOneWay ? oneWay : twoWay);
        CPPUNIT_ASSERT_EQUAL(27, oneWay);
        CPPUNIT_ASSERT_EQUAL(45, twoWay);
    }

    // The compiled version strings, and what served objects answer.
    void testVersions()
    {
        for (const Interface& i : kInterfaces) {
            CPPUNIT_ASSERT_EQUAL_MESSAGE(i.name, std::string(i.version), std::string(i.generatedVersion));
            // getVersion belongs to the object interface, while served() returns the skeleton
            // interface, so the cast goes across from one to the other. A null result fails the
            // test on the next line before it is used.
            TULK::IObject* object = dynamic_cast<TULK::IObject*>(&served(i.name));
            CPPUNIT_ASSERT_MESSAGE(i.name, object);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(i.name, std::string(i.version), object->getVersion());
        }
    }

    void testMethods()
    {
        for (const Method& m : kMethods) {
            // Put in front of each failure message, for example "Data.find", since one loop checks
            // all rows and the line alone would not tell which row failed.
            const std::string what = std::string(m.interfaceName) + "." + m.name;
            std::vector<std::string> request;
            std::vector<std::string> reply;
            expectedFields(m, request, reply);

            // The descriptor, and the name lookup that served objects use.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, m.id, m.info->id);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(m.name), std::string(m.info->name));
            // Compares addresses, not contents: the name map must lead to the very descriptor that
            // the row took from the Info member, so a second copy with equal values would fail.
            CPPUNIT_ASSERT_MESSAGE(what, interfaceOf(m).names->find(m.name) == m.info);
            TULK::ISkeletonObject& object = served(m.interfaceName);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, m.id, object.getMethodId(m.name));

            // The field name lists, each ending with an empty name.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, joined(request), joined(namesOf(m.inArgs)));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, joined(reply), joined(namesOf(m.outArgs)));
            // The comparison above has shown that the list holds request.size() names, so this
            // index is the closing entry. Even a method without arguments needs a real list: for
            // heartbeat this reads element 0, which has to be the empty string.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), std::string(m.inArgs[request.size()]));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), std::string(m.outArgs[reply.size()]));

            // How a served object takes the call: as the one kind only, reading
            // the request with the request's list.
            Dispatch d = dispatchOf(object, m.id);
            // Both flags are compared, so a method served by both entry points fails just as one
            // served by the wrong one does.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + " served two-way", m.kind == kTwoWay, d.twoWay);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + " served one-way", m.kind == kOneWay, d.oneWay);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, joined(request), joined(d.fields));
        }
    }

    // Past each interface's last method no id is served: a method added at
    // the end fails here.
    void testNoFurtherMethods()
    {
        // The rows are counted per interface name. Server has the rows 0, 1 and 2, so its count of
        // 3 is also the first id that has to be refused.
        std::map<std::string, int> count;
        for (const Method& m : kMethods)
            ++count[m.interfaceName];
        for (const Interface& i : kInterfaces) {
            const int next = count[i.name];
            // heartbeat and getVersion are in each interface. A name in kInterfaces that matches
            // no row would count 0 and is stopped here, before id 0 is tried as if it were past
            // the end.
            CPPUNIT_ASSERT_MESSAGE(i.name, next >= 2);
            Dispatch d = dispatchOf(served(i.name), next);
            CPPUNIT_ASSERT_MESSAGE(std::string(i.name) + " serves id " + std::to_string(next), !d.twoWay && !d.oneWay);
        }
    }

private:
    // The failed assertion throws, so the reference returned is never made from a null pointer.
    TULK::ISkeletonObject& served(const std::string& interfaceName)
    {
        TULK::ISkeletonObject* object = EchoTest::echoObjectNamed(m_objects, "Echo" + interfaceName);
        CPPUNIT_ASSERT_MESSAGE(interfaceName, object);
        return *object;
    }

    // Matches by the text of the name; a method row whose interface has no entry in kInterfaces
    // fails the test.
    static const Interface& interfaceOf(const Method& m)
    {
        for (const Interface& i : kInterfaces) {
            if (std::string(i.name) == m.interfaceName)
                return i;
        }
        CPPUNIT_FAIL(std::string("no interface ") + m.interfaceName);
        // Not reached, as the failure above throws; it gives the function a return value on each
        // path.
        return kInterfaces[0];
    }

    // Declared before the objects that are created with it, so it is destroyed after them.
    RecordingSink m_sink;
    EchoTest::EchoObjects m_objects;
};

CPPUNIT_TEST_SUITE_REGISTRATION(InterfaceTableTest);
