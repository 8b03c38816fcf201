/*
 * Gives integer data over index tuples its reads and writes by filling in the integer choices of
 * MultiDimView's templates. Reads pick the ival member of the host's record, while single writes
 * and inserts go through a Buffer<int>. For ValueType_Int, MultiDimAdmin makes one as the
 * identifier's default view and one for each opened view that keeps a free index position.
 */
#include "data/IntDataView.h"

#include "data/Buffer.h"
#include "data/IntIterator.h"
#include "data/MultiDimAdmin.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntDataView"));
}

IntDataView::IntDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                         const Common::SmartPtr<DataCallBack>& callBack)
    : MultiDimView(remote, identifier, filter, callBack)
{
}

IntDataView::~IntDataView() {}

varnu::ValueType IntDataView::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ": getValueType()");
    return varnu::ValueType_Int;
}

MultiDimIterator* IntDataView::newIter(Filter* filter, int freePositions)
{
    // freePositions becomes the iterator's dimension.
    return new IntIterator(freePositions, this, m_errorHandler->getUserCallBack(), filter);
}

int IntDataView::valueSize() const
{
    return FlushCall<int>::bytes;
}

void IntDataView::setValues(const int* values, int count)
{
    // The flag is all that sets this apart from setValuesCMO, which passes false.
    writeWholeArray<FullDomainWriterIntToInt>(values, count, true);
}

void IntDataView::setValuesCMO(const int* values, int count)
{
    writeWholeArray<FullDomainWriterIntToInt>(values, count, false);
}

int IntDataView::getInt(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, getName() << ":  getInt(" << logTuple(tuple) << ")");
    return readAs("getInt", tuple, &DUVE::Valuerecord::ival);
}

int IntDataView::getInt(const varnu::Tuple& tuple)
{
    return readAs("getInt", tuple, &DUVE::Valuerecord::ival);
}

void IntDataView::setValue(const varnu::ITuple* tuple, int value)
{
    LOG4CXX_TRACE(logger, getName() << ":  setValue(" << logTuple(tuple) << "," << value << ")");
    writeAs<Buffer<int> >(tuple, value);
}

void IntDataView::setValue(const varnu::Tuple& tuple, int value)
{
    writeAs<Buffer<int> >(tuple, value);
}

// The last flag is unnamed because it changes nothing here: a plain integer has no range set to be
// added to.
void IntDataView::insert(const varnu::Tuple& tuple, int value, bool)
{
    LOG4CXX_TRACE(logger, getName() << ":  insert(" << value << ")");
    insertAs<Buffer<int> >(tuple, value);
}

} // namespace duzo4rar
