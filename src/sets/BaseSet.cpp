#include "sets/BaseSet.h"

#include "sets/BaseSetIterator.h"
#include "sets/BaseLabelSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/KeptCopy.h"
#include "sets/NewLabelWatch.h"
#include "session/FrameRoom.h"
#include "session/Session.h"

#include "duveStub.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseSet"));

// Budget bytes of one insert slot and of one delete slot, and the first
// growth step of every reservation.
const int kInsertSlotBytes = 5;
const int kDeleteSlotBytes = 4;
const int kFirstStep = 8;

// How deep a chain of subsets may nest before the client refuses it.
const int kMaxParentDepth = 64;


// The elements of "Integers": the most a set of the integer space holds.
const int kIntegersCount = MaxIntegerElNr - MinIntegerElNr + 1;

} // namespace

BaseSet::BaseSet(DUVE::IData* data, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(data, session, name),
      m_elementSpace(nullptr),
      m_reservedTemp(0),
      m_tempStep(kFirstStep),
      m_tempInserts(),
      m_realInserts(),
      m_reservedReal(0),
      m_realStep(kFirstStep),
      m_deletes(),
      m_deleteCount(0),
      m_deleteStep(kFirstStep),
      m_parent(),
      m_children(),
      m_elementArray(),
      m_elements(),
      m_iterators(),
      m_callBack(),
      m_loaded(false),
      m_contentsLoads(0),
      m_sentSinceChange(false)
{
    // The array receives the set's contents and flush answers and is its
    // error handler: every message of the set carries the set's name.
    m_elementArray = new SharedElementArray(this, m_elements);
    m_errorHandler = m_elementArray.get();
}

BaseSet::~BaseSet()
{
    if (m_callBack) {
        m_callBack->deactivate();
        m_callBack = nullptr;
    }
    deleteIterators(true);
    m_parent = nullptr;
    // The array may outlive the set (its call-back object holds it): from
    // now on it writes nothing into the set and calls no session.
    if (m_elementArray)
        m_elementArray->detach();
    m_errorHandler = nullptr;
    m_elementArray = nullptr;
}

// --- public operations ----------------------------------------------------------

varnu::DataType BaseSet::getType()
{
    LOG4CXX_TRACE(logger, getName() << ":getType()");
    return varnu::DataType_Set;
}

varnu::ValueType BaseSet::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ":getValueType()");
    return varnu::ValueType_Set;
}

int BaseSet::getDimension()
{
    return 1;
}

int BaseSet::getCardinality()
{
    LOG4CXX_TRACE(logger, getName() << ":getCardinality()");
    return guarded(-1, [this] { return internalGetCardinality(); });
}

void BaseSet::empty()
{
    guarded([this] { internalEmpty(); });
}

bool BaseSet::contains(const varnu::IElement* element)
{
    return guarded(false, [&] {
        const Element& e = requireElement(element);
        LOG4CXX_TRACE(logger, getName() << ": contains(" << e.getElementNr() << ")");
        return containsElement(e);
    });
}

bool BaseSet::contains(const char* label)
{
    LOG4CXX_TRACE(logger, getName() << ":contains (" << (label ? label : "") << ")");
    m_errorHandler->directError(varnu::InvalidUse, "Label type is integer.");
    return false;
}

bool BaseSet::contains(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":contains (" << value << ")");
    m_errorHandler->directError(varnu::InvalidUse, "Label type is not integer.");
    return false;
}

void BaseSet::remove(const varnu::IElement* element)
{
    guarded([&] {
        // Refused on read-only data whatever the element.
        errorIfReadOnly();
        removeElement(requireElement(element));
    });
}

varnu::ISetIterator* BaseSet::createIterator()
{
    return guarded(static_cast<varnu::ISetIterator*>(nullptr),
                   [this] { return static_cast<varnu::ISetIterator*>(internalCreateIterator()); });
}

varnu::IElement* BaseSet::createElement()
{
    LOG4CXX_TRACE(logger, getName() << ": createElement()");
    return Element::createHandedOut(this);
}

bool BaseSet::elementCompatible(const varnu::IElement* element) const
{
    LOG4CXX_TRACE(logger, getName() << ": elementCompatible()");
    const Element* e = Element::of(element);
    return e && isCompatible(*e);
}

varnu::DataType BaseSet::getType() const
{
    return const_cast<BaseSet*>(this)->getType();
}

varnu::ValueType BaseSet::getValueType() const
{
    return const_cast<BaseSet*>(this)->getValueType();
}

int BaseSet::getDimension() const
{
    return const_cast<BaseSet*>(this)->getDimension();
}

int BaseSet::getCardinality() const
{
    return const_cast<BaseSet*>(this)->getCardinality();
}

bool BaseSet::contains(const varnu::IElement* element) const
{
    return const_cast<BaseSet*>(this)->contains(element);
}

bool BaseSet::contains(const char* label) const
{
    return const_cast<BaseSet*>(this)->contains(label);
}

bool BaseSet::contains(int value) const
{
    return const_cast<BaseSet*>(this)->contains(value);
}

// --- close hooks and change notices ---------------------------------------------

void BaseSet::onChanged(int)
{
    LOG4CXX_DEBUG(logger, getName() << ":onChanged()");
    for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it)
        (*it)->setOutOfDate();
    m_cardinality = -1;
    m_loaded = false;
    ++m_contentsLoads;
    m_sentSinceChange = false;
    m_elementArray->setDataStatus(SharedElementArray::NoData);
}

void BaseSet::onFlushesTimeOut()
{
    if (!m_sentSinceChange)
        return;
    LOG4CXX_DEBUG(logger, getName() << ": the flush timed out after its writes went: the copy is asked for again");
    onChanged(-1);
    if (m_elementSpace && m_elementSpace->getRootSet() == static_cast<const void*>(this))
        m_elementSpace->onChanged();
}

void BaseSet::onSingleClose()
{
    std::unique_ptr<InternalException> failure;
    if (holdsBufferedWrites()) {
        try {
            session()->flushAll(true, -1);
        } catch (InternalException& e) {
            // The set leaves its parent and element space all the same: they
            // must not keep a pointer to a deleted set. A connection failure
            // of the flush is told as this close's: the application closed
            // the set, not the session.
            failure.reset(new InternalException(e));
            m_errorHandler->claimConnectionFailure(*failure, "close");
        }
    }
    if (m_parent)
        m_parent->unregisterChildSet(this);
    if (m_elementSpace)
        m_elementSpace->unregisterSet(this);
    m_elementSpace = nullptr;
    // Closes the host's set first: releasing the parent below may let the
    // call-back's exception out. Never throws.
    BaseData::onSingleClose();
    try {
        // Releasing the parent may close it in turn.
        m_parent = nullptr;
    } catch (InternalException& e) {
        if (!failure)
            throw;
        failure->addMessages(e.getMessages());
    } catch (...) {
        // The call-back raised the parent's failure, which it has seen. The
        // set's own failure came first and has not reached it: that one is
        // let out, to be reported as the set's.
        if (!failure || !ErrorHandler::fromCallBack())
            throw;
    }
    if (failure)
        throw *failure;
}

void BaseSet::onSessionClose()
{
    BaseData::onSessionClose();
    // The session deletes the parent itself: the reference is dropped
    // without giving it back.
    m_parent.forget();
    m_elementSpace = nullptr;
}

void BaseSet::appendHandedOut(std::vector<const void*>& keys) const
{
    for (const BaseSetIterator* iterator : m_iterators)
        keys.push_back(endedKey(iterator));
}

void BaseSet::onUsersDetached()
{
    LOG4CXX_TRACE(logger, "onUsersDetached");
    deleteIterators(false);
}

void BaseSet::onLastClose()
{
    // As the single close would: the waiting flush, which reports every
    // refusal kept.
    if (holdsBufferedWrites())
        session()->flushAll(true, -1);
}

bool BaseSet::keepsCount() const
{
    // The count that came with the contents held (a load, or the session's
    // own empty), never one asked alone.
    return m_loaded || m_elementArray->getDataStatus() == SharedElementArray::DataReceived;
}

bool BaseSet::holdsBufferedWrites() const
{
    return !m_tempInserts.empty() || !m_realInserts.empty() || !m_deletes.empty();
}

void BaseSet::deleteIterators(bool setGoing)
{
    while (!m_iterators.empty()) {
        BaseSetIterator* iterator = m_iterators.back();
        m_iterators.pop_back();
        if (setGoing)
            iterator->forgetSet();
        delete iterator;
    }
}

// --- what the kinds share ---------------------------------------------------------

void BaseSet::emptyRecursive() {}

void BaseSet::deleteElNr(ElNr n)
{
    if (prepareDelete(n))
        storeDelete(getStoredElement());
}

bool BaseSet::prepareDelete(ElNr n)
{
    if (!deleteReachesHost(n))
        return false;
    setStoredElement(n);
    if (n < 0) {
        // The flush realises the label; what it finds about other writes is
        // kept for later. When the host refused this very label, the delete
        // has nothing to name.
        NewLabelWatch newLabel;
        newLabel.watch(ElementSpace::s_StackElementNr, *m_elementSpace);
        session()->flush(Flush::Waiting, Flush::KeepForTheNextReport);
        newLabel.requireRealised(*m_errorHandler, "nothing is removed.");
    }
    if (m_deleteCount >= static_cast<int>(m_deletes.size()))
        growDeletes();
    return true;
}

bool BaseSet::deleteReachesHost(ElNr n)
{
    // A number the host gave goes to the host whatever the session's copy
    // of the set says: another session may have added the element (back)
    // since the copy was loaded, and the host drops the delete of an
    // element it does not hold. One this set's delete is buffered for
    // already has nothing to add. A temporary number is in the set only
    // through the inserts buffered here; the empty element 0, and numbers
    // that name no element, as the copy says.
    if (n > 0)
        return !isDeleted(n);
    return checkInSetForWrite(n);
}

void BaseSet::growDeletes()
{
    m_deleteStep *= 2;
    if (!session()->reserveBuffer(m_deleteStep * kDeleteSlotBytes)) {
        // The background flush ran and may have sent and reset the deletes:
        // the step as it now stands.
        session()->reserveBuffer(m_deleteStep * kDeleteSlotBytes);
    }
    m_deletes.resize(m_deletes.size() + static_cast<size_t>(m_deleteStep), 0);
    m_elementSpace->signalDelete();
}

void BaseSet::storeDelete(ElNr n)
{
    m_deletes[static_cast<size_t>(m_deleteCount)] = n;
    ++m_deleteCount;
}

// --- flushes -----------------------------------------------------------------------

void BaseSet::sendInserts(int requestNr, const std::vector<ElNr>& chunk, bool clearFirst,
                          const Common::Time& deadline)
{
    session()->increaseActiveFlushCount(deadline);
    m_sentSinceChange = true;
    LOG4CXX_TRACE(logger, getName() << ": flushInserts(reqNr :" << requestNr << ")");
    try {
        m_data->flushInserts(requestNr, chunk, clearFirst);
    } catch (...) {
        m_errorHandler->onRemoteException("flushInserts");
    }
}

void BaseSet::sendDeletes(int requestNr, const std::vector<ElNr>& chunk, const Common::Time& deadline)
{
    session()->increaseActiveFlushCount(deadline);
    m_sentSinceChange = true;
    LOG4CXX_TRACE(logger, getName() << ": flushDeletes(reqNr :" << requestNr << ")");
    try {
        m_data->flushDeletes(requestNr, chunk);
    } catch (...) {
        m_errorHandler->onRemoteException("flushDeletes");
    }
}

void BaseSet::sendEmptyReplacement(int requestNr)
{
    sendInserts(requestNr, std::vector<ElNr>(), true, Common::Time());
}

void BaseSet::explicitRealInserts(std::vector<ElNr>& out) const
{
    for (const InsertMap::value_type& entry : m_realInserts) {
        if (entry.second)
            out.push_back(entry.first);
    }
}

std::vector<ElNr> BaseSet::hostMembers()
{
    onChanged(-1);
    getElements();
    return m_elements;
}

void BaseSet::removeMembersBut(int requestNr, std::vector<ElNr> kept)
{
    std::sort(kept.begin(), kept.end());
    std::vector<ElNr> leaving;
    for (ElNr n : hostMembers()) {
        if (!std::binary_search(kept.begin(), kept.end(), n))
            leaving.push_back(n);
    }
    const size_t limit = static_cast<size_t>(entriesPerCall(*session(), kNumberBytes));
    std::vector<ElNr> chunk;
    for (size_t first = 0; first < leaving.size(); first += limit) {
        const size_t end = std::min(leaving.size(), first + limit);
        chunk.assign(leaving.begin() + static_cast<std::ptrdiff_t>(first),
                     leaving.begin() + static_cast<std::ptrdiff_t>(end));
        sendDeletes(requestNr, chunk, Common::Time());
    }
}

bool BaseSet::flushInserts(int requestNr, bool clearFirst, const Common::Time& deadline)
{
    if (m_realInserts.empty()) {
        // Slots paid for by inserts that were dropped unsent (the set or an
        // ancestor emptied): the session zeroes its budget count after this
        // flush, so they go too. Kept, the next adds would cost no budget,
        // and a flush with an empty budget sends nothing.
        m_reservedReal = 0;
        m_realStep = kFirstStep;
        return false;
    }
    const size_t limit = static_cast<size_t>(entriesPerCall(*session(), kNumberBytes));
    std::vector<ElNr> chunk;
    chunk.reserve(std::min(limit, m_realInserts.size()));
    bool sent = false;
    for (const InsertMap::value_type& entry : m_realInserts) {
        if (!entry.second)
            continue;
        chunk.push_back(entry.first);
        if (chunk.size() == limit) {
            sendInserts(requestNr, chunk, clearFirst, deadline);
            chunk.clear();
            clearFirst = false;
            sent = true;
        }
    }
    if (!chunk.empty()) {
        sendInserts(requestNr, chunk, clearFirst, deadline);
        sent = true;
    }
    InsertMap().swap(m_realInserts);
    m_reservedReal = 0;
    m_realStep = kFirstStep;
    return sent;
}

void BaseSet::flushDeletes(int requestNr, const Common::Time& deadline)
{
    if (m_deletes.empty())
        return;
    const size_t count = static_cast<size_t>(m_deleteCount);
    const size_t limit = static_cast<size_t>(entriesPerCall(*session(), kNumberBytes));
    if (count > 0 && count <= limit) {
        m_deletes.resize(count);
        sendDeletes(requestNr, m_deletes, deadline);
    } else {
        std::vector<ElNr> chunk;
        for (size_t first = 0; first < count; first += limit) {
            const size_t end = std::min(count, first + limit);
            chunk.assign(m_deletes.begin() + static_cast<std::ptrdiff_t>(first),
                         m_deletes.begin() + static_cast<std::ptrdiff_t>(end));
            sendDeletes(requestNr, chunk, deadline);
        }
    }
    std::vector<ElNr>().swap(m_deletes);
    m_deleteCount = 0;
    m_deleteStep = kFirstStep;
}

void BaseSet::dropInserts()
{
    InsertMap().swap(m_tempInserts);
    InsertMap().swap(m_realInserts);
}

void BaseSet::clearBuffers()
{
    dropInserts();
    m_reservedTemp = 0;
    m_reservedReal = 0;
    std::vector<ElNr>().swap(m_deletes);
    m_deleteCount = 0;
    m_tempStep = kFirstStep;
    m_realStep = kFirstStep;
    m_deleteStep = kFirstStep;
}

void BaseSet::renumber(const RenumberArray& map)
{
    LOG4CXX_TRACE(logger, getName() << ":renumber()");
    // A label that waits for the next flush (its realisation ran out of
    // time) keeps its insert under its new temporary number.
    InsertMap waiting;
    for (const InsertMap::value_type& entry : m_tempInserts) {
        const ElNr n = map.map(entry.first);
        // A realisation that did not cover the label leaves nothing to send.
        if (n == UnassignedElementNr)
            continue;
        (isTemporaryElNr(n) ? waiting : m_realInserts)[n] = entry.second;
    }
    m_tempInserts.swap(waiting);
    m_reservedTemp = 0;
    m_tempStep = kFirstStep;
    // The loaded elements come from the host, which never sends a temporary
    // number (the element array refuses them), so they need no mapping.
}

bool BaseSet::isDeleted(ElNr n) const
{
    const std::vector<ElNr>::const_iterator end = m_deletes.begin() + m_deleteCount;
    return std::find(m_deletes.begin(), end, n) != end;
}

void BaseSet::insertExplicit(ElNr n)
{
    (isTemporaryElNr(n) ? m_tempInserts : m_realInserts)[n] = true;
}

// --- budget -------------------------------------------------------------------------

bool BaseSet::reserve(const InsertMap& inserts, int& reserved, int& step, const char* what)
{
    if (static_cast<int>(inserts.size()) < reserved)
        return false;
    step *= 2;
    LOG4CXX_DEBUG(logger, getName() << ": reserve memory for " << what);
    if (session()->reserveBuffer(step * kInsertSlotBytes)) {
        reserved += step;
        return false;
    }
    // Refused: the background flush ran, sent this set's inserts too and
    // reset the map it emptied. The session fails by itself when even an
    // empty budget cannot hold the request.
    LOG4CXX_DEBUG(logger, getName() << ": reserve memory for " << what);
    session()->reserveBuffer(step * kInsertSlotBytes);
    reserved = step;
    // That flush also cleared the element space's insert mark, which the
    // add had set before it reserved: the insert it now enters must be
    // sent by the next flush.
    if (m_elementSpace)
        m_elementSpace->signalInsert();
    return true;
}

bool BaseSet::reserveTemp()
{
    return reserve(m_tempInserts, m_reservedTemp, m_tempStep, "new elements");
}

bool BaseSet::reserveReal()
{
    return reserve(m_realInserts, m_reservedReal, m_realStep, "existing elements");
}

namespace {

void claim(BaseSet::InsertMap& own, const BaseSet::InsertMap& child)
{
    for (const BaseSet::InsertMap::value_type& entry : child) {
        BaseSet::InsertMap::iterator it = own.find(entry.first);
        if (it != own.end())
            it->second = true;
    }
}

} // namespace

void BaseSet::claimRealChildInserts(const InsertMap& childInserts)
{
    claim(m_realInserts, childInserts);
}

void BaseSet::claimTempChildInserts(const InsertMap& childInserts)
{
    claim(m_tempInserts, childInserts);
}

void BaseSet::resetBufferSizes()
{
    session()->returnBufferSize(kInsertSlotBytes * (m_reservedTemp + m_reservedReal) +
                                kDeleteSlotBytes * static_cast<int>(m_deletes.size()));
    m_reservedTemp = 0;
    m_reservedReal = 0;
    m_deletes.clear();
    m_deleteCount = 0;
    m_tempStep = kFirstStep;
    m_realStep = kFirstStep;
    m_deleteStep = kFirstStep;
}

int BaseSet::internalGetCardinality()
{
    if (m_elementSpace && m_elementSpace->hasDelete())
        session()->flush(Flush::Waiting, Flush::KeepForTheNextReport);
    // Cached only when the answer holds no failure: the next read asks
    // again.
    if (m_cardinality == -1 || !KeptCopy::answersCount(*this))
        m_cardinality = askCardinality();
    return m_cardinality + static_cast<int>(m_realInserts.size() + m_tempInserts.size());
}

int BaseSet::askCardinality()
{
    LOG4CXX_TRACE(logger, getName() << ": wrapped.getCardinality()");
    DUVE::Status status;
    int answer = -1;
    try {
        answer = m_data->getCardinality(status);
    } catch (...) {
        m_errorHandler->onRemoteException("getCardinality");
    }
    m_errorHandler->handleStatus(status);
    // No set counts less than nothing, and no set of the integer space more
    // than "Integers" holds.
    const int most = m_elementSpace && m_elementSpace->isInteger() ? kIntegersCount : INT_MAX;
    if (answer < 0 || answer > most) {
        m_errorHandler->localError(varnu::InternalError,
                                   ("Invalid cardinality from the host: " + std::to_string(answer) + ".").c_str());
    }
    return answer;
}

std::vector<ElNr> BaseSet::pendingDeletes() const
{
    return std::vector<ElNr>(m_deletes.begin(), m_deletes.begin() + m_deleteCount);
}

// --- element operations -------------------------------------------------------------

bool BaseSet::isCompatible(const Element& element) const
{
    const BaseSet* set = element.getSet();
    const ElementSpace* space = set ? set->getElementSpace() : nullptr;
    if (!space || !m_elementSpace)
        return false;
    if (space == m_elementSpace)
        return true;
    // An element of another session: its number names the same element here
    // only when the host gave it and both sessions share the project.
    return element.usableInOtherSession() && m_elementSpace->sharesNumbersWith(*space);
}

bool BaseSet::containsElement(const Element& element)
{
    // A number of another root set names another element.
    return isCompatible(element) && inSet(element.getElementNr());
}

void BaseSet::removeElement(const Element& element)
{
    LOG4CXX_TRACE(logger, getName() << ": remove(" << element.getElementNr() << ")");
    errorIfReadOnly();
    element.requireSession(*m_errorHandler, session());
    if (!isCompatible(element))
        notAnElementOfSpace();
    element.requireNotRefused(*m_errorHandler, "nothing is removed.");
    deleteElNr(element.getElementNr());
}

const Element& BaseSet::requireElement(const varnu::IElement* element) const
{
    const Element* e = Element::of(element);
    if (!e)
        notAnElementOfSpace();
    return *e;
}

void BaseSet::notAnElementOfSpace() const
{
    const std::string space = m_elementSpace ? m_elementSpace->getName() : getName();
    m_errorHandler->localError(varnu::InvalidUse, ("This is not an element of " + space + ".").c_str());
}

ErrorHandler* BaseSet::newIteratorHandler() const
{
    return new ErrorHandler(m_errorHandler->getUserCallBack(), getName());
}

BaseSetIterator* BaseSet::keepIterator(BaseSetIterator* iterator)
{
    addIterator(iterator);
    return iterator;
}

// --- links ----------------------------------------------------------------------------

ElNr BaseSet::getStoredElement()
{
    return ElementSpace::s_StackElementNr;
}

void BaseSet::setStoredElement(ElNr n)
{
    ElementSpace::s_StackElementNr = n;
}

void BaseSet::setParent(BaseSet* parent)
{
    m_parent = parent;
}

void BaseSet::registerChildSet(BaseSet* child)
{
    LOG4CXX_TRACE(logger, getName() << ":registerChildSet()");
    m_children.push_back(child);
}

void BaseSet::unregisterChildSet(BaseSet* child)
{
    LOG4CXX_TRACE(logger, getName() << ":unregisterChildSet()");
    std::vector<BaseSet*>::iterator it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

void BaseSet::addIterator(BaseSetIterator* iterator)
{
    m_iterators.push_back(iterator);
}

void BaseSet::removeIterator(BaseSetIterator* iterator)
{
    for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it) {
        if (*it == iterator) {
            m_iterators.erase(std::next(it).base());
            delete iterator;
            return;
        }
    }
}

bool BaseSet::isSubSetOf(BaseSet* other, bool deep) const
{
    BaseSet* p = m_parent.get();
    if (p == other)
        return true;
    if (!p || !deep)
        return false;
    for (p = p->getParent(); p; p = p->getParent()) {
        if (p == other)
            return true;
    }
    return false;
}

void BaseSet::abandonInit()
{
    LOG4CXX_DEBUG(logger, getName() << ": init failed, the set is closed");
    if (m_parent)
        m_parent->unregisterChildSet(this);
    if (m_elementSpace)
        m_elementSpace->unregisterSet(this);
    m_elementSpace = nullptr;
    Common::SmartPtr<DUVE::IData> data(m_data);
    m_data = nullptr;
    if (data) {
        try {
            data->close();
        } catch (...) {
            // One-way; the failure of init is the one the caller reports.
            LOG4CXX_WARN(logger, getName() << ": close after a failed init failed");
        }
    }
    // Given back after the set is gone: releasing it may close the parent,
    // whose own failure then reaches the call-back.
    Common::SmartPtr<BaseSet> parent(m_parent);
    m_parent = nullptr;
    delete this;
}

void BaseSet::errorIfReadOnlyRecursive() const
{
    errorIfReadOnly();
    for (const BaseSet* child : m_children)
        child->errorIfReadOnlyRecursive();
}

bool BaseSet::inLoadedElements(ElNr n) const
{
    return std::binary_search(m_elements.begin(), m_elements.end(), n);
}

void BaseSet::flushIfPending()
{
    if (readsFlushFirst())
        session()->flush(Flush::Waiting, Flush::KeepForTheNextReport);
}

bool BaseSet::readsFlushFirst() const
{
    return (m_elementSpace && m_elementSpace->hasDelete()) || !m_tempInserts.empty() || !m_realInserts.empty();
}

void BaseSet::emptyChildren()
{
    for (BaseSet* child : std::vector<BaseSet*>(m_children))
        child->emptyRecursive();
}

void BaseSet::forgetDescendantContents()
{
    for (BaseSet* child : std::vector<BaseSet*>(m_children)) {
        child->onChanged(-1);
        child->forgetDescendantContents();
    }
}

// --- opening ------------------------------------------------------------------------

DUVE::SetDataInfo BaseSet::initSetData(LabelRootSetCallBack* callBack, const char* debugText)
{
    m_callBack = callBack;
    DUVE::Status status;
    DUVE::SetDataInfo info;
    try {
        session()->getCore()->activate(m_callBack.get(), nullptr, 0);
        LOG4CXX_DEBUG(logger, getName() << ": " << debugText);
        info = m_data->initSetData(m_callBack.get(), status);
    } catch (...) {
        m_errorHandler->onRemoteException("initiating the data");
    }
    m_errorHandler->handleStatus(status);
    return info;
}

BaseSet* BaseSet::openParent(const std::string& parentName)
{
    static thread_local int depth = 0;
    const Common::SmartPtr<ErrorHandler> sessionHandler = session()->getErrorHandler();
    if (parentName.empty()) {
        sessionHandler->localError(varnu::InternalError,
                                   (std::string("Was not able to determine the parent set for subset ") + getName() +
                                    ".")
                                       .c_str());
    }
    if (depth >= kMaxParentDepth) {
        sessionHandler->localError(varnu::InternalError, (std::string("The parent sets of subset ") + getName() +
                                                          " nest deeper than the client accepts.")
                                                             .c_str());
    }
    struct Level {
        Level() { ++depth; }
        ~Level() { --depth; }
    } level;
    return session()->internalGetSet(parentName.c_str());
}

void BaseSet::initSubSet(bool integers, const char* debugText)
{
    try {
        const DUVE::SetDataInfo info = initSetData(new SubSetCallBack(m_elementArray.get()), debugText);
        BaseSet* parent = openParent(info.ParentSet);
        // Held at once: a parent opened for this set alone goes again with
        // it when the opening fails.
        setParent(parent);
        // The add steps of a subset reach its parent as a set of its own
        // kind: a host that names a parent of the other kind is refused.
        ElementSpace* space = parent->getElementSpace();
        const bool fits = space && (integers ? space->isInteger()
                                             : !space->isInteger() && dynamic_cast<BaseLabelSet*>(parent) != nullptr);
        if (!fits) {
            session()->getErrorHandler()->localError(
                varnu::InternalError, (std::string("The parent set ") + parent->getName() + " of subset " +
                                       getName() + (integers ? " is not an integer set." : " is not a label set."))
                                          .c_str());
        }
        m_elementSpace = space;
        m_elementSpace->registerSet(this);
        parent->registerChildSet(this);
        m_readOnly = info.ReadOnly;
    } catch (InternalException&) {
        abandonInit();
        throw;
    }
}

// --- the contents of subsets -------------------------------------------------

void BaseSet::getElements()
{
    if (KeptCopy::answersContents(m_loaded || m_elementArray->getDataStatus() != SharedElementArray::NoData))
        return;
    try {
        if (m_elementSpace && m_elementSpace->hasDelete())
            session()->flush(Flush::Waiting, Flush::KeepForTheNextReport);
        // Asked whatever count the session holds: a count is no load (it
        // may be older than another session's changes, and a count of 0
        // says nothing of what the host holds now). The host's answer carries the set's count with its numbers, both
        // of the moment it answers: another session may change the set
        // before and after, never between them.
        const int requestNr = m_elementArray->prepareRetrieveElements();
        LOG4CXX_TRACE(logger, getName() << ": wrapped.getSetData( reqNr " << requestNr << ")");
        try {
            m_data->getSetData(requestNr);
        } catch (...) {
            m_errorHandler->onRemoteException("getSetData");
        }
        m_elementArray->waitForData(session()->getTimeout(), "set data", session()->getConnectionWatch());
        m_cardinality = m_elementArray->answeredTotal();
        m_loaded = true;
        ++m_contentsLoads;
    } catch (InternalException&) {
        // Nothing of the failed load stays: the next read asks the host for
        // its numbers afresh.
        m_elementArray->abandonRequest();
        m_cardinality = -1;
        throw;
    }
}

bool BaseSet::inSetOnHost(ElNr n)
{
    const unsigned kept = contentsGeneration();
    if (inSet(n))
        return true;
    // Temporary numbers, the empty element and no element are not the
    // host's to hold; a number this session removes stays removed.
    if (n <= 0 || isDeleted(n) || contentsGeneration() != kept || !reloadMembers())
        return false;
    return inSet(n);
}

bool BaseSet::reloadMembers()
{
    if (!m_data)
        return false;
    LOG4CXX_DEBUG(logger, getName() << ": loading the contents again for a read by tuple");
    const std::vector<ElNr> walked(m_elements);
    m_loaded = false;
    m_cardinality = -1;
    m_elementArray->setDataStatus(SharedElementArray::NoData);
    getElements();
    if (m_elements != walked) {
        for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it)
            (*it)->setOutOfDate();
    }
    return true;
}

bool BaseSet::heldOrInserted(ElNr n)
{
    getElements();
    return inLoadedElements(n) || m_realInserts.count(n) != 0;
}

ElNr BaseSet::ordToElNr(int ordinal)
{
    flushIfPending();
    getElements();
    if (ordinal < 1 || ordinal > m_cardinality || ordinal > static_cast<int>(m_elements.size()))
        return NoElementNr;
    return m_elements[static_cast<size_t>(ordinal - 1)];
}

int BaseSet::elnrToOrd()
{
    flushIfPending();
    getElements();
    // Read after the flush, which may have renumbered it.
    const ElNr n = getStoredElement();
    const std::vector<ElNr>::const_iterator it = std::lower_bound(m_elements.begin(), m_elements.end(), n);
    if (it == m_elements.end() || *it != n)
        return varnu::OrdinalUndefined;
    return static_cast<int>(it - m_elements.begin()) + 1;
}

void BaseSet::sendBufferedValuesFirst()
{
    // With the change query: the inserts it sent count on the host now, and
    // the empty must take them too.
    if (session()->holdsBufferedValues())
        session()->flush(Flush::Waiting, Flush::KeepForTheNextReport);
}

void BaseSet::emptyOnHost()
{
    LOG4CXX_TRACE(logger, getName() << ": wrapped.empty()");
    DUVE::Status status;
    try {
        m_data->empty(status);
    } catch (...) {
        m_errorHandler->onRemoteException("empty");
    }
    m_errorHandler->handleStatus(status);
    session()->getChangedData();
}

} // namespace duzo4rar
