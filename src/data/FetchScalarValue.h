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

// What a scalar (or scalar view) knows beyond its cached cardinality about a
// text its session's encoding cannot carry. valueUncarried: the host's value
// is such a text, the cache holds none of it and no read answers from it.
// Either a fetch last answered it: the value stays unknown (cardinality -1),
// each read asks the host again and fails alone on it, and the count answers
// without it; or a scalar view's identifier was emptied while its default is
// such a text: counted 0, each read fails alone without asking. Either way
// until a change notice, a write or a read that finds another value.
// defaultCarried: the identifier's default reached the session whole (false
// only when initScalar's default was such a text). Where it did not, the
// default held is the part converted before the failure, which is never
// written nor compared with: empty() of the scalar or scalar view fails alone
// (code 5, textNotCarried), sending nothing and leaving the cache as it was,
// and a text written leaves the cardinality unknown (-1), so that the next
// count or read asks the host, which tells whether it differs from the
// default.
struct UncarriedText {
    bool valueUncarried = false;
    bool defaultCarried = true;
};

// The failure of a read whose text the session's encoding cannot carry
// (code 5, this read alone), thrown through handler.
[[noreturn]] inline void textNotCarried(ErrorHandler& handler, Session& session)
{
    handler.localError(varnu::RuntimeError, notCarriedText(session, "The text").c_str());
}

// initScalar's reply held a text the session's encoding cannot carry. The
// reply carries the default, then the value, each its tag before its text,
// and value had tag 0 before the call: when the value's tag arrived, the
// default came whole and the text was the value's. The text read so far
// (a prefix) is dropped: the value is unknown.
inline void initTextNotCarried(DUVE::Value& value, UncarriedText& uncarried)
{
    uncarried.defaultCarried = value.type != DUVE::Value::None;
    value.sval.clear();
}

// The count of a value whose text the session's encoding cannot carry: such
// a text differs from every text the session holds, the default among
// them, so the count is 1 without the text. Only when the default did not
// reach the session either can the count not be told: the text's failure.
inline int uncarriedCount(ErrorHandler& handler, Session& session, const UncarriedText& uncarried)
{
    if (!uncarried.defaultCarried)
        textNotCarried(handler, session);
    return 1;
}

// The fetch of a scalar's value (scalars and scalar views): the
// two-way find with an empty tuple ("find") into value; cardinality becomes
// whether the value differs from the default (1) or not (0) as soon as the
// host answered, also when its status then fails the call, or stays unknown
// (-1) when the host withheld the value (valueWithheld). A failure of the
// remote layer leaves the cardinality as it was. A text the session's
// encoding cannot carry answers false, the cardinality as it was (-1) and
// uncarried.valueUncarried set: the caller's read fails on it alone (code 5,
// textNotCarried) and its count answers without it (uncarriedCount); the
// next read asks again. Otherwise true, valueUncarried cleared. Throws
// InternalException through handler.
inline bool fetchScalarValue(ErrorHandler& handler, DUVE::IData& data, DUVE::Value& value,
                             const DUVE::Value& defaultValue, int& cardinality, UncarriedText& uncarried)
{
    DUVE::Status status;
    bool differs = false;
    try {
        differs = data.find(std::vector<int>(), value, status);
    } catch (const TULK::TextConversionException&) {
        // The prefix read before the failure is no value.
        value.sval.clear();
        uncarried.valueUncarried = true;
        return false;
    } catch (...) {
        handler.onRemoteException("find");
    }
    uncarried.valueUncarried = false;
    cardinality = valueWithheld(value, defaultValue) ? -1 : differs ? 1 : 0;
    handler.handleStatus(status);
    return true;
}

} // namespace duzo4rar

#endif
