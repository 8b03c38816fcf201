/*
 * Carries out a client's calls on one set, scalar, identifier or view by checking the item's sort,
 * asking the project store and turning a Refusal into a status. Flushes and getSetData answer
 * through the call-back that initData, initSetData or openDataView kept; a flush that comes before
 * is still applied, only its answer is missing. Identifier calls work through the handle's fixed
 * selection. Views and iterators opened here share the store and the lane, and are registered with
 * the served objects before their pointer is returned.
 */
#include "HostData.h"

#include "AnswerRoom.h"
#include "HostIterator.h"
#include "HostStatus.h"
#include "ReplyHold.h"
#include "TestHooks.h"

#include "Value.h"
#include "duveStub.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostData"));

// The most element numbers per onData answer (fewer where the client's
// frames take fewer: AnswerRoom).
const size_t kSetChunk = 65536;

// Runs in the constructor's initialiser list, since m_selection is const. A given selection is
// copied, so the caller may pass the address of a local one. A set or scalar gets a default-made
// selection, which is why isScalarView asks for the item's sort first.
ProjectStore::Selection wholeOrGiven(const std::shared_ptr<ProjectStore>& store, ProjectStore::Item* item,
                                     const ProjectStore::Selection* selection)
{
    if (selection)
        return *selection;
    if (item->isIdentifier())
        return store->select(item, nullptr, nullptr);
    return ProjectStore::Selection();
}

bool differs(const DUVE::Valuerecord& value, const DUVE::Valuerecord& defaultValue)
{
    DUVE::Value compared;
    static_cast<DUVE::Valuerecord&>(compared) = value;
    return compared != defaultValue;
}

} // namespace

HostData::HostData(const std::shared_ptr<ProjectStore>& store, ProjectStore::Item* item,
                   const ProjectStore::Selection* selection, const std::shared_ptr<ServedObjects>& served,
                   const std::shared_ptr<CallBackPool::Lane>& lane)
    : m_store(store), m_item(item), m_selection(wholeOrGiven(store, item, selection)), m_served(served), m_lane(lane)
{
}

HostData::~HostData() {}

bool HostData::isScalarView() const
{
    return isIdentifier() && m_selection.freeCount() == 0;
}

void HostData::requireIdentifier() const
{
    if (!isIdentifier())
        throw Refusal(Refusal::kInvalidUse, "'" + m_item->name + "' is not a multi-dimensional identifier");
}

void HostData::requireSet() const
{
    if (!m_item->isSet())
        throw Refusal(Refusal::kInvalidUse, "'" + m_item->name + "' is not a set");
}

void HostData::keepCallBack(DUVE::IDataCallBack* callBack)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_callBack = callBack;
}

// Hands out a counted reference taken under the lock, so the remote call is made without holding
// m_lock and the object stays alive even if another thread keeps a new call-back meanwhile.
Common::SmartPtr<DUVE::IDataCallBack> HostData::callBack()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_callBack;
}

DUVE::DataInfo HostData::initData(DUVE::IDataCallBack* callBack, DUVE::Status& status)
{
    try {
        // The check comes before keepCallBack, so a refused call leaves the call-back kept earlier
        // in place.
        requireIdentifier();
        keepCallBack(callBack);
        return m_store->dataInfo(m_selection);
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return DUVE::DataInfo();
}

DUVE::SetDataInfo HostData::initSetData(DUVE::IDataCallBack* callBack, DUVE::Status& status)
{
    DUVE::SetDataInfo info;
    try {
        requireSet();
        keepCallBack(callBack);
        info.ParentSet = m_item->parent ? m_item->parent->name : std::string();
        info.ReadOnly = m_item->readOnly;
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return info;
}

void HostData::initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& value, bool& readOnly,
                          DUVE::Status& status)
{
    try {
        if (m_item->isScalar()) {
            m_store->scalarValue(m_item, defaultValue, value);
        } else if (isScalarView()) {
            defaultValue = ProjectStore::defaultValue(m_item);
            // With no position free, the empty tuple names the view's one entry.
            m_store->find(m_selection, std::vector<int>(), value);
        } else {
            throw Refusal(Refusal::kInvalidUse, "'" + m_item->name + "' is not a scalar");
        }
        readOnly = m_item->readOnly;
    } catch (const Refusal& r) {
        refuse(status, r);
    }
}

DUVE::IIterator* HostData::iterate(DUVE::IIteratorCallBack* callBack, const DUVE::Filter* filter, int& blockSize,
                                   int& dataVersion, DUVE::Status& status)
{
    try {
        requireIdentifier();
        const ProjectStore::Selection selection = m_store->select(m_item, filter, &m_selection);
        if (selection.freeCount() == 0)
            throw Refusal(Refusal::kInvalidUse, "an iterator needs at least one free position");
        if (!callBack)
            throw Refusal(Refusal::kInternal, "an iterator needs a call-back");
        // Blocks fit the client's frames: of texts as many as their lengths
        // let, of other values as many as their bytes (AnswerRoom).
        const AnswerRoom room = AnswerRoom::of<DUVE::IteratorCallBackStub>(callBack);
        // The client's wish is first brought into 1 to 65536: 0 or -5 becomes 1, 100000 becomes
        // 65536. The size that fits its frames goes back through blockSize. The cast makes a
        // temporary, because std::min takes references and one to kMaxBlockSize itself would need
        // a definition outside the class.
        blockSize = room.tuplesFitting(selection.freeCount(), m_item->kind,
                                       std::max(1, std::min(blockSize, static_cast<int>(kMaxBlockSize))));
        Common::SmartPtr<HostIterator> iterator(new HostIterator(m_store, selection, callBack, blockSize, m_served,
                                                                 m_lane, room.entryBytes()));
        // The version its blocks are of, until a reset.
        dataVersion = iterator->dataVersion();
        // When the served objects are already closed, the iterator goes with its local pointer and
        // the client gets an error status. Otherwise the reference kept there outlives the local
        // one, so the raw pointer stays good after the return.
        if (!m_served->serve(iterator.get(), this)) {
            ServedObjects::addClosedError(status);
            return nullptr;
        }
        return iterator.get();
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return nullptr;
}

DUVE::IIterator* HostData::openIterator(DUVE::IIteratorCallBack* callBack, int& blockSize, int& dataVersion,
                                        DUVE::Status& status)
{
    return iterate(callBack, nullptr, blockSize, dataVersion, status);
}

DUVE::IIterator* HostData::openFilteredIterator(DUVE::IIteratorCallBack* callBack, const DUVE::Filter& filter,
                                                int& blockSize, int& dataVersion, DUVE::Status& status)
{
    return iterate(callBack, &filter, blockSize, dataVersion, status);
}

int HostData::getCardinality(DUVE::Status&)
{
    if (isIdentifier())
        return m_store->cardinality(m_selection);
    return m_store->cardinality(m_item);
}

void HostData::empty(DUVE::Status& status)
{
    // A set is emptied by inserting nothing with the clear-first flag on, the same store call as
    // flushInserts with no elements and clearFirst true.
    try {
        if (m_item->isScalar())
            m_store->emptyScalar(m_item);
        else if (isIdentifier())
            m_store->empty(m_selection);
        else
            m_store->insertElements(m_item, std::vector<int>(), true);
    } catch (const Refusal& r) {
        refuse(status, r);
    }
}

void HostData::getSetData(const int& requestNr)
{
    // One reference serves all pieces of the answer, so a call-back replaced meanwhile does not
    // split it between two objects.
    Common::SmartPtr<DUVE::IDataCallBack> client = callBack();
    if (!client) {
        LOG4CXX_WARN(logger, m_item->name << ": getSetData(" << requestNr << ") before initSetData: not answered");
        return;
    }
    DUVE::Status status;
    std::vector<int> elements;
    std::vector<int> takenOut;
    try {
        requireSet();
        // The test hook names a set whose last element is taken out before the contents are read
        // and put back after they were sent. For elements 3, 5 and 8 the client receives 3 and 5,
        // and 8 returns at the end.
        const std::string& shrinking = testHooks().shrinkAtContents;
        if (!shrinking.empty() && ProjectStore::nameOf(shrinking) == ProjectStore::nameOf(m_item->name)) {
            elements = m_store->setElements(m_item);
            if (!elements.empty()) {
                takenOut.push_back(elements.back());
                m_store->deleteElements(m_item, takenOut);
            }
        }
        elements = m_store->setElements(m_item);
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    const size_t chunk = AnswerRoom::of<DUVE::DataCallBackStub>(client.get()).numbersFitting(kSetChunk);
    try {
        size_t offset = 0;
        // The body runs before the test, so an empty set, or a call refused by requireSet, still
        // gets one onData with total 0 and the status. With chunk at 65536, 150000 elements go out
        // at offsets 0, 65536 and 131072, the last piece holding 18928.
        do {
            const size_t end = std::min(elements.size(), offset + chunk);
            client->onData(requestNr, static_cast<int>(elements.size()), static_cast<int>(offset),
                           std::vector<int>(elements.begin() + offset, elements.begin() + end), status);
            offset = end;
        } while (offset < elements.size());
    } catch (const std::exception& e) {
        // A failed delivery ends the answer: the remaining pieces are not sent, and the error is
        // only logged, as this call has no status to return.
        LOG4CXX_WARN(logger, m_item->name << ": onData(" << requestNr << ") not delivered: " << e.what());
    }
    if (!takenOut.empty())
        m_store->insertElements(m_item, takenOut, false);
}

std::string HostData::getRange(DUVE::Status&)
{
    return m_item->range ? m_item->range->name : std::string();
}

bool HostData::find(const std::vector<int>& tuple, DUVE::Valuerecord& value, DUVE::Status& status)
{
    try {
        // A scalar has no tuple to miss, so tuple is ignored and the result says whether the value
        // differs from the default: with default 0 and value 0 it is false. The view on one tuple
        // below follows the same rule.
        if (m_item->isScalar()) {
            DUVE::Valuerecord defaultValue;
            m_store->scalarValue(m_item, defaultValue, value);
            return differs(value, defaultValue);
        }
        requireIdentifier();
        const bool found = m_store->find(m_selection, tuple, value);
        if (isScalarView())
            return found && differs(value, ProjectStore::defaultValue(m_item));
        return found;
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return false;
}

void HostData::setScalarValue(const DUVE::Valuerecord& value, DUVE::Status& status)
{
    try {
        if (m_item->isScalar()) {
            m_store->setScalar(m_item, value);
            return;
        }
        if (!isScalarView())
            throw Refusal(Refusal::kInvalidUse, "'" + m_item->name + "' is not a scalar");
        // The tag is checked before the switch, which picks dval, sval or ival by the identifier's
        // kind alone; a record of another type could otherwise write a field the client never set.
        if (value.type != ProjectStore::defaultValue(m_item).type)
            throw Refusal(Refusal::kRuntime, "a value of tag " + std::to_string(value.type) + " for this identifier");
        // One value goes with an empty tuple array: with zero free positions, 1 x 0 numbers is the
        // right length.
        const std::vector<int> noTuple;
        switch (m_item->kind) {
        case ValueKind::Double:
            m_store->write(m_selection, noTuple, std::vector<double>{value.dval});
            break;
        case ValueKind::String:
            m_store->write(m_selection, noTuple, std::vector<std::string>{value.sval});
            break;
        default:
            m_store->write(m_selection, noTuple, std::vector<int>{value.ival});
        }
    } catch (const Refusal& r) {
        refuse(status, r);
    }
}

// The last step of a flush, refused or not; requestNr tells the client which one is answered.
// Neither a missing call-back nor a failed delivery undoes what the store has applied, so both are
// only logged.
void HostData::complete(int requestNr, const DUVE::Status& status, const char* what)
{
    if (!status.messages.empty())
        LOG4CXX_INFO(logger, m_item->name << ": " << what << "(" << requestNr << ") refused: "
                                          << status.messages.front().message);
    Common::SmartPtr<DUVE::IDataCallBack> client = callBack();
    if (!client) {
        LOG4CXX_WARN(logger, m_item->name << ": " << what << "(" << requestNr << ") before initData: not answered");
        return;
    }
    try {
        client->flushComplete(requestNr, status);
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, m_item->name << ": flushComplete(" << requestNr << ") not delivered: " << e.what());
    }
}

// Shared body of the double, integer and string flushes. It is private and called only in this
// file, so the template can be defined here.
template <class T>
void HostData::flushValues(int requestNr, const std::vector<int>& tuples, const std::vector<T>& values,
                           const char* what)
{
    DUVE::Status status;
    try {
        requireIdentifier();
        // A refusal comes in two ways: thrown, or as a non-zero count in the result of write. Both
        // end in the status, and complete stands after the try so that either is answered.
        const ProjectStore::Refused refused = m_store->write(m_selection, tuples, values);
        if (refused.count)
            refuse(status, Refusal::kRuntime, refused.text());
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    complete(requestNr, status, what);
}

void HostData::flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values)
{
    flushValues(requestNr, tuples, values, "flushDoubles");
}

void HostData::flushInts(const int& requestNr, const std::vector<int>& tuples, const std::vector<int>& values)
{
    flushValues(requestNr, tuples, values, "flushInts");
}

void HostData::flushBools(const int& requestNr, const std::vector<int>&, const std::vector<bool>&)
{
    DUVE::Status status;
    // The payload is not looked at, but the request is still completed, so a client waiting for
    // requestNr learns of the refusal.
    refuse(status, Refusal::kInvalidUse, "this host has no identifiers of truth values");
    complete(requestNr, status, "flushBools");
}

void HostData::flushStrings(const int& requestNr, const std::vector<int>& tuples,
                            const std::vector<std::string>& values)
{
    flushValues(requestNr, tuples, values, "flushStrings");
}

void HostData::flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst)
{
    DUVE::Status status;
    try {
        requireSet();
        m_store->insertElements(m_item, elements, clearFirst);
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    complete(requestNr, status, "flushInserts");
}

void HostData::flushDeletes(const int& requestNr, const std::vector<int>& elements)
{
    DUVE::Status status;
    try {
        requireSet();
        m_store->deleteElements(m_item, elements);
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    complete(requestNr, status, "flushDeletes");
}

DUVE::IData* HostData::openDataView(const DUVE::Filter& filter, DUVE::IDataCallBack* callBack,
                                    DUVE::Status& status)
{
    try {
        requireIdentifier();
        // The new view starts from this handle's own selection, so views can be nested, each
        // filter applied on top of the one before.
        const ProjectStore::Selection selection = m_store->select(m_item, &filter, &m_selection);
        Common::SmartPtr<HostData> view(new HostData(m_store, m_item, &selection, m_served, m_lane));
        // Kept before the view is served, so its flushes can be answered without an initData call
        // on it.
        view->keepCallBack(callBack);
        if (!m_served->serve(view.get(), this)) {
            ServedObjects::addClosedError(status);
            return nullptr;
        }
        return view.get();
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return nullptr;
}

void HostData::close()
{
    m_served->forget(this);
}

void HostData::invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer)
{
    // Declared before the dispatch and so destroyed after it: iterate and openDataView return raw
    // pointers whose local references are gone by the time the reply is written.
    ReplyHold hold;
    DUVE::DataSkeleton::invokePacket(methodId, reader, writer);
}

} // namespace e8host
