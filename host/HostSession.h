#ifndef E8HOST_HOSTSESSION_H
#define E8HOST_HOSTSESSION_H

#include "testhost/MockSession.h"

namespace e8host {

// One session of the host: the test host's session over the demonstration
// project (DemoProject), which opens only that project.
//
// Runs on the core's one worker thread, as every mock does (see Host).
class HostSession : public duzo4rar::MockSession {
public:
    HostSession();
    ~HostSession() override;

    // Logs the project name and the options received (INFO). A name other
    // than DemoProject::kName is refused with flags 1 and the message
    // {5, "project '<name>' not found: this host serves 'demo'"}; the
    // demonstration project opens as the test host's session opens it.
    void openProject(const char* projectName, const DUVE::SessionOptions& options, DUVE::Status& status) override;
};

} // namespace e8host

#endif
