#ifndef TULK_IMPL_CHILDERROROUTPUT_H
#define TULK_IMPL_CHILDERROROUTPUT_H

#include "Common/Lock.h"

#include <string>
#include <thread>

namespace TULK {
namespace impl {

// The standard error of a started child: the child writes into a pipe, and a
// thread of ours copies everything to this process's standard error as it
// comes, so the application sees the child's output as before, and keeps the
// first line, so that a child that ends before it was reached can be
// reported with what it said.
class ChildErrorOutput {
public:
    // The longest first line kept, in bytes; the rest of a longer line is cut.
    static const size_t kMaxLine = 400;

    ChildErrorOutput();
    // Stops the copy (see stop()).
    ~ChildErrorOutput();
    ChildErrorOutput(const ChildErrorOutput&) = delete;
    ChildErrorOutput& operator=(const ChildErrorOutput&) = delete;

    // Makes the pipe; the write end, for the child only, is closed on exec in
    // this process and lies above minFd, so that the child's other
    // descriptors cannot land on it. Throws RuntimeException.
    void open(int minFd);
    int writeEnd() const { return m_write; }
    // After the child was started: closes our copy of the write end and
    // starts the copying thread (owner tags it, see ThreadSupport). Throws
    // RuntimeException when no thread can be started.
    void start(const void* owner);
    // Once the child has ended: copies what is left in the pipe and joins
    // the thread; a descendant still holding the pipe open does not hold it
    // up. Safe to call more than once and from several threads.
    void stop();
    // The first line the child wrote (without its line end); empty when it
    // wrote none. Complete once stop() has returned.
    std::string firstLine() const;

private:
    void run();
    // Copies one block; false at the end of the pipe or on an error.
    bool copyOnce();
    void closeAll();

    int m_read;
    int m_write;
    int m_wake;
    std::thread m_thread;
    mutable Common::LockImpl m_lock; // guards m_line and m_lineDone
    std::string m_line;
    bool m_lineDone;
    Common::LockImpl m_joinLock; // one joiner at a time
};

} // namespace impl
} // namespace TULK

#endif
