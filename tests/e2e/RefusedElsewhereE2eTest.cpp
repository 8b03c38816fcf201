// An operation that runs the session's flush for itself (a value write or an
// add with a delete pending in its root set, the remove of a new label, a
// procedure run, an iterator, a cardinality) while another write of the
// session is refused: a label the host refuses pending in another set, or
// an entry whose label another session removed. The operation's own work
// reaches the host, and each refusal is reported exactly once (by the
// next updateData), whether the application's call-back returns or throws.
#include "KeptHostFixture.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Texts;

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
    varnu::IMultiDimData* p;
    varnu::IMultiDimData* ip;
    varnu::IMultiDimData* id2d;
    varnu::IScalarData* total;
    varnu::IProcedure* sumInto;
};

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
    CPPUNIT_TEST_SUITE_END();

public:
    void testOwnWorkGoesAndRefusalsAreReportedOnce()
    {
        // Which root set holds the delete that makes the operation flush
        // (none: the operation flushes anyway), and what is refused.
        enum Pending { NoDelete, DeleteInS0, DeleteInS1 };
        enum Refused { LabelInS0, EntryOfP };
        typedef std::function<void(Objects&, const std::string&)> Step;
        typedef std::function<void(Objects&, const std::string&)> Check;
        const struct {
            const char* what;
            Pending pending;
            Refused refused;
            Step before; // buffered before the refusal is set up
            Step operation;
            Check onTheHost; // with a fresh session's objects
        } cases[] = {
            {"setValue", DeleteInS0, LabelInS0, nullptr,
             [](Objects& o, const std::string& k) {
                 o.p->setValue(tupleOf({"one", "uno", "en"}), 1000.0 + std::stoi(k));
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(1000.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "uno", "en"})));
             }},
            {"insert", DeleteInS1, LabelInS0, nullptr,
             [](Objects& o, const std::string& k) { o.ip->insert(tupleOf({"one", "ins" + k}), 40 + std::stoi(k), true); },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.t1->contains(("ins" + k).c_str()));
                 CPPUNIT_ASSERT_EQUAL(40 + std::stoi(k), o.ip->getInt(tupleOf({"one", "ins" + k})));
             }},
            {"add", DeleteInS0, LabelInS0, nullptr,
             [](Objects& o, const std::string& k) { o.t0->add(("add" + k).c_str()); },
             [](Objects& o, const std::string& k) { CPPUNIT_ASSERT(o.t0->contains(("add" + k).c_str())); }},
            {"remove of a new label", NoDelete, LabelInS0,
             [](Objects& o, const std::string& k) { o.t0->add(("rm" + k).c_str()); },
             [](Objects& o, const std::string& k) { o.t0->remove(("rm" + k).c_str()); },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT(o.s0->contains(("rm" + k).c_str()));
                 CPPUNIT_ASSERT(!o.t0->contains(("rm" + k).c_str()));
             }},
            {"run", NoDelete, LabelInS0,
             [](Objects& o, const std::string& k) {
                 o.id2d->setValue(tupleOf({"four", "nueve"}), 500.0 + std::stoi(k));
             },
             [](Objects& o, const std::string&) { CPPUNIT_ASSERT_EQUAL(0, o.sumInto->run(o.id2d, o.total)); },
             [](Objects& o, const std::string& k) { CPPUNIT_ASSERT_EQUAL(500.0 + std::stoi(k), o.total->asDouble()); }},
            {"value createIterator", NoDelete, LabelInS0,
             [](Objects& o, const std::string& k) {
                 o.p->setValue(tupleOf({"two", "dos", "tre"}), 700.0 + std::stoi(k));
             },
             [](Objects& o, const std::string& k) {
                 varnu::IIterator* it = o.p->createIterator(100);
                 CPPUNIT_ASSERT(it);
                 bool found = false;
                 while (it->next()) {
                     const varnu::ITuple* t = it->tuple();
                     if (std::string(t->getElement(0)->getLabel()) == "two" &&
                         std::string(t->getElement(1)->getLabel()) == "dos" &&
                         std::string(t->getElement(2)->getLabel()) == "tre")
                         found = it->asDouble() == 700.0 + std::stoi(k);
                 }
                 it->close();
                 CPPUNIT_ASSERT(found);
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(700.0 + std::stoi(k), o.p->getDouble(tupleOf({"two", "dos", "tre"})));
             }},
            {"set createIterator", NoDelete, LabelInS0,
             [](Objects& o, const std::string& k) { o.t0->add(("it" + k).c_str()); },
             [](Objects& o, const std::string& k) {
                 varnu::ISetIterator* it = o.t0->createIterator();
                 CPPUNIT_ASSERT(it);
                 bool found = false;
                 while (it->next())
                     found = found || std::string(it->element()->getLabel()) == "it" + k;
                 it->close();
                 CPPUNIT_ASSERT(found);
             },
             [](Objects& o, const std::string& k) { CPPUNIT_ASSERT(o.t0->contains(("it" + k).c_str())); }},
            {"getCardinality", DeleteInS0, LabelInS0,
             [](Objects& o, const std::string& k) { o.t0->add(("card" + k).c_str()); },
             [](Objects& o, const std::string& k) {
                 // The host's count after the flush: the delete went, the
                 // insert of card<k> too.
                 const int count = o.t0->getCardinality();
                 CPPUNIT_ASSERT(o.t0->contains(("card" + k).c_str()));
                 CPPUNIT_ASSERT(count > 0);
                 m_cardinality = count;
             },
             [](Objects& o, const std::string&) { CPPUNIT_ASSERT_EQUAL(m_cardinality, o.t0->getCardinality()); }},
            {"setValue after a refused entry", DeleteInS0, EntryOfP, nullptr,
             [](Objects& o, const std::string& k) {
                 o.p->setValue(tupleOf({"one", "uno", "en"}), 1000.0 + std::stoi(k));
             },
             [](Objects& o, const std::string& k) {
                 CPPUNIT_ASSERT_EQUAL(1000.0 + std::stoi(k), o.p->getDouble(tupleOf({"one", "uno", "en"})));
             }},
        };
        int row = 0;
        for (const auto& c : cases) {
            for (bool throwing : {false, true}) {
                const std::string k = std::to_string(++row);
                const std::string what = std::string(c.what) + (throwing ? " (exceptions)" : " (call-back)");
                m_reporters.emplace_back(throwing);
                ReportingCallBack& messages = m_reporters.back();
                Objects o = open(&messages);

                // Labels on the host before the row: the one a delete
                // takes, and the one a buffered entry uses.
                o.s0->add(("gone" + k).c_str());
                o.s1->add(("gone" + k).c_str());
                o.t0->add(("entry" + k).c_str());
                o.session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                if (c.before)
                    c.before(o, k);
                Texts refusals;
                const std::string bad = k + std::string(1500, 'z');
                if (c.refused == LabelInS0) {
                    o.s0->add(bad.c_str());
                    refusals = {"5 S0: The host refused the new label '" + shown(bad) +
                                    "'; it is dropped with the writes that need it.",
                                "5 S0: a label is at most 1024 bytes long: label 0 of the request has " +
                                    std::to_string(bad.size())};
                } else {
                    // Buffered here, while another session takes its label
                    // from the host.
                    o.p->setValue(tupleOf({"entry" + k, "uno", "en"}), 1.0);
                    removeOnTheHost("entry" + k);
                }
                if (c.pending == DeleteInS0)
                    o.s0->remove(("gone" + k).c_str());
                if (c.pending == DeleteInS1)
                    o.s1->remove(("gone" + k).c_str());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                // The operation does its own work and reports nothing of
                // the other write.
                CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { c.operation(o, k); }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                // The next updateData reports the refusal, once.
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw([&] { o.session->updateData(0); }));
                const Texts reported = messages.take();
                if (c.refused == LabelInS0) {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, refusals, reported);
                } else {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
                    CPPUNIT_ASSERT_MESSAGE(what + ": " + reported[0],
                                           reported[0].find("P: 1 of 1 entries refused") != std::string::npos);
                }
                CPPUNIT_ASSERT_MESSAGE(what, !threw([&] { o.session->updateData(0); }));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), messages.take());

                // A fresh session finds the operation's work on the host.
                m_callBacks.emplace_back();
                Objects reader = open(&m_callBacks.back());
                try {
                    c.onTheHost(reader, k);
                } catch (CppUnit::Exception& e) {
                    CPPUNIT_FAIL(what + ": " + e.what());
                }
                CPPUNIT_ASSERT_MESSAGE(what, !reader.s0->contains(bad.c_str()) || c.refused != LabelInS0);
                CPPUNIT_ASSERT_MESSAGE(what, !reader.s0->contains(("gone" + k).c_str()) || c.pending != DeleteInS0);
                CPPUNIT_ASSERT_MESSAGE(what, !reader.s1->contains(("gone" + k).c_str()) || c.pending != DeleteInS1);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), TestSupport::takeCodedTexts(m_callBacks.back()));
                m_host->close(reader.session);
                m_host->close(o.session);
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

private:
    Objects open(varnu::ICallBack* callBack)
    {
        varnu::ISession* session = m_host->open("UTF-8", callBack);
        Objects o{session,
                  session->openSet("S0"),
                  session->openSet("S1"),
                  session->openSet("T0"),
                  session->openSet("T1"),
                  session->openMultiDim("P"),
                  session->openMultiDim("iP"),
                  session->openMultiDim("id2d"),
                  session->openScalar("total"),
                  session->openProcedure("SumInto")};
        CPPUNIT_ASSERT(o.s0 && o.s1 && o.t0 && o.t1 && o.p && o.ip && o.id2d && o.total && o.sumInto);
        return o;
    }

    // Another session removes label from S0 on the host.
    void removeOnTheHost(const std::string& label)
    {
        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& messages = m_callBacks.back();
        varnu::ISession* other = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = other->openSet("S0");
        s0->remove(label.c_str());
        other->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts(), TestSupport::takeCodedTexts(messages));
        m_host->close(other);
    }

    static int m_cardinality;
    std::list<ReportingCallBack> m_reporters;
};

int RefusedElsewhereE2eTest::m_cardinality = 0;

CPPUNIT_TEST_SUITE_REGISTRATION(RefusedElsewhereE2eTest);
