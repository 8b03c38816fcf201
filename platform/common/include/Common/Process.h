#ifndef COMMON_PROCESS_H
#define COMMON_PROCESS_H

namespace Common {

// The id of the calling process. A process forked from another has an id of
// its own, so an object that records the id of the process that made it can
// tell a forked copy of itself. Any thread.
long CurrentProcessId();

} // namespace Common

#endif
