#include "ReplyHold.h"

namespace e8host {

namespace {

// The innermost hold of this thread.
thread_local ReplyHold* t_current = nullptr;

} // namespace

ReplyHold::ReplyHold() : m_outer(t_current)
{
    t_current = this;
}

ReplyHold::~ReplyHold()
{
    t_current = m_outer;
}

void ReplyHold::keep(TULK::ISkeletonObject* object)
{
    if (t_current && object)
        t_current->m_kept.push_back(Common::SmartPtr<TULK::ISkeletonObject>(object));
}

} // namespace e8host
