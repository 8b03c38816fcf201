#ifndef DUZO4RAR_MOCKELEMENTSPACE_H
#define DUZO4RAR_MOCKELEMENTSPACE_H

#include "testhost/MockErrorBase.h"
#include "testhost/MockThread.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

#include <string>
#include <vector>

namespace duzo4rar {

class MockSession;
class RunThreadState;
class ThreadDelay;

// Answers one chunk of a label table with onElementNames, from its own
// thread once the request's gate is open.
class MockElementSpaceThreadOnElementNames : public MockThread {
public:
    MockElementSpaceThreadOnElementNames(RunThreadState& gate, const DUVE::Status& status, int requestNr,
                                         DUVE::IElementSpaceCallBack* callBack, std::vector<std::string> names,
                                         int totalLength, int offset);
    ~MockElementSpaceThreadOnElementNames() override;

    void ThreadMain() override;

private:
    Common::SmartPtr<DUVE::IElementSpaceCallBack> m_callBack;
    std::vector<std::string> m_names;
    int m_totalLength;
    int m_offset;
};

// Answers sendNewLabels with the numbers given to the new labels, from its
// own thread once the request's gate is open.
class MockElementSpaceThreadNewElements : public MockThread {
public:
    MockElementSpaceThreadNewElements(RunThreadState& gate, const DUVE::Status& status, int requestNr,
                                      DUVE::IElementSpaceCallBack* callBack, std::vector<int> numbers);
    ~MockElementSpaceThreadNewElements() override;

    void ThreadMain() override;

private:
    Common::SmartPtr<DUVE::IElementSpaceCallBack> m_callBack;
    std::vector<int> m_numbers;
};

// The test host's label table of one root set (DUVE::IElementSpace). Both
// requests are one-way; their answers come later from threads of the mock
// that wait at a gate of the request's own, which a delay thread opens after
// `delay` milliseconds. So every request is answered on its own schedule, and
// answers of an older request may arrive after those of a newer one.
//
// Concurrency: getLabels, sendNewLabels, cleanUpThreads, stopThreads and
// releaseAnswers run on the client's (or fixture's) thread, and only they
// touch the thread, gate and delay lists and the label table. The mock threads touch only their
// own copies, their gate (under its lock) and the client's call-back. The
// label index is the element number; the fixtures' tables hold the empty
// label at index 0.
class MockElementSpace : public DUVE::ElementSpaceSkeleton, public MockErrorBase {
public:
    // Copies the first n labels (each a valid text). callBack may be null
    // until the mock session hands the client's call-back over.
    MockElementSpace(DUVE::IElementSpaceCallBack* callBack, MockSession* session, const char* name, int n,
                     const char** labels, int chunk, int delayMs);
    // Joins every thread first (each ends once its delay has run out).
    ~MockElementSpace() override;

    // The whole label table, in chunks of `chunk` labels (one empty answer for
    // an empty table), all released together after the delay.
    void getLabels(const int& requestNr) override;
    // Appends the names as new labels (no check against existing ones) and
    // answers their element numbers, their indices in the table; the mock's
    // name is reported by the mock session's next change query.
    void sendNewLabels(const int& requestNr, const std::vector<std::string>& names) override;

    // Joins and deletes the threads and delays that have finished; their
    // slots stay, empty.
    void cleanUpThreads();
    // Joins and deletes every thread and delay and frees every gate; the lists
    // are empty afterwards. Waits for pending delays to run out.
    void stopThreads();
    // Opens the gate of every request made so far, whatever its delay: their
    // answers go out now and their delays end. With a delay longer than the
    // test, a test thus holds the answers until it calls this, and calls it
    // on every way out before stopThreads.
    void releaseAnswers();
    // The call-back the next requests answer through (a counted reference).
    void setCallBack(DUVE::IElementSpaceCallBack* callBack);

    // Fixture-visible: the label table (grows with sendNewLabels; a root set
    // mock's cleared insert empties labels), the delay, the root set's name
    // and the labels per answer.
    std::vector<std::string> labels;
    int delay;
    std::string name;
    int chunk;

private:
    friend class MockElementSpaceTestAccess;

    // A closed gate and its (not yet started) delay for one request.
    RunThreadState* newRequestGate();
    // Starts the request's delay; when no delay thread can be started the
    // gate is opened at once, so the request's threads cannot hang.
    void startDelay();
    void addThread(MockThread* thread);

    Common::SmartPtr<DUVE::IElementSpaceCallBack> m_callBack;
    std::vector<MockThread*> m_threads;
    MockSession* m_session;
    std::vector<RunThreadState*> m_gates;
    std::vector<ThreadDelay*> m_delays;
};

} // namespace duzo4rar

#endif
