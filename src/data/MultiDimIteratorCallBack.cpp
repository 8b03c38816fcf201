#include "data/MultiDimIteratorCallBack.h"

namespace duzo4rar {

MultiDimIteratorCallBack::MultiDimIteratorCallBack(MultiDimIteratorData* ring) : m_ring(ring) {}

MultiDimIteratorCallBack::~MultiDimIteratorCallBack() {}

void MultiDimIteratorCallBack::onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                                            const std::vector<double>& values, const DUVE::Status& status)
{
    m_ring->onData(requestNr, seqNr, tuples, values, status);
}

void MultiDimIteratorCallBack::onIntData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                                         const std::vector<int>& values, const DUVE::Status& status)
{
    m_ring->onData(requestNr, seqNr, tuples, values, status);
}

void MultiDimIteratorCallBack::onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                                          const DUVE::Status&)
{
}

void MultiDimIteratorCallBack::onStringData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                                            const std::vector<std::string>& values, const DUVE::Status& status)
{
    m_ring->onData(requestNr, seqNr, tuples, values, status);
}

} // namespace duzo4rar
