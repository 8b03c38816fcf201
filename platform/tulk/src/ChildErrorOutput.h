#ifndef TULK_IMPL_CHILDERROROUTPUT_H
#define TULK_IMPL_CHILDERROROUTPUT_H

#include "Common/Lock.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace TULK {
namespace impl {

// The standard error of a started child: the child writes into a pipe, and a
// thread of ours copies everything to this process's standard error as it
// comes, so the application sees the child's output as before, and keeps the
// first line, so that a child that ends before it was reached can be
// reported with what it said. The same thread tells when the child has
// ended (see start()).
//
// The copy never waits for standard error: what it does not take at once (a
// pipe nobody reads yet, a terminal whose output is stopped) is dropped and
// counted, and the count is logged once, at WARN on "TULK.ChildErrorOutput",
// when the copy ends. So neither the child nor the application is ever held
// by a standard error that is not read.
//
// Owned by the child process it serves; stop() ends the copy within one pass
// over what the pipe holds.
class ChildErrorOutput {
public:
    // The longest first line kept, in bytes; the rest of a longer line is cut.
    static const size_t kMaxLine = 400;

    // target: where the copy goes; this process's standard error, looked at
    // anew for every block, so that it follows a redirection. Not owned. A
    // process that had no standard error when the layer was loaded gets no
    // copy on descriptor 2 (whoever opened it since, it is not the
    // application's standard error): all is dropped and counted.
    explicit ChildErrorOutput(int target = STDERR_FILENO);
    // Stops the copy (see stop()).
    ~ChildErrorOutput();
    ChildErrorOutput(const ChildErrorOutput&) = delete;
    ChildErrorOutput& operator=(const ChildErrorOutput&) = delete;

    // Makes the pipe; the write end, for the child only, is closed on exec in
    // this process and lies above minFd, so that the child's other
    // descriptors cannot land on it. Throws RuntimeException.
    void open(int minFd);
    int writeEnd() const { return m_write; }
    // After the child was started (and before anyone may reap it): closes our
    // copy of the write end and starts the copying thread (owner tags it, see
    // ThreadSupport). name names the child in the log line of dropped bytes.
    // ended, when given, is called once on that thread as soon as the child
    // has ended, whether or not a descendant still holds its descriptors (the
    // child is not reaped: that stays the caller's), unless the copy was
    // stopped before; it must return soon and take no lock its caller may
    // hold across stop(). Where the system cannot watch the process, ended is
    // never called. Throws RuntimeException when no thread can be started.
    void start(const void* owner, pid_t child, const std::string& name, std::function<void()> ended);
    // Once the child has ended: copies what is left in the pipe, at most as
    // much as the pipe holds (all the child wrote; a descendant still
    // writing does not hold the copy up), and joins the thread. Safe to call
    // more than once and from several threads.
    void stop();
    // The first line the child wrote (without its line end); empty when it
    // wrote none. Complete once stop() has returned.
    std::string firstLine() const;
    // Bytes the target did not take, dropped so far. Any thread.
    uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    // Writes to the target without waiting (in the source file).
    class Target;
    // Tests ask the copy to stop without joining it.
    friend class ChildErrorOutputTestAccess;

    void run();
    // Copies one block of at most most bytes to target; the bytes read, 0 at
    // the end of the pipe, when it is empty (once non-blocking) or on an
    // error.
    size_t copyOnce(Target& target, size_t most);
    // Copies what the pipe holds now, at most its capacity.
    void copyRest(Target& target);
    void closeAll();

    const int m_target;
    int m_read;
    int m_write;
    int m_wake;
    // Readable once the child has ended; -1 when not watched (any more).
    // Used by the copying thread only, once it runs.
    int m_childEnd;
    std::string m_name;
    std::function<void()> m_ended;
    std::thread m_thread;
    std::atomic<uint64_t> m_dropped;
    mutable Common::LockImpl m_lock; // guards m_line and m_lineDone
    std::string m_line;
    bool m_lineDone;
    Common::LockImpl m_joinLock; // one joiner at a time
};

} // namespace impl
} // namespace TULK

#endif
