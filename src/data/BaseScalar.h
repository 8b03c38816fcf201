#ifndef DUZO4RAR_BASESCALAR_H
#define DUZO4RAR_BASESCALAR_H

#include "data/BaseData.h"
#include "data/CachedValueWrite.h"
#include "data/FetchScalarValue.h"
#include "session/GuardedCall.h"
#include "Varnu.h"

#include "Value.h"
#include "sets/KeptCopy.h"

#include <string>

namespace duzo4rar {

// The base of the client scalars, one class per value kind: DoubleScalar,
// IntScalar, StringScalar, and ElementScalar with IntElementScalar and
// StringElementScalar. A scalar keeps the host's value and the identifier's
// default (both DUVE::Value; each kind reads and writes only its own member:
// dval, ival, sval, or ival as an element number) and, in BaseData's
// cardinality, whether it knows the value: -1 unknown (after construction
// and every change notice), 0 equal to the default, 1 different.
//
// Reads answer from the cached value and ask the host (two-way find) only
// while it is unknown. A value the host withholds (valueWithheld: a text too
// long for this session's frames) stays unknown: the scalar opens, each read
// asks the host, which refuses that read (code 5), and a write is sent. Writes are never buffered: one that gets past the
// equality short-cut marks the scalar written in the session
// (setScalarDirty) and is sent at once with the two-way setScalarValue. A
// write that fails (refused, or never sent) leaves the value unknown and the
// cache as it was before the write (CachedValueWrite), so that the next read
// asks the host and the same write again is sent; the dirty mark stays. A
// text the session's encoding does not hold is refused before all that
// (code 5); a default whose text it could not carry is never written nor
// compared with (UncarriedText::defaultCarried).
// The value operations of this class serve no kind: each reports the cast
// error of its row ("Cannot cast from '<from>' to '<to>'.", code 4, straight
// to the call-back, nothing fetched or changed); each kind overrides the
// operations it serves.
//
// Ownership: made by Session::createData, which calls init() and registers
// it; reference counted through InternalObject. A failing init() closes the
// host's object, deletes the scalar and rethrows.
//
// Threads: the application's thread only. A scalar serves no call-back
// object, takes no lock and holds no shared receiver: every remote call is
// two-way and answered on the calling thread. Public operations hand every
// failure to the scalar's error handler (named after the identifier) and
// return their neutral value.
class BaseScalar : public virtual BaseData, public virtual varnu::IScalarData {
public:
    // The error handler is made here; no remote call.
    BaseScalar(DUVE::IData* remote, Session* session, const char* name);
    ~BaseScalar() override;

    // varnu::IData
    varnu::DataType getType() override;
    int getDimension() override;
    // The known cardinality, fetching the value first when it is unknown; -1
    // on a handled failure. A value whose text the session's encoding cannot
    // carry counts 1 (uncarriedCount), its text unread.
    int getCardinality() override;

    // varnu::IScalarData: the cast errors (see above).
    void setValue(double value) override;
    void setValue(int value) override;
    void setValue(const varnu::IElement* element) override;
    void setValue(const char* text) override;
    void getValue(double& value) override;
    void getValue(int& value) override;
    void getValue(varnu::IElement* element) override;
    void getValue(std::string& text) override;
    varnu::IElement* createElementValue() override;
    const int& asInt() override;
    const double& asDouble() override;
    const std::string& asString() override;
    const varnu::IElement* asElement() override;

    // Fetches default, value and read-only flag (two-way initScalar). On
    // failure the host's object is closed, the scalar deleted, and the
    // InternalException goes on to the caller.
    void init() override;
    // The value becomes unknown; the host is asked at the next read. The
    // version is not used.
    void onChanged(int dataVersion) override;
    // Fetches the value (two-way find) while it is unknown; throws
    // InternalException, also for a text the session's encoding cannot
    // carry (code 5).
    virtual void retrieveValue();

protected:
    // The write of every kind after its own checks: nothing when the value
    // is known and same() says the new one equals it; otherwise the session
    // learns that the application wrote the scalar, store() puts the new
    // value into the cache, sets the cardinality and answers the record to
    // send, and the record goes out with the two-way setScalarValue
    // ("setValue"). Throws InternalException; after a failure the value is
    // unknown and the cache holds the record from before the write.
    template <class Same, class Store>
    void writeValue(Same same, Store store);
    // The public write of a kind that keeps its value in one member of the
    // records (dval, ival), compared with ==: the read-only check, then
    // writeValue; sent is the record to send. Failures go to the handler.
    template <class T>
    void writeMember(T DUVE::Valuerecord::*member, T value, const DUVE::Value& sent);
    // The body of a read of the scalar's own kind: the value is fetched when
    // unknown, then answer() runs; a failure goes to the handler.
    template <class F>
    void read(F answer);
    // The end of a failed init(): closes the host's object and deletes the
    // scalar. Kinds that hold more release it first and call this last.
    virtual void abandonInit();
    // Whether the identifier's default reached the session whole
    // (UncarriedText::defaultCarried): only then is m_default a text to
    // write or compare with.
    bool defaultCarried() const { return m_uncarried.defaultCarried; }

    // The value as last received or written; members as received.
    DUVE::Value m_value;
    // The identifier's default, received once by init().
    DUVE::Value m_default;

private:
    friend class BaseScalarTestAccess;

    BaseScalar(const BaseScalar&) = delete;
    BaseScalar& operator=(const BaseScalar&) = delete;

    void markWritten();
    void sendValue(const DUVE::Valuerecord& value);
    // The two-way find into the cache (fetchScalarValue): false, and the
    // value unknown, when its text is one the session's encoding cannot
    // carry. Throws InternalException.
    bool fetchValue();

    // A text the session's encoding cannot carry (FetchScalarValue.h).
    UncarriedText m_uncarried;
};

template <class Same, class Store>
void BaseScalar::writeValue(Same same, Store store)
{
    if (KeptCopy::scalarWriteIsSkipped(m_cardinality >= 0, m_cardinality >= 0 && same()))
        return;
    markWritten();
    // Whatever the write leaves, the next read or count asks the host.
    m_uncarried.valueUncarried = false;
    CachedValueWrite write(m_value, m_cardinality);
    sendValue(store());
    write.done();
}

template <class T>
void BaseScalar::writeMember(T DUVE::Valuerecord::*member, T value, const DUVE::Value& sent)
{
    guardedCall(*m_errorHandler, [&] {
        errorIfReadOnly();
        // Ordered comparisons: a NaN equals nothing.
        writeValue([&] { return value == m_value.*member; },
                   [&] {
                       m_cardinality = value == m_default.*member ? 0 : 1;
                       m_value.*member = value;
                       return sent;
                   });
    });
}

template <class F>
void BaseScalar::read(F answer)
{
    guardedCall(*m_errorHandler, [&] {
        retrieveValue();
        answer();
    });
}

} // namespace duzo4rar

#endif
