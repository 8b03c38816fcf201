/*
 * Fixes the value type of a multi-dimensional view to double. The base class's templates do the
 * work: reads name the record's double member, and single writes name Buffer<double> as the place
 * for the value. The integer overloads for single values convert first and then take the double
 * road, so one buffer type serves both.
 */
#include "data/DoubleDataView.h"

#include "data/Buffer.h"
#include "data/DoubleIterator.h"
#include "data/MultiDimAdmin.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DoubleDataView"));
}

DoubleDataView::DoubleDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                               const Common::SmartPtr<DataCallBack>& callBack)
    : MultiDimView(remote, identifier, filter, callBack)
{
}

DoubleDataView::~DoubleDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
}

varnu::ValueType DoubleDataView::getValueType()
{
    LOG4CXX_TRACE(logger, m_name << ": getValueType");
    return varnu::ValueType_Double;
}

MultiDimIterator* DoubleDataView::newIter(Filter* filter, int freePositions)
{
    // The view stores nothing here; the caller receives the bare pointer.
    return new DoubleIterator(freePositions, this, m_errorHandler->getUserCallBack(), filter);
}

int DoubleDataView::valueSize() const
{
    // Taken from the element type that setValue and insert buffer, so the two must change
    // together.
    return FlushCall<double>::bytes;
}

void DoubleDataView::setValues(const double* values, int count)
{
    // The writer type states the conversion, here none; the flag is true for setValues and false
    // for setValuesCMO.
    writeWholeArray<FullDomainWriterDoubleToDouble>(values, count, true);
}

void DoubleDataView::setValues(const int* values, int count)
{
    writeWholeArray<FullDomainWriterIntToDouble>(values, count, true);
}

void DoubleDataView::setValuesCMO(const double* values, int count)
{
    writeWholeArray<FullDomainWriterDoubleToDouble>(values, count, false);
}

void DoubleDataView::setValuesCMO(const int* values, int count)
{
    writeWholeArray<FullDomainWriterIntToDouble>(values, count, false);
}

double DoubleDataView::getDouble(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, m_name << ": getDouble( " << logTuple(tuple) << " )");
    return readAs("getDouble", tuple, &DUVE::Valuerecord::dval);
}

double DoubleDataView::getDouble(const varnu::Tuple& tuple)
{
    return readAs("getDouble", tuple, &DUVE::Valuerecord::dval);
}

void DoubleDataView::setValue(const varnu::ITuple* tuple, double value)
{
    LOG4CXX_TRACE(logger, "setValue( " << logTuple(tuple) << "," << value << " )");
    writeAs<Buffer<double> >(tuple, value);
}

void DoubleDataView::setValue(const varnu::Tuple& tuple, double value)
{
    writeAs<Buffer<double> >(tuple, value);
}

void DoubleDataView::setValue(const varnu::ITuple* tuple, int value)
{
    // The cast selects the double overload. Passing the int on as it is would call this method
    // again without end.
    setValue(tuple, static_cast<double>(value));
}

void DoubleDataView::setValue(const varnu::Tuple& tuple, int value)
{
    setValue(tuple, static_cast<double>(value));
}

void DoubleDataView::insert(const varnu::Tuple& tuple, double value)
{
    LOG4CXX_TRACE(logger, m_name << ": insert( " << value << " )");
    insertAs<Buffer<double> >(tuple, value);
}

void DoubleDataView::insert(const varnu::Tuple& tuple, int value, bool)
{
    // The unnamed flag has no effect. A double holds 53 significant bits, so even 2147483647
    // arrives unchanged.
    insert(tuple, static_cast<double>(value));
}

} // namespace duzo4rar
