/*
 * Reads and writes the text values of an identifier. A read fills the view's one answer record and
 * hands out a pointer into it, while a single write checks the text and then buffers a copy.
 * Whole-array writes go through writeWholeArray instead, with a writer chosen by the type of the
 * source texts. The single-value operations run inside guardedOperation, which gives a read its
 * null result when a failure is handled.
 */
#include "data/StringDataView.h"

#include "data/StringIterator.h"

#include "data/Buffer.h"
#include "data/MultiDimAdmin.h"

#include "session/FrameRoom.h"
#include "session/Session.h"
#include "session/WireText.h"

#include <log4cxx/logger.h>

#include <cstring>
#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringDataView"));
}

StringDataView::StringDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                               const Common::SmartPtr<DataCallBack>& callBack)
    : MultiDimView(remote, identifier, filter, callBack), m_lastValue()
{
}

StringDataView::~StringDataView()
{
    LOG4CXX_TRACE(logger, m_name << ":dtor()");
}

varnu::ValueType StringDataView::getValueType()
{
    LOG4CXX_TRACE(logger, m_name << ": getValueType()");
    return varnu::ValueType_String;
}

MultiDimIterator* StringDataView::newIter(Filter* filter, int freePositions)
{
    return new StringIterator(freePositions, this, m_errorHandler->getUserCallBack(), filter);
}

int StringDataView::valueSize() const
{
    // This size does not grow with the text, so requireText has to check the length of a single
    // text separately.
    return FlushCall<std::string>::bytes;
}

void StringDataView::setValues(const char* const* values, int count)
{
    // The last argument, true here and false in setValuesCMO, is all that differs between the two
    // calls.
    writeWholeArray<FullDomainWriterCharToString>(values, count, true);
}

void StringDataView::setValues(const std::string* values, int count)
{
    writeWholeArray<FullDomainWriterStringToString>(values, count, true);
}

void StringDataView::setValuesCMO(const char* const* values, int count)
{
    writeWholeArray<FullDomainWriterCharToString>(values, count, false);
}

void StringDataView::setValuesCMO(const std::string* values, int count)
{
    writeWholeArray<FullDomainWriterStringToString>(values, count, false);
}

const char* StringDataView::readText(const varnu::ITuple* tuple)
{
    // The host fills only the member its answer's tag names: an answer
    // without a value must not show the previous read's text.
    m_lastValue = DUVE::Value();
    readValue(tuple, m_lastValue);
    // A caller comparing the texts of two tuples must copy the first before reading the second, as
    // both reads use this record.
    return m_lastValue.sval.c_str();
}

const char* StringDataView::getString(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, getName() << ":  getString(" << logTuple(tuple) << ")");
    return guardedOperation(*m_errorHandler, "getString", static_cast<const char*>(nullptr),
                            [&] { return readText(tuple); });
}

const char* StringDataView::getString(const varnu::Tuple& tuple)
{
    // The tuple is converted inside the guard, so a failure there is handled like a failed read.
    return guardedOperation(*m_errorHandler, "getString", static_cast<const char*>(nullptr),
                            [&] { return readText(&readToMyTuple(tuple)); });
}

void StringDataView::requireText(const char* value) const
{
    // Comes first because the checks below and the copy made by the callers need a real pointer;
    // they rely on localError not returning.
    if (!value)
        m_errorHandler->localError(varnu::InvalidUse, "The text is a null pointer.");
    // A text the session's encoding does not hold, or one that cannot fit
    // one flush of its own, would fail every flush of the identifier from
    // now on: refused before it is buffered.
    Session& session = *getSession();
    requireCarried(*m_errorHandler, session, "text", value);
    // The tuple travels with its text, so its bytes count too: at 4 bytes per position, three
    // positions take 12.
    requireRoom(*m_errorHandler, session, "text", tupleBytes(m_dimension), value, std::strlen(value));
}

void StringDataView::setValue(const varnu::ITuple* tuple, const char* value)
{
    // The null test is needed here because the trace runs before requireText.
    LOG4CXX_TRACE(logger, getName() << ":  setValue(" << logTuple(tuple) << "," << (value ? value : "") << ")");
    guardedOperation(*m_errorHandler, "setValue", [&] {
        // The text is checked before the tuple, so a refused text is reported first and nothing
        // reaches the buffer.
        requireText(value);
        writeToBuffer<Buffer<std::string> >(checkedWriteTuple(tuple), std::string(value));
    });
}

void StringDataView::setValue(const varnu::Tuple& tuple, const char* value)
{
    guardedOperation(*m_errorHandler, "setValue", [&] {
        requireText(value);
        writeToBuffer<Buffer<std::string> >(checkedWriteTuple(&setToMyTuple(tuple)), std::string(value));
    });
}

void StringDataView::insert(const varnu::Tuple& tuple, const char* value, bool)
{
    guardedOperation(*m_errorHandler, "insert", [&] {
        // Both checks must precede insertToMyTuple, which may add missing integers and labels to
        // the domain sets: a refused text or a read-only identifier then leaves those sets
        // unchanged.
        requireText(value);
        requireWritable();
        const Tuple& own = insertToMyTuple(tuple);
        LOG4CXX_TRACE(logger, getName() << ":  insert(" << own.logTuple() << "," << value << ")");
        writeToBuffer<Buffer<std::string> >(own, std::string(value));
    });
}

} // namespace duzo4rar
