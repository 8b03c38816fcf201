#ifndef DUZO4RAR_FETCHSCALARVALUE_H
#define DUZO4RAR_FETCHSCALARVALUE_H

#include "session/ErrorHandler.h"
#include "session/WireText.h"

#include "TULK/Exceptions.h"

#include "Value.h"
#include "duveIds.h"

#include <vector>

namespace duzo4rar {

// Whether the host withheld a scalar's value (initScalar, find): no value
// (tag 0) where the identifier's values have a kind, as the host answers a
// value too long for this session's frames. The value is then unknown (the
// cardinality -1): a read asks the host, which refuses that read alone, and
// a write is sent whatever it writes.
inline bool valueWithheld(const DUVE::Value& value, const DUVE::Value& defaultValue)
{
    return value.type == 0 && defaultValue.type != 0;
}

// The fetch of a scalar's value (scalars and scalar views) of session: the
// two-way find with an empty tuple ("find") into value; cardinality becomes
// whether the value differs from the default (1) or not (0) as soon as the
// host answered, also when its status then fails the call, or stays unknown
// (-1) when the host withheld the value (valueWithheld). A failure of the
// remote layer leaves the cardinality as it was; a text the session's
// encoding cannot carry fails this read alone with code 5 (the next read
// asks again). Throws InternalException through handler.
inline void fetchScalarValue(ErrorHandler& handler, Session& session, DUVE::IData& data, DUVE::Value& value,
                             const DUVE::Value& defaultValue, int& cardinality)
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
    cardinality = valueWithheld(value, defaultValue) ? -1 : differs ? 1 : 0;
    handler.handleStatus(status);
}

} // namespace duzo4rar

#endif
