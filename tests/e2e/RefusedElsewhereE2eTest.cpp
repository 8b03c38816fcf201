// An operation that runs the session's flush for itself (a value write or an
// add with a delete pending in its root set, the remove of a new label, a
// procedure run, an iterator, a cardinality, a whole array, an element
// scalar or scalar view taking a new label, a subset's bulk label write, a
// bulk label write whose own list holds a label the host refuses, a view
// fixed to a new label, a write through another view than the one holding
// new labels, writes past the transmit limit)
// while another write of the session is refused: a label the host refuses
// pending in another set, or an entry whose label another session removed.
// The operation's own work and the other pending writes reach the host, and
// each refusal is reported exactly once (by the next updateData), whether
// the application's call-back returns or throws. The points that report
// (updateData, closeAllData, close, a set's close) send every other write
// before they report, also when the refusal came back from a budget flush
// still in flight, and a list the host refuses whole still replaces the
// set.
#include "HostProcess.h"
#include "KeptHostFixture.h"
#include "TempFolder.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <csignal>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Texts;

using E2e::labelsOf;
using E2e::tupleOf;

// Keeps every message as "<code> <text>"; when throwing, it then throws the
// first failure as the library's default call-back does, so that the
// operation stops where an application's exception would stop it.
class ReportingCallBack : public varnu::ICallBack {
public:
    explicit ReportingCallBack(bool throwing) : m_throwing(throwing) {}
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        for (const varnu::VarnuMessage& m : messages)
            texts.push_back(std::to_string(m.code) + " " + m.text);
        if (m_throwing && !messages.empty())
            throw varnu::Exception(messages.front().code, messages.front().text.c_str());
    }
    // What came since the last take; forgotten.
    Texts take()
    {
        Texts taken;
        taken.swap(texts);
        return taken;
    }
    Texts texts;

private:
    bool m_throwing;
};

// Runs step; true when it threw the call-back's exception.
bool threw(const std::function<void()>& step)
{
    try {
        step();
    } catch (const varnu::Exception&) {
        return true;
    }
    return false;
}

// What one row's session opened.
struct Objects {
    varnu::ISession* session;
    varnu::ISetData* s0;
    varnu::ISetData* s1;
    varnu::ISetData* t0;
    varnu::ISetData* t1;
    varnu::ISetData* s2;
    varnu::ISetData* t2;
    varnu::IMultiDimData* p;
    varnu::IMultiDimData* ip;
    varnu::IMultiDimData* id2d;
    varnu::IScalarData* total;
    varnu::IScalarData* best;
    varnu::IMultiDimData* ep;
    varnu::IProcedure* sumInto;
    varnu::ISetData* subInt;
};

// What a row of the report points opened, and what its updateData listed.
struct ReportRow {
    varnu::ISession* session = nullptr;
    varnu::ISetData* s0 = nullptr;
    varnu::ISetData* s1 = nullptr;
    varnu::ISetData* t0 = nullptr;
    varnu::ISetData* s2 = nullptr;
    varnu::ISetData* subInt = nullptr;
    varnu::IMultiDimData* ip = nullptr;
    varnu::IMultiDimData* id2d = nullptr;
    std::vector<varnu::IData*> changed;
};

// The operations that read whatever identifier the host uses, and so fail
// on a refused entry of any.
bool isReadOfAll(const std::string& what)
{
    return what == "run" || what == "value createIterator";
}

// The label of the element a scalar or a scalar view holds; "" for none.
std::string labelOf(const varnu::IElement* element)
{
    return element && element->getLabel() ? element->getLabel() : "";
}

// A view of data with its first position fixed to label.
varnu::IDataView* fixedView(varnu::IMultiDimData* data, const std::string& label)
{
    varnu::IFilter* filter = data->createFilter();
    filter->restrict(0, label.c_str());
    varnu::IDataView* view = data->openView(filter);
    filter->close();
    CPPUNIT_ASSERT(view);
    return view;
}

// The shortened form the refusal texts show of a long label.
std::string shown(const std::string& label)
{
    return label.substr(0, 64) + "... (" + std::to_string(label.size()) + " bytes)";
}

} // namespace

class RefusedElsewhereE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(RefusedElsewhereE2eTest);
    CPPUNIT_TEST(testOwnWorkGoesAndRefusalsAreReportedOnce);
    CPPUNIT_TEST(testOwnLabelRefusedByTheOperationsFlush);
    CPPUNIT_TEST(testKeptRefusalsAreReportedWithTheLostConnection);
    CPPUNIT_TEST(testReportPointsSendEverythingFirst);
    CPPUNIT_TEST(testAnswersInFlightAtAnOwnChangeQueryAreReported);
    CPPUNIT_TEST(testListRefusedWholeStillReplacesTheSet);
    CPPUNIT_TEST(testListKeepsTheValuesOfItsMembersAtAnyLength);
    CPPUNIT_TEST(testAnswersAfterARefusedFlushAreTheHosts);
    CPPUNIT_TEST(testWritesKeepTheirOrder);
    CPPUNIT_TEST(testOneMessagePerIdentifierWithTheTotals);
    CPPUNIT_TEST_SUITE_END();

public:
    void testOwnWorkGoesAndRefusalsAreReportedOnce()
    {
        // Which root set holds the delete that makes the operation flush
        // (none: the operation flushes anyway); what is refused is the
        // table's column.
        enum Pending { NoDelete, DeleteInS0, DeleteInS1 };
        enum Refused { LabelInS0, EntryOfP };
        typedef std::function<void(Objects&, const std::string&)> Step;
        typedef std::function<void(Objects&, const std::string&)> Check;
        const struct {
            const char* what;
            Pending pending;
            Step before; // buffered before the refusal is set up
            Step operation;
            Check onTheHost; // with a fresh session's objects
            // What the operation reports of its own work, at once (null:
            // nothing).
            std::function<Texts(const std::string&)> ownRefusals = nullptr;
        } cases[] = {
            {"setValue", DeleteInS0, nullptr,
             [](Objects& o, const std::string& k) {
                 o.p->setValue(tupleOf({"one", "uno", "en"}), 1000.0 + std::stoi(k));
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(1000.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "uno", "en"})));
             }},
            {"insert", DeleteInS1, nullptr,
             [](Objects& o, const std::string& k) { o.ip->insert(tupleOf({"one", "ins" + k}), 40 + std::stoi(k), true); },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.t1->contains(("ins" + k).c_str()));
                 CPPUNIT_ASSERT_EQUAL(40 + std::stoi(k), o.ip->getInt(tupleOf({"one", "ins" + k})));
             }},
            {"add", DeleteInS0, nullptr, [](Objects& o, const std::string& k) { o.t0->add(("add" + k).c_str()); },
             [](Objects& o, const std::string& k) { CPPUNIT_ASSERT(o.t0->contains(("add" + k).c_str())); }},
            {"remove of a new label", NoDelete, [](Objects& o, const std::string& k) { o.t0->add(("rm" + k).c_str()); },
             [](Objects& o, const std::string& k) { o.t0->remove(("rm" + k).c_str()); },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.s0->contains(("rm" + k).c_str()));
                 CPPUNIT_ASSERT(!o.t0->contains(("rm" + k).c_str()));
             }},
            // A run and a value iterator read whatever identifier the host
            // uses: a refused entry of any fails them (below).
            {"run", NoDelete,
             [](Objects& o, const std::string& k) {
                 o.id2d->setValue(tupleOf({"four", "nueve"}), 500.0 + std::stoi(k));
             },
             [this](Objects& o, const std::string&) { m_count = o.sumInto->run(o.id2d, o.total); },
             [this](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(0, m_count);
                 CPPUNIT_ASSERT_EQUAL(500.0 + std::stoi(k), o.total->asDouble());
             }},
            {"value createIterator", NoDelete,
             [](Objects& o, const std::string& k) {
                 o.p->setValue(tupleOf({"two", "dos", "tre"}), 700.0 + std::stoi(k));
             },
             [this](Objects& o, const std::string& k) {
                 m_count = 0;
                 varnu::IIterator* it = o.p->createIterator(100);
                 if (!it)
                     return;
                 while (it->next()) {
                     const varnu::ITuple* t = it->tuple();
                     if (std::string(t->getElement(0)->getLabel()) == "two" &&
                         std::string(t->getElement(1)->getLabel()) == "dos" &&
                         std::string(t->getElement(2)->getLabel()) == "tre" && it->asDouble() == 700.0 + std::stoi(k))
                         ++m_count;
                 }
                 it->close();
             },
             [this](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(1, m_count);
                 CPPUNIT_ASSERT_EQUAL(700.0 + std::stoi(k), o.p->getDouble(tupleOf({"two", "dos", "tre"})));
             }},
            {"set createIterator", NoDelete, [](Objects& o, const std::string& k) { o.t0->add(("it" + k).c_str()); },
             [](Objects& o, const std::string& k) {
                 const Texts labels = labelsOf(o.t0);
                 CPPUNIT_ASSERT(std::find(labels.begin(), labels.end(), "it" + k) != labels.end());
             },
             [](Objects& o, const std::string& k) { CPPUNIT_ASSERT(o.t0->contains(("it" + k).c_str())); }},
            // The count is the host's after the flush: the delete of gone<k>
            // from S0 went, behind a refused entry too, and the insert of
            // card<k>.
            {"getCardinality", DeleteInS0, [](Objects& o, const std::string& k) { o.t0->add(("card" + k).c_str()); },
             [this](Objects& o, const std::string& k) {
                 m_count = o.s0->getCardinality();
                 CPPUNIT_ASSERT(o.t0->contains(("card" + k).c_str()));
             },
             [this](Objects& o, const std::string&) { CPPUNIT_ASSERT_EQUAL(m_count, o.s0->getCardinality()); }},
            // Whole arrays over T0 x T1, sized before anything is pending.
            {"setValues", DeleteInS0,
             [this](Objects& o, const std::string&) { m_count = o.t0->getCardinality() * o.t1->getCardinality(); },
             [this](Objects& o, const std::string& k) {
                 const std::vector<double> values(static_cast<size_t>(m_count), 900.0 + std::stoi(k));
                 o.id2d->setValues(values.data(), m_count);
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(900.0 + std::stoi(k), o.id2d->getDouble(tupleOf({"one", "uno"})));
                 CPPUNIT_ASSERT_EQUAL(900.0 + std::stoi(k), o.id2d->getDouble(tupleOf({"nine", "nueve"})));
             }},
            {"setValuesCMO", DeleteInS0,
             [this](Objects& o, const std::string&) { m_count = o.t0->getCardinality() * o.t1->getCardinality(); },
             [this](Objects& o, const std::string& k) {
                 std::vector<double> values;
                 for (int i = 0; i < m_count; ++i)
                     values.push_back(i == 0 ? 950.0 + std::stoi(k) : 1.0);
                 o.id2d->setValuesCMO(values.data(), m_count);
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(950.0 + std::stoi(k), o.id2d->getDouble(tupleOf({"one", "uno"})));
                 CPPUNIT_ASSERT_EQUAL(1.0, o.id2d->getDouble(tupleOf({"two", "uno"})));
             }},
            // An element holding a label new to the host, made before the
            // delete is pending: the scalar's write realises it.
            {"element scalar", DeleteInS0,
             [this](Objects& o, const std::string& k) {
                 o.s0->add(("best" + k).c_str());
                 m_element = o.s0->createElement();
                 m_element->setLabel(("best" + k).c_str());
             },
             [this](Objects& o, const std::string&) {
                 o.best->setValue(m_element);
                 m_element->close();
             },
             [](Objects& o, const std::string& k) { CPPUNIT_ASSERT_EQUAL("best" + k, labelOf(o.best->asElement())); }},
            {"element scalar view", DeleteInS1,
             [this](Objects& o, const std::string& k) {
                 varnu::IFilter* filter = o.ep->createFilter();
                 filter->restrict(0, "one");
                 filter->restrict(1, "uno");
                 m_view = dynamic_cast<varnu::IScalarDataView*>(o.ep->openView(filter));
                 filter->close();
                 CPPUNIT_ASSERT(m_view);
                 o.t2->add(("ev" + k).c_str());
                 m_element = o.t2->createElement();
                 m_element->setLabel(("ev" + k).c_str());
             },
             [this](Objects&, const std::string&) {
                 m_view->setValue(m_element);
                 m_element->close();
                 m_view->close();
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.t2->contains(("ev" + k).c_str()));
                 CPPUNIT_ASSERT_EQUAL("ev" + k, labelOf(o.ep->getElement(tupleOf({"one", "uno"}))));
             }},
            // A buffered insert brings a new label to T1; the bulk write
            // keeps it (setLabels names it) and adds one more.
            {"setLabels of a subset", NoDelete,
             [this](Objects& o, const std::string& k) {
                 m_labels = labelsOf(o.t1);
                 o.p->insert(tupleOf({"one", "pn" + k, "en"}), 60.0 + std::stoi(k));
             },
             [this](Objects& o, const std::string& k) {
                 Texts labels = m_labels;
                 labels.push_back("pn" + k);
                 labels.push_back("sl" + k);
                 std::vector<const char*> list;
                 for (const std::string& label : labels)
                     list.push_back(label.c_str());
                 o.t1->setLabels(list.data(), static_cast<int>(list.size()));
                 CPPUNIT_ASSERT_EQUAL(int(labels.size()), o.t1->getCardinality());
             },
             [this](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(int(m_labels.size()) + 2, o.t1->getCardinality());
                 CPPUNIT_ASSERT(o.t1->contains(("pn" + k).c_str()));
                 CPPUNIT_ASSERT(o.t1->contains(("sl" + k).c_str()));
                 CPPUNIT_ASSERT_EQUAL(60.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "pn" + k, "en"})));
             }},
            {"appendLabels of a subset", NoDelete,
             [](Objects& o, const std::string& k) {
                 o.p->insert(tupleOf({"one", "pa" + k, "en"}), 80.0 + std::stoi(k));
             },
             [](Objects& o, const std::string& k) {
                 const std::string label = "sa" + k;
                 const char* const list[] = {label.c_str()};
                 o.t1->appendLabels(list, 1);
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.t1->contains(("pa" + k).c_str()));
                 CPPUNIT_ASSERT(o.t1->contains(("sa" + k).c_str()));
                 CPPUNIT_ASSERT_EQUAL(80.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "pa" + k, "en"})));
             }},
            // A bulk write whose own list holds a label the host refuses:
            // the call reports that refusal alone, the other label goes;
            // the refusal its flush kept waits for the next updateData.
            {"appendLabels with a label the host refuses", NoDelete, nullptr,
             [](Objects& o, const std::string& k) {
                 const std::string fine = "fine" + k;
                 const std::string refused = k + std::string(1500, 'y');
                 const char* const list[] = {fine.c_str(), refused.c_str()};
                 o.s1->appendLabels(list, 2);
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.s1->contains(("fine" + k).c_str()));
                 CPPUNIT_ASSERT(!o.s1->contains((k + std::string(1500, 'y')).c_str()));
             },
             [](const std::string& k) {
                 const std::string refused = k + std::string(1500, 'y');
                 return Texts{"5 S1: The host refused the new label '" + shown(refused) +
                                  "'; it is dropped with the writes that need it.",
                              "5 S1: a label is at most 1024 bytes long: label 0 of the request has " +
                                  std::to_string(refused.size())};
             }},
            // An integer subset's bulk writes, with an add buffered before:
            // the list replaces the set, or is appended to it.
            {"setLabels of an integer subset", NoDelete,
             [](Objects& o, const std::string& k) { o.subInt->add(3000 + std::stoi(k)); },
             [](Objects& o, const std::string& k) {
                 const int list[] = {2, 4, 3000 + std::stoi(k), 3100 + std::stoi(k)};
                 o.subInt->setLabels(list, 4);
                 CPPUNIT_ASSERT_EQUAL(4, o.subInt->getCardinality());
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(4, o.subInt->getCardinality());
                 CPPUNIT_ASSERT(o.subInt->contains(3000 + std::stoi(k)) && o.subInt->contains(3100 + std::stoi(k)));
             }},
            {"appendLabels of an integer subset", NoDelete,
             [](Objects& o, const std::string& k) { o.subInt->add(3200 + std::stoi(k)); },
             [](Objects& o, const std::string& k) {
                 const int list[] = {3300 + std::stoi(k)};
                 o.subInt->appendLabels(list, 1);
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.subInt->contains(3200 + std::stoi(k)) && o.subInt->contains(3300 + std::stoi(k)));
             }},
            // A view whose filter fixes a position to a label new to the
            // host: the opening realises it.
            {"openView fixed to a new label", DeleteInS1,
             [](Objects& o, const std::string& k) { o.t0->add(("ov" + k).c_str()); },
             [](Objects& o, const std::string& k) {
                 varnu::IDataView* view = fixedView(o.p, "ov" + k);
                 view->setValue(tupleOf({"uno", "en"}), 70.0 + std::stoi(k));
                 view->close();
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(70.0 + std::stoi(k), o.p->getDouble(tupleOf({"ov" + k, "uno", "en"})));
             }},
            // The identifier's writer holds a write of a label new to the
            // host: a write through another view, opened before, sends it
            // first.
            {"write through a second view", DeleteInS0,
             [this](Objects& o, const std::string& k) {
                 m_dataView = fixedView(o.p, "two");
                 o.p->insert(tupleOf({"one", "sv" + k, "en"}), 20.0 + std::stoi(k));
             },
             [this](Objects&, const std::string& k) {
                 m_dataView->setValue(tupleOf({"uno", "en"}), 30.0 + std::stoi(k));
                 m_dataView->close();
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(20.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "sv" + k, "en"})));
                 CPPUNIT_ASSERT_EQUAL(30.0 + std::stoi(k), o.p->getDouble(tupleOf({"two", "uno", "en"})));
             }},
            // Writes past MaxTransmitSize (20 bytes an entry of P): the
            // buffer's growth sends what is buffered first.
            {"writes past the transmit limit", DeleteInS0, nullptr,
             [](Objects& o, const std::string& k) {
                 o.p->setValue(tupleOf({"two", "uno", "en"}), 1500.0 + std::stoi(k));
                 for (int i = 0; i < 60000; ++i)
                     o.p->setValue(tupleOf({"one", "uno", "en"}), i + 1 < 60000 ? i : 2000.0 + std::stoi(k));
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(1500.0 + std::stoi(k), o.p->getDouble(tupleOf({"two", "uno", "en"})));
                 CPPUNIT_ASSERT_EQUAL(2000.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "uno", "en"})));
             }},
        };
        int row = 0;
        for (const auto& c : cases) {
            for (Refused refused : {LabelInS0, EntryOfP}) {
                for (bool throwing : {false, true}) {
                    const std::string k = std::to_string(++row);
                    const std::string what = std::string(c.what) +
                                             (refused == LabelInS0 ? ", refused label" : ", refused entry") +
                                             (throwing ? " (exceptions)" : " (call-back)");
                    m_reporters.emplace_back(throwing);
                    ReportingCallBack& messages = m_reporters.back();
                    Objects o = open(&messages);

                    // Labels on the host before the row: the one a delete
                    // takes, and the one a buffered entry uses.
                    o.s0->add(("gone" + k).c_str());
                    o.s1->add(("gone" + k).c_str());
                    o.t2->add(("entry" + k).c_str());
                    o.session->updateData(0);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                    if (c.before)
                        c.before(o, k);
                    // Other writes that must go whatever is refused.
                    o.ip->setValue(tupleOf({"two", "dos"}), 3000 + std::stoi(k));
                    o.s1->add(("other" + k).c_str());
                    Texts refusals;
                    const std::string bad = k + std::string(1500, 'z');
                    if (refused == LabelInS0) {
                        o.s0->add(bad.c_str());
                        refusals = {"5 S0: The host refused the new label '" + shown(bad) +
                                        "'; it is dropped with the writes that need it.",
                                    "5 S0: a label is at most 1024 bytes long: label 0 of the request has " +
                                        std::to_string(bad.size())};
                    } else {
                        // Buffered here, while another session takes its
                        // label from the host.
                        o.p->setValue(tupleOf({"one", "uno", "entry" + k}), 1.0);
                        removeOnTheHost("entry" + k);
                    }
                    if (c.pending == DeleteInS0)
                        o.s0->remove(("gone" + k).c_str());
                    if (c.pending == DeleteInS1)
                        o.s1->remove(("gone" + k).c_str());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                    // The operation does its own work and reports nothing of
                    // the other write (only what it refuses of its own); the
                    // next updateData reports the refusal, once. A run or a
                    // value iterator reports a refused entry itself, once,
                    // instead.
                    const bool failsHere = refused == EntryOfP && isReadOfAll(c.what);
                    const Texts own = c.ownRefusals ? c.ownRefusals(k) : Texts();
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing && (failsHere || !own.empty()),
                                                 threw([&] { c.operation(o, k); }));
                    if (!failsHere) {
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, own, messages.take());
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { o.session->updateData(0); }));
                    }
                    const Texts reported = messages.take();
                    if (refused == LabelInS0) {
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, refusals, reported);
                    } else {
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
                        CPPUNIT_ASSERT_MESSAGE(what + ": " + reported[0],
                                               reported[0].find("5 P: 1 of ") == 0 &&
                                                   reported[0].find(" entries refused") != std::string::npos);
                    }
                    CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { o.session->updateData(0); }));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                    // A fresh session finds the operation's work and the
                    // other writes on the host.
                    m_callBacks.emplace_back();
                    Objects reader = open(&m_callBacks.back());
                    try {
                        if (!failsHere)
                            c.onTheHost(reader, k);
                    } catch (CppUnit::Exception& e) {
                        CPPUNIT_FAIL(what + ": " + e.what());
                    }
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 3000 + std::stoi(k), reader.ip->getInt(tupleOf({"two", "dos"})));
                    CPPUNIT_ASSERT_MESSAGE(what, reader.s1->contains(("other" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, !reader.s0->contains(bad.c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, !reader.s2->contains(("entry" + k).c_str()) || refused != EntryOfP);
                    CPPUNIT_ASSERT_MESSAGE(what, !reader.s0->contains(("gone" + k).c_str()) || c.pending != DeleteInS0);
                    CPPUNIT_ASSERT_MESSAGE(what, !reader.s1->contains(("gone" + k).c_str()) || c.pending != DeleteInS1);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(m_callBacks.back()));
                    m_host->close(reader.session);
                    m_host->close(o.session);
                }
            }
        }
    }

    // Where the flush an operation runs finds that the host refused the
    // operation's own label, the operation says so itself, naming its set
    // and the label, and does nothing; the refusal of the label is reported
    // once more, by the next updateData, as every refusal is.
    void testOwnLabelRefusedByTheOperationsFlush()
    {
        m_reporters.emplace_back(false);
        ReportingCallBack& messages = m_reporters.back();
        Objects o = open(&messages);
        o.s0->add("gone");
        o.session->updateData(0);
        const std::string bad(1200, 'o');
        const std::string dropped = "'" + shown(bad) + "'; it is dropped with the writes that need it.";
        const Texts refusal = {"5 T0: The host refused the new label " + dropped,
                               "5 S0: a label is at most 1024 bytes long: label 0 of the request has 1200"};

        // The remove of a new label realises it first.
        o.t0->add(bad.c_str());
        o.t0->add("kept");
        o.t0->remove(bad.c_str());
        CPPUNIT_ASSERT_EQUAL((Texts{"5 T0: The host refused the label '" + shown(bad) + "'; nothing is removed."}),
                             messages.take());
        o.session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(refusal, messages.take());

        // An element of S0 holding the new label, added to T0 while a delete
        // is pending.
        o.s0->add(bad.c_str());
        varnu::IElement* element = o.s0->createElement();
        element->setLabel(bad.c_str());
        o.s0->remove("gone");
        o.t1->add("other");
        o.t0->add(element);
        CPPUNIT_ASSERT_EQUAL((Texts{"5 T0: The host refused the label '" + shown(bad) + "'; nothing is added."}),
                             messages.take());
        o.session->updateData(0);
        CPPUNIT_ASSERT_EQUAL((Texts{"5 S0: The host refused the new label " + dropped, refusal[1]}), messages.take());
        element->close();

        m_callBacks.emplace_back();
        Objects reader = open(&m_callBacks.back());
        CPPUNIT_ASSERT(reader.t0->contains("kept"));
        CPPUNIT_ASSERT(reader.t1->contains("other"));
        CPPUNIT_ASSERT(!reader.s0->contains("gone"));
        CPPUNIT_ASSERT(!reader.s0->contains(bad.c_str()));
        m_host->close(reader.session);
        m_host->close(o.session);
    }

    // A refusal an inner flush kept (T0.add with a delete pending) and the
    // host then gone: the next updateData, closeAllData or close reports
    // the lost connection under the session's name, or the operation the
    // application called, never a step it did not call, and the kept
    // refusal with it, once. Each case on a host of its own, killed.
    void testKeptRefusalsAreReportedWithTheLostConnection()
    {
        enum Refused { LabelInS0, EntryOfP };
        const struct {
            const char* what;
            std::function<void(varnu::ISession&)> call;
            bool sessionStays;
        } operations[] = {
            {"updateData", [](varnu::ISession& s) { s.updateData(0); }, true},
            {"closeAllData", [](varnu::ISession& s) { s.closeAllData(); }, true},
            {"close", [](varnu::ISession& s) { s.close(); }, false},
        };
        for (const auto& c : operations) {
            for (Refused refused : {LabelInS0, EntryOfP}) {
                for (bool throwing : {false, true}) {
                    const std::string what = std::string(c.what) +
                                             (refused == LabelInS0 ? ", refused label" : ", refused entry") +
                                             (throwing ? " (exceptions)" : " (call-back)");
                    E2e::TempFolder folder;
                    E2e::HostProcess host({"--listen", "unix://" + folder.path() + "/host.sock"});
                    std::string url;
                    CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
                    ReportingCallBack messages(throwing);
                    varnu::ISession* session = openAt(url, &messages);
                    varnu::ISetData* s0 = session->openSet("S0");
                    varnu::ISetData* t0 = session->openSet("T0");
                    varnu::ISetData* t2 = session->openSet("T2");
                    varnu::IMultiDimData* p = session->openMultiDim("P");
                    CPPUNIT_ASSERT_MESSAGE(what, s0 && t0 && t2 && p);
                    s0->add("gone");
                    t2->add("entry");
                    session->updateData(0);

                    std::string refusal;
                    const std::string bad(1500, 'q');
                    if (refused == LabelInS0) {
                        s0->add(bad.c_str());
                        refusal = "5 S0: The host refused the new label '" + shown(bad) +
                                  "'; it is dropped with the writes that need it.";
                    } else {
                        p->setValue(tupleOf({"one", "uno", "entry"}), 1.0);
                        TestSupport::CollectingCallBack otherMessages;
                        varnu::ISession* other = openAt(url, &otherMessages);
                        other->openSet("S2")->remove("entry");
                        other->updateData(0);
                        other->close();
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(otherMessages));
                        refusal = "5 P: 1 of 1 entries refused";
                    }
                    // The add's flush keeps the refusal; its own label
                    // waits for the next flush.
                    s0->remove("gone");
                    t0->add("after");
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                    // Gone for good: the connection ends with the process.
                    host.signal(SIGKILL);
                    CPPUNIT_ASSERT_MESSAGE(what, host.waitForExit());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { c.call(*session); }));
                    Texts reported = messages.take();
                    if (c.sessionStays) {
                        // Reported once: a later call does not repeat it.
                        threw([&] { session->updateData(0); });
                        const Texts later = messages.take();
                        reported.insert(reported.end(), later.begin(), later.end());
                    }
                    std::string all;
                    for (const std::string& t : reported)
                        all += t + "; ";
                    const auto isRefusal = [&](const std::string& t) { return t.compare(0, refusal.size(), refusal) == 0; };
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + all, 1L,
                                                 long(std::count_if(reported.begin(), reported.end(), isRefusal)));
                    CPPUNIT_ASSERT_MESSAGE(what + ": " + all, reported.front().compare(0, 9, "9 Session") == 0);
                    for (const std::string& t : reported) {
                        CPPUNIT_ASSERT_MESSAGE(what + ": " + all, t.compare(0, 5, "9 S0.") != 0);
                        CPPUNIT_ASSERT_MESSAGE(what + ": " + all, t.find("sendNewLabels") == std::string::npos);
                    }
                    if (c.sessionStays)
                        threw([&] { session->close(); });
                }
            }
        }
    }

    // The points that report what the host refused (updateData, with and
    // without its list of changes, closeAllData, the session's close, a
    // set's close) send every other write first: the refused entry, met at
    // the first wait when a budget flush left its answer in flight or at
    // the wait behind the buffers otherwise, never stops the new labels,
    // set inserts, later buffers and set deletes behind it. The refusal is
    // reported once, whether the call-back returns or throws.
    void testReportPointsSendEverythingFirst()
    {
        typedef std::function<void(ReportRow&)> Report;
        const struct {
            const char* what;
            Report report;
            bool sessionEnds;
        } points[] = {
            {"updateData", [](ReportRow& r) { r.session->updateData(0); }, false},
            {"updateData(changed)",
             [](ReportRow& r) {
                 std::vector<varnu::IData*> changed;
                 try {
                     r.session->updateData(changed, 0);
                 } catch (const varnu::Exception&) {
                     r.changed = changed;
                     throw;
                 }
                 r.changed = changed;
             },
             false},
            {"closeAllData", [](ReportRow& r) { r.session->closeAllData(); }, false},
            {"close", [this](ReportRow& r) { m_host->close(r.session); }, true},
            // The application's only references: each set's close flushes.
            {"a set's close",
             [](ReportRow& r) {
                 // The first close sends everything and reports; the second
                 // finds nothing left to send or to report.
                 const bool first = threw([&] { r.subInt->close(); });
                 r.s2->close();
                 if (first)
                     throw varnu::Exception(varnu::RuntimeError, "reported by the first close");
             },
             false},
        };
        int row = 0;
        for (const auto& point : points) {
            for (bool inFlight : {false, true}) {
                for (bool throwing : {false, true}) {
                    const int n = ++row;
                    const std::string k = std::to_string(n);
                    const std::string what = std::string(point.what) +
                                             (inFlight ? ", refusal answered in flight" : ", refusal in the buffer") +
                                             (throwing ? " (exceptions)" : " (call-back)");
                    m_reporters.emplace_back(throwing);
                    ReportingCallBack& messages = m_reporters.back();
                    ReportRow r;
                    // Small calls: a few hundred writes of id2d make the
                    // budget flush that leaves its answers in flight.
                    r.session = m_host->open("UTF-8", &messages, "{}",
                                             [](varnu::IConfig& c) { c.setMaxTransmitSize(5120); });
                    r.s0 = r.session->openSet("S0");
                    r.s1 = r.session->openSet("S1");
                    r.t0 = r.session->openSet("T0");
                    r.s2 = r.session->openSet("S2");
                    r.subInt = r.session->openSet("SubInt");
                    r.ip = r.session->openMultiDim("iP");
                    r.id2d = r.session->openMultiDim("id2d");
                    CPPUNIT_ASSERT_MESSAGE(what, r.s0 && r.s1 && r.t0 && r.s2 && r.subInt && r.ip && r.id2d);

                    // On the host before the row: what the row's writes
                    // use and its deletes take.
                    r.t0->add(("e" + k).c_str());
                    r.s0->add(("gone" + k).c_str());
                    r.s2->add(("tj" + k).c_str());
                    r.subInt->add(5000 + n);
                    r.session->updateData(0);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                    // One entry of two refused: another session takes its
                    // label from the host.
                    r.ip->setValue(tupleOf({"e" + k, "uno"}), 7);
                    r.ip->setValue(tupleOf({"two", "dos"}), 100 + n);
                    removeOnTheHost("e" + k, "S0");
                    if (inFlight) {
                        for (int i = 0; i < 400; ++i)
                            r.id2d->setValue(tupleOf({"one", "uno"}), i);
                    }
                    // Everything that must go behind it.
                    r.t0->add(("op" + k).c_str());
                    r.id2d->setValue(tupleOf({"four", "nueve"}), 444.0 + n);
                    r.s1->add(("late" + k).c_str());
                    r.s0->remove(("gone" + k).c_str());
                    r.s2->add(("s2n" + k).c_str());
                    r.s2->remove(("tj" + k).c_str());
                    r.subInt->add(5100 + n);
                    r.subInt->remove(5000 + n);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { point.report(r); }));
                    Texts reported = messages.take();
                    if (!point.sessionEnds) {
                        // Reported once: nothing is left for the next one.
                        CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { r.session->updateData(0); }));
                        const Texts later = messages.take();
                        reported.insert(reported.end(), later.begin(), later.end());
                    }
                    std::string all;
                    for (const std::string& t : reported)
                        all += t + "; ";
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + all, size_t(1), reported.size());
                    CPPUNIT_ASSERT_MESSAGE(what + ": " + all, reported[0].find("5 iP: 1 of 2 entries refused") == 0);
                    if (std::string(point.what) == "updateData(changed)") {
                        const auto listed = [&](varnu::IData* d) {
                            return std::find(r.changed.begin(), r.changed.end(), d) != r.changed.end();
                        };
                        CPPUNIT_ASSERT_MESSAGE(what, listed(r.ip) && listed(r.id2d));
                    }

                    // Read back at once by a fresh session, the writing one
                    // still open where the point keeps it.
                    m_callBacks.emplace_back();
                    varnu::ISession* reader = m_host->open("UTF-8", &m_callBacks.back());
                    const auto set = [&](const char* name) {
                        varnu::ISetData* s = reader->openSet(name);
                        CPPUNIT_ASSERT_MESSAGE(what, s);
                        return s;
                    };
                    varnu::IMultiDimData* ip = reader->openMultiDim("iP");
                    varnu::IMultiDimData* id2d = reader->openMultiDim("id2d");
                    CPPUNIT_ASSERT_MESSAGE(what, ip && id2d);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 100 + n, ip->getInt(tupleOf({"two", "dos"})));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 444.0 + n, id2d->getDouble(tupleOf({"four", "nueve"})));
                    if (inFlight)
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 399.0, id2d->getDouble(tupleOf({"one", "uno"})));
                    CPPUNIT_ASSERT_MESSAGE(what, set("T0")->contains(("op" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, set("S1")->contains(("late" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, !set("S0")->contains(("gone" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, !set("S0")->contains(("e" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, set("S2")->contains(("s2n" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, !set("S2")->contains(("tj" + k).c_str()));
                    CPPUNIT_ASSERT_MESSAGE(what, set("SubInt")->contains(5100 + n));
                    CPPUNIT_ASSERT_MESSAGE(what, !set("SubInt")->contains(5000 + n));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(m_callBacks.back()));
                    m_host->close(reader);
                    if (!point.sessionEnds) {
                        m_host->close(r.session);
                        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());
                    }
                }
            }
        }
    }

    // setLabels replaces the set on the host also when the host refuses
    // every label of the list, or every label of the list's first call:
    // the host's set then holds what the writing session's does, and a
    // member the list keeps keeps its values, however many calls the list
    // takes. Each row on a host of its own (the list empties T0).
    // An operation runs a background flush, which sends the session's
    // buffered values and leaves their answers on their way, and then a
    // change query of its own (an empty of a view or an identifier, which
    // waits for no other identifier's answers), before or while the host's
    // answer refusing an entry of iP comes back: the refusal is reported
    // once, by the next updateData, whether the call-back returns or throws,
    // and nothing is left for the session's close.
    void testAnswersInFlightAtAnOwnChangeQueryAreReported()
    {
        const struct {
            const char* what;
            std::function<void(Objects&, const std::string&)> operation;
        } rows[] = {
            // Its writer's pending write (of EP, over S1, which holds a new
            // label) goes with a background flush first.
            {"a view's empty",
             [](Objects& o, const std::string& k) {
                 varnu::IElement* tre = o.ep->createElementValue();
                 tre->setLabel("tre");
                 o.ep->setValue(tupleOf({"one", "tres"}), tre);
                 tre->close();
                 o.t1->add(("n" + k).c_str());
                 varnu::IDataView* view = fixedView(o.ep, "nine");
                 view->empty();
                 view->close();
             }},
            // An element scalar's write of a label new to the host runs the
            // background flush.
            {"an identifier's empty",
             [](Objects& o, const std::string& k) {
                 o.s0->add(("best" + k).c_str());
                 o.best->setValue(("best" + k).c_str());
                 o.id2d->empty();
             }},
        };
        int row = 0;
        for (const auto& r : rows) {
            for (bool throwing : {false, true}) {
                const std::string k = std::to_string(++row);
                const std::string what = std::string(r.what) + (throwing ? " (exceptions)" : " (call-back)");
                m_reporters.emplace_back(throwing);
                ReportingCallBack& messages = m_reporters.back();
                Objects o = open(&messages);
                o.ip->setValue(tupleOf({"one", "dos"}), 89);
                removeOnTheHost("dos", "T1");
                CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { r.operation(o, k); }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { o.session->updateData(0); }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(
                    what, Texts{"5 iP: 1 of 1 entries refused; the first: 'dos' at position 1 is not in the set T1"},
                    messages.take());
                CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { o.session->updateData(0); }));
                CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { m_host->close(o.session); }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());
                // T1 gets dos back for the next row.
                addOnTheHost("dos", "T1");
            }
        }
    }

    void testListRefusedWholeStillReplacesTheSet()
    {
        const std::string tooLong(1500, 'w');
        std::vector<std::string> refusedFirst;
        for (int i = 0; i < 427; ++i)
            refusedFirst.push_back(std::to_string(i) + std::string(1100, 'r'));
        std::vector<std::string> refusedThenGood(refusedFirst);
        refusedThenGood.push_back("ok-new");
        refusedThenGood.push_back("one");
        // More new labels than one call carries at 5120 bytes, then a member.
        std::vector<std::string> newThenMember;
        for (int i = 0; i < 500; ++i)
            newThenMember.push_back("nl" + std::to_string(i));
        newThenMember.push_back("one");
        const struct {
            const char* what;
            std::vector<std::string> list;
            int maxTransmitSize;
            Texts kept;
        } cases[] = {
            {"one label, refused", {tooLong}, 0, {}},
            {"a first call refused whole, then two good labels", refusedThenGood, 5120, {"one", "ok-new"}},
            {"new labels for more than one call, then a member", newThenMember, 5120, newThenMember},
        };
        for (const auto& c : cases) {
            for (bool throwing : {false, true}) {
                const std::string what = std::string(c.what) + (throwing ? " (exceptions)" : " (call-back)");
                E2e::AttachedHost host;
                m_reporters.emplace_back(throwing);
                ReportingCallBack& messages = m_reporters.back();
                const int transmit = c.maxTransmitSize;
                varnu::ISession* session = host.open("UTF-8", &messages, "{}", [transmit](varnu::IConfig& config) {
                    if (transmit > 0)
                        config.setMaxTransmitSize(transmit);
                });
                varnu::ISetData* t0 = session->openSet("T0");
                CPPUNIT_ASSERT_MESSAGE(what, t0);
                // A member the list keeps keeps its values: the call that
                // clears the set on the host holds it.
                const bool keepsOne = std::find(c.kept.begin(), c.kept.end(), "one") != c.kept.end();
                const double valueOfOne = 77.5;
                session->openMultiDim("id2d")->setValue(tupleOf({"one", "uno"}), valueOfOne);
                std::vector<const char*> list;
                for (const std::string& label : c.list)
                    list.push_back(label.c_str());
                const bool refused = c.kept.size() != c.list.size();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing && refused,
                                             threw([&] { t0->setLabels(list.data(), static_cast<int>(list.size())); }));
                const Texts reported = messages.take();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, refused, !reported.empty());
                for (const std::string& t : reported)
                    CPPUNIT_ASSERT_MESSAGE(what + ": " + t, t.compare(0, 5, "5 T0:") == 0 || t.compare(0, 5, "5 S0:") == 0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, int(c.kept.size()), t0->getCardinality());
                CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { session->updateData(0); }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                m_callBacks.emplace_back();
                varnu::ISession* reader = host.open("UTF-8", &m_callBacks.back());
                varnu::ISetData* onHost = reader->openSet("T0");
                CPPUNIT_ASSERT_MESSAGE(what, onHost);
                Texts labels = labelsOf(onHost);
                std::sort(labels.begin(), labels.end());
                Texts kept = c.kept;
                std::sort(kept.begin(), kept.end());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, kept, labels);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, keepsOne ? valueOfOne : 0.0,
                                             reader->openMultiDim("id2d")->getDouble(tupleOf({"one", "uno"})));
                host.close(reader);
                host.close(session);
            }
        }
    }

    // A list that replaces a set keeps the values over every member it
    // keeps, however many calls it takes (MaxTransmitSize 5120: 1280
    // numbers a call): a label subset, a label root set and an integer
    // subset, each with more members than one call carries and a value over
    // each, then a list of its members; the members the list leaves out (the
    // last ones) lose theirs. A fresh session reads the set and the values
    // back. Each row on a host of its own.
    void testListKeepsTheValuesOfItsMembersAtAnyLength()
    {
        const int members = 3000;
        const struct {
            const char* what;
            const char* set;        // the set replaced
            const char* appendTo;   // where the members come from (set or a subset of it)
            const char* identifier; // the values, over appendTo at position
            int position;
            const char* other; // the label at the other position
            bool integers;
            int leaving; // the list's last members before it, left out
        } cases[] = {
            {"a label subset, the same members", "T0", "T0", "id2d", 0, "uno", false, 0},
            {"a label subset, five members left out", "T0", "T0", "id2d", 0, "uno", false, 5},
            {"a label root set, the same members", "S1", "T1", "id2d", 1, "one", false, 0},
            {"an integer subset, the same members", "SubInt", "SubInt", "iX", 0, "one", true, 0},
            {"an integer subset, five members left out", "SubInt", "SubInt", "iX", 0, "one", true, 5},
        };
        for (const auto& c : cases) {
            const std::string what = c.what;
            restartHost();
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages, "{}",
                                                    [](varnu::IConfig& config) { config.setMaxTransmitSize(5120); });
            varnu::ISetData* set = session->openSet(c.set);
            varnu::ISetData* source = session->openSet(c.appendTo);
            varnu::IMultiDimData* data = session->openMultiDim(c.identifier);
            CPPUNIT_ASSERT_MESSAGE(what, set && source && data);
            // More members than one call carries, each with a value.
            std::vector<int> integers;
            Texts labels;
            for (int i = 0; i < members; ++i) {
                integers.push_back(100 + i);
                labels.push_back("m" + std::to_string(i));
            }
            std::vector<const char*> appended;
            for (const std::string& label : labels)
                appended.push_back(label.c_str());
            if (c.integers)
                source->appendLabels(integers.data(), members);
            else
                source->appendLabels(appended.data(), members);
            const auto at = [&](int i) {
                varnu::Tuple tuple;
                if (c.position == 1)
                    tuple.add(c.other);
                if (c.integers)
                    tuple.add(integers[static_cast<size_t>(i)]);
                else
                    tuple.add(labels[static_cast<size_t>(i)]);
                if (c.position == 0)
                    tuple.add(c.other);
                return tuple;
            };
            for (int i = 0; i < members; ++i)
                data->setValue(at(i), 0.5 + i);
            session->updateData(0);
            const int before = data->getCardinality();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(messages));

            // The set's members now, in its order (the appended ones last),
            // as the list, but for the last ones.
            Texts now;
            std::vector<int> nowIntegers;
            varnu::ISetIterator* it = set->createIterator();
            while (it->next()) {
                if (c.integers)
                    nowIntegers.push_back(it->element()->getIntLabel());
                else
                    now.push_back(it->element()->getLabel());
            }
            it->close();
            const int listed = static_cast<int>(c.integers ? nowIntegers.size() : now.size()) - c.leaving;
            CPPUNIT_ASSERT_MESSAGE(what, listed > 1280);
            if (c.integers) {
                set->setLabels(nowIntegers.data(), listed);
            } else {
                std::vector<const char*> list;
                for (int i = 0; i < listed; ++i)
                    list.push_back(now[static_cast<size_t>(i)].c_str());
                set->setLabels(list.data(), listed);
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, listed, set->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(messages));

            m_callBacks.emplace_back();
            varnu::ISession* reader = m_host->open("UTF-8", &m_callBacks.back());
            varnu::ISetData* onHost = reader->openSet(c.set);
            varnu::IMultiDimData* values = reader->openMultiDim(c.identifier);
            CPPUNIT_ASSERT_MESSAGE(what, onHost && values);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, listed, onHost->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, before - c.leaving, values->getCardinality());
            for (int i : {0, members / 2, members - 1 - c.leaving})
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0.5 + i, values->getDouble(at(i)));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(m_callBacks.back()));
            m_host->close(reader);
            m_host->close(session);
        }
    }

    // Another session took "five" from S0 while this one had an entry of P
    // over it buffered. The updateData that reports the refusal also asks
    // the host what changed: afterwards the session's answers are the
    // host's (T0 without "five", in contains, the count and the iterator
    // alike), a read or a write through "five" fails naming it, and nothing
    // of it is buffered to be refused again.
    void testAnswersAfterARefusedFlushAreTheHosts()
    {
        for (bool throwing : {false, true}) {
            const std::string what = throwing ? "exceptions" : "call-back";
            m_host.reset(new E2e::AttachedHost());
            m_host->open("UTF-8", &m_keeperMessages);
            m_reporters.emplace_back(throwing);
            ReportingCallBack& messages = m_reporters.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::ISetData* t0 = session->openSet("T0");
            varnu::IMultiDimData* p = session->openMultiDim("P");
            CPPUNIT_ASSERT_MESSAGE(what, t0 && p && t0->contains("five"));
            p->setValue(tupleOf({"five", "uno", "en"}), 55.0);
            p->setValue(tupleOf({"two", "dos", "tre"}), 56.0);
            removeOnTheHost("five", "S0");

            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { session->updateData(0); }));
            const Texts reported = messages.take();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
            CPPUNIT_ASSERT_MESSAGE(what + ": " + reported[0], reported[0].find("5 P: 1 of 2 entries refused") == 0);

            CPPUNIT_ASSERT_MESSAGE(what, !t0->contains("five"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 8, t0->getCardinality());
            const Texts labels = labelsOf(t0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(8), labels.size());
            CPPUNIT_ASSERT_MESSAGE(what, std::find(labels.begin(), labels.end(), "five") == labels.end());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 56.0, p->getDouble(tupleOf({"two", "dos", "tre"})));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

            const auto failsNamingFive = [&](const std::function<void()>& step) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw(step));
                const Texts failure = messages.take();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), failure.size());
                CPPUNIT_ASSERT_MESSAGE(what + ": " + failure[0],
                                       failure[0].compare(0, 2, "5 ") == 0 && failure[0].find("five") != std::string::npos);
            };
            failsNamingFive([&] { p->getDouble(tupleOf({"five", "uno", "en"})); });
            failsNamingFive([&] { p->setValue(tupleOf({"five", "uno", "en"}), 57.0); });
            CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { session->updateData(0); }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());
            m_host->close(session);
        }
    }

    // Writes that go at once (a scalar view's setValue, a set's empty) or
    // that add labels to several sets (insert) against what is buffered
    // before them: nothing a write does overtakes what was written before
    // it, a refusal of one write takes nothing of another, and a write
    // refused at the write changes nothing. Each row on a host of its own,
    // under both error modes; reported: what the row's steps report, in
    // order, as the start of each "<code> <text>".
    void testWritesKeepTheirOrder()
    {
        const std::string longLabel = "x" + std::string(1591, 'z');
        typedef std::function<void(varnu::ISession*)> Step;
        const struct {
            const char* what;
            Step steps;
            Texts reported;      // by the steps
            Texts reportedLater; // by the next updateData
            Step onTheHost;      // a fresh session
            const char* communication = "{}";
            int maxTransmitSize = 0; // also MaxBufferSize; 0: the defaults
        } rows[] = {
            // Another operation's flush drops a write of id2d whose new label
            // the host refuses; a good write of id2d after it goes with the
            // next flush, whatever the budget count says.
            {"a good write after a flush for a pending delete dropped a refused write of the identifier",
             [&](varnu::ISession* s) {
                 varnu::IMultiDimData* id2d = s->openMultiDim("id2d");
                 id2d->insert(tupleOf({longLabel, "dos"}), 297.0);
                 s->openSet("S0")->remove("five");
                 id2d->setValue(tupleOf({"eight", "siete"}), 232.0);
             },
             {},
             {"5 T0: The host refused the new label '" + shown(longLabel) + "'", "5 S0: a label is at most 1024",
              "5 id2d: 1 buffered write held a new label the host refused"},
             [&](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(232.0, s->openMultiDim("id2d")->getDouble(tupleOf({"eight", "siete"})));
                 CPPUNIT_ASSERT(!s->openSet("S0")->contains("five"));
                 CPPUNIT_ASSERT(!s->openSet("S0")->contains(longLabel.c_str()));
             }},
            {"a good write after a bulk label write's flush dropped a refused write of the identifier",
             [&](varnu::ISession* s) {
                 varnu::IMultiDimData* id2d = s->openMultiDim("id2d");
                 id2d->insert(tupleOf({longLabel, "dos"}), 297.0);
                 const char* list[] = {"ab9"};
                 s->openSet("T2")->appendLabels(list, 1);
                 id2d->setValue(tupleOf({"eight", "siete"}), 232.0);
             },
             {},
             {"5 T0: The host refused the new label '" + shown(longLabel) + "'", "5 S0: a label is at most 1024",
              "5 id2d: 1 buffered write held a new label the host refused"},
             [&](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(232.0, s->openMultiDim("id2d")->getDouble(tupleOf({"eight", "siete"})));
                 CPPUNIT_ASSERT(s->openSet("T2")->contains("ab9"));
             }},
            // A write through a filtered view waits for the identifier's
            // earlier flush, whose answer refused an entry (sent by the
            // background flush of a scalar view's write): the writer's
            // pending write and the view's own both go, and the view's write
            // reports the refusal.
            {"a filtered view's write behind the identifier's refused entry in flight",
             [this](varnu::ISession* s) {
                 s->openSet("T1")->add("diez");
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 p->setValue(tupleOf({"one", "ocho", "tre"}), 180.0);
                 removeOnTheHost("ocho", "T1");
                 varnu::IScalarDataView* ep = scalarView(s->openMultiDim("EP"), {"three", "diez"});
                 ep->setValue("sju");
                 ep->close();
                 p->setValue(tupleOf({"one", "uno", "tre"}), 114.5);
                 varnu::IDataView* eight = fixedView(p, "eight");
                 thenRethrow([&] { eight->setValue(tupleOf({"cinco", "sju"}), 42.0); }, [&] { eight->close(); });
             },
             {"5 P: 1 of 1 entries refused"},
             {},
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 CPPUNIT_ASSERT_EQUAL(114.5, p->getDouble(tupleOf({"one", "uno", "tre"})));
                 CPPUNIT_ASSERT_EQUAL(42.0, p->getDouble(tupleOf({"eight", "cinco", "sju"})));
                 CPPUNIT_ASSERT_EQUAL(std::string("sju"), labelOf(s->openMultiDim("EP")->getElement(tupleOf({"three", "diez"}))));
             }},
            // The budget is full when the add of a label the host refuses
            // runs its flush: nothing of the refused label stays among the
            // set's inserts, and the next add and write go.
            {"an add refused by the flush a full budget ran, then a good add",
             [&](varnu::ISession* s) {
                 fillTheBudgetWithP(s);
                 thenRethrow([&] { s->openSet("T0")->add(longLabel.c_str()); },
                             [&] {
                                 s->openSet("T0")->add("good1");
                                 s->openMultiDim("P")->setValue(tupleOf({"good1", "uno", "en"}), 61.5);
                             });
             },
             {"5 T0: The label '" + shown(longLabel) + "' was dropped by the flush"},
             {"5 T0: The host refused the new label '" + shown(longLabel) + "'", "5 S0: a label is at most 1024"},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT(s->openSet("T0")->contains("good1"));
                 CPPUNIT_ASSERT_EQUAL(61.5, s->openMultiDim("P")->getDouble(tupleOf({"good1", "uno", "en"})));
                 CPPUNIT_ASSERT_EQUAL(449.5, s->openMultiDim("P")->getDouble(tupleOf({"nine", "tres", "sex"})));
             },
             "{}", 5120},
            // The identifier's flush in flight (flush() does not wait) holds
            // an entry the host refuses: an empty of the identifier, or of a
            // view of it, waits for it, empties all the same and reports it.
            {"an identifier's empty behind its refused entry in flight",
             [this](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 p->setValue(tupleOf({"two", "uno", "sju"}), 3.5);
                 p->setValue(tupleOf({"two", "dos", "en"}), 4.5);
                 removeOnTheHost("sju", "S2");
                 CPPUNIT_ASSERT(p->flush());
                 p->empty();
             },
             {"5 P: 1 of 2 entries refused"},
             {},
             [](varnu::ISession* s) { CPPUNIT_ASSERT_EQUAL(0, s->openMultiDim("P")->getCardinality()); }},
            {"a view's empty behind the identifier's refused entry in flight",
             [this](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 p->setValue(tupleOf({"two", "uno", "sju"}), 3.5);
                 p->setValue(tupleOf({"three", "dos", "en"}), 4.5);
                 removeOnTheHost("sju", "S2");
                 CPPUNIT_ASSERT(p->flush());
                 varnu::IDataView* two = fixedView(p, "two");
                 thenRethrow([&] { two->empty(); }, [&] { two->close(); });
             },
             {"5 P: 1 of 2 entries refused"},
             {},
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(tupleOf({"two", "dos", "tre"})));
                 CPPUNIT_ASSERT_EQUAL(4.5, p->getDouble(tupleOf({"three", "dos", "en"})));
             }},
            // A view's close waits for its own flush in flight, whose answer
            // refused an entry: its later write goes all the same, and the
            // close reports the refusal once the view is closed.
            {"a view's close behind its own refused entry in flight",
             [this](varnu::ISession* s) {
                 varnu::IDataView* two = fixedView(s->openMultiDim("P"), "two");
                 two->setValue(tupleOf({"uno", "sju"}), 1.5);
                 removeOnTheHost("sju", "S2");
                 CPPUNIT_ASSERT(two->flush());
                 two->setValue(tupleOf({"dos", "en"}), 2.5);
                 thenRethrow([&] { two->close(); },
                             [&] {
                                 readBack([](varnu::ISession* reader) {
                                     CPPUNIT_ASSERT_EQUAL(2.5, reader->openMultiDim("P")->getDouble(
                                                                   tupleOf({"two", "dos", "en"})));
                                 });
                             });
             },
             {"5 P: 1 of 1 entries refused"},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(2.5, s->openMultiDim("P")->getDouble(tupleOf({"two", "dos", "en"})));
             }},
            // A run fails on an entry its flush found refused, before it
            // ran: what that flush sent is what the session's copies show
            // after it, as after a run that went (T0 holds 'ten').
            {"a write after a run that failed on a refused entry",
             [this](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 p->setValue(tupleOf({"one", "uno", "sex"}), 3.5);
                 removeOnTheHost("sex", "S2");
                 s->openSet("T0")->add("ten");
                 varnu::IProcedure* solve = s->openProcedure("Solve");
                 thenRethrow([&] { solve->run(); },
                             [&] {
                                 solve->close();
                                 p->setValue(tupleOf({"ten", "uno", "en"}), 5.5);
                             });
             },
             {"5 P: 1 of 1 entries refused"},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(5.5, s->openMultiDim("P")->getDouble(tupleOf({"ten", "uno", "en"})));
             }},
            // The application's only reference of id2d, while the procedure
            // whose argument it is keeps it: its close sends the write.
            {"an identifier's last close while a procedure holds it",
             [this](varnu::ISession* s) {
                 varnu::IProcedure* sumInto = s->openProcedure("SumInto");
                 varnu::IDataView* id2d = dynamic_cast<varnu::IDataView*>(sumInto->getArgument(0));
                 CPPUNIT_ASSERT(id2d && std::string("id2d") == id2d->getName());
                 id2d->setValue(tupleOf({"one", "uno"}), 9.5);
                 id2d->close();
                 readBack([](varnu::ISession* reader) {
                     CPPUNIT_ASSERT_EQUAL(9.5, reader->openMultiDim("id2d")->getDouble(tupleOf({"one", "uno"})));
                 });
                 sumInto->close();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(9.5, s->openMultiDim("id2d")->getDouble(tupleOf({"one", "uno"})));
             }},
            // The flush a full budget runs inside an insert's add of its first
            // position finds the host refusing that label: the write is
            // refused, naming it, and the later position's label is added
            // all the same (a set write of its own).
            {"an insert whose first label a full budget's flush finds refused",
             [&](varnu::ISession* s) {
                 fillTheBudgetWithP(s);
                 thenRethrow([&] { s->openMultiDim("P")->insert(tupleOf({longLabel, "dieciseis", "fem"}), 177.0); },
                             [&] { s->openMultiDim("id2d")->setValue(tupleOf({"two", "dieciseis"}), 16.5); });
             },
             {"5 T0: The label '" + shown(longLabel) + "' was dropped by the flush"},
             {"5 T0: The host refused the new label '" + shown(longLabel) + "'", "5 S0: a label is at most 1024"},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT(s->openSet("T1")->contains("dieciseis"));
                 CPPUNIT_ASSERT_EQUAL(16.5, s->openMultiDim("id2d")->getDouble(tupleOf({"two", "dieciseis"})));
             },
             "{}", 5120},
            // The application's only reference of T1, while P over T1 keeps
            // the set: its close sends every buffered write and reports the
            // refusal kept.
            {"a set's last close while an identifier over it is open",
             [this](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 p->setValue(tupleOf({"one", "uno", "sex"}), 3.5);
                 removeOnTheHost("sex", "S2");
                 p->setValue(tupleOf({"two", "dos", "en"}), 4.5);
                 varnu::ISetData* t1 = s->openSet("T1");
                 t1->add("nw1");
                 // Sent by the close, not by anything after it.
                 thenRethrow([&] { t1->close(); },
                             [&] {
                                 readBack([](varnu::ISession* reader) {
                                     CPPUNIT_ASSERT(reader->openSet("T1")->contains("nw1"));
                                     CPPUNIT_ASSERT_EQUAL(4.5, reader->openMultiDim("P")->getDouble(
                                                                   tupleOf({"two", "dos", "en"})));
                                 });
                             });
             },
             {"5 P: 1 of 2 entries refused"},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT(s->openSet("T1")->contains("nw1"));
                 CPPUNIT_ASSERT_EQUAL(4.5, s->openMultiDim("P")->getDouble(tupleOf({"two", "dos", "en"})));
             }},
            {"a scalar view's write behind its identifier's refused entry",
             [this](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 ep->setValue(tupleOf({"six", "tres"}), "aotta");
                 removeOnTheHost("six", "S0");
                 varnu::IScalarDataView* view = scalarView(ep, {"seven", "cuatro"});
                 view->setValue("en");
                 view->close();
             },
             {"5 EP: 1 of 1 entries refused"},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(std::string("en"), labelOf(s->openMultiDim("EP")->getElement(tupleOf({"seven", "cuatro"}))));
             }},
            // The identifier's writes go in several calls, the refused entry
            // in one of them.
            {"a scalar view's write behind its identifier's refused entry, its writes cut into frames",
             [this](varnu::ISession* s) {
                 varnu::IScalarDataView* view = behindACutRefusal(s, {"five", "uno", "tre"});
                 view->setValue(348.5);
                 view->close();
             },
             {"5 P: "},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(348.5, s->openMultiDim("P")->getDouble(tupleOf({"five", "uno", "tre"})));
                 CPPUNIT_ASSERT_EQUAL(2.5, s->openMultiDim("P")->getDouble(tupleOf({"nine", "nueve", "en"})));
             },
             "{\"maxFrameSize\": 4096}"},
            // The identifier's close sends what its writer holds; the
            // refusal its wait met is the next report's.
            {"an identifier's close behind its refused entry, its writes cut into frames",
             [this](varnu::ISession* s) {
                 varnu::IScalarDataView* view = behindACutRefusal(s, {"five", "uno", "tre"});
                 view->close();
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 p->setValue(tupleOf({"nine", "nueve", "tre"}), 7.5);
                 p->close();
                 p->close();
             },
             {},
             {"5 P: "},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(7.5, s->openMultiDim("P")->getDouble(tupleOf({"nine", "nueve", "tre"})));
             },
             "{\"maxFrameSize\": 4096}"},
            {"a scalar view's empty behind its identifier's refused entry, its writes cut into frames",
             [this](varnu::ISession* s) {
                 varnu::IScalarDataView* view = behindACutRefusal(s, {"five", "uno", "tre"});
                 view->empty();
                 view->close();
             },
             {"5 P: "},
             {},
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(tupleOf({"five", "uno", "tre"})));
                 CPPUNIT_ASSERT_EQUAL(2.5, p->getDouble(tupleOf({"five", "uno", "en"})));
             },
             "{\"maxFrameSize\": 4096}"},
            {"an insert whose first label the host refuses, with a delete pending in the second position's set",
             [&](varnu::ISession* s) {
                 s->openSet("T1")->remove("seis");
                 s->openMultiDim("sP")->insert(tupleOf({longLabel, "uno"}), "t", true);
             },
             {"5 sP: The host refused the label '" + shown(longLabel) + "'; nothing is written."},
             {"5 T0: The host refused the new label '" + shown(longLabel) + "'", "5 S0: a label is at most 1024"},
             [&](varnu::ISession* s) {
                 CPPUNIT_ASSERT(!s->openSet("S0")->contains(longLabel.c_str()));
                 CPPUNIT_ASSERT(!s->openSet("T1")->contains("seis"));
             }},
            // The insert's admission sends the other view's writes (the
            // identifier's other writer), the first batch of which the host
            // refuses, and the flush before them finds the insert's new
            // label refused: the insert fails for its own label alone, and
            // the refusal of the view's entry and of the label are the next
            // report's, once each; the view's later write lands.
            {"an insert whose new label the admission's flush finds refused, behind another view's refused entry",
             [&](varnu::ISession* s) {
                 varnu::IMultiDimData* p = s->openMultiDim("P");
                 varnu::IFilter* all = p->createFilter();
                 varnu::IDataView* view = p->openView(all);
                 all->close();
                 view->setValue(tupleOf({"six", "uno", "tre"}), 3.5);
                 removeOnTheHost("six", "S0");
                 CPPUNIT_ASSERT(view->flush());
                 view->setValue(tupleOf({"five", "uno", "tre"}), 4.5);
                 p->insert(tupleOf({longLabel, "uno", "tre"}), 2.5);
             },
             {"5 P: The host refused the label '" + shown(longLabel) + "'; nothing is written."},
             {"5 P: 1 of 1 entries refused; the first: 'six'", "5 T0: The host refused the new label '" + shown(longLabel) + "'",
              "5 S0: a label is at most 1024"},
             [&](varnu::ISession* s) {
                 CPPUNIT_ASSERT(!s->openSet("S0")->contains(longLabel.c_str()));
                 CPPUNIT_ASSERT_EQUAL(4.5, s->openMultiDim("P")->getDouble(tupleOf({"five", "uno", "tre"})));
             }},
            {"an insert with a label the encoding cannot carry",
             [](varnu::ISession* s) { s->openMultiDim("P")->insert(tupleOf({"four", "doce", "e\xff"}), 2.5); },
             {"5 T2: "},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT(!s->openSet("T1")->contains("doce"));
                 CPPUNIT_ASSERT(s->openSet("S1")->contains("doce"));
             }},
            {"a set's empty behind a buffered write over it",
             [](varnu::ISession* s) {
                 s->openMultiDim("id2d")->setValue(tupleOf({"one", "dos"}), 5.0);
                 s->openSet("T1")->empty();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(0, s->openSet("T1")->getCardinality());
                 CPPUNIT_ASSERT_EQUAL(0, s->openMultiDim("id2d")->getCardinality());
             }},
            // The set's empty goes after what was buffered before it, its
            // own inserts too: the host takes the write and then empties.
            {"a subset's empty behind its buffered insert and a write over it",
             [](varnu::ISession* s) {
                 s->openSet("T1")->add("doce");
                 s->openMultiDim("id2d")->setValue(tupleOf({"one", "doce"}), 5.0);
                 s->openSet("T1")->empty();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(0, s->openSet("T1")->getCardinality());
                 CPPUNIT_ASSERT_EQUAL(0, s->openMultiDim("id2d")->getCardinality());
             }},
            // The list is refused before its flush sends what is buffered:
            // the set's add stays as it was, in the session and then on the
            // host.
            {"appendLabels refused at the write with an add buffered",
             [](varnu::ISession* s) {
                 varnu::ISetData* t1 = s->openSet("T1");
                 const int before = t1->getCardinality();
                 t1->add("veinte");
                 const char* list[] = {"fine", "e\xff"};
                 std::exception_ptr refused;
                 try {
                     s->openSet("T0")->appendLabels(list, 2);
                 } catch (...) {
                     refused = std::current_exception();
                 }
                 CPPUNIT_ASSERT(t1->contains("veinte"));
                 CPPUNIT_ASSERT_EQUAL(before + 1, t1->getCardinality());
                 if (refused)
                     std::rethrow_exception(refused);
             },
             {"5 T0: "},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT(s->openSet("T1")->contains("veinte"));
                 CPPUNIT_ASSERT(!s->openSet("S0")->contains("fine"));
             }},
            {"an integer subset emptied, then an insert that adds to it, then emptied again",
             [](varnu::ISession* s) {
                 s->openSet("SubInt")->empty();
                 varnu::Tuple at;
                 at.add(1140);
                 at.add("five");
                 s->openMultiDim("iX")->insert(at, 219.0);
                 s->openSet("SubInt")->empty();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(0, s->openSet("SubInt")->getCardinality());
                 CPPUNIT_ASSERT_EQUAL(0, s->openMultiDim("iX")->getCardinality());
             }},
            {"a root set's empty behind its buffered new label and a write over it",
             [](varnu::ISession* s) {
                 s->openSet("S0")->add("zwanzig");
                 s->openSet("T0")->add("zwanzig");
                 s->openMultiDim("id2d")->setValue(tupleOf({"zwanzig", "uno"}), 5.0);
                 s->openSet("S0")->empty();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(0, s->openSet("S0")->getCardinality());
                 CPPUNIT_ASSERT_EQUAL(0, s->openSet("T0")->getCardinality());
                 CPPUNIT_ASSERT_EQUAL(0, s->openMultiDim("id2d")->getCardinality());
             }},
            {"a scalar view's element value behind its buffered insert into the range",
             [](varnu::ISession* s) {
                 s->openSet("T2")->add("tjugo");
                 varnu::IScalarDataView* view = scalarView(s->openMultiDim("EP"), {"one", "uno"});
                 view->setValue("tjugo");
                 view->close();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(std::string("tjugo"), labelOf(s->openMultiDim("EP")->getElement(tupleOf({"one", "uno"}))));
             }},
            {"a scalar view whose filter names a label buffered into its set",
             [](varnu::ISession* s) {
                 s->openSet("T0")->add("eleven");
                 varnu::IScalarDataView* view = scalarView(s->openMultiDim("P"), {"eleven", "uno", "en"});
                 view->setValue(3.5);
                 view->close();
             },
             {},
             {},
             [](varnu::ISession* s) {
                 CPPUNIT_ASSERT_EQUAL(3.5, s->openMultiDim("P")->getDouble(tupleOf({"eleven", "uno", "en"})));
             }},
        };
        for (const auto& row : rows) {
            for (bool throwing : {false, true}) {
                const std::string what = std::string(row.what) + (throwing ? " (exceptions)" : " (call-back)");
                m_host.reset(new E2e::AttachedHost());
                m_host->open("UTF-8", &m_keeperMessages);
                m_reporters.emplace_back(throwing);
                ReportingCallBack& messages = m_reporters.back();
                const int transmit = row.maxTransmitSize;
                varnu::ISession* session =
                    m_host->open("UTF-8", &messages, row.communication, [transmit](varnu::IConfig& config) {
                        if (transmit > 0) {
                            config.setMaxTransmitSize(transmit);
                            config.setMaxBufferSize(transmit);
                        }
                    });
                const auto expect = [&](const Texts& expected, const Texts& reported) {
                    std::string all;
                    for (const std::string& t : reported)
                        all += t + "; ";
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + all, expected.size(), reported.size());
                    for (size_t i = 0; i < reported.size(); ++i)
                        CPPUNIT_ASSERT_MESSAGE(what + ": " + all,
                                               reported[i].compare(0, expected[i].size(), expected[i]) == 0);
                };
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing && !row.reported.empty(), threw([&] { row.steps(session); }));
                expect(row.reported, messages.take());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing && !row.reportedLater.empty(),
                                             threw([&] { session->updateData(0); }));
                expect(row.reportedLater, messages.take());
                m_host->close(session);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                m_callBacks.emplace_back();
                varnu::ISession* reader = m_host->open("UTF-8", &m_callBacks.back());
                try {
                    row.onTheHost(reader);
                } catch (CppUnit::Exception& e) {
                    CPPUNIT_FAIL(what + ": " + e.what());
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(m_callBacks.back()));
                m_host->close(reader);
            }
        }
    }

    // Another session takes 'six' from S0 while P has 36 of 324 buffered
    // writes over it, spread over the three calls a 4 KiB frame cuts them
    // into, and iP 3 of 4: one report tells each identifier's refused
    // entries once, with the totals over all its calls, whichever of the
    // report points it is.
    void testOneMessagePerIdentifierWithTheTotals()
    {
        const struct {
            const char* what;
            std::function<void(varnu::ISession*)> report;
        } points[] = {
            {"updateData", [](varnu::ISession* s) { s->updateData(0); }},
            {"closeAllData", [](varnu::ISession* s) { s->closeAllData(); }},
        };
        for (const auto& point : points) {
            for (bool throwing : {false, true}) {
                const std::string what = std::string(point.what) + (throwing ? " (exceptions)" : " (call-back)");
                restartHost();
                m_reporters.emplace_back(throwing);
                ReportingCallBack& messages = m_reporters.back();
                varnu::ISession* session = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 4096}");
                varnu::IMultiDimData* p = session->openMultiDim("P");
                varnu::IMultiDimData* ip = session->openMultiDim("iP");
                const Texts t0 = labelsOf(session->openSet("T0"));
                for (const std::string& b : labelsOf(session->openSet("T1")))
                    for (const char* c : {"en", "tvao", "tre", "fyra"})
                        for (const std::string& a : t0)
                            p->setValue(tupleOf({a, b, c}), 2.5);
                for (const char* b : {"uno", "dos", "tres"})
                    ip->setValue(tupleOf({"six", b}), 7);
                ip->setValue(tupleOf({"two", "dos"}), 8);
                removeOnTheHost("six", "S0");

                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { point.report(session); }));
                Texts reported = messages.take();
                for (std::string& text : reported)
                    text = text.substr(0, text.find(" entries refused") + 16);
                std::sort(reported.begin(), reported.end());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{"5 P: 36 of 324 entries refused", "5 iP: 3 of 4 entries refused"}),
                                             reported);
                m_host->close(session);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());
            }
        }
    }

private:
    // P's writes over six of T2's labels, buffered and sent in several calls
    // at a small frame (a budget flush leaves answers in flight), one more
    // over 'six', which another session then removes from S0; then P's
    // scalar view at positions, whose write must go behind them all.
    varnu::IScalarDataView* behindACutRefusal(varnu::ISession* s, const std::vector<std::string>& positions)
    {
        varnu::IMultiDimData* p = s->openMultiDim("P");
        const Texts t0 = labelsOf(s->openSet("T0"));
        const Texts t1 = labelsOf(s->openSet("T1"));
        const Texts t2 = labelsOf(s->openSet("T2"));
        for (const std::string& a : t0)
            for (const std::string& b : t1)
                for (size_t c = 0; c < 6; ++c)
                    p->setValue(tupleOf({a, b, t2[c]}), 2.5);
        p->setValue(tupleOf({"six", "ocho", "tre"}), 215.5);
        removeOnTheHost("six", "S0");
        return scalarView(p, positions);
    }

    // Runs step, then after, whatever step threw; then throws what step
    // threw.
    static void thenRethrow(const std::function<void()>& step, const std::function<void()>& after)
    {
        std::exception_ptr thrown;
        try {
            step();
        } catch (...) {
            thrown = std::current_exception();
        }
        after();
        if (thrown)
            std::rethrow_exception(thrown);
    }

    // P's 450 buffered writes, over T0 x T1 x the first six labels of T2,
    // the n-th holding n + 0.5: with MaxBufferSize 5120 the budget is full.
    static void fillTheBudgetWithP(varnu::ISession* s)
    {
        varnu::IMultiDimData* p = s->openMultiDim("P");
        const Texts t0 = labelsOf(s->openSet("T0"));
        const Texts t1 = labelsOf(s->openSet("T1"));
        int n = 0;
        for (const std::string& a : t0)
            for (const std::string& b : t1)
                for (const char* c : {"en", "tvao", "tre", "fyra", "fem", "sex"})
                    if (n < 450)
                        p->setValue(tupleOf({a, b, c}), 0.5 + n++);
    }

    // A fresh session runs check on what the host holds now.
    void readBack(const std::function<void(varnu::ISession*)>& check)
    {
        m_callBacks.emplace_back();
        varnu::ISession* reader = m_host->open("UTF-8", &m_callBacks.back());
        try {
            check(reader);
        } catch (...) {
            m_host->close(reader);
            throw;
        }
        CPPUNIT_ASSERT_EQUAL(Texts(), TestSupport::takeCodedTexts(m_callBacks.back()));
        m_host->close(reader);
    }

    // The scalar view of data at the labels of positions.
    static varnu::IScalarDataView* scalarView(varnu::IMultiDimData* data, const std::vector<std::string>& positions)
    {
        varnu::IFilter* filter = data->createFilter();
        for (size_t i = 0; i < positions.size(); ++i)
            filter->restrict(static_cast<int>(i), positions[i].c_str());
        varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(data->openView(filter));
        filter->close();
        CPPUNIT_ASSERT(view);
        return view;
    }

    // A session on the demo project of the host at url, reporting to
    // callBack.
    static varnu::ISession* openAt(const std::string& url, varnu::ICallBack* callBack)
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        varnu::ISession* session = varnu::openSession(url.c_str(), "demo", config.get());
        CPPUNIT_ASSERT(session);
        session->setCallBack(callBack);
        return session;
    }

    Objects open(varnu::ICallBack* callBack)
    {
        varnu::ISession* session = m_host->open("UTF-8", callBack);
        Objects o{session,
                  session->openSet("S0"),
                  session->openSet("S1"),
                  session->openSet("T0"),
                  session->openSet("T1"),
                  session->openSet("S2"),
                  session->openSet("T2"),
                  session->openMultiDim("P"),
                  session->openMultiDim("iP"),
                  session->openMultiDim("id2d"),
                  session->openScalar("total"),
                  session->openScalar("best"),
                  session->openMultiDim("EP"),
                  session->openProcedure("SumInto"),
                  session->openSet("SubInt")};
        CPPUNIT_ASSERT(o.s0 && o.s1 && o.t0 && o.t1 && o.s2 && o.t2 && o.p && o.ip && o.id2d && o.total && o.best &&
                       o.ep && o.sumInto && o.subInt);
        return o;
    }

    // Another session removes label from setName on the host.
    void removeOnTheHost(const std::string& label, const char* setName = "S2")
    {
        elsewhere(setName, [&](varnu::ISetData* set) { set->remove(label.c_str()); });
    }

    // Another session adds label to setName on the host.
    void addOnTheHost(const std::string& label, const char* setName)
    {
        elsewhere(setName, [&](varnu::ISetData* set) { set->add(label.c_str()); });
    }

    // Another session writes the set and sends it.
    void elsewhere(const char* setName, const std::function<void(varnu::ISetData*)>& change)
    {
        write([&](varnu::ISession* other) { change(other->openSet(setName)); });
    }

    std::list<ReportingCallBack> m_reporters;
    // What a row's steps hand on to its later steps.
    int m_count = 0;
    Texts m_labels;
    varnu::IElement* m_element = nullptr;
    varnu::IScalarDataView* m_view = nullptr;
    varnu::IDataView* m_dataView = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(RefusedElsewhereE2eTest);
