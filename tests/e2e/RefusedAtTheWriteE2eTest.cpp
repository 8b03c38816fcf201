// What the library refuses at the write or the read, against the stand-in
// host: an element or tuple whose new label the host refused (the flush
// the operation runs itself found it, or an earlier one) is refused naming
// the label, and no number that names no element reaches the host; a label
// or a text the session's encoding cannot carry (not UTF-8 in a UTF-8
// session included) is refused on every write road, whole arrays included,
// naming the set or identifier written; whole arrays of texts are cut to
// the transport's frames; a filter fixed to a refused label prints without
// failing.
#include "KeptHostFixture.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

using E2e::tupleOf;

// What one session of a row opened.
struct Objects {
    varnu::ISession* session;
    varnu::ISetData* s0;
    varnu::ISetData* t1;
    varnu::ISetData* t2;
    varnu::IScalarData* best;
    varnu::IScalarData* title;
    varnu::IMultiDimData* p;
    varnu::IMultiDimData* ep;
    varnu::IMultiDimData* sp;
    // A view a row's operation opened, for the writes after it.
    varnu::IDataView* view = nullptr;
};

Objects openObjects(varnu::ISession* session)
{
    return Objects{session,
                   session->openSet("S0"),
                   session->openSet("T1"),
                   session->openSet("T2"),
                   session->openScalar("best"),
                   session->openScalar("title"),
                   session->openMultiDim("P"),
                   session->openMultiDim("EP"),
                   session->openMultiDim("sP")};
}

// An element of set holding label (the set holds it).
varnu::IElement* elementOf(varnu::ISetData* set, const std::string& label)
{
    varnu::IElement* element = set->createElement();
    element->setLabel(label.c_str());
    return element;
}

// The scalar view of data at labels (every position fixed).
varnu::IScalarData* scalarView(varnu::IMultiDimData* data, const std::vector<std::string>& labels)
{
    varnu::IFilter* filter = data->createFilter();
    for (size_t i = 0; i < labels.size(); ++i)
        filter->restrict(static_cast<int>(i), labels[i].c_str());
    varnu::IScalarData* view = dynamic_cast<varnu::IScalarData*>(data->openView(filter));
    filter->close();
    return view;
}

// A view of data with its first position fixed to label.
varnu::IDataView* firstFixed(varnu::IMultiDimData* data, const char* label)
{
    varnu::IFilter* filter = data->createFilter();
    filter->restrict(0, label);
    varnu::IDataView* view = data->openView(filter);
    filter->close();
    return view;
}

std::string labelOf(const varnu::IElement* element)
{
    return element ? std::string(element->getLabel()) : std::string("(null)");
}

// How many of texts hold part.
size_t holding(const Texts& texts, const std::string& part)
{
    return static_cast<size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

} // namespace

class RefusedAtTheWriteE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(RefusedAtTheWriteE2eTest);
    CPPUNIT_TEST(testRefusedLabelIsNeverSent);
    CPPUNIT_TEST(testLabelRefusedInAnEarlierFlushIsNamed);
    CPPUNIT_TEST(testEveryWriteRoadRefusesWhatTheEncodingCannotCarry);
    CPPUNIT_TEST(testWholeArraysOfLongTexts);
    CPPUNIT_TEST(testFilterFixedToARefusedLabelPrints);
    CPPUNIT_TEST(testEveryStdStringRoadRefusesANullCharacter);
    CPPUNIT_TEST_SUITE_END();

public:
    // A label new to the host (1,500 bytes: the host refuses it) is written
    // or read through a road that runs the flush for itself, which finds the
    // refusal: the element scalar and the scalar view write at once, a
    // second view's write admits itself by flushing the first view's
    // entries, a read flushes the identifier's pending writes. Each refuses
    // its own work at once (code 5, naming the label), sends nothing that
    // names no element (the host would answer code 9 for it, or a flush
    // holding one would lose its good entries), and the session goes on:
    // the refusal is reported once by the next updateData, and the good
    // writes before and after reach the host. With the default call-back
    // the operation throws the same text.
    void testRefusedLabelIsNeverSent()
    {
        struct Row {
            const char* what;
            const char* owner;
            const char* outcome;
            // Writes what the row needs (nothing refused yet), then the
            // operation; k numbers the row's values.
            std::function<void(Objects&, const std::string& label, int k)> operation;
            // Good writes after the operation.
            std::function<void(Objects&, int k)> after;
            // What a session of its own reads on the host.
            std::function<void(Objects&, int k)> expect;
        };
        const char* const written = "nothing is written.";
        const auto goodLabel = [](int k, int which) {
            static const char* const t2[] = {"fyra", "fem", "sex", "sju", "aotta", "nio"};
            return std::string(t2[(k + which) % 6]);
        };
        const Row rows[] = {
            {"an element scalar given an element", "best", written,
             [](Objects& o, const std::string& label, int) {
                 o.s0->add(label.c_str());
                 varnu::IElement* element = elementOf(o.s0, label);
                 o.best->setValue(element);
                 element->close();
             },
             [](Objects&, int) {},
             [](Objects& o, int) { CPPUNIT_ASSERT_EQUAL(std::string("three"), labelOf(o.best->asElement())); }},
            {"an element scalar given the label", "best", written,
             [](Objects& o, const std::string& label, int) {
                 o.s0->add(label.c_str());
                 o.best->setValue(label.c_str());
             },
             [](Objects&, int) {},
             [](Objects& o, int) { CPPUNIT_ASSERT_EQUAL(std::string("three"), labelOf(o.best->asElement())); }},
            {"a scalar view of EP given an element", "EP", written,
             [](Objects& o, const std::string& label, int) {
                 o.t2->add(label.c_str());
                 varnu::IElement* element = elementOf(o.t2, label);
                 varnu::IScalarData* view = scalarView(o.ep, {"one", "uno"});
                 view->setValue(element);
                 element->close();
             },
             [](Objects&, int) {},
             [](Objects& o, int) {
                 CPPUNIT_ASSERT_EQUAL(std::string("tvao"), labelOf(o.ep->getElement(tupleOf({"one", "uno"}))));
             }},
            {"a scalar view of EP given the label", "EP", written,
             [](Objects& o, const std::string& label, int) {
                 o.t2->add(label.c_str());
                 scalarView(o.ep, {"one", "uno"})->setValue(label.c_str());
             },
             [](Objects&, int) {},
             [](Objects& o, int) {
                 CPPUNIT_ASSERT_EQUAL(std::string("tvao"), labelOf(o.ep->getElement(tupleOf({"one", "uno"}))));
             }},
            {"a second view of EP given an element", "EP", written,
             [&](Objects& o, const std::string& label, int k) {
                 o.t2->add(label.c_str());
                 varnu::IElement* good = elementOf(o.t2, goodLabel(k, 0));
                 o.ep->setValue(tupleOf({"two", "dos"}), good);
                 varnu::IElement* element = elementOf(o.t2, label);
                 o.view = firstFixed(o.ep, "one");
                 o.view->setValue(tupleOf({"uno"}), element);
                 element->close();
                 good->close();
             },
             [&](Objects& o, int k) {
                 varnu::IElement* good = elementOf(o.t2, goodLabel(k, 1));
                 o.view->setValue(tupleOf({"tres"}), good);
                 good->close();
             },
             [&](Objects& o, int k) {
                 CPPUNIT_ASSERT_EQUAL(goodLabel(k, 0), labelOf(o.ep->getElement(tupleOf({"two", "dos"}))));
                 CPPUNIT_ASSERT_EQUAL(goodLabel(k, 1), labelOf(o.ep->getElement(tupleOf({"one", "tres"}))));
                 CPPUNIT_ASSERT_EQUAL(std::string("tvao"), labelOf(o.ep->getElement(tupleOf({"one", "uno"}))));
             }},
            // The refused label in the first and in the last position of the
            // view's tuple; the next write goes through the same view, whose
            // buffer took the refused entry back.
            {"a second view of P given a tuple, the label first", "P", written,
             [](Objects& o, const std::string& label, int k) {
                 o.t1->add(label.c_str());
                 o.p->setValue(tupleOf({"two", "dos", "tre"}), 1000.0 + k);
                 o.view = firstFixed(o.p, "one");
                 o.view->setValue(tupleOf({label, "en"}), 1.0);
             },
             [](Objects& o, int k) { o.view->setValue(tupleOf({"tres", "tvao"}), 2000.0 + k); },
             [](Objects& o, int k) {
                 CPPUNIT_ASSERT_EQUAL(1000.0 + k, o.p->getDouble(tupleOf({"two", "dos", "tre"})));
                 CPPUNIT_ASSERT_EQUAL(2000.0 + k, o.p->getDouble(tupleOf({"one", "tres", "tvao"})));
             }},
            {"a second view of P given a tuple, the label last", "P", written,
             [](Objects& o, const std::string& label, int k) {
                 o.t2->add(label.c_str());
                 o.p->setValue(tupleOf({"two", "dos", "tre"}), 1000.0 + k);
                 o.view = firstFixed(o.p, "one");
                 o.view->setValue(tupleOf({"uno", label}), 1.0);
             },
             [](Objects& o, int k) { o.view->setValue(tupleOf({"tres", "tvao"}), 2000.0 + k); },
             [](Objects& o, int k) {
                 CPPUNIT_ASSERT_EQUAL(1000.0 + k, o.p->getDouble(tupleOf({"two", "dos", "tre"})));
                 CPPUNIT_ASSERT_EQUAL(2000.0 + k, o.p->getDouble(tupleOf({"one", "tres", "tvao"})));
             }},
            {"a read of P through a tuple", "P", "nothing is read.",
             [](Objects& o, const std::string& label, int k) {
                 o.t1->add(label.c_str());
                 o.p->setValue(tupleOf({"two", "dos", "tre"}), 1000.0 + k);
                 varnu::ITuple* tuple = o.p->createTuple();
                 tuple->setTuple(tupleOf({"one", label, "en"}));
                 const double read = o.p->getDouble(tuple);
                 tuple->close();
                 CPPUNIT_ASSERT_EQUAL(0.0, read);
             },
             [](Objects&, int) {},
             [](Objects& o, int k) { CPPUNIT_ASSERT_EQUAL(1000.0 + k, o.p->getDouble(tupleOf({"two", "dos", "tre"}))); }},
        };
        int k = 0;
        for (const Row& row : rows) {
            for (bool throwing : {false, true}) {
                const std::string what = std::string(row.what) + (throwing ? " (exceptions)" : " (call-back)");
                const std::string tag = "r" + std::to_string(k) + "-";
                const std::string label = tag + std::string(1500 - tag.size(), 'q');
                const std::string own = std::string(row.owner) + ": The host refused the label '" +
                                        label.substr(0, 64) + "... (1500 bytes)'; " + row.outcome;
                m_callBacks.emplace_back();
                TestSupport::CollectingCallBack& messages = m_callBacks.back();
                varnu::ISession* session = m_host->open("UTF-8", &messages);
                Objects objects = openObjects(session);
                expectRefusal(what, session, messages, throwing, own, [&] { row.operation(objects, label, k); });
                row.after(objects, k);
                if (throwing) {
                    // The refusal itself, once.
                    bool raised = false;
                    try {
                        session->updateData(0);
                    } catch (const varnu::Exception&) {
                        raised = true;
                    }
                    CPPUNIT_ASSERT_MESSAGE(what, raised);
                    session->updateData(0);
                } else {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                    session->updateData(0);
                    const Texts reported = takeCodedTexts(messages);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), holding(reported, "The host refused the new label"));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(0), holding(reported, "temporary element number"));
                    session->updateData(0);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                }
                m_host->close(session);
                readOnTheHost(what, [&](Objects& reader) { row.expect(reader, k); });
                ++k;
            }
        }
    }

    // A label new to the host that an earlier flush had the host refuse
    // (updateData reported it) leaves the element objects and tuple
    // positions that held it without an element. A later write through one
    // of them, or a read through such a tuple, is refused naming the label
    // (code 5), as the flush that found the refusal names it; nothing of it
    // reaches the host, and nothing more is reported. Every road that takes
    // an element object or a library tuple has a row. After clearBuffers an
    // element object that held the label holds no element: adding it is
    // refused as such (code 4), no longer naming the label.
    void testLabelRefusedInAnEarlierFlushIsNamed()
    {
        struct Road {
            const char* what;
            const char* set; // where the label goes: "S0", "T1" or "T2"
            // Null: the holder is an element of set; else a tuple of this
            // identifier with the label at position 1.
            const char* tupleOf;
            const char* owner;
            const char* outcome;
            std::function<void(Objects&, varnu::IElement*, varnu::ITuple*)> use;
        };
        const char* const written = "nothing is written.";
        const Road roads[] = {
            {"an element view's setValue", "T2", nullptr, "EP", written,
             [](Objects& o, varnu::IElement* e, varnu::ITuple*) { o.ep->setValue(tupleOf({"one", "uno"}), e); }},
            {"an element view's insert", "T2", nullptr, "EP", written,
             [](Objects& o, varnu::IElement* e, varnu::ITuple*) { o.ep->insert(tupleOf({"one", "uno"}), e); }},
            {"an element scalar", "S0", nullptr, "best", written,
             [](Objects& o, varnu::IElement* e, varnu::ITuple*) { o.best->setValue(e); }},
            {"a scalar view of EP", "T2", nullptr, "EP", written,
             [](Objects& o, varnu::IElement* e, varnu::ITuple*) {
                 varnu::IScalarData* view = scalarView(o.ep, {"one", "uno"});
                 view->setValue(e);
                 view->close();
             }},
            {"a set's add", "T2", nullptr, "T2", "nothing is added.",
             [](Objects& o, varnu::IElement* e, varnu::ITuple*) { o.t2->add(e); }},
            {"a set's remove", "T2", nullptr, "T2", "nothing is removed.",
             [](Objects& o, varnu::IElement* e, varnu::ITuple*) { o.t2->remove(e); }},
            {"a double write through a tuple", "T1", "P", "P", written,
             [](Objects& o, varnu::IElement*, varnu::ITuple* t) { o.p->setValue(t, 5.0); }},
            {"an element write through a tuple", "T1", "EP", "EP", written,
             [](Objects& o, varnu::IElement*, varnu::ITuple* t) {
                 varnu::IElement* fem = elementOf(o.t2, "fem");
                 o.ep->setValue(t, fem);
                 fem->close();
             }},
            {"a text write through a tuple", "T1", "sP", "sP", written,
             [](Objects& o, varnu::IElement*, varnu::ITuple* t) { o.sp->setValue(t, "text"); }},
            {"a read through a tuple", "T1", "P", "P", "nothing is read.",
             [](Objects& o, varnu::IElement*, varnu::ITuple* t) { CPPUNIT_ASSERT_EQUAL(0.0, o.p->getDouble(t)); }},
        };
        int k = 0;
        for (const Road& road : roads) {
            for (bool throwing : {false, true}) {
                const std::string what = std::string(road.what) + (throwing ? " (exceptions)" : " (call-back)");
                const std::string tag = "e" + std::to_string(k++) + "-";
                const std::string label = tag + std::string(1500 - tag.size(), 'q');
                const std::string own = std::string(road.owner) + ": The host refused the label '" +
                                        label.substr(0, 64) + "... (1500 bytes)'; " + road.outcome;
                m_callBacks.emplace_back();
                TestSupport::CollectingCallBack& messages = m_callBacks.back();
                varnu::ISession* session = m_host->open("UTF-8", &messages);
                Objects o = openObjects(session);
                const std::string set = road.set;
                varnu::ISetData* holderSet = set == "S0" ? o.s0 : set == "T1" ? o.t1 : o.t2;
                holderSet->add(label.c_str());
                varnu::IElement* element = nullptr;
                varnu::ITuple* tuple = nullptr;
                if (road.tupleOf) {
                    const std::string identifier = road.tupleOf;
                    varnu::IMultiDimData* data = identifier == "P" ? o.p : identifier == "EP" ? o.ep : o.sp;
                    tuple = data->createTuple();
                    tuple->setTuple(identifier == "P" ? tupleOf({"one", label, "en"}) : tupleOf({"one", label}));
                } else {
                    element = elementOf(holderSet, label);
                }
                session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1),
                                             holding(takeCodedTexts(messages), "The host refused the new label"));
                expectRefusal(what, session, messages, throwing, own, [&] { road.use(o, element, tuple); });
                session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                if (element) {
                    // clearBuffers leaves the element holding no element,
                    // and no longer the refused label either.
                    session->clearBuffers();
                    session->setCallBack(&messages);
                    holderSet->add(element);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"4 " + set + ": Element does not exist."},
                                                 takeCodedTexts(messages));
                    element->close();
                }
                if (tuple)
                    tuple->close();
                m_host->close(session);
                readOnTheHost(what, [&](Objects& reader) {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("three"), labelOf(reader.best->asElement()));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("tvao"),
                                                 labelOf(reader.ep->getElement(tupleOf({"one", "uno"}))));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, reader.t2->getCardinality());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, reader.t1->getCardinality());
                });
            }
        }
    }

    // Each road that writes a label or a text, in a UTF-8 session given
    // bytes that are not UTF-8 and in an ASCII session given a letter ASCII
    // lacks: refused at the write with code 5, naming the label or text and
    // the encoding, once; nothing of it is buffered or sent (the next
    // updateData reports nothing), and the host keeps what it had.
    void testEveryWriteRoadRefusesWhatTheEncodingCannotCarry()
    {
        struct Road {
            const char* what;
            const char* owner;
            const char* kind; // "label" or "text"
            std::function<void(Objects&, const std::string& bad)> write;
        };
        const Road roads[] = {
            {"a root set's add", "S0", "label", [](Objects& o, const std::string& bad) { o.s0->add(bad.c_str()); }},
            {"a subset's add", "T2", "label", [](Objects& o, const std::string& bad) { o.t2->add(bad.c_str()); }},
            {"an element's add", "T1", "label",
             [](Objects& o, const std::string& bad) {
                 varnu::IElement* element = o.t1->createElement();
                 element->add(bad.c_str());
                 element->close();
             }},
            {"appendLabels", "T2", "label",
             [](Objects& o, const std::string& bad) {
                 const char* labels[] = {"fine", bad.c_str()};
                 o.t2->appendLabels(labels, 2);
             }},
            {"setLabels", "T2", "label",
             [](Objects& o, const std::string& bad) {
                 const char* labels[] = {"fine", bad.c_str()};
                 o.t2->setLabels(labels, 2);
             }},
            {"a view's insert of a tuple", "T0", "label",
             [](Objects& o, const std::string& bad) { o.p->insert(tupleOf({bad, "uno", "en"}), 5.0); }},
            {"an element view's insert of a value", "T2", "label",
             [](Objects& o, const std::string& bad) { o.ep->insert(tupleOf({"one", "uno"}), bad.c_str(), true); }},
            {"a text view's setValue", "sP", "text",
             [](Objects& o, const std::string& bad) { o.sp->setValue(tupleOf({"one", "uno"}), bad.c_str()); }},
            {"a text view's insert", "sP", "text",
             [](Objects& o, const std::string& bad) { o.sp->insert(tupleOf({"one", "uno"}), bad.c_str(), false); }},
            {"setValues of strings", "sP", "text",
             [](Objects& o, const std::string& bad) {
                 std::vector<std::string> texts(81, "whole");
                 texts[40] = bad;
                 o.sp->setValues(texts.data(), 81);
             }},
            {"setValuesCMO of strings", "sP", "text",
             [](Objects& o, const std::string& bad) {
                 std::vector<std::string> texts(81, "whole");
                 texts[80] = bad;
                 o.sp->setValuesCMO(texts.data(), 81);
             }},
            {"setValues of C strings", "sP", "text",
             [](Objects& o, const std::string& bad) {
                 std::vector<const char*> texts(81, "whole");
                 texts[0] = bad.c_str();
                 o.sp->setValues(texts.data(), 81);
             }},
            {"setValuesCMO of C strings", "sP", "text",
             [](Objects& o, const std::string& bad) {
                 std::vector<const char*> texts(81, "whole");
                 texts[7] = bad.c_str();
                 o.sp->setValuesCMO(texts.data(), 81);
             }},
            {"a text scalar", "title", "text",
             [](Objects& o, const std::string& bad) { o.title->setValue(bad.c_str()); }},
            {"a scalar view of sP", "sP", "text",
             [](Objects& o, const std::string& bad) { scalarView(o.sp, {"one", "uno"})->setValue(bad.c_str()); }},
        };
        const struct {
            const char* encoding;
            std::string bad;
            const char* shown;
        } encodings[] = {
            {"UTF-8", "caf\xE9", "caf\\xE9"},
            {"UTF-8", "a\xED\xA0\x80z", "a\\xED\\xA0\\x80z"}, // a surrogate
            {"ASCII", "caf\xC3\xA9", "caf\\xC3\\xA9"},
        };
        for (const auto& e : encodings) {
            for (const Road& road : roads) {
                const std::string what = std::string(road.what) + ", " + e.encoding + " " + e.shown;
                m_callBacks.emplace_back();
                TestSupport::CollectingCallBack& messages = m_callBacks.back();
                varnu::ISession* session = m_host->open(e.encoding, &messages);
                Objects objects = openObjects(session);
                road.write(objects, e.bad);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what,
                                             Texts{std::string("5 ") + road.owner + ": The " + road.kind + " '" +
                                                   e.shown + "' cannot be carried by the session's character encoding " +
                                                   e.encoding + "."},
                                             takeCodedTexts(messages));
                session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                // The session's own copy of the sets is as it was.
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, objects.t2->getCardinality());
                CPPUNIT_ASSERT_MESSAGE(what, objects.t2->contains("en") && !objects.t2->contains("fine"));
                m_host->close(session);
                readOnTheHost(what, [&](Objects& reader) {
                    CPPUNIT_ASSERT_MESSAGE(what, !reader.t2->contains("fine") && reader.t2->contains("en"));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("demo"), reader.title->asString());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("ads"),
                                                 std::string(reader.sp->getString(tupleOf({"one", "uno"}))));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("tvao"),
                                                 labelOf(reader.ep->getElement(tupleOf({"one", "uno"}))));
                });
            }
        }
    }

    // Sessions whose transport takes frames of 64 KiB write whole arrays of
    // sP's 81 texts: texts that together outgrow a frame go in as many
    // flushes as they need, whole; one text longer than one flush can carry
    // (the frame limit less 1024 bytes and 4 a position) refuses the whole
    // array before anything is sent, as setValue refuses it. Last, many
    // short texts outgrow a frame by their count: T0 and T1 grow to 69
    // labels each, and 4,761 texts of 5 bytes take 81 KB with their tuples
    // and lengths (4 bytes each), 4 bytes an entry more than their tuples
    // and texts.
    void testWholeArraysOfLongTexts()
    {
        const size_t limit = 65536 - 1024 - 2 * 4;
        const struct {
            const char* what;
            std::vector<std::string> texts;
            const char* refused;
        } cases[] = {
            {"81 texts of 2,000 bytes", std::vector<std::string>(81, std::string(2000, 'w')), nullptr},
            {"two texts at the limit", [&] {
                 std::vector<std::string> texts(81, "short");
                 texts[0] = std::string(limit, 'x');
                 texts[80] = std::string(limit, 'y');
                 return texts;
             }(),
             nullptr},
            {"one text one byte too long", [&] {
                 std::vector<std::string> texts(81, "short");
                 texts[50] = std::string(limit + 1, 'z');
                 return texts;
             }(),
             "5 sP: A text of 64505 bytes is longer than the 64504 bytes one flush can carry."},
        };
        for (const auto& c : cases) {
            for (bool columnMajor : {false, true}) {
                const std::string what = std::string(c.what) + (columnMajor ? ", setValuesCMO" : ", setValues");
                m_callBacks.emplace_back();
                TestSupport::CollectingCallBack& messages = m_callBacks.back();
                varnu::ISession* session = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 65536}");
                varnu::IMultiDimData* sp = session->openMultiDim("sP");
                const std::string before = sp->getString(tupleOf({"one", "uno"}));
                // The first text goes to (one, uno) in either order.
                std::vector<const char*> chars;
                for (const std::string& text : c.texts)
                    chars.push_back(text.c_str());
                if (columnMajor)
                    sp->setValuesCMO(chars.data(), 81);
                else
                    sp->setValues(c.texts.data(), 81);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.refused ? Texts{c.refused} : Texts(), takeCodedTexts(messages));
                session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                m_host->close(session);
                readOnTheHost(what, [&](Objects& reader) {
                    const std::string first = reader.sp->getString(tupleOf({"one", "uno"}));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.refused ? before : c.texts[0], first);
                    if (!c.refused)
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.texts[80], std::string(reader.sp->getString(
                                                                            tupleOf({"nine", "nueve"}))));
                });
            }
        }
        for (bool columnMajor : {false, true}) {
            const std::string what = std::string("4,761 texts of 5 bytes") + (columnMajor ? ", setValuesCMO" : ", setValues");
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 65536}");
            varnu::IMultiDimData* sp = session->openMultiDim("sP");
            varnu::ISetData* t0 = session->openSet("T0");
            varnu::ISetData* t1 = session->openSet("T1");
            std::vector<std::string> added0;
            std::vector<std::string> added1;
            for (int i = 0; i < 60; ++i) {
                added0.push_back("g" + std::to_string(i));
                added1.push_back("h" + std::to_string(i));
            }
            for (auto* added : {&added0, &added1}) {
                std::vector<const char*> labels;
                for (const std::string& label : *added)
                    labels.push_back(label.c_str());
                (added == &added0 ? t0 : t1)->appendLabels(labels.data(), 60);
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 69, t0->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 69, t1->getCardinality());
            std::vector<std::string> texts;
            for (int i = 0; i < 69 * 69; ++i) {
                std::string digits = std::to_string(i);
                texts.push_back((columnMajor ? "c" : "r") + std::string(4 - digits.size(), '0') + digits);
            }
            if (columnMajor)
                sp->setValuesCMO(texts.data(), 69 * 69);
            else
                sp->setValues(texts.data(), 69 * 69);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(session);
            readOnTheHost(what, [&](Objects& reader) {
                const struct {
                    varnu::Tuple tuple;
                    size_t index;
                } entries[] = {
                    {tupleOf({"one", "uno"}), 0},
                    {tupleOf({"one", "dos"}), columnMajor ? 69u : 1u},
                    {tupleOf({"two", "uno"}), columnMajor ? 1u : 69u},
                    {tupleOf({"g59", "h59"}), 69 * 69 - 1},
                };
                for (const auto& entry : entries)
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, texts[entry.index], std::string(reader.sp->getString(entry.tuple)));
            });
        }
    }

    // A filter fixed to a label new to the host that the host then refuses
    // prints whole, with the position shown as holding no element, in
    // either error mode; opening a view on it is refused naming the
    // position.
    void testFilterFixedToARefusedLabelPrints()
    {
        for (bool throwing : {false, true}) {
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            Objects o = openObjects(session);
            const std::string label(1500, throwing ? 'x' : 'y');
            o.t1->add(label.c_str());
            varnu::IFilter* filter = o.p->createFilter();
            filter->restrict(1, label.c_str());
            filter->restrict(2, "en");
            session->updateData(0);
            takeCodedTexts(messages);
            if (throwing)
                session->setCallBack(nullptr);
            std::ostringstream printed;
            filter->print(printed);
            CPPUNIT_ASSERT_EQUAL(std::string("Filter<*,@(no element),@'en'>"), printed.str());
            if (!throwing) {
                CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
                CPPUNIT_ASSERT(!o.p->openView(filter));
                CPPUNIT_ASSERT_EQUAL(Texts{"4 Filter: Position 1 of the filter is fixed to no element (its label was "
                                           "deleted or dropped)."},
                                     takeCodedTexts(messages));
            }
            filter->close();
            m_host->close(session);
        }
    }

private:
    // Runs operation, which must fail with own (code 5) alone: thrown as a
    // RuntimeException when throwing (the session's call-back is the
    // default from then on), else the one message messages collects.
    // A std::string the application hands over with a null character in it
    // ("before\0after", 12 bytes) would be cut there by the library, which
    // takes texts and labels up to their first: every road that takes a
    // std::string refuses it with code 4, naming it whole, and writes,
    // reads or adds nothing of it (a whole array nothing at all). The roads:
    // the std::string arrays of setValues and setValuesCMO (texts of sP,
    // labels of EP, and a scalar view's one value of each), and a
    // varnu::Tuple whose label came as a std::string (add or set) read,
    // written, inserted or set into a tuple.
    void testEveryStdStringRoadRefusesANullCharacter()
    {
        const std::string text("before\0after", 12);
        const std::string label("one\0zzz", 7);
        const std::string fem("fem\0zzz", 7);
        // P's tuple ('one', 'uno', 'en'), its first label given as a
        // std::string with a null character in it.
        const auto labelled = [&label] {
            varnu::Tuple tuple;
            tuple.add(label).add("uno").add("en");
            return tuple;
        };
        struct Road {
            const char* what;
            // The message without its code.
            const char* message;
            std::function<void(Objects&)> write;
        };
        const Road roads[] = {
            {"setValues of strings", "sP: The text 'before\\x00after' holds a null character.",
             [&](Objects& o) {
                 std::vector<std::string> texts(81, "whole");
                 texts[40] = text;
                 o.sp->setValues(texts.data(), 81);
             }},
            {"setValuesCMO of strings", "sP: The text 'before\\x00after' holds a null character.",
             [&](Objects& o) {
                 std::vector<std::string> texts(81, "whole");
                 texts[80] = text;
                 o.sp->setValuesCMO(texts.data(), 81);
             }},
            {"setValues of labels", "EP: The label 'fem\\x00zzz' holds a null character.",
             [&](Objects& o) {
                 std::vector<std::string> labels(81, "fyra");
                 labels[3] = fem;
                 o.ep->setValues(labels.data(), 81);
             }},
            {"a text scalar view's setValues", "sP: The text 'before\\x00after' holds a null character.",
             [&](Objects& o) {
                 dynamic_cast<varnu::IDataView*>(scalarView(o.sp, {"one", "uno"}))->setValues(&text, 1);
             }},
            {"a label scalar view's setValuesCMO", "EP: The label 'fem\\x00zzz' holds a null character.",
             [&](Objects& o) {
                 dynamic_cast<varnu::IDataView*>(scalarView(o.ep, {"one", "uno"}))->setValuesCMO(&fem, 1);
             }},
            {"a read through a varnu::Tuple", "P: The label 'one\\x00zzz' holds a null character.",
             [&](Objects& o) { CPPUNIT_ASSERT_EQUAL(0.0, o.p->getDouble(labelled())); }},
            {"a write through a varnu::Tuple", "P: The label 'one\\x00zzz' holds a null character.",
             [&](Objects& o) { o.p->setValue(labelled(), 5.0); }},
            {"an insert through a varnu::Tuple", "P: The label 'one\\x00zzz' holds a null character.",
             [&](Objects& o) { o.p->insert(labelled(), 5.0); }},
            {"a view's write through a varnu::Tuple set by position",
             "P: The label 'uno\\x00zzz' holds a null character.",
             [&](Objects& o) {
                 varnu::Tuple tuple(2);
                 tuple.set(0, std::string("uno\0zzz", 7));
                 tuple.set(1, "en");
                 o.view = firstFixed(o.p, "one");
                 o.view->setValue(tuple, 5.0);
             }},
            {"a tuple's setTuple", "Tuple: The label 'one\\x00zzz' holds a null character.",
             [&](Objects& o) {
                 varnu::ITuple* tuple = o.p->createTuple();
                 tuple->setTuple(labelled());
                 CPPUNIT_ASSERT(!tuple->isValid());
                 tuple->close();
             }},
        };
        for (const Road& road : roads) {
            const std::string what = road.what;
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            Objects objects = openObjects(session);
            const double before = objects.p->getDouble(tupleOf({"one", "uno", "en"}));
            road.write(objects);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{std::string("4 ") + road.message}, takeCodedTexts(messages));
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(session);
            // Nothing of the text or label went: not the part before its
            // null character, nor the rest of its array.
            readOnTheHost(what, [&](Objects& reader) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("ads"),
                                             std::string(reader.sp->getString(tupleOf({"one", "uno"}))));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("tvao"),
                                             labelOf(reader.ep->getElement(tupleOf({"one", "uno"}))));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, before, reader.p->getDouble(tupleOf({"one", "uno", "en"})));
            });
        }
    }

    static void expectRefusal(const std::string& what, varnu::ISession* session,
                              TestSupport::CollectingCallBack& messages, bool throwing, const std::string& own,
                              const std::function<void()>& operation)
    {
        if (!throwing) {
            operation();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"5 " + own}, takeCodedTexts(messages));
            return;
        }
        session->setCallBack(nullptr);
        std::string thrown;
        try {
            operation();
        } catch (const varnu::RuntimeException& e) {
            thrown = e.what();
        }
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, own, thrown);
    }

    // Runs expect on the objects of a session of its own, which must report
    // nothing.
    void readOnTheHost(const std::string& what, const std::function<void(Objects&)>& expect)
    {
        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& messages = m_callBacks.back();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        Objects objects = openObjects(reader);
        expect(objects);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

};

CPPUNIT_TEST_SUITE_REGISTRATION(RefusedAtTheWriteE2eTest);
