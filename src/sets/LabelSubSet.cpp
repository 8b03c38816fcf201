#include "sets/LabelSubSet.h"

#include "sets/BaseSubSetIterator.h"
#include "sets/LabelElementSpace.h"
#include "session/Session.h"

#include "duveStub.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelSubSet"));
}

LabelSubSet::LabelSubSet(DUVE::IData* data, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(data, session, name),
      BaseLabelSet(data, session, name)
{
    LOG4CXX_TRACE(logger, getName() << ": ctor()");
}

LabelSubSet::~LabelSubSet()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor");
}

BaseLabelSet* LabelSubSet::labelParent() const
{
    return static_cast<BaseLabelSet*>(m_parent.get());
}

void LabelSubSet::init()
{
    initSubSet(false, "wrapped.initSetData()");
}

void LabelSubSet::internalEmpty()
{
    errorIfReadOnlyRecursive();
    sendBufferedValuesFirst();
    if (internalGetCardinality() > 0) {
        // What this set's inserts would have brought into the parent on the
        // host, the parent must now send itself.
        m_parent->claimRealChildInserts(m_realInserts);
        m_parent->claimTempChildInserts(m_tempInserts);
        emptyRecursive();
    }
    // Whatever count the session keeps: another session may have added to
    // the set since.
    emptyOnHost();
}

bool LabelSubSet::inSet(ElNr n)
{
    LOG4CXX_TRACE(logger, getName() << ": inSet( " << n << ")");
    // A flush for a pending delete also realises a new label: the number is
    // carried across it.
    setStoredElement(n);
    m_elementSpace->checkFlushNeeded();
    n = getStoredElement();
    getElements();
    if (n < 0)
        return m_tempInserts.count(n) != 0;
    return inLoadedElements(n) || m_realInserts.count(n) != 0;
}

bool LabelSubSet::checkInSetForWrite(ElNr n)
{
    if (n < 0)
        return m_tempInserts.count(n) != 0;
    return heldOrInserted(n);
}

BaseSetIterator* LabelSubSet::internalCreateIterator()
{
    LOG4CXX_TRACE(logger, getName() << ": createIterator()");
    flushIfPending();
    getElements();
    return keepIterator(new LabelSubSetIterator(m_elements, this, newIteratorHandler()));
}

void LabelSubSet::dataAvailable()
{
    labelSpace()->internalGetLabels();
    getElements();
}

ElNr LabelSubSet::getElNrDataLoaded(const char* label) const
{
    const ElNr n = labelSpace()->getLoadedElement(label);
    return n != NoElementNr && m_loaded && inLoadedElements(n) ? n : NoElementNr;
}

void LabelSubSet::addRealElement()
{
    reserveReal();
    // Read after the reservation, which may have flushed.
    const ElNr n = getStoredElement();
    m_realInserts[n] = true;
    m_parent->addRealChildElement();
}

void LabelSubSet::addTemporary(void (BaseLabelSet::*passOn)())
{
    // Recorded before the reservation, as the root set does: a flush the
    // reservation runs realises the label and sends this insert with it (the
    // host adds it to the ancestors), or drops both when the host refused
    // the label, naming this set; either way nothing is left to do here.
    // Recorded after it, the number of a label the flush dropped would stand
    // among the inserts for no element.
    m_tempInserts[getStoredElement()] = true;
    if (reserveTemp())
        return;
    (labelParent()->*passOn)();
}

void LabelSubSet::addTempElement()
{
    addTemporary(&BaseLabelSet::addTempChildElement);
}

void LabelSubSet::addNewElement()
{
    addTemporary(&BaseLabelSet::addNewChildElement);
}

void LabelSubSet::addRealChildElement()
{
    const ElNr n = getStoredElement();
    getElements();
    // The host has it here, and so in every ancestor.
    if (inLoadedElements(n))
        return;
    if (reserveReal())
        return; // the flush sent the descendant's insert
    m_realInserts[n] = false;
    m_parent->addRealChildElement();
}

void LabelSubSet::addTemporaryChild(void (BaseLabelSet::*passOn)())
{
    if (reserveTemp())
        return; // the flush realised and sent the descendant's insert
    // An explicit entry becomes implied: the descendant's insert brings it.
    m_tempInserts[getStoredElement()] = false;
    (labelParent()->*passOn)();
}

void LabelSubSet::addTempChildElement()
{
    addTemporaryChild(&BaseLabelSet::addTempChildElement);
}

void LabelSubSet::addNewChildElement()
{
    addTemporaryChild(&BaseLabelSet::addNewChildElement);
}

} // namespace duzo4rar
