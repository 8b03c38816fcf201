/*
 * Simulates the host's side of a data identifier. A flush passes the check for negative element
 * numbers, has its values recorded if they are numeric, and ends in endFlush, which raises the
 * version, counts the flush and answers it. With a gate set, that answer comes from a thread held
 * at the gate; without one it runs inside the client's own flush call. Views and iterators are
 * held by counted references while they point back to their mock, so the destructor and the close
 * path must cut those back links.
 */
#include "testhost/MockBaseData.h"

#include "testhost/MockIterator.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace duzo4rar {

namespace {

const int kTempNumberCode = 9;
// The status text and the exception text differ in their closing characters, so a test has to
// compare against the one belonging to the channel it reads.
const char* const kTempNumberStatusText = "flushed temporary numbers!.";
const char* const kTempNumberExceptionText = "flushed temporary numbers";

// The DUVE::Value tag of the values of an identifier of that type code
// (0 for sets, whose mocks hold no typed values).
int valueTagOf(RemoteDataType remoteType)
{
    // Scalar and multi-dimensional identifiers of one kind share a tag. flushInts relies on it:
    // the Element tag tells it that the integers it receives are element numbers.
    switch (remoteType) {
    case RemoteIntScalar:
    case RemoteIntMultiDim:
        return DUVE::Value::Int;
    case RemoteDoubleScalar:
    case RemoteDoubleMultiDim:
        return DUVE::Value::Double;
    case RemoteElementScalar:
    case RemoteElementMultiDim:
        return DUVE::Value::Element;
    case RemoteStringScalar:
    case RemoteStringMultiDim:
        return DUVE::Value::String;
    default:
        return DUVE::Value::None;
    }
}

} // namespace

MockDataThreadOnData::MockDataThreadOnData(RunThreadState& gateRef, const DUVE::Status& status, int requestNr,
                                           DUVE::IDataCallBack* callBack, int total, int firstIndex,
                                           std::vector<int> numbers)
    : MockThread(gateRef, status, requestNr), m_numbers(std::move(numbers)), m_callBack(callBack), m_total(total),
      m_firstIndex(firstIndex)
{
}

MockDataThreadOnData::~MockDataThreadOnData() {}

void MockDataThreadOnData::ThreadMain()
{
    Common::PlatformThread::SetName("duzo4rar.MockDataThread");
    waitForGate();
    // Without a call-back the thread still waits and then ends normally, so joining it works the
    // same way.
    if (m_callBack)
        m_callBack->onData(m_requestNr, m_total, m_firstIndex, m_numbers, m_status);
}

MockDataThreadFlushComplete::MockDataThreadFlushComplete(RunThreadState& gateRef, const DUVE::Status& status,
                                                         int requestNr, DUVE::IDataCallBack* callBack)
    : MockThread(gateRef, status, requestNr), m_callBack(callBack)
{
}

MockDataThreadFlushComplete::~MockDataThreadFlushComplete() {}

void MockDataThreadFlushComplete::ThreadMain()
{
    Common::PlatformThread::SetName("duzo4rar.MockDataThread");
    waitForGate();
    if (m_callBack)
        m_callBack->flushComplete(m_requestNr, m_status);
}

MockBaseData::MockBaseData(RemoteDataType type, MockSession* mockSession, const char* dataName, bool isReadOnly)
    : flushCount(0), flushed(), version(0), gate(nullptr), releaseHeldOnNextRequest(false), setDataRequests(0),
      remoteType(type),
      valueTag(valueTagOf(type)), readOnly(isReadOnly), iterators(), callBack(), session(mockSession),
      name(dataName ? dataName : ""), parent(nullptr), children(), threads(), iteratorLock(), childLock()
{
}

MockBaseData::~MockBaseData()
{
    // The join comes before any member is torn down and blocks until every call-back thread has
    // ended, so a gate still shut at this point would hold up the destructor.
    waitForThreadsToStop();
    // Neither may keep a pointer to this mock once it is gone.
    for (auto& iterator : iterators)
        iterator->detachParent();
    for (auto& child : children) {
        // A view that has been closed has already cleared its link, so a link is reset just where
        // it still points here.
        if (child->parent == this)
            child->parent = nullptr;
    }
}

void MockBaseData::initScalar(DUVE::Valuerecord&, DUVE::Valuerecord&, bool&, DUVE::Status&) {}

DUVE::IIterator* MockBaseData::openFilteredIterator(DUVE::IIteratorCallBack* iteratorCallBack,
                                                    const DUVE::Filter& filter, int& blocksize, int& dataVersionOut,
                                                    DUVE::Status& out)
{
    // The view stays registered as this mock's child; the iterator belongs to
    // the view.
    Common::SmartPtr<MockBaseData> view(cutView(filter, nullptr));
    if (!view) {
        copyStatus(out);
        return nullptr;
    }
    // The local reference keeps the view alive through this call; the version handed out is the
    // root's, not one of the view's own.
    return view->openIterator(iteratorCallBack, blocksize, dataVersionOut, out);
}

void MockBaseData::flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values)
{
    // The check comes first because it throws: a rejected flush is neither recorded nor counted,
    // changes no version and gets no flushComplete.
    checkNoTempElNr(tuples);
    recordFlushed(tuples, values);
    endFlush(requestNr);
}

void MockBaseData::flushInts(const int& requestNr, const std::vector<int>& tuples, const std::vector<int>& values)
{
    checkNoTempElNr(tuples);
    // Only for element-valued identifiers are the values element numbers; for plain integers a
    // negative value is ordinary data and must pass.
    if (valueTag == DUVE::Value::Element)
        checkNoTempElNr(values);
    // Integers are widened to double so that one record type serves both numeric flushes; a 32-bit
    // int fits a double exactly.
    recordFlushed(tuples, std::vector<double>(values.begin(), values.end()));
    endFlush(requestNr);
}

void MockBaseData::recordFlushed(const std::vector<int>& tuples, const std::vector<double>& values)
{
    // This return also guards the division below against a zero count.
    if (values.empty())
        return;
    // The flush carries the same count of numbers for every value.
    const size_t width = tuples.size() / values.size();
    for (size_t i = 0; i < values.size(); ++i) {
        // Six numbers for three values give a width of 2, so the value at index 1 takes the
        // numbers at indexes 2 and 3. The tuples must lie one after another, in the order of the
        // values.
        const auto first = tuples.begin() + static_cast<std::ptrdiff_t>(i * width);
        flushed.push_back(FlushedValue{std::vector<int>(first, first + static_cast<std::ptrdiff_t>(width)), values[i]});
    }
}

void MockBaseData::flushBools(const int&, const std::vector<int>&, const std::vector<bool>&) {}

void MockBaseData::flushStrings(const int& requestNr, const std::vector<int>& tuples,
                                const std::vector<std::string>&)
{
    // Just the tuples are checked; the texts are not kept in flushed, so a test sees such a flush
    // through flushCount.
    checkNoTempElNr(tuples);
    endFlush(requestNr);
}

void MockBaseData::flushDeletes(const int& requestNr, const std::vector<int>& elements)
{
    checkNoTempElNr(elements);
    endFlush(requestNr);
}

DUVE::IData* MockBaseData::openDataView(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack,
                                        DUVE::Status&)
{
    // The caller's status is left as it was passed.
    MockBaseData* view = cutView(filter, viewCallBack);
    activateForPeer(view);
    return view;
}

void MockBaseData::getDefault(DUVE::Status& out, DUVE::Valuerecord& value)
{
    copyStatus(out);
    // Every field is overwritten, so a record reused by the caller carries nothing over from an
    // earlier answer.
    value.type = valueTag;
    value.dval = 0.0;
    value.ival = 0;
    value.sval.clear();
}

void MockBaseData::setDomainNames(const char**, const char**) {}

bool MockBaseData::contains(int)
{
    return false;
}

int* MockBaseData::dataVersion()
{
    // The walk ends at the mock without a parent, so a change made through a view raises the same
    // counter that the root and its other views report. A view's own version field stays
    // untouched.
    MockBaseData* root = this;
    while (root->parent)
        root = root->parent;
    return &root->version;
}

void MockBaseData::updateFromMain()
{
    MockBaseData* root = this;
    while (root->parent)
        root = root->parent;
}

void MockBaseData::setChanged()
{
    ++*dataVersion();
    // The mock that was changed is listed, not its root, although the version raised is the
    // root's.
    if (session)
        session->changedData.push_back(this);
}

void MockBaseData::endFlush(int requestNr)
{
    // Version and count are updated before the answer goes out, so a call-back running inline
    // already sees this flush counted.
    setChanged();
    ++flushCount;
    if (closed)
        addClosedError(status);
    if (!gate) {
        if (callBack)
            callBack->flushComplete(requestNr, status);
        return;
    }
    // The thread takes its own reference to the call-back, so replacing callBack later does not
    // redirect an answer that is still held.
    startThread(new MockDataThreadFlushComplete(*gate, status, requestNr, callBack.get()));
}

void MockBaseData::checkNoTempElNr(const std::vector<int>& elements)
{
    for (int element : elements) {
        // Zero is accepted as a real element number. The first negative one ends the loop by
        // throwing, and the status keeps the message for later answers.
        if (element < 0) {
            status.flags = 1;
            if (status.messages.empty())
                status.messages.resize(1);
            status.messages.front().code = kTempNumberCode;
            status.messages.front().message = kTempNumberStatusText;
            throw std::runtime_error(kTempNumberExceptionText);
        }
    }
}

void MockBaseData::doregister(MockBaseData* child)
{
    children.push_back(child);
}

void MockBaseData::unregister(MockBaseData* child)
{
    // Released after the lock: the last reference may end the child's life.
    Common::SmartPtr<MockBaseData> released;
    {
        Common::ScopedLock guard(childLock);
        for (auto it = children.begin(); it != children.end(); ++it) {
            // Once the entry is erased the iterator is invalid, so the loop must stop here. An
            // unknown child leaves the list as it is.
            if (it->get() == child) {
                released = *it;
                children.erase(it);
                break;
            }
        }
    }
}

Common::SmartPtr<MockBaseIterator> MockBaseData::firstIterator()
{
    Common::ScopedLock guard(iteratorLock);
    if (iterators.empty())
        return nullptr;
    // The reference is copied under the lock, so the iterator stays alive for the caller even if
    // it is removed from the list right afterwards.
    return iterators.front();
}

void MockBaseData::removeIterator(MockBaseIterator* iterator)
{
    // Released after the lock: the last reference may end the iterator's life.
    Common::SmartPtr<MockBaseIterator> released;
    {
        Common::ScopedLock guard(iteratorLock);
        for (auto it = iterators.begin(); it != iterators.end(); ++it) {
            // An iterator that closeIterators has already dropped is not found, and the call then
            // changes nothing.
            if (it->get() == iterator) {
                released = *it;
                iterators.erase(it);
                break;
            }
        }
    }
}

void MockBaseData::joinFirstThreads(size_t count)
{
    // Clamping lets a caller ask for more than there are: with three threads, a count of 5 joins
    // all three. Threads are stored in starting order, so the front ones belong to the earliest
    // answers.
    count = std::min(count, threads.size());
    for (size_t i = 0; i < count; ++i) {
        threads[i]->join();
        delete threads[i];
    }
    threads.erase(threads.begin(), threads.begin() + static_cast<std::ptrdiff_t>(count));
}

void MockBaseData::waitForThreadsToStop()
{
    for (MockThread* thread : threads) {
        thread->join();
        delete thread;
    }
    // Clearing the list keeps a second call, such as the one in the destructor, from joining and
    // deleting the same threads again.
    threads.clear();
}

MockBaseData* MockBaseData::cutView(const DUVE::Filter&, DUVE::IDataCallBack*)
{
    return nullptr;
}

void MockBaseData::activateForPeer(TULK::ISkeletonObject* object) const
{
    if (session)
        session->activateForPeer(object);
}

void MockBaseData::startThread(MockThread* thread)
{
    // Stored before it starts, so a running thread is already in the list that the join methods
    // work through.
    threads.push_back(thread);
    thread->start();
}

void MockBaseData::closeIterators()
{
    // The client may still hold the iterators: they go on answering from
    // this mock's entries, with the closed error. Released after the lock.
    std::vector<Common::SmartPtr<MockBaseIterator> > released;
    {
        Common::ScopedLock guard(iteratorLock);
        for (auto& iterator : iterators) {
            iterator->closed = true;
            iterator->parentClosed();
        }
        // The swap empties the list under the lock but moves the references to the outer variable,
        // which outlives the guard.
        released.swap(iterators);
    }
}

} // namespace duzo4rar
