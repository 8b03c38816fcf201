#include "data/MultiDimAdmin.h"

#include "data/Buffer.h"
#include "data/DataCallBack.h"
#include "data/DoubleDataView.h"
#include "data/DoubleScalarDataView.h"
#include "data/Filter.h"
#include "data/FullDomainWriter.h"
#include "data/IntDataView.h"
#include "data/IntElementDataView.h"
#include "data/IntElementScalarDataView.h"
#include "data/IntScalarDataView.h"
#include "data/ScalarViewIterator.h"
#include "data/StringDataView.h"
#include "data/StringElementDataView.h"
#include "data/StringElementScalarDataView.h"
#include "data/StringScalarDataView.h"
#include "session/ConnectionWatch.h"
#include "session/GuardedCall.h"
#include "session/InternalException.h"
#include "session/RefusedEntries.h"
#include "session/RemoteCall.h"
#include "session/Session.h"
#include "sets/HeldSets.h"
#include "sets/BaseSet.h"
#include "sets/ElementSpace.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MultiDimAdmin"));
}

MultiDimAdmin::MultiDimAdmin(DUVE::IData* remote, Session* session, const char* name, varnu::ValueType valueType)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      m_Main(nullptr),
      m_writer(nullptr),
      m_currentFlusher(),
      m_buffers(),
      m_views(),
      m_shared(new SharedMultiDim(session, session->getUserCallBackSlot(), name)),
      m_dimension(0),
      m_valueType(valueType)
{
    LOG4CXX_TRACE(logger, getName() << ": ctor");
    m_errorHandler = m_shared.get();
}

MultiDimAdmin::~MultiDimAdmin()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor");
    std::vector<BaseView*> views;
    views.swap(m_views);
    for (BaseView* view : views)
        delete view;
    delete m_Main;
    m_Main = nullptr;
    m_buffers.clear();
    m_currentFlusher = nullptr;
}

// --- initialisation ------------------------------------------------------------------------

void MultiDimAdmin::init()
{
    LOG4CXX_TRACE(logger, getName() << ": init");
    Common::SmartPtr<DataCallBack> callBack;
    try {
        callBack = newCallBack("initiating the data");
        // Element values: the range set is opened (held while this runs)
        // and its element space chooses the view's kind.
        Common::SmartPtr<BaseSet> range;
        if (m_valueType == varnu::ValueType_Element) {
            const std::string rangeName = remoteCall(
                *m_shared, "initiating the data", [this](DUVE::Status& status) { return m_data->getRange(status); });
            range = getOwningSession()->internalGetSet(rangeName.c_str());
        }
        m_Main = newView(m_data.get(), nullptr, callBack, range.get());
        LOG4CXX_TRACE(logger, getName() << ": wrapped_init");
        const DUVE::DataInfo info = remoteCall(*m_shared, "initiating the data", [&](DUVE::Status& status) {
            return m_data->initData(callBack.get(), status);
        });
        checkDataInfo(info);
        m_dimension = info.Dimension;
        m_Main->initDefaultDomains(info.RootSets, info.DomainSets);
        m_readOnly = info.ReadOnly;
    } catch (InternalException&) {
        abandonInit(callBack.get());
        throw;
    }
}

Common::SmartPtr<DataCallBack> MultiDimAdmin::newCallBack(const char* operation)
{
    Common::SmartPtr<DataCallBack> callBack(new DataCallBack(m_shared.get()));
    try {
        getOwningSession()->getCore()->activate(callBack.get(), nullptr, 0);
    } catch (...) {
        m_shared->onRemoteException(operation);
    }
    return callBack;
}

MultiDimView* MultiDimAdmin::newView(DUVE::IData* remote, Filter* filter, const Common::SmartPtr<DataCallBack>& callBack,
                                     BaseSet* range)
{
    switch (m_valueType) {
    case varnu::ValueType_Double:
        return new DoubleDataView(remote, this, filter, callBack);
    case varnu::ValueType_Int:
        return new IntDataView(remote, this, filter, callBack);
    case varnu::ValueType_String:
        return new StringDataView(remote, this, filter, callBack);
    default:
        break;
    }
    if (range->getElementSpace()->isInteger())
        return new IntElementDataView(remote, this, filter, callBack, range);
    return new StringElementDataView(remote, this, filter, callBack, range);
}

BaseScalarDataView* MultiDimAdmin::newScalarView(DUVE::IData* remote, Filter* filter)
{
    switch (m_valueType) {
    case varnu::ValueType_Double:
        return new DoubleScalarDataView(remote, this, filter);
    case varnu::ValueType_Int:
        return new IntScalarDataView(remote, this, filter);
    case varnu::ValueType_String:
        return new StringScalarDataView(remote, this, filter);
    default:
        break;
    }
    BaseSet* range = getRange();
    if (range->getElementSpace()->isInteger())
        return new IntElementScalarDataView(remote, this, filter, range);
    return new StringElementScalarDataView(remote, this, filter, range);
}

BaseSet* MultiDimAdmin::getRange() const
{
    const ElementDataView* main = dynamic_cast<const ElementDataView*>(m_Main);
    return main ? main->getRange() : nullptr;
}

Common::SmartPtr<DUVE::IData> MultiDimAdmin::openRemoteView(const DUVE::Filter& hostFilter, DataCallBack* callBack,
                                                           const char* operation)
{
    Common::SmartPtr<DUVE::IData> remote;
    try {
        // Held before the status is looked at: a refused view is closed.
        remoteCall(*m_shared, operation, [&](DUVE::Status& status) {
            remote = m_data->openDataView(hostFilter, callBack, status);
        });
    } catch (InternalException&) {
        m_shared->closeDuveData(remote.get());
        throw;
    }
    if (!remote)
        m_shared->localError(varnu::InternalError, "The host gave no data object for the view.");
    return remote;
}

void MultiDimAdmin::checkDataInfo(const DUVE::DataInfo& info) const
{
    const size_t dimension = static_cast<size_t>(info.Dimension);
    if (info.Dimension >= 0 && info.RootSets.size() == dimension && info.DomainSets.size() == dimension)
        return;
    std::ostringstream text;
    text << "The host described the data inconsistently: dimension " << info.Dimension << ", "
         << info.RootSets.size() << " root sets, " << info.DomainSets.size() << " domain sets.";
    m_shared->localError(varnu::InternalError, text.str().c_str());
}

void MultiDimAdmin::abandonInit(DataCallBack* callBack)
{
    LOG4CXX_DEBUG(logger, getName() << ": init failed, the identifier is closed");
    // One-way close of the host object; the proxy goes with it.
    BaseData::onSingleClose();
    if (m_Main)
        m_Main->internalClose(false);
    else if (callBack)
        callBack->deactivate();
    // The default view goes with the identifier and retires its call-back.
    delete this;
}

// --- queries and forwarded operations -------------------------------------------------------

varnu::DataType MultiDimAdmin::getType()
{
    LOG4CXX_TRACE(logger, getName() << ": getType()");
    return varnu::DataType_MultiDim;
}

varnu::ValueType MultiDimAdmin::getValueType()
{
    return m_valueType;
}

int MultiDimAdmin::getDimension()
{
    LOG4CXX_TRACE(logger, getName() << ": getDimension()");
    return m_dimension;
}

int MultiDimAdmin::getCardinality()
{
    return m_Main->getCardinality();
}

void MultiDimAdmin::setValues(const double* values, int count)
{
    m_Main->setValues(values, count);
}

void MultiDimAdmin::setValues(const int* values, int count)
{
    m_Main->setValues(values, count);
}

void MultiDimAdmin::setValues(const char* const* values, int count)
{
    m_Main->setValues(values, count);
}

void MultiDimAdmin::setValues(const std::string* values, int count)
{
    m_Main->setValues(values, count);
}

void MultiDimAdmin::setValuesCMO(const double* values, int count)
{
    m_Main->setValuesCMO(values, count);
}

void MultiDimAdmin::setValuesCMO(const int* values, int count)
{
    m_Main->setValuesCMO(values, count);
}

void MultiDimAdmin::setValuesCMO(const char* const* values, int count)
{
    m_Main->setValuesCMO(values, count);
}

void MultiDimAdmin::setValuesCMO(const std::string* values, int count)
{
    m_Main->setValuesCMO(values, count);
}

double MultiDimAdmin::getDouble(const varnu::ITuple* tuple)
{
    return m_Main->getDouble(tuple);
}

double MultiDimAdmin::getDouble(const varnu::Tuple& tuple)
{
    return m_Main->getDouble(tuple);
}

int MultiDimAdmin::getInt(const varnu::ITuple* tuple)
{
    return m_Main->getInt(tuple);
}

int MultiDimAdmin::getInt(const varnu::Tuple& tuple)
{
    return m_Main->getInt(tuple);
}

const varnu::IElement* MultiDimAdmin::getElement(const varnu::ITuple* tuple)
{
    return m_Main->getElement(tuple);
}

const varnu::IElement* MultiDimAdmin::getElement(const varnu::Tuple& tuple)
{
    return m_Main->getElement(tuple);
}

const char* MultiDimAdmin::getString(const varnu::ITuple* tuple)
{
    return m_Main->getString(tuple);
}

const char* MultiDimAdmin::getString(const varnu::Tuple& tuple)
{
    return m_Main->getString(tuple);
}

const varnu::ISetData* MultiDimAdmin::getIndexDomain(int index)
{
    return m_Main->getIndexDomain(index);
}

varnu::IIterator* MultiDimAdmin::createIterator(int TuplesAhead)
{
    return m_Main->createIterator(TuplesAhead);
}

varnu::ITuple* MultiDimAdmin::createTuple()
{
    return m_Main->createTuple();
}

varnu::IElement* MultiDimAdmin::createElementValue()
{
    return m_Main->createElementValue();
}

void MultiDimAdmin::setValue(const varnu::ITuple* tuple, double value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::Tuple& tuple, double value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::ITuple* tuple, int value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::Tuple& tuple, int value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::ITuple* tuple, const varnu::IElement* value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::Tuple& tuple, const varnu::IElement* value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::ITuple* tuple, const char* value)
{
    m_Main->setValue(tuple, value);
}

void MultiDimAdmin::setValue(const varnu::Tuple& tuple, const char* value)
{
    m_Main->setValue(tuple, value);
}

bool MultiDimAdmin::tupleCompatible(const varnu::ITuple* tuple)
{
    return m_Main->tupleCompatible(tuple);
}

bool MultiDimAdmin::tupleValid(const varnu::ITuple* tuple)
{
    return m_Main->tupleValid(tuple);
}

void MultiDimAdmin::insert(const varnu::Tuple& tuple, double value)
{
    m_Main->insert(tuple, value);
}

void MultiDimAdmin::insert(const varnu::Tuple& tuple, int value, bool addIfMissing)
{
    m_Main->insert(tuple, value, addIfMissing);
}

void MultiDimAdmin::insert(const varnu::Tuple& tuple, const varnu::IElement* value)
{
    m_Main->insert(tuple, value);
}

void MultiDimAdmin::insert(const varnu::Tuple& tuple, const char* value, bool addIfMissing)
{
    m_Main->insert(tuple, value, addIfMissing);
}

bool MultiDimAdmin::flush()
{
    return m_Main->flush();
}

// --- views and filters ---------------------------------------------------------------------

varnu::IIterator* MultiDimAdmin::createIterator(varnu::IFilter* filter, int TuplesAhead)
{
    if (TuplesAhead < 1)
        return m_Main->createIterator(TuplesAhead);
    return m_Main->createIter(TuplesAhead, Filter::of(filter));
}

varnu::IDataView* MultiDimAdmin::openView(varnu::IFilter* filter)
{
    LOG4CXX_TRACE(logger, getName() << ": openView, filter: " << static_cast<const void*>(filter));
    // Held across the call: a failed opening's clean-up may end this
    // identifier (see below).
    const Common::SmartPtr<SharedMultiDim> shared(m_shared);
    return guardedCall(*shared, static_cast<varnu::IDataView*>(nullptr), [&]() -> varnu::IDataView* {
        Filter* own = Filter::of(filter);
        if (!own)
            m_shared->localError(varnu::InvalidUse, "openView needs a filter made by createFilter.");
        // A position fixed to a label new to the host goes with the host's
        // number: realised first, as an iterator's filter is.
        if (own->holdsTemporaryElement())
            getOwningSession()->flibAll();
        DUVE::Filter hostFilter;
        const int free = own->createDuveFilter(m_Main->getDomainSets(), hostFilter);
        // A view without free positions is a scalar view: no flushes, no
        // call-back object.
        Common::SmartPtr<DataCallBack> callBack;
        if (free > 0)
            callBack = newCallBack("openView");
        Common::SmartPtr<DUVE::IData> remote;
        std::unique_ptr<BaseView> view;
        try {
            LOG4CXX_TRACE(logger, getName() << ": openView");
            remote = openRemoteView(hostFilter, callBack.get(), "openView");
            if (free > 0) {
                MultiDimView* multiDim = newView(remote.get(), own, callBack, getRange());
                view.reset(multiDim);
                multiDim->initDomainsAndElementspaces();
            } else {
                BaseScalarDataView* scalar = newScalarView(remote.get(), own);
                view.reset(scalar);
                scalar->initValueAndDefault();
            }
        } catch (InternalException& e) {
            // Nothing stays open: the view (which retires the call-back with
            // it), or else the call-back; the host's view is closed. The
            // view gives back set references (its filter copy, an element
            // view's range): the sets go last, and the call-back that
            // receives the failed end of one may close all data or the
            // session, this identifier with them.
            const std::unique_ptr<InternalException> failure(new InternalException(e));
            HeldSets held(*getOwningSession());
            if (view)
                view->internalClose(false);
            else if (callBack)
                callBack->deactivate();
            view.reset();
            m_shared->closeDuveData(remote.get());
            if (!held.releaseBefore(failure))
                return nullptr;
            throw InternalException(*failure);
        }
        addView(view.get());
        return static_cast<varnu::IDataView*>(view.release());
    });
}

ScalarViewIterator* MultiDimAdmin::createScalarIterator(Filter* filter, DUVE::Filter& hostFilter)
{
    Common::SmartPtr<DUVE::IData> remote = openRemoteView(hostFilter, nullptr, "openScalarViewForIterator");
    ScalarViewIterator* iterator = new ScalarViewIterator(m_Main, newScalarView(remote.get(), filter));
    m_Main->addIterator(iterator);
    return iterator;
}

varnu::IFilter* MultiDimAdmin::createFilter()
{
    LOG4CXX_TRACE(logger, getName() << ": createFilter()");
    if (m_dimension < 1) {
        m_shared->directError(varnu::InvalidUse, "Data without index positions cannot be filtered.");
        return nullptr;
    }
    return (new Filter(m_Main->getDomainSets()))->handOut();
}

void MultiDimAdmin::sync()
{
    LOG4CXX_TRACE(logger, getName() << ":  sync()");
    guardedCall(*m_shared, [this] {
        // Its own work is the wait: what the host refused of the writes it
        // awaited is what it reports, once every answer is in.
        const std::unique_ptr<InternalException> refused = keepingRefusals([this] {
            flushWriter();
            waitforFlusherToFinish();
        });
        if (refused)
            throw *refused;
    });
}

void MultiDimAdmin::addView(BaseView* view)
{
    LOG4CXX_TRACE(logger, getName() << ":  addView");
    m_views.push_back(view);
}

void MultiDimAdmin::removeView(BaseView* view)
{
    if (!view)
        return;
    std::vector<BaseView*>::iterator it = std::find(m_views.begin(), m_views.end(), view);
    if (it != m_views.end())
        m_views.erase(it);
    if (static_cast<BaseView*>(m_writer) == view)
        m_writer = nullptr;
    delete view;
}

// --- emptying, change notices, closing -------------------------------------------------

void MultiDimAdmin::empty()
{
    guardedCall(*m_shared, [this] {
        errorIfReadOnly();
        m_writer = nullptr;
        for (BufferBase* buffer : m_buffers)
            buffer->clear();
        const bool buffering = !m_buffers.empty();
        removeBuffers();
        if (buffering)
            getOwningSession()->stopBuffering(this);
        // What the host refused of the flushes in flight stops nothing of
        // the empty: it is reported after.
        const std::unique_ptr<InternalException> refused = keepingRefusals([this] { waitforFlusherToFinish(); });
        throwAfter(refused, [this] {
            remoteCall(*m_shared, "empty", [this](DUVE::Status& status) { m_data->empty(status); });
            getOwningSession()->getChangedData();
            for (BaseView* view : m_views)
                view->frontendSetEmpty();
            m_Main->frontendSetEmpty();
            m_cardinality = 0;
        });
    });
}

void MultiDimAdmin::onChanged(int dataVersion)
{
    LOG4CXX_TRACE(logger, getName() << ": onChanged(" << dataVersion << ")");
    for (BaseView* view : m_views)
        view->onChanged(dataVersion);
    if (m_Main)
        m_Main->onChanged(dataVersion);
}

void MultiDimAdmin::onSingleClose()
{
    LOG4CXX_TRACE(logger, getName() << ": onSingleClose()");
    // The views close also when sending the pending writes failed: they
    // must not outlive their identifier's registration.
    std::unique_ptr<InternalException> failure;
    m_shared->takeNotSent();
    try {
        // What the host refused of earlier writes stops nothing of the
        // send: reported with the close's failure, after.
        failure = keepingRefusals([this] { flushWriter(); });
        // A send of this flush that failed in the remote layer left its
        // failure for the identifier's next wait, which never comes: it is
        // this close's. A failed answer to an earlier flush stays for the
        // session's next wait, as it would without the close.
        if (m_shared->takeNotSent())
            m_shared->handleMessages();
    } catch (InternalException& e) {
        // The refusals kept, first: each is reported once.
        if (failure)
            e.putFirst(failure->getMessages());
        failure.reset(new InternalException(e));
    }
    if (!m_buffers.empty())
        getOwningSession()->stopBuffering(this);
    // The sets go last, after everything the views hold.
    HeldSets held(*getOwningSession());
    for (BaseView* view : m_views)
        view->internalClose(false);
    m_Main->internalClose(false);
    Common::SmartPtr<DUVE::IData> data(m_data);
    m_data = nullptr;
    // Closed once the outstanding flushes are answered; until then the
    // session keeps the flush state, so that its time-outs reach it.
    if (m_shared->closeDuveData(data.get()))
        getOwningSession()->keepClosingFlushState(m_shared.get());
    held.releaseBefore(failure);
    if (failure)
        throw *failure;
}

void MultiDimAdmin::onLastClose()
{
    m_shared->takeNotSent();
    const std::unique_ptr<InternalException> refused = keepingRefusals([this] { flushWriter(); });
    // A send that failed in the remote layer left its failure for the
    // identifier's next wait: it is this close's, told after the refusals.
    throwAfter(refused, [this] {
        if (m_shared->takeNotSent())
            m_shared->handleMessages();
    });
}

void MultiDimAdmin::onSessionClose()
{
    for (BaseView* view : m_views)
        view->internalClose(true);
    if (m_Main)
        m_Main->internalClose(true);
    m_shared->onSessionClose();
    BaseData::onSessionClose();
}

void MultiDimAdmin::appendHandedOut(std::vector<const void*>& keys) const
{
    for (const BaseView* view : m_views) {
        keys.push_back(endedKey(view));
        view->appendIterators(keys);
    }
    if (m_Main)
        m_Main->appendIterators(keys);
}

void MultiDimAdmin::onFlushesTimeOut()
{
    handleTimeOut();
}

// --- the session's flushes ---------------------------------------------------------------

void MultiDimAdmin::flushBuffers(int requestNr, const Common::Time& deadline)
{
    // The flush sets the budget count back to 0: room left in a buffer
    // without entries (its entries were dropped) goes back with it.
    for (BufferBase* buffer : m_buffers)
        buffer->releaseRoomWhenEmpty();
    if (!m_writer || !m_writer->hasPendingWrites())
        return;
    onChanged(-1);
    m_writer->doFlib(requestNr, deadline);
}

int MultiDimAdmin::renumberBuffers(const RenumberArray& map)
{
    int dropped = 0;
    for (BufferBase* buffer : m_buffers)
        dropped += buffer->renumber(map);
    return dropped;
}

void MultiDimAdmin::handleTimeOut()
{
    m_shared->handleTimeOut();
    if (m_currentFlusher) {
        m_currentFlusher->onTimeOut();
        m_currentFlusher = nullptr;
    }
}

bool MultiDimAdmin::holdsUnsentWrites() const
{
    return m_writer && m_writer->hasPendingWrites();
}

void MultiDimAdmin::removeBuffers()
{
    std::vector<BufferBase*> buffers;
    buffers.swap(m_buffers);
    // Each leaves its view on the way.
    for (BufferBase* buffer : buffers)
        delete buffer;
    m_writer = nullptr;
}

// --- write coordination --------------------------------------------------------------------

void MultiDimAdmin::registerBuffer(BufferBase* buffer)
{
    if (m_buffers.empty())
        getOwningSession()->registerBuffering(this);
    m_buffers.push_back(buffer);
}

void MultiDimAdmin::removeBuffer(BufferBase* buffer)
{
    std::vector<BufferBase*>::iterator it = std::find(m_buffers.begin(), m_buffers.end(), buffer);
    if (it != m_buffers.end())
        m_buffers.erase(it);
    if (m_writer && m_writer->getBuffer() == buffer)
        m_writer = nullptr;
    if (m_buffers.empty())
        getOwningSession()->stopBuffering(this);
}

void MultiDimAdmin::prepareForWrite(MultiDimView* view)
{
    if (view != m_writer)
        flushWriter();
    m_writer = view;
}

std::unique_ptr<InternalException> MultiDimAdmin::prepareForRead()
{
    // What the host refused of earlier writes (entries, labels: code 5) is
    // no failure of the read, which answers the host's value: handed back
    // for after it. A flush that failed otherwise (the host's own error)
    // fails the read, with the refusals first.
    std::unique_ptr<InternalException> kept = keepingRefusals([this] {
        flushWriter();
        waitforFlusherToFinish();
    });
    if (!kept)
        return kept;
    std::vector<varnu::VarnuMessage> refusals;
    std::vector<varnu::VarnuMessage> failures;
    for (const varnu::VarnuMessage& message : kept->getMessages())
        (message.code == varnu::RuntimeError ? refusals : failures).push_back(message);
    if (!failures.empty()) {
        refusals.insert(refusals.end(), failures.begin(), failures.end());
        throw InternalException(std::move(refusals));
    }
    return kept;
}

void MultiDimAdmin::prepareForIteration()
{
    flushWriter();
    waitforFlusherToFinish();
}


void MultiDimAdmin::prepareForSyncWrite()
{
    flushWriter();
    m_writer = nullptr;
    waitforFlusherToFinish();
}

void MultiDimAdmin::setCurrentFlusher(MultiDimView* view, int entries)
{
    LOG4CXX_TRACE(logger, getName() << "Changed Currentflusher");
    m_currentFlusher = view->getCallBack();
    m_shared->addFlush(entries);
}

void MultiDimAdmin::waitforFlusherToFinish()
{
    if (!m_currentFlusher)
        return;
    try {
        Session* session = getOwningSession();
        m_shared->waitForData(session->getTimeout(), "flusher to finish flushing", session->getConnectionWatch());
    } catch (InternalException&) {
        // The wait marked itself expired under the flush state's lock; the
        // rest of the time-out runs here, without it.
        if (m_shared->takeExpiredWait()) {
            Common::SmartPtr<DataCallBack> flusher(m_currentFlusher);
            m_currentFlusher = nullptr;
            flusher->onTimeOut();
            getOwningSession()->timeOutMultiDimFlush(this);
            m_shared->handleTimeOut();
        }
        throw;
    }
    m_currentFlusher = nullptr;
}

void MultiDimAdmin::flushWriter()
{
    if (!m_writer || !m_writer->hasPendingWrites())
        return;
    if (hasNewLabels()) {
        // Realises the labels, renumbers and sends every buffer, this one
        // included.
        getOwningSession()->flibAll();
        return;
    }
    waitforFlusherToFinish();
    onChanged(-1);
    Session* session = getOwningSession();
    const int requestNr = session->getCurrentRequestNr();
    try {
        m_writer->doFlib(requestNr, Common::Time());
    } catch (Session::FlushException&) {
        session->handleFlushErrors();
    }
}

std::unique_ptr<InternalException> MultiDimAdmin::prepareForSetValues(MultiDimView* view)
{
    if (m_writer == view && view->hasPendingWrites()) {
        // The array replaces them.
        view->getBuffer()->clear();
        m_writer = nullptr;
    }
    // Another writer's entries go first; what the host refused of earlier
    // writes stops nothing of the array: handed back for after it.
    std::unique_ptr<InternalException> refused = keepingRefusals([this] {
        flushWriter();
        waitforFlusherToFinish();
    });
    m_currentFlusher = view->getCallBack();
    // The array's batches are one write.
    m_shared->beginWrite();
    return refused;
}

void MultiDimAdmin::flushDomainWriter(FullDomainWriter* writer)
{
    // What the host refused of the array's earlier batches (or of earlier
    // writes: entries and labels, code 5) stops no batch: it stays stored
    // for the session's next report (or the identifier's next wait), and
    // the array goes whole. Any other failure of an earlier flush (the
    // host's own error) stops the write.
    if (m_shared->hasErrorBesides(varnu::RuntimeError)) {
        m_shared->handleMessages();
        m_shared->localError(varnu::InternalError, "An earlier flush failed.");
    }
    Session* session = getOwningSession();
    try {
        session->increaseActiveFlushCount(Common::Time());
    } catch (Session::FlushException&) {
        session->handleFlushErrors();
    }
    // As a buffer flush: the session's next waiting flush asks the host
    // what changed.
    session->setDirty();
    onChanged(-1);
    m_shared->addFlush(writer->batchEntries());
    if (!m_shared->sendCounted(writer->sendName(), [writer] { writer->flush(); }))
        m_shared->handleMessages();
}

std::unique_ptr<InternalException> MultiDimAdmin::keepingRefusals(const std::function<void()>& step)
{
    std::unique_ptr<InternalException> refused;
    // A refusal ends a wait as soon as its answer is in, before the writer's
    // writes went: the wait for the identifier's earlier flushes (budget
    // flushes whose calls were in flight) raises each refused answer as it
    // comes. Every such raise takes the messages it throws, so each pass
    // either finishes or uses up answers of calls already sent, of which
    // there are only so many; the session's time-out bounds the whole all
    // the same.
    Session* session = getOwningSession();
    // Taken on every buffered write, used only when a step fails: the coarse
    // clock (a tick early at most, on a time-out of seconds).
    const Common::Time deadline = session->effectiveDeadline(Common::Time(), Common::Time::NowCoarse());
    for (;;) {
        try {
            step();
            return refused;
        } catch (InternalException& e) {
            const std::vector<varnu::VarnuMessage>& messages = e.getMessages();
            const bool communication =
                std::any_of(messages.begin(), messages.end(),
                            [](const varnu::VarnuMessage& m) { return m.code == varnu::CommunicationError; });
            // A send that failed stops it too: its entries stay buffered,
            // and a step again would send them again, into the same failure.
            if (e.isConnectionFailure() || communication || session->getConnectionWatch()->isLost() ||
                Common::Time::Now() >= deadline || m_shared->takeNotSent()) {
                // The refusals kept so far were taken from the report state:
                // they leave with this failure, first, or nobody hears of
                // them. The failure keeps its kind (a connection failure
                // stays one), so it is thrown itself.
                if (refused) {
                    e.putFirst(refused->getMessages());
                    // A refusal past the deadline may share a cause with
                    // them. The connection's message keeps its place.
                    if (!e.isConnectionFailure())
                        joinRefusedEntries(e.getMessages());
                }
                throw;
            }
            if (!refused)
                refused.reset(new InternalException(e));
            else
                refused->addMessages(messages);
            // One cause over several calls is one message with the totals.
            joinRefusedEntries(refused->getMessages());
        }
    }
}

bool MultiDimAdmin::hasNewLabels() const
{
    for (ElementSpace* space : m_Main->getElementSpaces()) {
        if (space->hasInsert())
            return true;
    }
    // Element values may name labels new to the range's root set too.
    const BaseSet* range = getRange();
    return range && range->getElementSpace()->hasInsert();
}

} // namespace duzo4rar
