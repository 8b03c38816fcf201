/*
 * Walks the tuples of a view block by block and finds the first tuple at or after a key. Requests
 * go out through m_remote, blocks come back through the ring, and m_block with m_position marks
 * the tuple that value and tuple access read. init must run before the first move, because the
 * requests use m_remote untested. A move that needs new blocks lets go of the block in hand first,
 * asks the ring how many to request, then waits for one; an empty block means the end. Checks
 * throw inside guardedCall, which passes the failure to the ring's handler and returns the
 * fallback value.
 */
#include "data/MultiDimIterator.h"

#include "data/Filter.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "session/GuardedCall.h"
#include "session/RemoteCall.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/HeldSets.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/KeptCopy.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <memory>
#include <sstream>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MultiDimIterator"));

// What a reference-returning access refers to after a handled failure.
const double kNoDouble = 0.0;
const int kNoInt = 0;
const std::string kNoString;

} // namespace

// dimension has to equal the number of domain sets collected below: it sizes m_key, and the later
// loops index m_domainSets with it. m_block starts null and m_position at -1, so the first next()
// finds no block to step in and fetches one.
MultiDimIterator::MultiDimIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack,
                                   Filter* filter)
    : m_view(view),
      m_ring(new MultiDimIteratorData(view->getName(), callBack)),
      m_remote(),
      m_callBack(),
      m_domainSets(),
      m_status(Running),
      m_dimension(dimension),
      m_dataVersion(-1),
      m_filter(nullptr),
      m_key(static_cast<size_t>(dimension), 0),
      m_position(-1),
      m_block(nullptr),
      m_last(-1),
      m_values(nullptr),
      m_tuple(nullptr)
{
    const std::vector<Common::SmartPtr<BaseSet> >& sets = view->getDomainSets();
    if (filter) {
        // The default view's positions, those the filter leaves free.
        m_filter = new Filter(*filter);
        // With three positions of which position 1 is fixed, m_domainSets receives the sets of
        // positions 0 and 2, and a tuple of this iterator has two entries. From here on an index
        // counts free positions, not those of the filter.
        for (int i = 0; i < filter->getDimension(); ++i) {
            if (filter->isFixed(i))
                continue;
            BaseSet* restricted = filter->getDomain(i);
            // A null domain means the filter does not restrict this position, so the view's own
            // set stands in and no entry of m_domainSets comes from a null filter domain.
            m_domainSets.push_back(restricted ? restricted : sets[static_cast<size_t>(i)].get());
        }
    } else {
        if (view->getFilter())
            m_filter = new Filter(*view->getFilter());
        m_domainSets = sets;
    }
}

// The own tuple and the filter copy are not released here: close() or parentClosed() has to have
// dealt with them before the view deletes the iterator.
MultiDimIterator::~MultiDimIterator()
{
    LOG4CXX_TRACE(logger, logName() << ": dtor");
    // No call-back starts after this; terminate waits for one that runs.
    if (m_callBack)
        m_callBack->deactivate();
    m_ring->terminate();
    m_ring = nullptr;
    m_domainSets.clear();
    m_callBack = nullptr;
    m_remote = nullptr;
}

const char* MultiDimIterator::getName() const
{
    return m_view->getName();
}

const std::string& MultiDimIterator::logName() const
{
    return m_view->logName();
}

void MultiDimIterator::init(DUVE::IIterator* remote, MultiDimIteratorCallBack* callBack, int blockCount,
                            int blocksAhead, int dataVersion)
{
    m_remote = remote;
    m_callBack = callBack;
    m_ring->init(blockCount, blocksAhead, m_dimension);
    m_dataVersion = dataVersion;
}

// --- moving --------------------------------------------------------------------------------

void MultiDimIterator::requestBlocks(bool includeNext)
{
    // PrepareBlocks may answer 0, and then nothing is sent. The generation is read once, so that
    // the n requests of this round carry the same number.
    const int n = m_ring->PrepareBlocks(includeNext);
    const int generation = m_ring->getGeneration();
    LOG4CXX_TRACE(logger, logName() << ": wrapped.requestNextBlock (x " << n << " (reqNr :" << generation << ")");
    for (int i = 0; i < n; ++i) {
        try {
            m_remote->requestNextBlock(generation);
        } catch (...) {
            m_ring->onRemoteException("requestNextBlock");
        }
    }
}

bool MultiDimIterator::standOn(DataBlockBase* block, int position)
{
    hold(block);
    m_position = position;
    return true;
}

// Passing the unchanged status through setStatus recomputes m_last and m_values for the new block.
// Assigning m_block directly would leave m_values pointing into the old block, whose slot may be
// refilled.
void MultiDimIterator::hold(DataBlockBase* block)
{
    m_block = block;
    setStatus(m_status);
}

void MultiDimIterator::setStatus(IteratorStatus status)
{
    m_status = status;
    // A block of 3 tuples gives m_last 2: next() steps from 0 to 1 to 2 by itself, and at 2 the
    // test 2 < 2 fails and nextBlock takes over. An empty block gives -1, the same as no block.
    // Out of date or at end also gives -1, which forces next() into nextBlock, where the status is
    // reported.
    m_last = m_block && status == Running ? static_cast<int>(m_block->getSize()) - 1 : -1;
    m_values = m_block && status != OutOfDate && !m_block->withheldCode() ? m_block->getValues() : nullptr;
}

bool MultiDimIterator::next()
{
    if (LOG4CXX_UNLIKELY(log4cxx::Logger::isTraceEnabledFor(logger)))
        trace(logger, ": next()");
    // The common step first: the next tuple of the block in hand (m_last is
    // -1 unless running on one).
    if (m_position < m_last) {
        ++m_position;
        return true;
    }
    return nextBlock();
}

__attribute__((noinline)) bool MultiDimIterator::nextBlock()
{
    return guardedCall(*m_ring, false, [this] {
        // The status is tested before the position moves, so a refused next() leaves m_position as
        // it was. Both localError calls must leave by exception, since the code below assumes a
        // running iterator.
        if (m_status == OutOfDate)
            m_ring->localError(varnu::RuntimeError, MultiDimIteratorData::OutOfDateText);
        if (m_status == AtEnd)
            m_ring->localError(varnu::InvalidUse, "Iterator already at end.");
        if (m_block && ++m_position < static_cast<int>(m_block->getSize()))
            return true;
        // The block's slot is requested again: from now on a TULK thread may
        // refill or free it.
        hold(nullptr);
        requestBlocks(true);
        // Set before the wait, which can throw. With m_block null the position means nothing, and
        // m_last of -1 keeps the next call from stepping.
        m_position = 0;
        DataBlockBase* block = awaitBlock();
        if (block->getSize() == 0) {
            setStatus(AtEnd);
            return false;
        }
        return standOn(block, 0);
    });
}

const Common::TimeDelta& MultiDimIterator::getSessionTimeout() const
{
    return m_view->getSession()->getTimeout();
}

void MultiDimIterator::setRunning()
{
    if (m_status != Running)
        LOG4CXX_TRACE(logger, logName() << ": setRunning()");
    setStatus(Running);
}

// Expects to run inside a guardedCall, as reset() and lowerBound() do, since its failures leave as
// exceptions.
void MultiDimIterator::resetSequence()
{
    // The block is let go before the ring is reset, because the reset gives its slot up for reuse.
    hold(nullptr);
    m_position = -1;
    m_view->getIdentifier()->prepareForIteration();
    const int generation = m_ring->reset();
    // Comes after the flush in prepareForIteration: a write that goes out marks the iterator out
    // of date, and running again must be the last word.
    setRunning();
    // The host call works on a local copy. If it throws, m_dataVersion keeps its former value and
    // setOutOfDate goes on comparing with that.
    int version = m_dataVersion;
    remoteCall(*m_ring, "reset", [&](DUVE::Status& status) { m_remote->reset(generation, version, status); });
    m_dataVersion = version;
}

void MultiDimIterator::reset()
{
    LOG4CXX_DEBUG(logger, logName() << ": reset()");
    guardedCall(*m_ring, [this] { resetSequence(); });
}

bool MultiDimIterator::lowerBound(const varnu::ITuple* key)
{
    LOG4CXX_TRACE(logger, logName() << ": lowerBound()");
    return guardedCall(*m_ring, false, [&] {
        const Tuple& tuple = requireTuple(key);
        // A position without an element names no place to search from.
        if (!tuple.isValid())
            m_ring->localError(varnu::InvalidUse, "Invalid tuple.");
        requireDomainRoots(tuple);
        // The watch has to begin before resetSequence, whose flush can give new labels their final
        // numbers or have them refused; requireRealised below reports such a refusal in place of
        // the plain "Invalid tuple."
        NewLabelWatch newLabels;
        for (int i = 0; i < m_dimension; ++i)
            newLabels.watch(*tuple.internalGetElement(i));
        if (m_status == OutOfDate) {
            resetSequence();
        } else if (m_status == AtEnd) {
            // At the end no block is in hand. Stepping the ring back gives search() a held block
            // to start from; if there is none, m_block stays null and search() asks the host.
            hold(m_ring->cyclicPrevBlock());
            setRunning();
        }
        // Read after the reset, whose flush may have renumbered the tuple:
        // a label it had the host refuse, or an element deleted meanwhile,
        // names nothing to search from.
        for (int i = 0; i < m_dimension; ++i) {
            const ElNr n = tuple.internalGetElement(i)->getElementNr();
            if (n < LowestTemporaryElementNr) {
                newLabels.requireRealised(*m_ring, "nothing is searched.");
                m_ring->localError(varnu::InvalidUse, "Invalid tuple.");
            }
            // Each search that gets past this loop has overwritten every entry of m_key, so
            // nothing of an earlier key remains in it.
            m_key[static_cast<size_t>(i)] = n;
        }
        return search();
    });
}

// Works in two guarded steps: the first translates the key into the own tuple, the second is the
// ordinary search on that tuple. A failure in the first is already reported and the && skips the
// second. The own tuple is also what tuple() returns, so a pointer obtained there shows the key
// after this call.
bool MultiDimIterator::lowerBound(const varnu::Tuple& key)
{
    LOG4CXX_TRACE(logger, logName() << ": lowerBound(conv)");
    return guardedCall(*m_ring, false, [&] {
        if (!m_tuple)
            m_tuple = new InternTuple(m_dimension, m_domainSets);
        // An unset entry names no position to search from; the translation
        // would leave the one of the previous search.
        if (key.size() == m_dimension && !Tuple::setsEveryEntry(key))
            m_ring->localError(varnu::InvalidUse, "Invalid tuple.");
        Tuple::requireWholeLabels(key, *m_ring);
        m_tuple->fromTuple(key);
        return true;
    }) && lowerBound(m_tuple);
}

// A block's lowerBound answers a position, -2 when the key lies before its first tuple, or -1 when
// it lies after its last. Take a one-dimensional case with held blocks (10, 20) and (30, 40),
// standing on the second: key 40 is found at position 1; key 25 gives -2, then -1 in the first
// block, so the answer is 30, the first tuple of the second block.
bool MultiDimIterator::search()
{
    if (!m_block)
        return searchOnHost();
    int found = m_block->lowerBound(m_key.data());
    if (found >= 0)
        return standOn(m_block, found);
    if (found == -2) {
        // Back through the blocks still held.
        while (DataBlockBase* block = m_ring->cyclicPrevBlock()) {
            found = block->lowerBound(m_key.data());
            if (found >= 0)
                return standOn(block, found);
            if (found == -1) {
                // Between this block and the next: the next one's first.
                if (DataBlockBase* next = m_ring->cyclicNextBlock())
                    return standOn(next, 0);
                break;
            }
        }
        // Reached when the key lies before everything held, or when the following block is not to
        // be had. The first match may then be in a block the ring no longer has, so only the host
        // can tell.
        return searchOnHost();
    }
    // Forward through the blocks that arrived, requesting those that fall
    // due as next() does.
    while (DataBlockBase* block = m_ring->cyclicNextBlock()) {
        if (block->getSize() == 0) {
            m_ring->cyclicPrevBlock();
            hold(nullptr);
            setStatus(AtEnd);
            return false;
        }
        found = block->lowerBound(m_key.data());
        if (found == -1)
            continue;
        // A -2 here means the key falls into the gap before this block, since the preceding block
        // ended below it; the first tuple is then the answer. From (10, 20), key 25 lands on 30 at
        // position 0.
        standOn(block, found >= 0 ? found : 0);
        requestBlocks(false);
        return true;
    }
    return searchOnHost();
}

// Gives up all held blocks. The ring's reset starts a new generation, and one request carries the
// key together with the number of blocks wanted, unlike requestBlocks, which sends one call per
// block.
bool MultiDimIterator::searchOnHost()
{
    hold(nullptr);
    m_position = -1;
    const int generation = m_ring->reset();
    const int n = m_ring->PrepareBlocks(true);
    LOG4CXX_TRACE(logger, logName() << ": wrapped.requestSearchBlocks (" << n << " (reqNr :" << generation << ")");
    try {
        m_remote->requestSearchBlocks(generation, n, m_key);
    } catch (...) {
        m_ring->onRemoteException("requestSearchBlocks");
    }
    m_position = 0;
    DataBlockBase* block = awaitBlock();
    // An empty first block means that no tuple is at or after the key.
    if (block->getSize() == 0) {
        setStatus(AtEnd);
        return false;
    }
    return standOn(block, 0);
}

DataBlockBase* MultiDimIterator::awaitBlock()
{
    try {
        return m_ring->newBlock(getSessionTimeout(), m_view->getSession()->getConnectionWatch());
    } catch (...) {
        // Tells a refused block from other failures such as a time-out. Only the refusal changes
        // the status; after a time-out the iterator stays running without a block, and a later
        // next() asks again.
        if (m_ring->nextIsOutOfDate())
            setStatus(OutOfDate);
        throw;
    }
}

void MultiDimIterator::setOutOfDate(int dataVersion)
{
    // A negative version marks the iterator unconditionally, any other only when newer. With
    // m_dataVersion 7, a report of 7 is ignored while 8 or -1 marks it. The block stays in hand,
    // but setStatus clears m_values, so the fast value path closes at once.
    if (dataVersion < 0 || dataVersion > m_dataVersion)
        setStatus(OutOfDate);
}

// --- tuples --------------------------------------------------------------------------------

__attribute__((noinline, cold)) void MultiDimIterator::trace(const log4cxx::LoggerPtr& to, const char* what) const
{
    LOG4CXX_TRACE(to, logName() << what);
}

void MultiDimIterator::requireCarried() const
{
    // Without a block or while out of date this returns silently, leaving those failures to
    // onPosition.
    if (!m_block || m_status == OutOfDate || m_block->carried(m_position))
        return;
    // The tuple as messages show it, from the numbers the block holds.
    std::ostringstream tuple;
    tuple << "(";
    const ElNr* numbers = m_block->getTuple(m_position);
    for (int i = 0; i < m_dimension; ++i) {
        ElementSpace* space = m_domainSets[static_cast<size_t>(i)]->getElementSpace();
        tuple << (i ? ", " : "");
        // A label the encoding cannot carry either is named by its number:
        // its own failure would hide the text's.
        if (space->isInteger())
            tuple << numbers[i] - IntegerElNrOffset;
        else
            tuple << space->shownLabel(numbers[i]);
    }
    tuple << ")";
    m_ring->localError(varnu::RuntimeError,
                       notCarriedText(*m_view->getSession(), "The text at " + tuple.str()).c_str());
}

void MultiDimIterator::onPosition() const
{
    // Out of date first: a block the host refused (another session wrote)
    // leaves the iterator on none, and what the application is told is why.
    if (m_status == OutOfDate)
        m_ring->localError(varnu::RuntimeError, "Iterator out of date.");
    if (!m_block)
        m_ring->localError(varnu::InvalidUse, "Not currently on a position.");
}

void MultiDimIterator::onValue() const
{
    onPosition();
    // Code 0 means nothing was withheld; any other value is passed on as the message code, with
    // the block's own text.
    if (const int code = m_block->withheldCode())
        m_ring->localError(static_cast<varnu::VarnuMessageCode>(code), m_block->withheldText().c_str());
}

void MultiDimIterator::requireDomainRoots(const Tuple& tuple) const
{
    const int i = MultiDimView::otherRootPosition(tuple, m_domainSets);
    if (i >= 0)
        m_ring->localError(varnu::RuntimeError,
                           MultiDimView::notInDomainText(i, *tuple.internalGetElement(i),
                                                         *m_domainSets[static_cast<size_t>(i)])
                               .c_str());
}

const Tuple& MultiDimIterator::requireTuple(const varnu::ITuple* tuple) const
{
    // The cast also yields null for a null argument, which is therefore refused with the same
    // message as a foreign tuple.
    const Tuple* own = dynamic_cast<const Tuple*>(tuple);
    if (!own)
        m_ring->localError(varnu::InvalidUse, "The tuple was not made by this library.");
    own->requireSession(*m_ring, m_view->getSession());
    if (own->getDimension() != m_dimension) {
        std::ostringstream text;
        text << "The dimension of the tuple (" << own->getDimension() << ") does not match the dimension of the iterator ("
             << m_dimension << ").";
        m_ring->localError(varnu::InvalidUse, text.str().c_str());
    }
    return *own;
}

int MultiDimIterator::getDimension()
{
    LOG4CXX_TRACE(logger, logName() << ": getDimension()");
    return m_dimension;
}

varnu::ITuple* MultiDimIterator::createTuple()
{
    LOG4CXX_TRACE(logger, logName() << ": createTuple()");
    return (new Tuple(m_dimension, m_domainSets))->handOut();
}

// Returns the same object on each call and refreshes it in place, so an application that keeps the
// pointer sees it change with the next call. It is created on first use.
const varnu::ITuple* MultiDimIterator::tuple() const
{
    LOG4CXX_TRACE(logger, logName() << ": tuple()");
    return guardedCall(*m_ring, static_cast<const varnu::ITuple*>(nullptr), [this] {
        onPosition();
        if (!m_tuple)
            m_tuple = new InternTuple(m_dimension, m_domainSets);
        const ElNr* numbers = m_block->getTuple(m_position);
        for (int i = 0; i < m_dimension; ++i)
            m_tuple->internalGetElement(i)->setElementNr(numbers[i]);
        return static_cast<const varnu::ITuple*>(m_tuple);
    });
}

bool MultiDimIterator::ownTupleHoldsElements() const
{
    // clearBuffers unsets every registered tuple, this one too.
    for (int i = 0; i < m_dimension; ++i) {
        if (m_tuple->internalGetElement(i)->getElementNr() < 0)
            return false;
    }
    return true;
}

void MultiDimIterator::getTuple(varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, logName() << ": getTuple()");
    guardedCall(*m_ring, [&] {
        onPosition();
        const Tuple& target = requireTuple(tuple);
        // The numbers are copied without translation, which is right only if each target element
        // counts in the same root set as the domain set of its position.
        requireDomainRoots(target);
        const ElNr* numbers = m_block->getTuple(m_position);
        for (int i = 0; i < m_dimension; ++i)
            target.internalGetElement(i)->setElementNr(numbers[i]);
    });
}

bool MultiDimIterator::tupleValid(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, logName() << ": tupleValid()");
    const Tuple* checked = guardedCall(*m_ring, static_cast<const Tuple*>(nullptr),
                                       [&] { return &requireTuple(tuple); });
    // A null result means guardedCall has already reported the failure. A tuple over another root
    // set is no failure here, just not valid, so it gets false without a message.
    if (!checked || MultiDimView::otherRootPosition(*checked, m_domainSets) >= 0)
        return false;
    // The own tuple holds a tuple of a block: one the host holds in the
    // state the iteration reads, so every position is in its domain set
    // there, whatever the kept contents of the sets say.
    if (checked == m_tuple && ownTupleHoldsElements())
        return true;
    try {
        for (int i = 0; i < m_dimension; ++i) {
            if (!KeptCopy::holdsNamed(*m_domainSets[static_cast<size_t>(i)], checked->internalGetElement(i)->getElementNr()))
                return false;
        }
    } catch (InternalException&) {
        return false;
    }
    return true;
}

// --- values: the cast errors of the kinds the value class does not read ----------------

const double& MultiDimIterator::asDouble()
{
    // Reached when the value class has not overridden the access, that is, for a kind of value the
    // view does not hold. If the handler returns, a reference still has to refer to something that
    // outlives the call, hence the constant; the pointer versions return null.
    m_ring->eGetDouble(m_view->valuetype());
    return kNoDouble;
}

const int& MultiDimIterator::asInt()
{
    m_ring->eGetInt(m_view->valuetype());
    return kNoInt;
}

const varnu::IElement* MultiDimIterator::asElement()
{
    m_ring->eGetElement(m_view->valuetype());
    return nullptr;
}

const std::string& MultiDimIterator::asString()
{
    m_ring->eGetString(m_view->valuetype());
    return kNoString;
}

const char* MultiDimIterator::asCString()
{
    m_ring->eGetChars(m_view->valuetype());
    return nullptr;
}

varnu::IElement* MultiDimIterator::createElementValue()
{
    m_ring->eGetElement(m_view->valuetype());
    return nullptr;
}

void MultiDimIterator::getValue(double&)
{
    // The argument is left untouched, so the caller's variable keeps its old value after a handled
    // error.
    m_ring->eGetDouble(m_view->valuetype());
}

void MultiDimIterator::getValue(int&)
{
    m_ring->eGetInt(m_view->valuetype());
}

void MultiDimIterator::getValue(varnu::IElement*)
{
    m_ring->eGetElement(m_view->valuetype());
}

void MultiDimIterator::getValue(std::string&)
{
    m_ring->eGetString(m_view->valuetype());
}

// --- ending --------------------------------------------------------------------------------

void MultiDimIterator::close()
{
    LOG4CXX_TRACE(logger, logName() << ": close()");
    if (m_view->getSession()->closeEnded(endedKey(this)))
        return;
    // Kept across the view's delete of this iterator, to report a failed
    // close afterwards.
    Common::SmartPtr<MultiDimIteratorData> handler(m_ring);
    // The sets go last, once this iterator is gone.
    HeldSets held(*m_view->getSession());
    std::unique_ptr<InternalException> failure;
    try {
        if (m_remote)
            m_remote->close();
    } catch (...) {
        try {
            handler->onRemoteException("close");
        } catch (InternalException& e) {
            // The failure is kept as a copy so that the clean-up below runs even when the host's
            // close fails; it is reported at the very end.
            failure.reset(new InternalException(e));
        }
    }
    m_remote = nullptr;
    if (m_tuple)
        m_tuple->internalClose(false);
    m_tuple = nullptr;
    if (m_filter)
        m_filter->close();
    m_filter = nullptr;
    // Deletes this object. What follows may use only the locals handler, held and failure, no
    // member.
    m_view->removeIterator(this);
    if (held.releaseBefore(failure) && failure)
        handler->handleException(*failure);
}

// Called from the owner's side, so it neither contacts the host nor leaves the view. The host
// iterator, the call-back object and the ring are left to the destructor.
void MultiDimIterator::parentClosed(bool sessionGoingAway)
{
    if (sessionGoingAway) {
        // The session deletes the sets, the tuple and the filter itself.
        for (Common::SmartPtr<BaseSet>& set : m_domainSets)
            set.forget();
    } else {
        if (m_tuple)
            m_tuple->internalClose(false);
        if (m_filter)
            m_filter->close();
    }
    m_domainSets.clear();
    m_tuple = nullptr;
    m_filter = nullptr;
}

} // namespace duzo4rar
