#include "data/BaseScalarDataView.h"

#include "data/FetchScalarValue.h"
#include "data/MultiDimAdmin.h"
#include "data/ScalarViewIterator.h"
#include "data/SharedMultiDim.h"
#include "session/RemoteCall.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/HeldSets.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <string>
#include <vector>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseScalarDataView"));
}

BaseScalarDataView::BaseScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter, int tag)
    : BaseView(remote, identifier, filter), m_value(), m_default(), m_tag(tag)
{
}

BaseScalarDataView::~BaseScalarDataView() {}

// --- the host ------------------------------------------------------------------------------

void BaseScalarDataView::initValueAndDefault()
{
    LOG4CXX_DEBUG(logger, m_name << ": initValueAndDefault");
    // The read-only flag is the identifier's.
    bool readOnly = false;
    DUVE::Status status;
    // Tag 0 until the reply's value arrives (initTextNotCarried).
    m_value = DUVE::Value();
    try {
        m_data->initScalar(m_default, m_value, readOnly, status);
    } catch (const TULK::TextConversionException&) {
        // A text the session's encoding cannot carry: the view opens, and
        // each read of it fails alone (code 5) until the text is one it can;
        // its count answers all the same (internalGetCardinality).
        initTextNotCarried(m_value, m_uncarried);
        m_cardinality = -1;
        return;
    } catch (...) {
        m_errorHandler->onRemoteException("initScalar");
    }
    m_errorHandler->handleStatus(status);
    // A value the host withheld (too long for this session's frames) leaves
    // the view open, its value unknown.
    m_cardinality = valueWithheld(m_value, m_default) ? -1 : m_default == m_value ? 0 : 1;
}

void BaseScalarDataView::retrieveValue()
{
    if (KeptCopy::answersValue(m_cardinality >= 0))
        return;
    if (!fetchValue())
        textNotCarried(*m_errorHandler, *getSession());
}

bool BaseScalarDataView::fetchValue()
{
    LOG4CXX_DEBUG(logger, m_name << ": fetching the value");
    return fetchScalarValue(*m_errorHandler, *m_data, m_value, m_default, m_cardinality, m_uncarried);
}

void BaseScalarDataView::requireTextCarried() const
{
    if (m_uncarried.valueUncarried)
        textNotCarried(*m_errorHandler, *getSession());
}

void BaseScalarDataView::afterRead() {}

void BaseScalarDataView::prepareForRead()
{
    // What the host refused of earlier writes is reported once the value is
    // read, which it never replaces.
    reportAfter(*m_errorHandler, m_identifier->prepareForRead(), [this] {
        retrieveValue();
        afterRead();
    });
}

int BaseScalarDataView::internalGetCardinality()
{
    int count = -1;
    reportAfter(*m_errorHandler, m_identifier->prepareForRead(), [&] {
        // A text the session's encoding cannot carry is counted without
        // being read: the count needs no text.
        if (m_cardinality < 0 && (m_uncarried.valueUncarried || !fetchValue())) {
            count = uncarriedCount(*m_errorHandler, *getSession(), m_uncarried);
            return;
        }
        afterRead();
        count = m_cardinality;
    });
    return count;
}

void BaseScalarDataView::syncWithWriter()
{
    m_identifier->prepareForSyncWrite();
}

std::unique_ptr<InternalException> BaseScalarDataView::syncKeepingRefusals()
{
    return m_identifier->keepingRefusals([this] {
        // The write goes at once: it must not overtake the set inserts its
        // filter's labels or its element value may name, which go first
        // (what the host refuses of other writes is kept for the next
        // report).
        if (m_identifier->hasNewLabels())
            getSession()->flibAll();
        syncWithWriter();
    });
}

void BaseScalarDataView::doWrite()
{
    // The flushes below tell every view of the identifier, this one too.
    const int cardinality = m_cardinality;
    syncWithWriter();
    getSession()->setDirty();
    // The host's answers may have left another tag in the record.
    m_value.type = m_tag;
    remoteCall(*m_errorHandler, "setValue", [&](DUVE::Status& status) { m_data->setScalarValue(m_value, status); });
    m_identifier->onChanged(-1);
    m_cardinality = cardinality;
}

void BaseScalarDataView::onChanged(int)
{
    LOG4CXX_DEBUG(logger, m_name << ": onChanged");
    m_cardinality = -1;
    m_uncarried.valueUncarried = false;
}

// --- checks ------------------------------------------------------------------------------

void BaseScalarDataView::requireWritable() const
{
    m_identifier->errorIfReadOnly();
}

bool BaseScalarDataView::checkScalarTuple(const varnu::ITuple* tuple, bool raise) const
{
    // A tuple of another session is refused as the multi-dimensional views
    // refuse it, although it names no element here.
    const Tuple* own = dynamic_cast<const Tuple*>(tuple);
    if (own && !own->usableIn(getSession())) {
        if (raise)
            own->requireSession(*m_errorHandler, getSession());
        return false;
    }
    if (!tuple) {
        if (raise)
            m_errorHandler->localError(varnu::InvalidUse, "Invalid tuple.");
        return false;
    }
    if (tuple->getDimension() == 0)
        return true;
    if (raise)
        tupleDimensionError(tuple->getDimension());
    return false;
}

bool BaseScalarDataView::checkScalarTuple(const varnu::Tuple& tuple, bool raise) const
{
    if (tuple.size() == 0)
        return true;
    if (raise)
        tupleDimensionError(tuple.size());
    return false;
}

void BaseScalarDataView::tupleDimensionError(int dimension) const
{
    m_errorHandler->localError(varnu::InvalidUse, ("scalar '" + std::string(getName()) +
                                                   "': tuple dimension must be 0, not " + std::to_string(dimension) +
                                                   ".\n")
                                                      .c_str());
}

void BaseScalarDataView::checkSetValues(int count, const void* values) const
{
    requireWritable();
    if (count != 1 || !values)
        m_errorHandler->localError(varnu::InvalidUse, "Scalar views have 1 value.");
}

void BaseScalarDataView::typeErrorRead(const char* from, const char* to) const
{
    m_errorHandler->localError(varnu::InvalidUse,
                               (std::string("Cannot cast from '") + from + "' to '" + to + "'.").c_str());
}

void BaseScalarDataView::typeErrorWrite(const char* from, const char* to) const
{
    typeErrorRead(from, to);
}

// --- the hooks of the kinds a class does not serve ----------------------------------

void BaseScalarDataView::internalSetDoubleValue(double)
{
    typeErrorWrite("double", valuetype());
}

const double& BaseScalarDataView::internalGetDoubleValue()
{
    typeErrorRead(valuetype(), "double");
}

void BaseScalarDataView::internalSetIntValue(int, bool)
{
    typeErrorWrite("int", valuetype());
}

const int& BaseScalarDataView::internalGetIntValue()
{
    typeErrorRead(valuetype(), "int");
}

void BaseScalarDataView::internalSetElementValue(const varnu::IElement*)
{
    typeErrorWrite("IElement", valuetype());
}

const varnu::IElement* BaseScalarDataView::internalGetElementValue()
{
    typeErrorRead(valuetype(), "IElement");
}

void BaseScalarDataView::internalSetStringValue(const char*, bool)
{
    typeErrorWrite("const char*", valuetype());
}

const char* BaseScalarDataView::internalGetCharValue()
{
    typeErrorRead(valuetype(), "const char*");
}

const std::string& BaseScalarDataView::internalGetStringValue()
{
    typeErrorRead(valuetype(), "std::string");
}

// --- queries -----------------------------------------------------------------------------

varnu::DataType BaseScalarDataView::getType()
{
    LOG4CXX_TRACE(logger, m_name << ": getType()");
    return varnu::DataType_Scalar;
}

int BaseScalarDataView::getDimension()
{
    LOG4CXX_TRACE(logger, m_name << ": getDimension()");
    return 0;
}

int BaseScalarDataView::getCardinality()
{
    LOG4CXX_TRACE(logger, m_name << ": getCardinality()");
    return guardedCall(*m_errorHandler, -1, [&] { return internalGetCardinality(); });
}

bool BaseScalarDataView::tupleCompatible(const varnu::ITuple* tuple)
{
    return checkScalarTuple(tuple, false);
}

bool BaseScalarDataView::tupleValid(const varnu::ITuple* tuple)
{
    return checkScalarTuple(tuple, false);
}

varnu::ITuple* BaseScalarDataView::createTuple()
{
    LOG4CXX_DEBUG(logger, m_name << ": createTuple()");
    return (new Tuple(getSession()))->handOut();
}

const varnu::ISetData* BaseScalarDataView::getIndexDomain(int index)
{
    LOG4CXX_DEBUG(logger, m_name << ": getIndexDomain(" << index << ")");
    m_errorHandler->directError(varnu::InvalidUse, "Scalar does not have an index-domain.");
    return nullptr;
}

varnu::IIterator* BaseScalarDataView::createIterator(int)
{
    LOG4CXX_DEBUG(logger, m_name << ": createIterator()");
    ScalarViewIterator* iterator = new ScalarViewIterator(this, this);
    addIterator(iterator);
    return iterator;
}

bool BaseScalarDataView::flush()
{
    LOG4CXX_DEBUG(logger, m_name << ": flush()");
    return false;
}

varnu::IElement* BaseScalarDataView::createElementValue()
{
    LOG4CXX_TRACE(logger, m_name << ": createElementValue()");
    m_errorHandler->castError(valuetype(), "varnu::IElement");
    return nullptr;
}

// --- reads -------------------------------------------------------------------------------

const double& BaseScalarDataView::asDouble()
{
    LOG4CXX_TRACE(logger, m_name << ": asDouble()");
    return *readWith(static_cast<const double*>(&m_value.dval), [&] { return &internalGetDoubleValue(); });
}

const int& BaseScalarDataView::asInt()
{
    LOG4CXX_TRACE(logger, m_name << ": asInt()");
    return *readWith(static_cast<const int*>(&m_value.ival), [&] { return &internalGetIntValue(); });
}

const std::string& BaseScalarDataView::asString()
{
    LOG4CXX_TRACE(logger, m_name << ": asString()");
    return *readWith(static_cast<const std::string*>(&m_value.sval), [&] { return &internalGetStringValue(); });
}

const varnu::IElement* BaseScalarDataView::asElement()
{
    LOG4CXX_TRACE(logger, m_name << ": asElement()");
    return readWith(static_cast<const varnu::IElement*>(nullptr), [&] { return internalGetElementValue(); });
}

void BaseScalarDataView::getValue(double& value)
{
    LOG4CXX_TRACE(logger, m_name << ": getValue(double)");
    if (!reads(varnu::ValueType_Double))
        return m_errorHandler->castError(valuetype(), "double");
    readWith(false, [&] { value = internalGetDoubleValue(); return true; });
}

void BaseScalarDataView::getValue(int& value)
{
    LOG4CXX_TRACE(logger, m_name << ": getValue(int)");
    if (!reads(varnu::ValueType_Int))
        return m_errorHandler->castError(valuetype(), "int");
    readWith(false, [&] { value = internalGetIntValue(); return true; });
}

void BaseScalarDataView::getValue(varnu::IElement* value)
{
    LOG4CXX_TRACE(logger, m_name << ": getValue(element)");
    if (!reads(varnu::ValueType_Element))
        return m_errorHandler->castError(valuetype(), "varnu::IElement");
    readWith(false, [&] {
        const varnu::IElement* element = internalGetElementValue();
        if (!value)
            m_errorHandler->localError(varnu::InvalidUse, "The elements are not compatible.");
        value->copy(element);
        return true;
    });
}

void BaseScalarDataView::getValue(std::string& value)
{
    LOG4CXX_TRACE(logger, m_name << ": getValue(string)");
    if (!reads(varnu::ValueType_String))
        return m_errorHandler->castError(valuetype(), "std::string");
    readWith(false, [&] { value = internalGetStringValue(); return true; });
}

double BaseScalarDataView::getDouble(const varnu::ITuple* tuple)
{
    return readAt(tuple, 0.0, [&] { return internalGetDoubleValue(); });
}

double BaseScalarDataView::getDouble(const varnu::Tuple& tuple)
{
    return readAt(tuple, 0.0, [&] { return internalGetDoubleValue(); });
}

int BaseScalarDataView::getInt(const varnu::ITuple* tuple)
{
    return readAt(tuple, 0, [&] { return internalGetIntValue(); });
}

int BaseScalarDataView::getInt(const varnu::Tuple& tuple)
{
    return readAt(tuple, 0, [&] { return internalGetIntValue(); });
}

const varnu::IElement* BaseScalarDataView::getElement(const varnu::ITuple* tuple)
{
    return readAt(tuple, static_cast<const varnu::IElement*>(nullptr), [&] { return internalGetElementValue(); });
}

const varnu::IElement* BaseScalarDataView::getElement(const varnu::Tuple& tuple)
{
    return readAt(tuple, static_cast<const varnu::IElement*>(nullptr), [&] { return internalGetElementValue(); });
}

const char* BaseScalarDataView::getString(const varnu::ITuple* tuple)
{
    return readAt(tuple, static_cast<const char*>(nullptr), [&] { return internalGetCharValue(); });
}

const char* BaseScalarDataView::getString(const varnu::Tuple& tuple)
{
    return readAt(tuple, static_cast<const char*>(nullptr), [&] { return internalGetCharValue(); });
}

// --- writes ------------------------------------------------------------------------------

void BaseScalarDataView::empty()
{
    LOG4CXX_DEBUG(logger, m_name << ": empty()");
    writeWith([&] {
        // A default that did not reach the session whole is no value to
        // write (the part converted before the encoding failed): refused
        // before anything is sent, other views' pending writes included.
        if (!m_uncarried.defaultCarried)
            textNotCarried(*m_errorHandler, *getSession());
        // Another view's pending writes may change this value: they go
        // first, and the cache is trusted only after them (writeValue). An
        // empty value is not emptied again.
        writeValue([this] { return m_cardinality == 0; }, [this] { frontendSetEmpty(); });
    });
}

void BaseScalarDataView::setValue(double value)
{
    writeWith([&] { internalSetDoubleValue(value); });
}

void BaseScalarDataView::setValue(int value)
{
    writeWith([&] { internalSetIntValue(value, false); });
}

void BaseScalarDataView::setValue(const varnu::IElement* value)
{
    writeWith([&] { internalSetElementValue(value); });
}

void BaseScalarDataView::setValue(const char* value)
{
    writeWith([&] { internalSetStringValue(value, false); });
}

void BaseScalarDataView::setValue(const varnu::ITuple* tuple, double value)
{
    writeAt(tuple, [&] { internalSetDoubleValue(value); });
}

void BaseScalarDataView::setValue(const varnu::Tuple& tuple, double value)
{
    writeAt(tuple, [&] { internalSetDoubleValue(value); });
}

void BaseScalarDataView::setValue(const varnu::ITuple* tuple, int value)
{
    writeAt(tuple, [&] { internalSetIntValue(value, false); });
}

void BaseScalarDataView::setValue(const varnu::Tuple& tuple, int value)
{
    writeAt(tuple, [&] { internalSetIntValue(value, false); });
}

void BaseScalarDataView::setValue(const varnu::ITuple* tuple, const varnu::IElement* value)
{
    writeAt(tuple, [&] { internalSetElementValue(value); });
}

void BaseScalarDataView::setValue(const varnu::Tuple& tuple, const varnu::IElement* value)
{
    writeAt(tuple, [&] { internalSetElementValue(value); });
}

void BaseScalarDataView::setValue(const varnu::ITuple* tuple, const char* value)
{
    writeAt(tuple, [&] { internalSetStringValue(value, false); });
}

void BaseScalarDataView::setValue(const varnu::Tuple& tuple, const char* value)
{
    writeAt(tuple, [&] { internalSetStringValue(value, false); });
}

void BaseScalarDataView::insert(const varnu::Tuple& tuple, double value)
{
    writeAt(tuple, [&] { internalSetDoubleValue(value); });
}

void BaseScalarDataView::insert(const varnu::Tuple& tuple, int value, bool addIfMissing)
{
    writeAt(tuple, [&] { internalSetIntValue(value, addIfMissing); });
}

void BaseScalarDataView::insert(const varnu::Tuple& tuple, const varnu::IElement* value)
{
    writeAt(tuple, [&] { internalSetElementValue(value); });
}

void BaseScalarDataView::insert(const varnu::Tuple& tuple, const char* value, bool addIfMissing)
{
    writeAt(tuple, [&] { internalSetStringValue(value, addIfMissing); });
}

void BaseScalarDataView::setValues(const double* values, int count)
{
    writeFirst(count, values, [&] { internalSetDoubleValue(values[0]); });
}

void BaseScalarDataView::setValues(const int* values, int count)
{
    writeFirst(count, values, [&] { internalSetIntValue(values[0], false); });
}

void BaseScalarDataView::setValues(const char* const* values, int count)
{
    writeFirst(count, values, [&] { internalSetStringValue(values[0], false); });
}

void BaseScalarDataView::setValues(const std::string* values, int count)
{
    writeFirst(count, values, [&] {
        // A text or label is taken up to its first null character: one that
        // holds one is refused rather than cut (by the views that take
        // texts; the others refuse the kind).
        if (reads(varnu::ValueType_String))
            requireNoNullCharacter(*m_errorHandler,
                                   getValueType() == varnu::ValueType_Element ? "label" : "text", values[0]);
        internalSetStringValue(values[0].c_str(), false);
    });
}

// One value is the same in either order.
void BaseScalarDataView::setValuesCMO(const double* values, int count)
{
    BaseScalarDataView::setValues(values, count);
}

void BaseScalarDataView::setValuesCMO(const int* values, int count)
{
    BaseScalarDataView::setValues(values, count);
}

void BaseScalarDataView::setValuesCMO(const char* const* values, int count)
{
    BaseScalarDataView::setValues(values, count);
}

void BaseScalarDataView::setValuesCMO(const std::string* values, int count)
{
    BaseScalarDataView::setValues(values, count);
}

// --- ends --------------------------------------------------------------------------------

void BaseScalarDataView::close()
{
    LOG4CXX_TRACE(logger, m_name << ": close()");
    if (getSession()->closeEnded(endedKey(this)))
        return;
    guardedCall(*m_errorHandler, [this] {
        // The sets go last, once this view is gone: the filter copy, the own
        // tuple and an element view's range element give back references,
        // and the call-back that receives the failed end of a set may close
        // all data or the session.
        HeldSets held(*getSession());
        internalClose(false);
        m_identifier->getShared().closeDuveData(m_data.get());
        m_data = nullptr;
        // Deletes this view.
        m_identifier->removeView(this);
        held.release();
    });
}

void BaseScalarDataView::closeByIterator(userClosed how)
{
    LOG4CXX_TRACE(logger, m_name << ": closeByIterator(" << how << ")");
    internalClose(how == ClosedWithSession);
    if (how == ClosedByUser)
        m_identifier->getShared().closeDuveData(m_data.get());
    delete this;
}

} // namespace duzo4rar
