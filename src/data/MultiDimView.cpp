#include "data/MultiDimView.h"

#include "data/Buffer.h"
#include "data/Filter.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimIteratorCallBack.h"
#include "data/ScalarViewIterator.h"
#include "data/SharedMultiDim.h"
#include "session/FrameRoom.h"
#include "session/RemoteCall.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/BaseSet.h"
#include "sets/HeldSets.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/KeptCopy.h"
#include "sets/LabelElementSpace.h"
#include "sets/Tuple.h"

#include "TULK/Exceptions.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MultiDimView"));

// The most blocks an iterator keeps requested ahead of the one it reads.
const int kMaxBlocksAhead = 256;

} // namespace

MultiDimView::MultiDimView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                           const Common::SmartPtr<DataCallBack>& callBack)
    : BaseView(remote, identifier, filter),
      m_callBack(callBack),
      m_dimension(0),
      m_elementSpaces(),
      m_domainSets(),
      m_tuple(nullptr),
      m_Buffer(nullptr),
      m_key()
{
}

MultiDimView::~MultiDimView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor()");
    if (m_callBack)
        m_callBack->deactivateIfFinished();
    delete m_Buffer;
    m_domainSets.clear();
    m_callBack = nullptr;
}

// --- queries -----------------------------------------------------------------------------------

varnu::DataType MultiDimView::getType()
{
    LOG4CXX_TRACE(logger, m_name << ": getType()");
    return varnu::DataType_MultiDim;
}

int MultiDimView::getDimension()
{
    LOG4CXX_TRACE(logger, m_name << ": getDimension()");
    return m_dimension;
}

int MultiDimView::getCardinality()
{
    LOG4CXX_TRACE(logger, m_name << ": getCardinality()");
    return guardedCall(*m_errorHandler, -1, [this] {
        // What the host refused of earlier writes is reported once the count
        // is read, which it never replaces.
        reportAfter(*m_errorHandler, m_identifier->prepareForRead(), [this] {
            if (!KeptCopy::answersValue(m_cardinality != -1)) {
                // Cached only when the answer holds no failure.
                m_cardinality = remoteCall(*m_errorHandler, "getCardinality",
                                           [this](DUVE::Status& status) { return m_data->getCardinality(status); });
            }
        });
        return m_cardinality;
    });
}

const varnu::ISetData* MultiDimView::getIndexDomain(int index)
{
    LOG4CXX_TRACE(logger, m_name << ": getIndexDomain(" << index << ")");
    return guardedCall(*m_errorHandler, static_cast<const varnu::ISetData*>(nullptr), [&] {
        if (index < 0 || index >= m_dimension)
            m_errorHandler->localError(varnu::InvalidUse, "Not a correct dimension.");
        return static_cast<const varnu::ISetData*>(m_domainSets[static_cast<size_t>(index)].get());
    });
}

varnu::ITuple* MultiDimView::createTuple()
{
    LOG4CXX_TRACE(logger, m_name << ": createTuple()");
    return newTuple()->handOut();
}

Tuple* MultiDimView::newTuple() const
{
    if (m_dimension == 0)
        return new Tuple(getSession());
    return new Tuple(m_dimension, m_domainSets);
}

bool MultiDimView::tupleCompatible(const varnu::ITuple* tuple)
{
    if (!tuple || tuple->getDimension() != m_dimension)
        return false;
    LOG4CXX_TRACE(logger, m_name << ": tupleCompatible( " << logTuple(tuple) << ")");
    // The root sets of the positions, as every road that takes a tuple
    // judges them: of another session only one that shares the project.
    for (int i = 0; i < m_dimension; ++i) {
        const Element* element = Element::of(tuple->getElement(i));
        if (!element || !m_domainSets[static_cast<size_t>(i)]->isCompatible(*element))
            return false;
    }
    return true;
}

bool MultiDimView::tupleValid(const varnu::ITuple* tuple)
{
    return guardedCall(*m_errorHandler, false, [&] {
        const Tuple& checked = requireTuple(tuple);
        LOG4CXX_TRACE(logger, m_name << ": tupleValid( " << checked.logTuple() << ")");
        // A number of another root set names another element, or none.
        if (otherRootPosition(checked, m_domainSets) >= 0)
            return false;
        for (int i = 0; i < m_dimension; ++i) {
            if (!KeptCopy::holdsNamed(*m_domainSets[static_cast<size_t>(i)], checked.internalGetElement(i)->getElementNr()))
                return false;
        }
        return true;
    });
}

varnu::IIterator* MultiDimView::createIterator(int TuplesAhead)
{
    LOG4CXX_TRACE(logger, m_name << ": createIterator( " << TuplesAhead << ")");
    if (TuplesAhead < 1) {
        m_errorHandler->directError(varnu::InvalidUse, "TuplesAhead must be a positive number.");
        return nullptr;
    }
    return createIter(TuplesAhead, nullptr);
}

varnu::IIterator* MultiDimView::createIter(int TuplesAhead, Filter* filter)
{
    LOG4CXX_TRACE(logger, m_name << ": createIterator( " << TuplesAhead << ")");
    // Held across the call: a failed opening's clean-up may end this view
    // (see below).
    const Common::SmartPtr<ErrorHandler> handler(m_errorHandler);
    return guardedCall(*handler, static_cast<varnu::IIterator*>(nullptr), [&]() -> varnu::IIterator* {
        getSession()->flush(Flush::Waiting, Flush::RaiseRefusedEntries);
        int free = m_dimension;
        DUVE::Filter hostFilter;
        if (filter) {
            free = filter->createDuveFilter(m_domainSets, hostFilter);
            if (free == 0)
                return static_cast<varnu::IIterator*>(m_identifier->createScalarIterator(filter, hostFilter));
        }
        std::unique_ptr<MultiDimIterator> iterator(newIter(filter, free));
        Common::SmartPtr<MultiDimIteratorCallBack> callBack(new MultiDimIteratorCallBack(iterator->getIteratorData()));
        Common::SmartPtr<DUVE::IIterator> remote;
        int blockSize = TuplesAhead;
        int dataVersion = -1;
        try {
            const char* operation = filter ? "openFilteredIterator" : "openIterator";
            try {
                getSession()->getCore()->activate(callBack.get(), nullptr, 0);
            } catch (...) {
                m_errorHandler->onRemoteException(operation);
            }
            // Held before the status is looked at: a refused one is closed.
            remoteCall(*m_errorHandler, operation, [&](DUVE::Status& status) {
                remote = filter ? m_data->openFilteredIterator(callBack.get(), hostFilter, blockSize, dataVersion, status)
                                : m_data->openIterator(callBack.get(), blockSize, dataVersion, status);
            });
            if (!remote)
                m_errorHandler->localError(varnu::InternalError, "The host gave no iterator.");
            std::ostringstream text;
            if (blockSize > TuplesAhead)
                text << "Host returned an unexpected blocksize: " << blockSize << ". Expected something smaller or equal "
                     << TuplesAhead << ".";
            else if (blockSize < 1)
                text << "Host returned an unexpected blocksize: " << blockSize << ". Expected a positive number.";
            if (!text.str().empty())
                m_errorHandler->localError(varnu::InternalError, text.str().c_str());
        } catch (InternalException& e) {
            // The iterator gives back set references (its filter copy, its
            // domain sets, an element iterator's range): the sets go last,
            // and the call-back that receives the failed end of one may
            // close all data or the session, this view with them.
            const std::unique_ptr<InternalException> failure(new InternalException(e));
            HeldSets held(*getSession());
            abandonIterator(*iterator, *callBack, remote.get());
            iterator.reset();
            if (!held.releaseBefore(failure))
                return nullptr;
            throw InternalException(*failure);
        }
        // TuplesAhead in blocks, bounded: a large wish over small blocks
        // would otherwise allocate a slot and send a request per block at
        // the first step (and overflow the count near INT_MAX).
        int blocksAhead = 1;
        if (blockSize < TuplesAhead)
            blocksAhead = std::min((TuplesAhead - 1) / blockSize, kMaxBlocksAhead - 1) + 1;
        const int blockCount = blocksAhead + 1;
        iterator->init(remote.get(), callBack.get(), blockCount, blocksAhead, dataVersion);
        addIterator(iterator.get());
        return static_cast<varnu::IIterator*>(iterator.release());
    });
}

void MultiDimView::abandonIterator(MultiDimIterator& iterator, MultiDimIteratorCallBack& callBack,
                                   DUVE::IIterator* remote)
{
    LOG4CXX_DEBUG(logger, m_name << ": the iterator could not be opened");
    if (remote) {
        // One-way: the host iterator is gone for the client whatever the
        // host makes of it.
        try {
            remote->close();
        } catch (...) {
            LOG4CXX_WARN(logger, m_name << ": close of the host iterator failed");
        }
    }
    callBack.deactivate();
    // The filter copy, the own tuple and the set references go back; the
    // caller deletes the iterator.
    iterator.parentClosed(false);
}

// --- the roads the value classes share -----------------------------------------------------

const char* MultiDimView::logTuple(const varnu::ITuple* tuple)
{
    const Tuple* own = dynamic_cast<const Tuple*>(tuple);
    return own ? own->logTuple() : "?";
}

const Tuple& MultiDimView::requireTuple(const varnu::ITuple* tuple) const
{
    const Tuple* own = dynamic_cast<const Tuple*>(tuple);
    if (!own)
        m_errorHandler->localError(varnu::InvalidUse, "The tuple was not made by this library.");
    own->requireSession(*m_errorHandler, getSession());
    own->requirePositions(m_dimension);
    return *own;
}

void MultiDimView::requireWritable() const
{
    m_identifier->errorIfReadOnly();
}

const Tuple& MultiDimView::checkedWriteTuple(const varnu::ITuple* tuple) const
{
    requireWritable();
    const Tuple& checked = requireValidTuple(tuple, "nothing is written.");
    requireDomainRoots(checked);
    return checked;
}

void MultiDimView::requireDomainRoots(const Tuple& tuple) const
{
    const int i = otherRootPosition(tuple, m_domainSets);
    if (i >= 0)
        notInDomain(i, *tuple.internalGetElement(i), *m_domainSets[static_cast<size_t>(i)]);
}

int MultiDimView::otherRootPosition(const Tuple& tuple, const std::vector<Common::SmartPtr<BaseSet> >& domains)
{
    for (size_t i = 0; i < domains.size(); ++i) {
        const Element& element = *tuple.internalGetElement(static_cast<int>(i));
        // The empty element reads and writes the default whatever its set.
        if (element.getElementNr() != 0 && !domains[i]->isCompatible(element))
            return static_cast<int>(i);
    }
    return -1;
}

std::string MultiDimView::notInDomainText(int position, const Element& element, const BaseSet& domain)
{
    std::ostringstream text;
    text << "Position " << position << " of the tuple holds " << element.shownElement()
         << ", which is not in the set '" << domain.getName() << "'.";
    return text.str();
}

void MultiDimView::notInDomain(int position, const Element& element, const BaseSet& domain) const
{
    m_errorHandler->localError(varnu::RuntimeError, notInDomainText(position, element, domain).c_str());
}

const Tuple& MultiDimView::requireValidTuple(const varnu::ITuple* tuple, const char* outcome) const
{
    const Tuple& checked = requireTuple(tuple);
    if (!checked.isValid()) {
        checked.requireNotRefused(*m_errorHandler, outcome);
        m_errorHandler->localError(varnu::InvalidUse, "Invalid tuple.");
    }
    return checked;
}

void MultiDimView::admitWriter()
{
    m_identifier->prepareForWrite(this);
}

Tuple& MultiDimView::setToMyTuple(const varnu::Tuple& tuple)
{
    if (!m_tuple)
        m_tuple = newTuple();
    requireEveryEntry(tuple);
    Tuple::requireWholeLabels(tuple, *m_errorHandler);
    m_tuple->fromTuple(tuple);
    return *m_tuple;
}

Tuple& MultiDimView::insertToMyTuple(const varnu::Tuple& tuple)
{
    if (!m_tuple)
        m_tuple = newTuple();
    requireEveryEntry(tuple);
    Tuple::requireWholeLabels(tuple, *m_errorHandler);
    // A label no flush could send is refused before any position's label is
    // added: the insert leaves the sets as they were.
    for (int i = 0; i < tuple.size() && i < m_dimension; ++i) {
        if (tuple[i].kind != varnu::Tuple::Label)
            continue;
        BaseSet* set = m_domainSets[static_cast<size_t>(i)].get();
        if (LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(set->getElementSpace()))
            space->requireAddable(tuple[i].label.c_str(), *set->getErrorHandler());
    }
    m_tuple->insertTuple(tuple);
    // Adding a later position's label may flush (a delete pending in its
    // set), and that flush may find the host refusing an earlier
    // position's new label: the write names it, as every write road does.
    if (!m_tuple->isValid())
        m_tuple->requireNotRefused(*m_errorHandler, "nothing is written.");
    return *m_tuple;
}

void MultiDimView::requireEveryEntry(const varnu::Tuple& tuple) const
{
    // The translation leaves the position of an unset entry as it is: here
    // the one the previous read or write pointed at, where the application
    // did not point now. Refused before anything is translated, so that an
    // insert adds no label either. A wrong size is the translation's to
    // report.
    if (tuple.size() == m_dimension && !Tuple::setsEveryEntry(tuple))
        m_errorHandler->localError(varnu::InvalidUse, "Invalid tuple.");
}

void MultiDimView::readValue(const varnu::ITuple* tuple, DUVE::Value& value)
{
    // A position without an element names no tuple to read, one outside its
    // domain set no tuple of the view: refused as a write of a varnu::Tuple
    // refuses them, before anything is flushed or asked.
    const Tuple& checked = requireValidTuple(tuple, "nothing is read.");
    requireDomainRoots(checked);
    NewLabelWatch newLabels;
    watchTuple(newLabels, checked);
    requireInDomain(checked);
    // What the host refused of earlier writes is reported once the value is
    // read, which it never replaces.
    const std::unique_ptr<InternalException> refused = m_identifier->prepareForRead();
    reportAfter(*m_errorHandler, refused, [&] { findValue(checked, newLabels, value); });
}

void MultiDimView::findValue(const Tuple& checked, const NewLabelWatch& newLabels, DUVE::Value& value)
{
    // Read after the flush, which may have renumbered the tuple.
    for (int i = 0; i < m_dimension; ++i) {
        const ElNr n = checked.internalGetElement(i)->getElementNr();
        if (n < LowestTemporaryElementNr)
            namesNoElement(newLabels, "nothing is read.");
        m_key[static_cast<size_t>(i)] = n;
    }
    DUVE::Status status;
    try {
        m_data->find(m_key, value, status);
    } catch (const TULK::TextConversionException&) {
        // This read fails alone: the text of this tuple is one the session's
        // encoding cannot carry.
        // Each position as messages show it: a label the encoding cannot
        // carry either is named by its number, whose own failure would hide
        // the text's.
        std::ostringstream shown;
        shown << "(";
        for (int i = 0; i < m_dimension; ++i)
            shown << (i ? ", " : "") << checked.internalGetElement(i)->shownElement();
        shown << ")";
        m_errorHandler->localError(varnu::RuntimeError,
                                   notCarriedText(*getSession(), "The text at " + shown.str()).c_str());
    } catch (...) {
        m_errorHandler->onRemoteException("find");
    }
    m_errorHandler->handleStatus(status);
}

void MultiDimView::watchTuple(NewLabelWatch& newLabels, const Tuple& tuple) const
{
    for (int i = 0; i < m_dimension; ++i)
        newLabels.watch(*tuple.internalGetElement(i));
}

void MultiDimView::settleLastEntry(const NewLabelWatch& newLabels)
{
    if (!m_Buffer->lastEntryNamesNoElement())
        return;
    m_Buffer->dropLastEntry();
    namesNoElement(newLabels, "nothing is written.");
}

void MultiDimView::namesNoElement(const NewLabelWatch& newLabels, const char* outcome) const
{
    newLabels.requireRealised(*m_errorHandler, outcome);
    m_errorHandler->localError(varnu::InvalidUse, "Invalid tuple.");
}

void MultiDimView::requireInDomain(const Tuple& tuple) const
{
    for (int i = 0; i < m_dimension; ++i) {
        const Element& element = *tuple.internalGetElement(i);
        const ElNr n = element.getElementNr();
        // The empty element (0) belongs to no set: it reads the default. The
        // check may flush (a delete pending in the space): a position it
        // renumbered to no element is the caller's to report. A position the
        // kept contents lack is looked for among the host's before it is
        // refused: the tuple may be one an iteration handed out, or another
        // session's, holding an element another session added since.
        BaseSet& domain = *m_domainSets[static_cast<size_t>(i)];
        if (n == 0 || n < LowestTemporaryElementNr || KeptCopy::holdsNamed(domain, n) ||
            element.getElementNr() < LowestTemporaryElementNr)
            continue;
        notInDomain(i, element, domain);
    }
}

void MultiDimView::logSetValues() const
{
    LOG4CXX_TRACE(logger, m_name << ": setValues");
}

void MultiDimView::requireWholeTexts(const std::string* values, int count) const
{
    const char* what = const_cast<MultiDimView*>(this)->getValueType() == varnu::ValueType_Element ? "label" : "text";
    for (int i = 0; i < count; ++i)
        requireNoNullCharacter(*m_errorHandler, what, values[i]);
}

int MultiDimView::prepareWholeArray(FullDomainWriter& writer)
{
    requireWritable();
    Session* session = getSession();
    const int entryBytes = wholeArrayEntryBytes();
    const int maxTransmitSize = session->getSessionConfig().getMaxTransmitSize();
    if (maxTransmitSize / entryBytes < 1) {
        std::ostringstream text;
        text << "An entry of " << entryBytes << " bytes does not fit into MaxTransmitSize (" << maxTransmitSize << ").";
        m_errorHandler->localError(varnu::RuntimeError, text.str().c_str());
    }
    // Each batch goes as one call, which must fit one transport frame too.
    const int batchSize = entriesPerCall(*session, entryBytes);
    // The domain the application was shown, before the flush below sends a
    // pending insert and the change query after it drops the copies of sets
    // another session changed.
    writer.takeDomain(m_name, m_domainSets, m_errorHandler.get());
    // Labels new to the host anywhere in the identifier (a position this
    // view fixes, the range) go now too: the other writer's entries would
    // need the background flush inside prepareForSetValues, which sets the
    // budget in use back to 0 and so would swallow the reservation.
    bool background = m_identifier->hasNewLabels();
    for (ElementSpace* space : m_elementSpaces)
        background = background || space->hasInsert() || space->hasDelete();
    if (background)
        session->flibAll();
    return batchSize;
}

int MultiDimView::reserveWholeArray(int count, BudgetReservation& reservation,
                                    std::unique_ptr<InternalException>& refused)
{
    Session* session = getSession();
    const int maxTransmitSize = session->getSessionConfig().getMaxTransmitSize();
    const int64_t wanted = count > 0 ? int64_t(count) * wholeArrayEntryBytes() : 0;
    reservation.reserve(static_cast<int>(std::min<int64_t>(maxTransmitSize, wanted)));
    refused = m_identifier->prepareForSetValues(this);
    return session->getCurrentRequestNr();
}

// --- flushing, emptying, closing ---------------------------------------------------------

bool MultiDimView::hasPendingWrites() const
{
    return m_Buffer && m_Buffer->getCard() > 0;
}

void MultiDimView::bufferGone(BufferBase* buffer)
{
    if (m_Buffer == buffer)
        m_Buffer = nullptr;
}

bool MultiDimView::flush()
{
    LOG4CXX_DEBUG(logger, m_name << ": flush");
    return guardedCall(*m_errorHandler, false, [this] {
        if (!hasPendingWrites()) {
            LOG4CXX_TRACE(logger, m_name << ": Nothing to flush.");
            return false;
        }
        // Only the writer view holds entries: this one. They go also when
        // the wait for the identifier's earlier flushes meets entries the
        // host refused, which are reported after.
        const std::unique_ptr<InternalException> refused =
            m_identifier->keepingRefusals([this] { m_identifier->flushWriter(); });
        if (refused)
            throw *refused;
        return true;
    });
}

void MultiDimView::admitAndAdd(const NewLabelWatch& newLabels, const std::function<void()>& add)
{
    // The writer's entries go first (another view's), and the identifier's
    // earlier flushes are awaited; what the host refused of them stops
    // nothing of this write, which is buffered and only then reports them.
    const std::unique_ptr<InternalException> refused = m_identifier->keepingRefusals([this] { admitWriter(); });
    // By reference, as the caller's add came (see writeToBuffer).
    const auto addAndSettle = [&] {
        add();
        settleLastEntry(newLabels);
    };
    throwAfter(refused, std::cref(addAndSettle));
}

void MultiDimView::doFlib(int requestNr, const Common::Time& deadline)
{
    getSession()->setDirty();
    m_Buffer->flush(requestNr, deadline);
}

void MultiDimView::empty()
{
    guardedCall(*m_errorHandler, [this] {
        requireWritable();
        if (m_Buffer) {
            // Discarded unsent; the identifier forgets this view as its
            // writer with the buffer.
            m_Buffer->clear();
            m_identifier->removeBuffer(m_Buffer);
            delete m_Buffer;
        }
        // Another view's pending writes may fill this view's part on the
        // host: they go first. The empty goes to the host whatever count
        // the view keeps: another session may have written into its part
        // since. What the host refused of the earlier writes stops nothing
        // of the empty: it is reported after.
        const std::unique_ptr<InternalException> refused =
            m_identifier->keepingRefusals([this] { m_identifier->prepareForSyncWrite(); });
        throwAfter(refused, [this] {
            LOG4CXX_TRACE(logger, m_name << ": wrapped.empty()");
            remoteCall(*m_errorHandler, "empty", [this](DUVE::Status& status) { m_data->empty(status); });
            getSession()->getChangedData();
        });
    });
}

void MultiDimView::close()
{
    if (getSession()->closeEnded(endedKey(this)))
        return;
    // The view is deleted on the way: its handler must outlive the call.
    const Common::SmartPtr<ErrorHandler> handler(m_errorHandler);
    guardedCall(*handler, [this] {
        LOG4CXX_TRACE(logger, m_name << ": closed");
        // A failure to send the pending writes is reported once the view
        // is closed all the same; what the host refused of earlier writes
        // stops nothing of it.
        std::unique_ptr<InternalException> failure;
        if (m_Buffer) {
            if (m_identifier->isWriter(this)) {
                try {
                    failure = m_identifier->keepingRefusals([this] { m_identifier->flushWriter(); });
                } catch (InternalException& e) {
                    failure.reset(new InternalException(e));
                }
            }
            m_identifier->removeBuffer(m_Buffer);
        }
        // The sets go last, once this view is gone.
        HeldSets held(*getSession());
        internalClose(false);
        m_identifier->getShared().closeDuveData(m_data.get());
        m_data = nullptr;
        // Deletes this view.
        m_identifier->removeView(this);
        // After the call-back closed the session nothing is left to report
        // to.
        if (held.releaseBefore(failure) && failure)
            throw *failure;
    });
}

void MultiDimView::onChanged(int dataVersion)
{
    LOG4CXX_DEBUG(logger, m_name << ": onChanged()");
    BaseView::onChanged(dataVersion);
    m_cardinality = -1;
}

void MultiDimView::internalClose(bool sessionGoingAway)
{
    BaseView::internalClose(sessionGoingAway);
    if (!sessionGoingAway && m_tuple)
        m_tuple->internalClose(false);
    if (sessionGoingAway) {
        // The session deletes the sets itself.
        for (Common::SmartPtr<BaseSet>& set : m_domainSets)
            set.forget();
    }
    m_domainSets.clear();
    m_tuple = nullptr;
}

// --- positions -----------------------------------------------------------------------------

void MultiDimView::initDefaultDomains(const std::vector<std::string>& rootSets,
                                      const std::vector<std::string>& domainSets)
{
    Session* session = getSession();
    const size_t n = domainSets.size();
    m_elementSpaces.reserve(n);
    m_domainSets.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        m_elementSpaces.push_back(session->getCreateElementSpace(rootSets[i].c_str()));
        m_domainSets.push_back(session->internalGetSet(domainSets[i].c_str()));
    }
    m_dimension = static_cast<int>(n);
    m_key.assign(n, 0);
}

void MultiDimView::initDomainsAndElementspaces()
{
    const std::vector<Common::SmartPtr<BaseSet> >& defaults = m_identifier->getMainView().getDomainSets();
    for (size_t i = 0; i < defaults.size(); ++i) {
        const int position = static_cast<int>(i);
        if (m_filter->isFixed(position))
            continue;
        BaseSet* restricted = m_filter->getDomain(position);
        m_domainSets.push_back(restricted ? restricted : defaults[i].get());
        m_elementSpaces.push_back(m_domainSets.back()->getElementSpace());
    }
    m_dimension = static_cast<int>(m_domainSets.size());
    m_key.assign(m_domainSets.size(), 0);
}

// --- the typed operations of other kinds: cast errors -----------------------------------

void MultiDimView::setValues(const double*, int)
{
    LOG4CXX_TRACE(logger, m_name << ": setValues()");
    m_errorHandler->eSetDouble(valuetype());
}

void MultiDimView::setValues(const int*, int)
{
    LOG4CXX_TRACE(logger, m_name << ": setValues()");
    m_errorHandler->eSetInt(valuetype());
}

void MultiDimView::setValues(const char* const*, int)
{
    LOG4CXX_TRACE(logger, m_name << ": setValues()");
    m_errorHandler->eSetChars(valuetype());
}

void MultiDimView::setValues(const std::string*, int)
{
    LOG4CXX_TRACE(logger, m_name << ": setValues()");
    m_errorHandler->eSetString(valuetype());
}

void MultiDimView::setValuesCMO(const double* values, int count)
{
    MultiDimView::setValues(values, count);
}

void MultiDimView::setValuesCMO(const int* values, int count)
{
    MultiDimView::setValues(values, count);
}

void MultiDimView::setValuesCMO(const char* const* values, int count)
{
    MultiDimView::setValues(values, count);
}

void MultiDimView::setValuesCMO(const std::string* values, int count)
{
    MultiDimView::setValues(values, count);
}

double MultiDimView::getDouble(const varnu::ITuple*)
{
    LOG4CXX_TRACE(logger, m_name << ": getDouble()");
    m_errorHandler->eGetDouble(valuetype());
    return 0.0;
}

double MultiDimView::getDouble(const varnu::Tuple&)
{
    LOG4CXX_TRACE(logger, m_name << ": getDouble(conv)");
    m_errorHandler->eGetDouble(valuetype());
    return 0.0;
}

int MultiDimView::getInt(const varnu::ITuple*)
{
    LOG4CXX_TRACE(logger, m_name << ": getInt()");
    m_errorHandler->eGetInt(valuetype());
    return 0;
}

int MultiDimView::getInt(const varnu::Tuple&)
{
    LOG4CXX_TRACE(logger, m_name << ": getInt(conv)");
    m_errorHandler->eGetInt(valuetype());
    return 0;
}

const varnu::IElement* MultiDimView::getElement(const varnu::ITuple*)
{
    LOG4CXX_TRACE(logger, m_name << ": getElement");
    m_errorHandler->eGetElement(valuetype());
    return nullptr;
}

const varnu::IElement* MultiDimView::getElement(const varnu::Tuple&)
{
    LOG4CXX_TRACE(logger, m_name << ": getElement(conv)");
    m_errorHandler->eGetElement(valuetype());
    return nullptr;
}

const char* MultiDimView::getString(const varnu::ITuple*)
{
    LOG4CXX_TRACE(logger, m_name << ": getString()");
    m_errorHandler->eGetChars(valuetype());
    return nullptr;
}

const char* MultiDimView::getString(const varnu::Tuple&)
{
    LOG4CXX_TRACE(logger, m_name << ": getString(conv)");
    m_errorHandler->eGetChars(valuetype());
    return nullptr;
}

void MultiDimView::setValue(const varnu::ITuple*, double)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-double");
    m_errorHandler->eSetDouble(valuetype());
}

void MultiDimView::setValue(const varnu::Tuple&, double)
{
    LOG4CXX_TRACE(logger, m_name << ": conv setvalue-double(conv)");
    m_errorHandler->eSetDouble(valuetype());
}

void MultiDimView::setValue(const varnu::ITuple*, int)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-int()");
    m_errorHandler->eSetInt(valuetype());
}

void MultiDimView::setValue(const varnu::Tuple&, int)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-int(conv)");
    m_errorHandler->eSetInt(valuetype());
}

void MultiDimView::setValue(const varnu::ITuple*, const varnu::IElement*)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-element()");
    m_errorHandler->eSetElement(valuetype());
}

void MultiDimView::setValue(const varnu::Tuple&, const varnu::IElement*)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-element(conv)");
    m_errorHandler->eSetElement(valuetype());
}

void MultiDimView::setValue(const varnu::ITuple*, const char*)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-string()");
    m_errorHandler->eSetChars(valuetype());
}

void MultiDimView::setValue(const varnu::Tuple&, const char*)
{
    LOG4CXX_TRACE(logger, m_name << ": setvalue-string(conv)");
    m_errorHandler->eSetChars(valuetype());
}

void MultiDimView::insert(const varnu::Tuple&, double)
{
    LOG4CXX_TRACE(logger, m_name << ": insert(double)");
    m_errorHandler->eSetDouble(valuetype());
}

void MultiDimView::insert(const varnu::Tuple&, int, bool)
{
    LOG4CXX_TRACE(logger, m_name << ": insert(int)");
    m_errorHandler->eSetInt(valuetype());
}

void MultiDimView::insert(const varnu::Tuple&, const varnu::IElement*)
{
    LOG4CXX_TRACE(logger, m_name << ": insert(element)");
    m_errorHandler->eSetElement(valuetype());
}

void MultiDimView::insert(const varnu::Tuple&, const char*, bool)
{
    LOG4CXX_TRACE(logger, m_name << ": insert char");
    m_errorHandler->eSetChars(valuetype());
}

} // namespace duzo4rar
