#ifndef DUZO4RAR_FETCHSCALARVALUE_H
#define DUZO4RAR_FETCHSCALARVALUE_H

#include "session/ErrorHandler.h"
#include "session/WireText.h"

#include "TULK/Exceptions.h"

#include "Value.h"
#include "duveIds.h"

#include <vector>

namespace duzo4rar {

// The fetch of a scalar's value (scalars and scalar views) of session: the
// two-way find with an empty tuple ("find") into value; cardinality becomes
// whether the value differs from the default (1) or not (0) as soon as the
// host answered, also when its status then fails the call. A failure of the
// remote layer leaves the cardinality as it was; a text the session's
// encoding cannot carry fails this read alone with code 5 (the next read
// asks again). Throws InternalException through handler.
inline void fetchScalarValue(ErrorHandler& handler, Session& session, DUVE::IData& data, DUVE::Value& value,
                             int& cardinality)
{
    DUVE::Status status;
    bool differs = false;
    try {
        differs = data.find(std::vector<int>(), value, status);
    } catch (const TULK::TextConversionException&) {
        handler.localError(varnu::RuntimeError, notCarriedText(session, "The text").c_str());
    } catch (...) {
        handler.onRemoteException("find");
    }
    cardinality = differs ? 1 : 0;
    handler.handleStatus(status);
}

} // namespace duzo4rar

#endif
