#include "Common/IRefCnt.h"

namespace Common {

IRefCnt::~IRefCnt() = default;

int IRefCnt::releaseRef() const
{
    // acq_rel: the deleting thread must see every write made by threads that
    // released their references before it.
    int count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete const_cast<IRefCnt*>(this);
    return count;
}

} // namespace Common
