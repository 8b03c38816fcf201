#ifndef E2E_KEPTHOSTFIXTURE_H
#define E2E_KEPTHOSTFIXTURE_H

#include "AttachedHost.h"
#include "CollectingCallBack.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace E2e {

// The tuple of the given labels, in order.
varnu::Tuple tupleOf(const std::vector<std::string>& labels);

// The labels of set's elements, in its order.
std::vector<std::string> labelsOf(varnu::ISetData* set);

// A session's step on one set: the set opened, changed, closed.
std::function<void(varnu::ISession*)> onSet(const char* name, const std::function<void(varnu::ISetData*)>& change);

// A stand-in host for one test whose sessions come and go: a keeper session
// holds the host open between them (it serves until the last session
// leaves). The call-backs of the sessions a test opens live in m_callBacks,
// which outlives the host and so every session still open when the host's
// destructor closes it. Logging is off.
class KeptHostFixture : public CppUnit::TestFixture {
public:
    void setUp() override;
    void tearDown() override;

protected:
    // A host of its own from here on, with the demo project as it loads it
    // (the sessions of the one before close with it), started with the
    // arguments given besides --listen.
    void restartHost(const std::vector<std::string>& arguments = {});

    // A call-back that outlives the host.
    TestSupport::CollectingCallBack& callBack();

    // Another session runs step, sends it (with no message) and closes.
    void write(const std::function<void(varnu::ISession*)>& step);

    // Another session sets "waitMs" to 0: the procedure "Wait" a session
    // runs afterwards to have its change report takes no time.
    void waitTakesNoTime();

    // Another session adds xnew to T0 and removes two and twelve from S0:
    // a session that loaded S0's table before meets a number beyond it.
    void addXnewRemoveTwoAndTwelve();

    // What session's change report names after a run of wait, its procedure
    // "Wait": the run, then updateData. wait stays open.
    static std::vector<varnu::IData*> changedAfterRun(varnu::ISession* session, varnu::IProcedure* wait);

    std::list<TestSupport::CollectingCallBack> m_callBacks;
    TestSupport::CollectingCallBack m_keeperMessages;
    std::unique_ptr<AttachedHost> m_host;
};

} // namespace E2e

#endif
