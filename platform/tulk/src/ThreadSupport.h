#ifndef TULK_IMPL_THREADSUPPORT_H
#define TULK_IMPL_THREADSUPPORT_H

#include <functional>
#include <thread>

namespace TULK {
namespace impl {

// Helpers for the threads a core starts. Each such thread is tagged with its
// core (an opaque pointer that is only compared), so that a shutdown that
// runs on one of them can tell and does not join itself.
class ThreadSupport {
public:
    // Starts a thread tagged with owner and named name; throws
    // RuntimeException when the system refuses a thread.
    static std::thread start(const void* owner, const char* name, std::function<void()> body);
    static bool isThreadOf(const void* owner);
    // Joins the thread, or detaches it when it is the calling thread (it is
    // then on its way out). No-op for a thread that is not joinable.
    static void joinOrDetach(std::thread& thread);

    ThreadSupport() = delete;
};

} // namespace impl
} // namespace TULK

#endif
