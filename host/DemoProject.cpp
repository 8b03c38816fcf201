#include "DemoProject.h"

#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"
#include "testhost/TestWorld.h"

namespace e8host {

namespace {

using duzo4rar::MockSession;
using duzo4rar::TestWorld;

const double kScalarValue = 4.0;

// Set before the host serves, read when sessions are made.
bool g_holdProcedureRuns = false;

// The gate held runs wait at: never opened. It outlives every procedure
// (they end with the core, before the process exits).
duzo4rar::RunThreadState& heldRunsGate()
{
    static duzo4rar::RunThreadState* gate = []() {
        duzo4rar::RunThreadState* closed = new duzo4rar::RunThreadState();
        Common::ScopedLock guard(closed->lock);
        closed->open = false;
        return closed;
    }();
    return *gate;
}

void addSets(MockSession& session)
{
    struct RootSet {
        const char* name;
        const char* const* labels;
        const char* subset;
    };
    const RootSet rootSets[] = {{"S0", TestWorld::S0Labels, "T0"},
                                {"S1", TestWorld::S1Labels, "T1"},
                                {"S2", TestWorld::S2Labels, "T2"}};
    for (const RootSet& root : rootSets) {
        // The root set mock takes its elements from the element space of its
        // name, which must be there first.
        session.addElementSpace(TestWorld::makeElementSpace(&session, root.name, root.labels, TestWorld::LabelCount));
        session.addData(duzo4rar::createMockRootSet(&session, root.name, false), nullptr);
        session.addData(TestWorld::makeSubSet(&session, root.subset, TestWorld::DomainElements, TestWorld::DomainSize,
                                              root.name, false),
                        nullptr);
    }
    session.addData(TestWorld::makeIntSubSet(&session, "SubInt", false), nullptr);
}

void addMultiDimensional(MockSession& session)
{
    session.addData(TestWorld::makeData3D(&session, "P", false), nullptr);
    session.addData(TestWorld::makeIntData2D(&session, "iP", false), nullptr);
    session.addData(TestWorld::makeElementData2D(&session, "EP", false, "T2"), nullptr);
    session.addData(TestWorld::makeStringData2D(&session, "sP", false), nullptr);
    session.addData(TestWorld::makeData2D(&session, "id2d"), nullptr);
}

} // namespace

const char* const DemoProject::kName = "demo";

void DemoProject::fill(MockSession& session)
{
    addSets(session);
    addMultiDimensional(session);
    session.addData(TestWorld::makeDoubleScalar(&session, "scalar", kScalarValue));
    duzo4rar::MockProcedure* procedure = new duzo4rar::MockProcedure(&session, 0, true);
    if (g_holdProcedureRuns)
        procedure->setGate(&heldRunsGate());
    session.setProcedure(procedure);
}

void DemoProject::holdProcedureRuns()
{
    g_holdProcedureRuns = true;
}

} // namespace e8host
