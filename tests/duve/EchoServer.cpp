// Serves one echo object per interface to the process that started it, plus
// "EchoReport": a served object whose getVersion answers how many calls the
// echo objects received and what differed from the values the cases sent.
#include "EchoCases.generated.h"
#include "RecordingSink.h"

#include "TULK/TULK.h"

#include <iostream>

namespace {

class EchoReport : public DUVE::ServerSkeleton {
public:
    explicit EchoReport(RecordingSink& sink) : m_sink(sink) {}
    std::string getVersion() override { return std::to_string(m_sink.calls()) + "\n" + m_sink.mismatches(); }
    DUVE::ISession* createSession(const char*, DUVE::ISessionCallback*, DUVE::Status&) override { return nullptr; }

private:
    RecordingSink& m_sink;
};

} // namespace

int main()
{
    RecordingSink sink;
    EchoTest::EchoObjects objects;
    Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, TULK::ICore::standardConfig()));
    EchoTest::createEchoObjects(sink, objects);
    EchoTest::activateEchoObjects(core.get(), objects);
    core->activate(new EchoReport(sink), "EchoReport", 0);
    Common::SmartPtr<TULK::IConnection> parent(core->acceptParent());
    if (!parent) {
        std::cerr << "duve_echo_server: must be started by a core\n";
        return 2;
    }
    core->waitForNoConnections(-1);
    EchoTest::deactivateEchoObjects(objects);
    core->shutdown(0);
    return 0;
}
