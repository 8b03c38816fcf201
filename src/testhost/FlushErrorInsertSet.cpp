// UnitBaseTest::faec_insertSetErrorSet: the flush-error set-up that leaves
// one failing set insert.
#include "testhost/UnitBaseTest.h"

#include "session/Session.h"
#include "testhost/MockData.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.UnitBaseTest"));

// Every index holds a label: this table has no empty label at 0.
const char* const kGsLabels[] = {"gadget", "gentle", "giant", "gold", "guess", "gym"};

} // namespace

void UnitBaseTest::faec_insertSetErrorSet()
{
    LOG4CXX_TRACE(logger, "faec_insertSetErrorSet");
    createElementSpace("Gs", kGsLabels, static_cast<int>(sizeof kGsLabels / sizeof kGsLabels[0]));
    registerWithGate(createMockRootSet(m_MockSession.get(), "Gs", false));
    MockBaseData* mock =
        registerWithGate(createMockSubSet(m_MockSession.get(), "subG", 0, nullptr, "Gs", false, RemoteLabelSubSet));
    // Raises nothing of its own: a failed open went to the error mode in
    // force, and the test counts it there.
    if (varnu::ISetData* subG = m_Session->openSet("subG"))
        subG->add("giant");
    mock->setDefaultError();
}

} // namespace duzo4rar
