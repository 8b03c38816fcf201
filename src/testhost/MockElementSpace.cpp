/*
 * Serves a label table whose answers arrive later and from other threads. Both requests take the
 * same path: newRequestGate makes a closed gate and an unstarted delay, addThread starts the
 * answering threads, which block at that gate, and startDelay sets the delay running that lets
 * them through. Each request ends with cleanUpThreads, which collects whatever has finished by
 * then without waiting for the rest. Gates are kept longer than the threads using them and are
 * freed only in stopThreads, once every thread and delay has been joined.
 */
#include "testhost/MockElementSpace.h"

#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <utility>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Mock"));

} // namespace

MockElementSpaceThreadOnElementNames::MockElementSpaceThreadOnElementNames(
    RunThreadState& gate, const DUVE::Status& status, int requestNr, DUVE::IElementSpaceCallBack* callBack,
    std::vector<std::string> names, int totalLength, int offset)
    : MockThread(gate, status, requestNr), m_callBack(callBack), m_names(std::move(names)),
      m_totalLength(totalLength), m_offset(offset)
{
}

MockElementSpaceThreadOnElementNames::~MockElementSpaceThreadOnElementNames() {}

// Runs on the mock's own thread and reads only what the constructor stored, so the label table may
// grow while this waits at the gate.
void MockElementSpaceThreadOnElementNames::ThreadMain()
{
    Common::PlatformThread::SetName("duzo4rar.MockElementSpaceThreadOnElementNames");
    waitForGate();
    // Every label of the mock's table is an element of its root set.
    std::vector<bool> members;
    for (const std::string& name : m_names)
        members.push_back(!name.empty());
    if (m_callBack)
        m_callBack->onElementNames(m_requestNr, m_totalLength, m_offset, m_names, members, m_status);
    // Set after the call-back has returned, because cleanUpThreads joins only threads marked done
    // and so does not wait for a client still handling the answer.
    markDone();
}

MockElementSpaceThreadNewElements::MockElementSpaceThreadNewElements(RunThreadState& gate,
                                                                     const DUVE::Status& status, int requestNr,
                                                                     DUVE::IElementSpaceCallBack* callBack,
                                                                     std::vector<int> numbers)
    : MockThread(gate, status, requestNr), m_callBack(callBack), m_numbers(std::move(numbers))
{
}

MockElementSpaceThreadNewElements::~MockElementSpaceThreadNewElements() {}

void MockElementSpaceThreadNewElements::ThreadMain()
{
    Common::PlatformThread::SetName("duzo4rar.MockElementSpaceThreadNewElements");
    waitForGate();
    if (m_callBack)
        m_callBack->newElementNumbers(m_requestNr, m_numbers, m_status);
    // No done flag: joined at tear-down or destruction.
}

MockElementSpace::MockElementSpace(DUVE::IElementSpaceCallBack* callBack, MockSession* session, const char* esName,
                                   int n, const char** labelTexts, int labelsPerAnswer, int delayMs)
    : labels(), delay(delayMs), name(esName ? esName : ""), chunk(labelsPerAnswer), m_callBack(callBack),
      m_threads(), m_session(session), m_gates(), m_delays()
{
    for (int i = 0; i < n; ++i)
        labels.push_back(labelTexts[i]);
}

MockElementSpace::~MockElementSpace()
{
    stopThreads();
}

// Cuts the table into chunks, one thread each, all waiting at one gate, so the chunks may arrive
// in any order and the client has to place them by offset. With 10 labels and a chunk of 4, the
// offsets are 0, 4 and 8, with 4, 4 and 2 names, and each answer carries the total 10.
void MockElementSpace::getLabels(const int& requestNr)
{
    LOG4CXX_TRACE(logger, "MockElementSpace::getLabels(" << requestNr << ") delay: " << delay);
    const int n = static_cast<int>(labels.size());
    RunThreadState& gate = *newRequestGate();
    // A chunk size below 1 answers the whole table at once.
    const int step = chunk > 0 ? chunk : std::max(n, 1);
    int offset = 0;
    // The test comes last so that an empty table still gets its one answer: with n = 0, end is 0,
    // the names are empty and the loop stops after one pass.
    do {
        const int end = std::min(offset + step, n);
        if (closed)
            addClosedError(status);
        std::vector<std::string> names(labels.begin() + offset, labels.begin() + end);
        addThread(new MockElementSpaceThreadOnElementNames(gate, status, requestNr, m_callBack.get(),
                                                           std::move(names), n, offset));
        offset = end;
    } while (offset < n);
    // Started only after every chunk has its thread, so the delay does not run while the chunks
    // are still being prepared.
    startDelay();
    LOG4CXX_TRACE(logger, "MockElementSpace::getLabels (done)");
    cleanUpThreads();
}

void MockElementSpace::sendNewLabels(const int& requestNr, const std::vector<std::string>& names)
{
    LOG4CXX_TRACE(logger, "MockElementSpace::sendNewLabels");
    RunThreadState& gate = *newRequestGate();
    if (closed)
        addClosedError(status);
    // Taken before the table grows: with 3 labels present, two new names get the numbers 3 and 4.
    const int old = static_cast<int>(labels.size());
    std::vector<int> numbers;
    numbers.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        labels.push_back(names[i]);
        numbers.push_back(old + static_cast<int>(i));
    }
    addThread(new MockElementSpaceThreadNewElements(gate, status, requestNr, m_callBack.get(), std::move(numbers)));
    if (m_session)
        m_session->newLabelNames.push_back(name);
    startDelay();
    cleanUpThreads();
}

void MockElementSpace::cleanUpThreads()
{
    // Iterates by reference to the pointer, so that the null written after the delete lands in the
    // list and stopThreads skips the slot.
    for (MockThread*& thread : m_threads) {
        if (thread && thread->isDone()) {
            thread->join();
            delete thread;
            thread = nullptr;
        }
    }
    for (ThreadDelay*& delayThread : m_delays) {
        if (delayThread && delayThread->isDone()) {
            delayThread->join();
            delete delayThread;
            delayThread = nullptr;
        }
    }
}

void MockElementSpace::stopThreads()
{
    // Threads and delays are joined before any gate is deleted, since both still use their gate
    // until they end.
    for (MockThread* thread : m_threads) {
        if (thread) {
            thread->join();
            delete thread;
        }
    }
    m_threads.clear();
    for (ThreadDelay* delayThread : m_delays) {
        if (delayThread) {
            delayThread->join();
            delete delayThread;
        }
    }
    m_delays.clear();
    for (RunThreadState* gate : m_gates)
        delete gate;
    m_gates.clear();
}

void MockElementSpace::releaseAnswers()
{
    for (RunThreadState* gate : m_gates)
        gate->activate();
}

void MockElementSpace::setCallBack(DUVE::IElementSpaceCallBack* callBack)
{
    m_callBack = callBack;
}

RunThreadState* MockElementSpace::newRequestGate()
{
    RunThreadState* gate = new RunThreadState();
    m_gates.push_back(gate);
    gate->open = false; // no thread waits at it yet
    // The delay must be the last one in the list when startDelay runs, as that takes the back of
    // both lists; a request therefore has to finish its startDelay before another gate is made.
    m_delays.push_back(new ThreadDelay(gate, delay));
    return gate;
}

void MockElementSpace::startDelay()
{
    ThreadDelay* delayThread = m_delays.back();
    delayThread->start();
    if (!delayThread->isStarted())
        m_gates.back()->activate();
}

void MockElementSpace::addThread(MockThread* thread)
{
    m_threads.push_back(thread);
    thread->start();
}

} // namespace duzo4rar
