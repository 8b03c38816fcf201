#include "testhost/FlushAllErrorCases.h"

namespace duzo4rar {

namespace {

MockValueType valueKindOf(RemoteDataType type)
{
    switch (type) {
    case RemoteIntScalar:
        return MockInt;
    case RemoteElementScalar:
        return MockElement;
    case RemoteStringScalar:
        return MockString;
    default:
        return MockDouble;
    }
}

// Thrown by the operations the client never calls on a scalar.
[[noreturn]] void refuse()
{
    throw "boe";
}

} // namespace

MockScalar::MockScalar(const char* scalarName, MockSession* mockSession, int element, const char* rangeSet,
                       bool isReadOnly)
    : MockBaseData(RemoteElementScalar, mockSession, scalarName, isReadOnly), value(),
      range(rangeSet ? rangeSet : ""), valueKind(MockElement)
{
    value.setElement(element);
}

MockScalar::MockScalar(RemoteDataType type, MockSession* mockSession, const char* scalarName, bool isReadOnly,
                       const DUVE::Value& initial)
    : MockBaseData(type, mockSession, scalarName, isReadOnly), value(initial), range(), valueKind(valueKindOf(type))
{
}

MockScalar::MockScalar(MockBaseData* parentData, DUVE::Filter filter, MockValueType kind)
    : MockBaseData(parentData->remoteType, parentData->session, "", true), value(), range(), valueKind(kind)
{
    parent = parentData;
    parentData->doregister(this);
    // The parent's own status (an injected error) stays with the parent.
    DUVE::Status scratch;
    parentData->find(filter.elements, value, scratch);
}

MockScalar::~MockScalar() {}

DUVE::DataInfo MockScalar::initData(DUVE::IDataCallBack*, DUVE::Status&)
{
    refuse();
    return DUVE::DataInfo();
}

DUVE::SetDataInfo MockScalar::initSetData(DUVE::IDataCallBack*, DUVE::Status&)
{
    return DUVE::SetDataInfo();
}

void MockScalar::initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& current, bool& readOnlyOut,
                            DUVE::Status& out)
{
    getDefault(out, defaultValue);
    current.type = value.type;
    current.dval = value.dval;
    current.ival = value.ival;
    current.sval = value.sval;
    readOnlyOut = readOnly;
}

DUVE::IIterator* MockScalar::openIterator(DUVE::IIteratorCallBack*, int&, int&, DUVE::Status&)
{
    refuse();
    return nullptr;
}

int MockScalar::getCardinality(DUVE::Status&)
{
    return -1;
}

void MockScalar::empty(DUVE::Status& out)
{
    copyStatus(out);
    getDefault(out, value);
    setChanged();
}

void MockScalar::getSetData(const int&) {}

std::string MockScalar::getRange(DUVE::Status& out)
{
    copyStatus(out);
    return range;
}

bool MockScalar::find(const std::vector<int>&, DUVE::Valuerecord& current, DUVE::Status& out)
{
    copyStatus(out);
    current.type = value.type;
    current.dval = value.dval;
    current.ival = value.ival;
    current.sval = value.sval;
    DUVE::Valuerecord defaultValue;
    getDefault(out, defaultValue);
    return value != defaultValue;
}

void MockScalar::setScalarValue(const DUVE::Valuerecord& newValue, DUVE::Status& out)
{
    value.type = newValue.type;
    value.dval = newValue.dval;
    value.ival = newValue.ival;
    value.sval = newValue.sval;
    copyStatus(out);
    setChanged();
}

void MockScalar::flushDoubles(const int&, const std::vector<int>&, const std::vector<double>&) {}

void MockScalar::flushStrings(const int&, const std::vector<int>&, const std::vector<std::string>&) {}

void MockScalar::flushInserts(const int&, const std::vector<int>&, const bool&) {}

void MockScalar::flushDeletes(const int&, const std::vector<int>&) {}

void MockScalar::close()
{
    closed = true;
    if (parent)
        parent->unregister(this);
}

int MockScalar::getCard()
{
    return -1;
}

} // namespace duzo4rar
