#ifndef DUZO4RAR_BUDGETRESERVATION_H
#define DUZO4RAR_BUDGETRESERVATION_H

#include "session/Session.h"

namespace duzo4rar {

// Bytes of the session's write budget held for the length of one scope (a
// whole-array write): given back by the destructor, on every way out.
//
// Application thread only, as the session's budget.
class BudgetReservation {
public:
    explicit BudgetReservation(Session& session) : m_session(session), m_bytes(0) {}
    ~BudgetReservation()
    {
        if (m_bytes != 0)
            m_session.returnBufferSize(m_bytes);
    }
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;

    // Reserves bytes (once). A refusal ran the session's background flush,
    // which emptied the budget: asked once more, and held when granted then.
    // A failure of the flush or of the request leaves as InternalException,
    // with nothing held.
    void reserve(int bytes)
    {
        if (m_session.reserveBuffer(bytes) || m_session.reserveBuffer(bytes))
            m_bytes = bytes;
    }
    int bytes() const { return m_bytes; }

private:
    Session& m_session;
    int m_bytes;
};

} // namespace duzo4rar

#endif
