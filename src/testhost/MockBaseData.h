#ifndef DUZO4RAR_MOCKBASEDATA_H
#define DUZO4RAR_MOCKBASEDATA_H

#include "testhost/MockErrorBase.h"
#include "testhost/MockThread.h"
#include "session/RemoteDataType.h"

#include "duveSkel.h"

#include "Common/Lock.h"
#include "Common/SmartPtr.h"

#include <string>
#include <vector>

namespace duzo4rar {

class MockBaseIterator;
class MockSession;
class RunThreadState;

// Delivers one chunk of a set's element numbers with onData (total: the
// set's count in the answer), from its own thread once the gate is open.
class MockDataThreadOnData : public MockThread {
public:
    MockDataThreadOnData(RunThreadState& gate, const DUVE::Status& status, int requestNr,
                         DUVE::IDataCallBack* callBack, int total, int firstIndex, std::vector<int> numbers);
    ~MockDataThreadOnData() override;

    void ThreadMain() override;

private:
    std::vector<int> m_numbers;
    Common::SmartPtr<DUVE::IDataCallBack> m_callBack;
    int m_total;
    int m_firstIndex;
};

// Answers one flush with flushComplete, from its own thread once the gate is
// open.
class MockDataThreadFlushComplete : public MockThread {
public:
    MockDataThreadFlushComplete(RunThreadState& gate, const DUVE::Status& status, int requestNr,
                                DUVE::IDataCallBack* callBack);
    ~MockDataThreadFlushComplete() override;

    void ThreadMain() override;

private:
    Common::SmartPtr<DUVE::IDataCallBack> m_callBack;
};

// The base of the test host's identifiers (DUVE::IData): the set and
// multi-dimensional mocks (MockData<N>) and the scalar mock. It answers with
// its MockErrorBase status, checks flushes for temporary element numbers,
// counts finished flushes, keeps the data version, and answers the client's
// call-backs inline (no gate) or from threads that wait at its gate.
//
// Fixture-visible fields are public: fixtures build mocks by filling them and
// check the client's work by reading them (flushCount above all).
//
// Concurrency: every operation runs on the calling (client's) thread;
// `version`, `flushCount`, the status and the entries are touched only there.
// `iteratorLock` guards `iterators` in close and removeIterator,
// `childLock` guards `children` in close and unregister. Lock order: a root
// holds its childLock while its children close, after clearing their
// `parent`, so a child never takes its parent's lock while the parent holds
// it. No lock is held while the client is called.
class MockBaseData : public DUVE::DataSkeleton, public MockErrorBase {
public:
    MockBaseData(RemoteDataType remoteType, MockSession* session, const char* name, bool readOnly);
    // Joins the mock's threads first. Views still registered lose their link
    // to this mock, and so do its iterators: neither may reach it afterwards.
    ~MockBaseData() override;

    // Host side: what every kind of data mock shares.
    // Does nothing (the scalar mock answers it).
    void initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& value, bool& readOnlyOut,
                    DUVE::Status& out) override;
    // Cuts a view with the filter and opens the iterator on it; the view
    // stays among this mock's children. Null when no view can be cut.
    DUVE::IIterator* openFilteredIterator(DUVE::IIteratorCallBack* callBack, const DUVE::Filter& filter,
                                          int& blocksize, int& dataVersion, DUVE::Status& out) override;
    // Value flushes: the tuples (and element values) are checked for
    // temporary numbers and, for doubles and integers, every entry is
    // recorded in `flushed`; each finished flush is answered with
    // flushComplete.
    void flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values) override;
    void flushInts(const int& requestNr, const std::vector<int>& tuples, const std::vector<int>& values) override;
    // Does nothing: no check, no count, no answer.
    void flushBools(const int& requestNr, const std::vector<int>& tuples, const std::vector<bool>& values) override;
    void flushStrings(const int& requestNr, const std::vector<int>& tuples,
                      const std::vector<std::string>& values) override;
    // Checked and answered; nothing is removed.
    void flushDeletes(const int& requestNr, const std::vector<int>& elements) override;
    // A view cut with the filter (null here; MockData<N> cuts one).
    DUVE::IData* openDataView(const DUVE::Filter& filter, DUVE::IDataCallBack* callBack, DUVE::Status& out) override;

    // Mock side.
    // Answers the status; value := tag `valueTag`, 0.0, 0, "".
    virtual void getDefault(DUVE::Status& out, DUVE::Valuerecord& value);
    // Domain and root set names per position (MockData<N>); nothing here.
    virtual void setDomainNames(const char** domainSetNames, const char** rootSetNames);
    // The number of entries the iterators deliver.
    virtual int getCard() = 0;
    // Whether the element number is one of the mock's (first-position)
    // element numbers; false here.
    virtual bool contains(int elementNumber);

    // The version counter of the root mock (following `parent`).
    int* dataVersion();
    // Hook run before each iterator block; follows `parent` and changes
    // nothing.
    void updateFromMain();
    // Root version + 1 and this mock listed as changed in the mock session.
    void setChanged();
    // Finishes a flush: setChanged, flushCount + 1, then flushComplete with
    // the mock's status (closed error added when closed), inline or from a
    // thread at the gate.
    void endFlush(int requestNr);
    // A negative (temporary) number loads {9, "flushed temporary numbers!."}
    // (flags 1) as the first message of the status and throws
    // std::runtime_error "flushed temporary numbers".
    void checkNoTempElNr(const std::vector<int>& elements);
    // Appends a counted reference to a view cut from this mock; no lock.
    void doregister(MockBaseData* child);
    // Under childLock, drops the first reference to child, if any.
    void unregister(MockBaseData* child);
    // Under iteratorLock, drops the first reference to iterator, if any.
    void removeIterator(MockBaseIterator* iterator);
    // Under iteratorLock, a reference to the first open iterator (the oldest
    // one not yet closed); null when there is none.
    Common::SmartPtr<MockBaseIterator> firstIterator();
    // Joins and deletes every call-back thread of the mock; the gate must be
    // open for them to end. No lock.
    void waitForThreadsToStop();
    // Joins and deletes the count call-back threads started first (those
    // must be able to end); the later ones stay. No lock.
    void joinFirstThreads(size_t count);

    // One value as a double or integer flush delivered it: its tuple (the
    // flush's numbers per value) and its value.
    struct FlushedValue {
        std::vector<int> tuple;
        double value;
    };

    int flushCount;
    // Every entry of the double and integer flushes received, in the order
    // they arrived. Written on the client's thread like every other field;
    // a test reads it after the flush was sent.
    std::vector<FlushedValue> flushed;
    int version;
    RunThreadState* gate;
    // When set, the next set-contents request (getSetData) first opens the
    // gate and joins every call-back thread of the mock, and only then
    // answers; the flag is cleared as it is used. Answers held at the gate
    // for an earlier request thus reach the client while the new request is
    // outstanding, after the client numbered it.
    bool releaseHeldOnNextRequest;
    // Set-contents requests (getSetData) received.
    int setDataRequests;
    RemoteDataType remoteType;
    int valueTag;
    bool readOnly;
    std::vector<Common::SmartPtr<MockBaseIterator> > iterators;
    Common::SmartPtr<DUVE::IDataCallBack> callBack;
    MockSession* session;
    std::string name;
    MockBaseData* parent;
    std::vector<Common::SmartPtr<MockBaseData> > children;

protected:
    // Cuts a view without exporting it to the peer; null here.
    virtual MockBaseData* cutView(const DUVE::Filter& filter, DUVE::IDataCallBack* callBack);
    // Exports an object handed to the client (see MockSession).
    void activateForPeer(TULK::ISkeletonObject* object) const;
    // Appends the thread (owned) and starts it.
    void startThread(MockThread* thread);
    // Appends every entry of one value flush to `flushed`.
    void recordFlushed(const std::vector<int>& tuples, const std::vector<double>& values);
    // Under iteratorLock: every iterator closed (it keeps this mock and goes
    // on answering from its entries), the list emptied.
    void closeIterators();

    std::vector<MockThread*> threads;
    Common::LockImpl iteratorLock;
    Common::LockImpl childLock;
};

} // namespace duzo4rar

#endif
