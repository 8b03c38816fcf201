#ifndef TULK_IMPL_DESCRIPTOR_H
#define TULK_IMPL_DESCRIPTOR_H

namespace TULK {
namespace impl {

// Keeps the descriptors this layer opens off 0, 1 and 2. A process started
// with one of them closed (standard error closed by a supervisor or a
// daemon's start, say) would otherwise get a socket, pipe or poll set of
// ours as its standard error, and whatever the process, its libraries or
// the copy of a child's standard error write there would go into our
// connection. Every descriptor made in this layer passes through here
// straight after it was made, before this layer uses it. Between the two,
// another thread of the process that writes to the standard descriptor it
// landed on, closes it, or dup2s a file of its own onto it still meets
// ours: the system offers no way to make a socket or pipe above a given
// number at once, so this narrows that window to two calls, no more.
class Descriptor {
public:
    // The lowest number a descriptor of ours may have.
    static const int kLowest = 3;

    // fd when it is negative or at least kLowest. Otherwise a close-on-exec
    // duplicate at kLowest or above, and fd is closed; when no duplicate can
    // be made fd is closed too, and -1 is returned with errno set. Any
    // thread.
    static int aboveStandard(int fd);
    // Both ends of a pipe or socket pair, as aboveStandard. False when one
    // cannot be moved: both are closed then (and set to -1), errno set.
    static bool pairAboveStandard(int (&ends)[2]);

    Descriptor() = delete;
};

} // namespace impl
} // namespace TULK

#endif
