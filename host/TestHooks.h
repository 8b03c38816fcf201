#ifndef E8HOST_TESTHOOKS_H
#define E8HOST_TESTHOOKS_H

#include <string>

namespace e8host {

// Changes the host's test options (HostOptions, --test-...) make to a project
// at fixed points of serving, as other sessions would make them between a
// client's requests: a test meets such a road by a step of the host's own,
// not by timing. Set once, before the host serves; read on any thread after.
struct TestHooks {
    // The set (any case) whose contents answers (getSetData) shrink and
    // grow back around them: the set's last element is removed before the
    // contents are read and put back once they were answered, as another
    // session's remove and add between a client's two counts would.
    std::string shrinkAtContents;
};

// The hooks of this process: none unless setTestHooks gave some.
const TestHooks& testHooks();
// Before the host serves (main thread).
void setTestHooks(const TestHooks& hooks);

} // namespace e8host

#endif
