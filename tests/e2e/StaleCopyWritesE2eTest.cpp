// A session writes while its copies of sets are older than the host's: other
// sessions removed, added and added back labels since it loaded them. What
// it writes lands where the application meant it: a whole array on the
// domain the session showed.
#include "KeptHostFixture.h"
#include "TestSupport.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using E2e::labelsOf;
using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;
typedef std::function<void(varnu::ISession*)> Step;

// The set operation step as a session step: the set opened, changed, closed.
Step onSet(const char* name, const std::function<void(varnu::ISetData*)>& change)
{
    return [=](varnu::ISession* s) {
        varnu::ISetData* set = s->openSet(name);
        change(set);
        set->close();
    };
}

// The values of P under position 0's label first, as "<t1>,<t2>" to value,
// by a session's iteration.
std::map<std::string, double> pUnder(varnu::ISession* session, const std::string& first)
{
    std::map<std::string, double> values;
    varnu::IMultiDimData* p = session->openMultiDim("P");
    varnu::IIterator* it = p->createIterator(nullptr, 100);
    CPPUNIT_ASSERT(it);
    while (it->next()) {
        const varnu::ITuple* tuple = it->tuple();
        if (first != tuple->getElement(0)->getLabel())
            continue;
        values[std::string(tuple->getElement(1)->getLabel()) + "," + tuple->getElement(2)->getLabel()] =
            it->asDouble();
    }
    it->close();
    p->close();
    return values;
}

std::string shown(const std::map<std::string, double>& values)
{
    std::ostringstream out;
    for (const auto& entry : values)
        out << entry.first << "=" << entry.second << " ";
    return out.str();
}

} // namespace

class StaleCopyWritesE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(StaleCopyWritesE2eTest);
    CPPUNIT_TEST(testWholeArrayLaidOverTheDomainShown);
    CPPUNIT_TEST_SUITE_END();

public:
    // A views P fixed to 'one' (free: T1 x T2) and walks T1 and T2; another
    // session changes T1; A has a set insert pending (its call's own flush
    // sends it, and the change query after it tells A that T1 changed). A
    // fills the array in the order it walked, with the counts the domain
    // sets answer, and writes it: every value lands on the tuple A meant;
    // the entries of a label T1 lost since are refused, reported once by
    // the next updateData, the rest lands.
    void testWholeArrayLaidOverTheDomainShown()
    {
        const Step removeTresAddDiez = onSet("T1", [](varnu::ISetData* t1) {
            t1->remove("tres");
            t1->add("diez");
        });
        const Step addDiez = onSet("T1", [](varnu::ISetData* t1) { t1->add("diez"); });
        const struct {
            const char* what;
            Step elsewhere;
            // A's write pending when it writes the array ("": none).
            const char* pending;
            bool rowMajor;
            // What T1 lost: its entries are refused.
            const char* lost;
        } rows[] = {
            {"tres out, diez in; a new label pending in T0", removeTresAddDiez, "nouveau champ", true, "tres"},
            {"tres out, diez in; a label of S0 pending in T0, column-major", removeTresAddDiez, "ten", false, "tres"},
            {"tres out, diez in; nothing pending", removeTresAddDiez, "", true, "tres"},
            {"diez in; a new label pending in T0", addDiez, "nouveau champ", true, nullptr},
            {"diez in; a label of S0 pending in T0, column-major", addDiez, "ten", false, nullptr},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* p = a->openMultiDim("P");
            varnu::IFilter* filter = p->createFilter();
            filter->restrict(0, "one");
            varnu::IDataView* view = p->openView(filter);
            filter->close();
            varnu::ISetData* t0 = a->openSet("T0");
            varnu::ISetData* t1 = a->openSet("T1");
            varnu::ISetData* t2 = a->openSet("T2");
            const Texts t1Shown = labelsOf(t1);
            const Texts t2Shown = labelsOf(t2);

            write(row.elsewhere);
            if (*row.pending)
                t0->add(row.pending);
            const int n1 = view->getIndexDomain(0)->getCardinality();
            const int n2 = view->getIndexDomain(1)->getCardinality();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, n1);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, n2);
            std::vector<double> values;
            std::map<std::string, double> expected;
            for (int k = 0; k < n1 * n2; ++k) {
                const int i1 = row.rowMajor ? k / n2 : k % n1;
                const int i2 = row.rowMajor ? k % n2 : k / n1;
                const double value = 1000 + 10 * i1 + i2;
                values.push_back(value);
                if (!row.lost || t1Shown[size_t(i1)] != row.lost)
                    expected[t1Shown[size_t(i1)] + "," + t2Shown[size_t(i2)]] = value;
            }
            if (row.rowMajor)
                view->setValues(values.data(), n1 * n2);
            else
                view->setValuesCMO(values.data(), n1 * n2);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            a->updateData(0);
            const Texts reported = takeCodedTexts(messages);
            if (row.lost) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
                CPPUNIT_ASSERT_MESSAGE(what + ": " + reported[0],
                                       reported[0].compare(0, 23, "5 P: 9 of 81 entries re") == 0);
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), reported);
            }

            m_callBacks.emplace_back();
            varnu::ISession* fresh = m_host->open("UTF-8", &m_callBacks.back());
            const std::map<std::string, double> read = pUnder(fresh, "one");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + shown(read), shown(expected), shown(read));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(m_callBacks.back()));
            m_host->close(fresh);
            for (varnu::IData* set : std::vector<varnu::IData*>{t0, t1, t2})
                set->close();
            view->close();
            p->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(a);
        }
    }

private:
    // A call-back that outlives the host.
    TestSupport::CollectingCallBack& callBack()
    {
        m_callBacks.emplace_back();
        return m_callBacks.back();
    }

    // Another session runs step, sends it (with no message) and closes.
    void write(const Step& step)
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* writer = m_host->open("UTF-8", &messages);
        step(writer);
        writer->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(writer);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(StaleCopyWritesE2eTest);
