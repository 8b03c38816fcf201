#include "sets/LabelRootSet.h"

#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSetIterator.h"
#include "session/Session.h"

#include "duveStub.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelRootSet"));
}

LabelRootSet::LabelRootSet(DUVE::IData* data, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(data, session, name),
      BaseLabelSet(data, session, name)
{
    LOG4CXX_TRACE(logger, getName() << ": ctor()");
}

LabelRootSet::~LabelRootSet()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
}

void LabelRootSet::init()
{
    try {
        const DUVE::SetDataInfo info = initSetData(new LabelRootSetCallBack(m_elementArray.get()), "initSetData()");
        ElementSpace* space = session()->getCreateElementSpace(getName());
        if (space->isInteger()) {
            session()->getErrorHandler()->localError(
                varnu::InternalError,
                (std::string("The label root set ") + getName() + " has no label element space.").c_str());
        }
        m_elementSpace = space;
        space->registerSet(this);
        m_readOnly = info.ReadOnly;
    } catch (InternalException&) {
        abandonInit();
        throw;
    }
}

void LabelRootSet::internalEmpty()
{
    // A read-only subset blocks the emptying of its root set.
    errorIfReadOnlyRecursive();
    sendBufferedValuesFirst();
    if (internalGetCardinality() > 0) {
        // Nothing is claimed: there is no parent.
        dropInserts();
        emptyChildren();
    }
    // Whatever count the session keeps: another session may have added to
    // the set since.
    m_elementArray->prepareEmpty();
    emptyOnHost();
}

ElNr LabelRootSet::ordToElNr(int ordinal)
{
    LabelElementSpace* space = labelSpace();
    const ElNr n = space->ordToElNr(ordinal);
    if (n != NoElementNr || ordinal > m_cardinality || !space->requireElementCount(m_cardinality))
        return n;
    return space->ordToElNr(ordinal);
}

int LabelRootSet::elnrToOrd()
{
    return labelSpace()->elNrToOrd();
}

bool LabelRootSet::inSet(ElNr n)
{
    LOG4CXX_TRACE(logger, getName() << ": inSet(" << n << ")");
    if (isDeleted(n))
        return false;
    // A label the host numbered joins its table with the insert the flush
    // sends after the realisation: until then the insert holds it, as the
    // temporary insert did before.
    if (n >= 0)
        return labelSpace()->isMember(n) || m_realInserts.count(n) != 0;
    return m_tempInserts.count(n) != 0;
}

unsigned LabelRootSet::contentsGeneration() const
{
    // The space's table, and the change reports of the set itself.
    return labelSpace()->tableGeneration() + m_contentsLoads;
}

bool LabelRootSet::checkInSetForWrite(ElNr n)
{
    return inSet(n);
}

BaseSetIterator* LabelRootSet::internalCreateIterator()
{
    LOG4CXX_TRACE(logger, getName() << ": createIterator()");
    flushIfPending();
    internalGetCardinality();
    getElements();
    return keepIterator(new LabelRootSetIterator(labelSpace()->table(), this, m_errorHandler->getUserCallBack()));
}

void LabelRootSet::getElements()
{
    labelSpace()->internalGetLabels();
    // The host's count, when known, says whether the table is the host's
    // present one.
    if (m_cardinality >= 0)
        labelSpace()->requireElementCount(m_cardinality);
}

std::vector<ElNr> LabelRootSet::hostMembers()
{
    return labelSpace()->hostMembers();
}

bool LabelRootSet::reloadMembers()
{
    // The count goes with it: kept, it would be older than the table.
    m_cardinality = -1;
    labelSpace()->reloadLabels();
    return true;
}

void LabelRootSet::dataAvailable()
{
    getElements();
}

ElNr LabelRootSet::getElNrDataLoaded(const char* label) const
{
    return labelSpace()->getLoadedElement(label);
}

void LabelRootSet::addRealElement()
{
    if (labelSpace()->isMember(getStoredElement()))
        return;
    reserveReal();
    // Read after the reservation, which may have flushed.
    m_realInserts[getStoredElement()] = true;
}

void LabelRootSet::addRealChildElement()
{
    const ElNr n = getStoredElement();
    if (labelSpace()->isMember(n) || m_realInserts.count(n) != 0)
        return;
    if (reserveReal())
        return; // the flush sent the descendant's insert
    // Counted, not sent: the descendant's insert brings it.
    m_realInserts[n] = false;
}

void LabelRootSet::addTempElement()
{
    m_tempInserts[getStoredElement()] = true;
    // A flush in the reservation sends what was just entered.
    reserveTemp();
}

void LabelRootSet::addNewElement()
{
    addTempElement();
}

void LabelRootSet::addTempChildElement()
{
    if (reserveTemp())
        return; // the flush realised and sent the descendant's insert
    // An explicit entry becomes implied: the descendant's insert brings it.
    m_tempInserts[getStoredElement()] = false;
}

void LabelRootSet::addNewChildElement()
{
    addTempChildElement();
}

void LabelRootSet::deleteElNr(ElNr n)
{
    if (!prepareDelete(n))
        return;
    // Its label stays named: lookups by label pass over it while the delete
    // is pending (LabelElementSpace::getElement).
    storeDelete(getStoredElement());
}

} // namespace duzo4rar
