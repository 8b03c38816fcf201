#include "data/IntDataView.h"

#include "data/Buffer.h"
#include "data/MultiDimAdmin.h"
#include "sets/Tuple.h"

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

void IntDataView::setValues(const int*, int)
{
    wholeArrayNotAvailable();
}

void IntDataView::setValuesCMO(const int*, int)
{
    wholeArrayNotAvailable();
}

int IntDataView::getInt(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, getName() << ":  getInt(" << logTuple(tuple) << ")");
    return guarded(0, [&] {
        DUVE::Value value;
        readValue(tuple, value);
        return value.ival;
    });
}

int IntDataView::getInt(const varnu::Tuple& tuple)
{
    return guarded(0, [&] {
        DUVE::Value value;
        readValue(&setToMyTuple(tuple), value);
        return value.ival;
    });
}

void IntDataView::setValue(const varnu::ITuple* tuple, int value)
{
    LOG4CXX_TRACE(logger, getName() << ":  setValue(" << logTuple(tuple) << "," << value << ")");
    guarded([&] { bufferedWrite<Buffer<int> >(tuple, value); });
}

void IntDataView::setValue(const varnu::Tuple& tuple, int value)
{
    guarded([&] { bufferedWrite<Buffer<int> >(&setToMyTuple(tuple), value); });
}

void IntDataView::insert(const varnu::Tuple& tuple, int value, bool)
{
    guarded([&] {
        m_identifier->errorIfReadOnly();
        Tuple& own = insertToMyTuple(tuple);
        LOG4CXX_TRACE(logger, getName() << ":  insert(" << own.logTuple() << "," << value << ")");
        writeToBuffer<Buffer<int> >(own, value);
    });
}

} // namespace duzo4rar
