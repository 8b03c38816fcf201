#ifndef DUZO4RAR_LABELELEMENTSPACEDATATESTACCESS_H
#define DUZO4RAR_LABELELEMENTSPACEDATATESTACCESS_H

#include "sets/LabelElementSpaceData.h"

#include <cstddef>

namespace duzo4rar {

// The one way into the label table of a LabelElementSpaceData that our own
// tests read. Every call reads the receiver directly, takes no lock and must
// run while no call-back writes into it.
class LabelElementSpaceDataTestAccess {
public:
    // The labels the table being built (else the one completed last) has
    // room for: its capacity.
    static std::size_t room(const LabelElementSpaceData& d)
    {
        if (d.m_building)
            return d.m_building->room();
        return d.m_table ? d.m_table->room() : 0;
    }
    // The number of the current table request: one more with each request.
    static int requestNr(const LabelElementSpaceData& d) { return d.m_requestNr; }
};

} // namespace duzo4rar

#endif
