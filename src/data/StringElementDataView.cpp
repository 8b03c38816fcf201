/*
 * Lets an element view be read and written by label. Single reads and setValue go through the
 * element value m_element: a read fills it and returns its label, a write gives it the label and
 * passes it to the base class. An insert resolves the label to an element number itself, and
 * whole-array writes hand the range set to their writer.
 */
#include "data/StringElementDataView.h"

#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "session/WireText.h"
#include "sets/KeptCopy.h"
#include "sets/LabelElementSpace.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringElementDataView"));
}

StringElementDataView::StringElementDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                                             const Common::SmartPtr<DataCallBack>& callBack, BaseSet* range)
    : ElementDataView(remote, identifier, filter, callBack, range)
{
}

StringElementDataView::~StringElementDataView() {}

const char* StringElementDataView::valuetype()
{
    return "string element";
}

void StringElementDataView::setValues(const char* const* values, int count)
{
    writeWholeArray<FullDomainWriterCharToElNr>(values, count, true, m_range.get());
}

void StringElementDataView::setValues(const std::string* values, int count)
{
    writeWholeArray<FullDomainWriterStringToElNr>(values, count, true, m_range.get());
}

void StringElementDataView::setValuesCMO(const char* const* values, int count)
{
    writeWholeArray<FullDomainWriterCharToElNr>(values, count, false, m_range.get());
}

void StringElementDataView::setValuesCMO(const std::string* values, int count)
{
    writeWholeArray<FullDomainWriterStringToElNr>(values, count, false, m_range.get());
}

const char* StringElementDataView::getString(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, m_name << ": getString( " << logTuple(tuple) << " )");
    return guardedOperation(*m_errorHandler, "getString", static_cast<const char*>(nullptr), [&] {
        // find leaves the answer in m_element, which setValue also overwrites, so the returned
        // label must be copied before either is called again.
        find(tuple);
        return m_element->getLabel();
    });
}

const char* StringElementDataView::getString(const varnu::Tuple& tuple)
{
    // The inner getString has its own guard; this outer one covers the conversion of the tuple.
    return guardedOperation(*m_errorHandler, "getString", static_cast<const char*>(nullptr),
                            [&] { return getString(&readToMyTuple(tuple)); });
}

void StringElementDataView::setValue(const varnu::ITuple* tuple, const char* label)
{
    guardedOperation(*m_errorHandler, "setValue", [&] {
        // The label is assigned first, so one the range lacks fails before anything is buffered.
        m_element->assignLabel(label);
        ElementDataView::setValue(tuple, m_element);
    });
}

void StringElementDataView::setValue(const varnu::Tuple& tuple, const char* label)
{
    guardedOperation(*m_errorHandler, "setValue", [&] {
        m_element->assignLabel(label);
        ElementDataView::setValue(&setToMyTuple(tuple), m_element);
    });
}

void StringElementDataView::insert(const varnu::Tuple& tuple, const char* label, bool addIfMissing)
{
    LOG4CXX_TRACE(logger, m_name << ": insert(" << (label ? label : "") << "," << addIfMissing << ")");
    // The label is resolved in a callable so that insertElement can run it after its read-only
    // check and the additions to the domain sets.
    insertElement(tuple, [&] {
        if (addIfMissing)
            return m_range->internalAddLabel(label);
        if (!label)
            m_errorHandler->localError(varnu::InvalidUse, "The label is a null pointer.");
        // The cast is unchecked and relies on the range being a label set. The lookup covers the
        // whole element space, so a number alone does not prove membership: with root labels a, b,
        // c and range a, b, the label d has no number, while c has one and is refused by the range
        // test below.
        const ElNr n = KeptCopy::labelNumber(*static_cast<LabelElementSpace*>(m_range->getElementSpace()), label);
        if (n == NoElementNr)
            m_errorHandler->localError(varnu::RuntimeError,
                                       (std::string("The label '") + shownText(*m_range->getElementSpace()->getSession(), label) + "' does not exist in the root set.").c_str());
        if (!KeptCopy::holdsNamed(*m_range, n))
            notInRange(shownText(*m_range->getElementSpace()->getSession(), label));
        return n;
    });
}

} // namespace duzo4rar
