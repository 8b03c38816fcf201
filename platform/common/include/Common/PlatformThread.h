#ifndef COMMON_PLATFORMTHREAD_H
#define COMMON_PLATFORMTHREAD_H

namespace Common {

// Thin static wrapper over native threads.
class PlatformThread {
public:
    // The body of a thread.
    class IDelegate {
    public:
        virtual ~IDelegate() {}
        virtual void ThreadMain() = 0;
    };

    // Starts a joinable thread running delegate->ThreadMain(). The handle is
    // written before Create returns, so the caller may hand it to Join at
    // once. stackSize 0 takes the platform default. Returns false when no
    // thread could be started (handle is then left unchanged).
    static bool Create(unsigned long stackSize, IDelegate* delegate, unsigned long* handle);
    // Returns once the thread's ThreadMain has returned (at once if it already
    // has). Each handle is joined exactly once.
    static void Join(unsigned long handle);
    // Names the calling thread for debuggers (at most 15 characters are kept).
    static void SetName(const char* name);
    // Sleeps at least ms milliseconds.
    static void Sleep(int ms);
    // An id of the calling thread, for diagnostics.
    static unsigned long CurrentId();

    PlatformThread() = delete;
};

} // namespace Common

#endif
