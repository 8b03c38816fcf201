#include "sets/BaseLabelSet.h"

#include "sets/KeptCopy.h"
#include "sets/LabelElementSpace.h"
#include "sets/Element.h"
#include "sets/NewLabelWatch.h"
#include "session/ArrayArgument.h"
#include "session/Session.h"
#include "session/WireText.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseLabelSet"));

const char* const kNotIntegers = "Set is not a subset of Integers.";

const char* textOf(const char* text)
{
    return text ? text : "";
}
} // namespace

BaseLabelSet::BaseLabelSet(DUVE::IData* data, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(data, session, name),
      BaseSet(data, session, name)
{
}

LabelElementSpace* BaseLabelSet::labelSpace() const
{
    // init() accepts only a label space for a label set.
    return static_cast<LabelElementSpace*>(m_elementSpace);
}

void BaseLabelSet::notIntegers()
{
    m_errorHandler->directError(varnu::InvalidUse, kNotIntegers);
}

void BaseLabelSet::add(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":add(" << value << ")");
    notIntegers();
}

void BaseLabelSet::remove(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":remove (" << value << ")");
    notIntegers();
}

void BaseLabelSet::appendLabels(const int*, int)
{
    LOG4CXX_TRACE(logger, getName() << ": appendLabels( int*)");
    notIntegers();
}

void BaseLabelSet::setLabels(const int*, int)
{
    LOG4CXX_TRACE(logger, getName() << ": setLabels( int*)");
    notIntegers();
}

void BaseLabelSet::add(const char* label)
{
    LOG4CXX_TRACE(logger, getName() << ":add(" << textOf(label) << ")");
    guarded([&] { internalAddLabel(label); });
}

void BaseLabelSet::add(const varnu::IElement* element)
{
    guarded([&] {
        errorIfReadOnly();
        addElement(requireElement(element));
    });
}

void BaseLabelSet::addElement(const Element& element)
{
    LOG4CXX_TRACE(logger, getName() << ":add(" << element.getElementNr() << ")");
    errorIfReadOnly();
    element.requireSession(*m_errorHandler, session());
    if (!isCompatible(element))
        notAnElementOfSpace();
    // The flush for a pending delete (membership may run it too) may find
    // that the host refused the element's own label: then nothing is added.
    NewLabelWatch newLabel;
    newLabel.watch(element);
    if (KeptCopy::addIsSkipped(*this, element.getElementNr()))
        return;
    newLabel.requireRealised(*m_errorHandler, "nothing is added.");
    element.requireNotRefused(*m_errorHandler, "nothing is added.");
    if (!m_elementSpace->validElnr(element.getElementNr()))
        m_errorHandler->localError(varnu::InvalidUse, "Element does not exist.");
    m_elementSpace->checkFlushNeeded();
    newLabel.requireRealised(*m_errorHandler, "nothing is added.");
    m_elementSpace->signalInsert();
    // Read from the element only now: a flush renumbers the element object.
    setStoredElement(element.getElementNr());
    if (getStoredElement() < 0)
        addTempElement();
    else
        addRealElement();
}

bool BaseLabelSet::contains(const char* label)
{
    LOG4CXX_TRACE(logger, getName() << ":contains (" << textOf(label) << ")");
    return guarded(false, [&] { return KeptCopy::answersMembership(*this, label); });
}

void BaseLabelSet::remove(const char* label)
{
    LOG4CXX_TRACE(logger, getName() << ":remove (" << textOf(label) << ")");
    guarded([&] {
        errorIfReadOnly();
        // A label the kept table lacks is looked for in the host's (another
        // session may have added it since); one the table shows outside the
        // root set goes to the host all the same: another session may have
        // added it back.
        ElNr n = KeptCopy::labelNumber(*labelSpace(), label);
        if (n == NoElementNr)
            n = labelSpace()->getLeftElement(label);
        if (n == NoElementNr) {
            m_errorHandler->localError(varnu::RuntimeError,
                                       (std::string("The label '") + shownText(*session(), textOf(label)) + "' does not exist in the root set.")
                                           .c_str());
        }
        deleteElNr(n);
    });
}

void BaseLabelSet::appendLabels(const char* const* labels, int count)
{
    LOG4CXX_TRACE(logger, getName() << ": appendLabels( char* )");
    guarded([&] {
        requireArray(*m_errorHandler, labels, count);
        errorIfReadOnly();
        // Refused before anything goes: the flush below sends the set's
        // buffered inserts, and only this call's change query tells the
        // client copy that they are in.
        labelSpace()->requireLabels(labels, count, *m_errorHandler);
        // Whatever was buffered goes first: what the host refuses of it is
        // kept for the next updateData, never instead of this write.
        Session& s = *session();
        s.flush(Flush::Full, Flush::KeepForTheNextReport);
        const size_t kept = s.keptRefusals();
        labelSpace()->setLabels(this, false, labels, count);
        s.getChangedData();
        // The labels of the list the host refused were left out; the others
        // went.
        s.raiseRefusals(kept);
    });
}

void BaseLabelSet::setLabels(const char* const* labels, int count)
{
    LOG4CXX_TRACE(logger, getName() << ": setLabels( char* )");
    guarded([&] {
        requireArray(*m_errorHandler, labels, count);
        if (count < 1) {
            // No chunk would go out to clear the host's set: an empty list
            // empties the set as empty() does.
            internalEmpty();
            return;
        }
        // Refused before the client copy changes: a label that could never
        // be sent would leave it emptied while the host's set stays.
        errorIfReadOnlyRecursive();
        labelSpace()->requireLabels(labels, count, *m_errorHandler);
        // Whatever was buffered goes before the client copy is emptied: an
        // insert into this set (or a descendant) that brought a new label
        // reaches the host with the writes that use that label, and the
        // list then replaces the set. What the host refuses of other
        // writes is kept for the next updateData.
        Session& s = *session();
        s.flush(Flush::Full, Flush::KeepForTheNextReport);
        const size_t kept = s.keptRefusals();
        emptyRecursive();
        // The host keeps in the subsets the members the list keeps, and the
        // change query names a subset only where the host changed it: their
        // copies are asked for again, not taken as emptied.
        forgetDescendantContents();
        labelSpace()->setLabels(this, true, labels, count);
        s.getChangedData();
        s.raiseRefusals(kept);
    });
}

ElNr BaseLabelSet::internalAddLabel(const char* label)
{
    errorIfReadOnly();
    m_elementSpace->checkFlushNeeded();
    LabelElementSpace* space = labelSpace();
    if (space->obtainElement(label, *m_errorHandler)) {
        space->signalInsert();
        addNewElement();
    } else if (!KeptCopy::addIsSkipped(*this, getStoredElement())) {
        space->signalInsert();
        // The label table may hold a real label at number 0.
        if (getStoredElement() < 0)
            addTempElement();
        else
            addRealElement();
    }
    // A flush may have realised the label meanwhile, or dropped it (the
    // host refused it, which the session reports, or the realisation
    // failed): a write that needs it goes no further.
    const ElNr n = getStoredElement();
    if (n == UnassignedElementNr) {
        m_errorHandler->localError(varnu::RuntimeError, (std::string("The label '") + shownText(*session(), textOf(label)) +
                                                         "' was dropped by the flush that ran while it was added.")
                                                            .c_str());
    }
    return n;
}

ElNr BaseLabelSet::internalAddLabel(int)
{
    m_errorHandler->localError(varnu::InvalidUse, kNotIntegers);
}

void BaseLabelSet::emptyRecursive()
{
    LOG4CXX_TRACE(logger, getName() << ": emptyRecursive()");
    errorIfReadOnly();
    m_elementArray->prepareEmpty();
    ++m_contentsLoads;
    dropInserts();
    m_cardinality = 0;
    emptyChildren();
}

} // namespace duzo4rar
