#ifndef DUZO4RAR_BASESCALARDATAVIEW_H
#define DUZO4RAR_BASESCALARDATAVIEW_H

#include "data/BaseView.h"
#include "data/CachedValueWrite.h"
#include "data/FetchScalarValue.h"
#include "session/GuardedCall.h"
#include "session/InternalException.h"
#include "Varnu.h"

#include "Value.h"
#include "sets/KeptCopy.h"

#include <memory>
#include <string>

namespace duzo4rar {

// The view of a multi-dimensional identifier that a filter fixing every
// position gives: one value, served as a varnu::IScalarDataView (a scalar,
// and a view of dimension 0). The abstract part of six value classes:
// DoubleScalarDataView, IntScalarDataView, StringScalarDataView, and
// ElementScalarDataView with IntElementScalarDataView and
// StringElementScalarDataView.
//
// Like a scalar it keeps a copy of its value and of the identifier's
// default (DUVE::Value; each class reads and writes only its own member) and
// in the cached cardinality whether it knows the value: -1 unknown, 0 equal
// to the default, 1 different. Reads fetch the value (two-way find) only
// while it is unknown (and a value the host withholds, a text too long for
// this session's frames, stays unknown: valueWithheld); writes are never
// buffered: they go out at once with
// the two-way setScalarValue, carrying the value kind's tag. Because the
// view belongs to a multi-dimensional identifier it keeps the single-writer
// rule: a read first has the identifier send and await its writer view's
// pending writes; a write or empty() does the same before it trusts its
// cache (those writes may change this very value) and takes the writer mark
// away, and after it the identifier tells every view that its cache is out
// of date (the writing view keeps its own cardinality). A write that fails
// leaves this view's value unknown and its cache as it was before the write
// (CachedValueWrite): the next read asks the host, and the same write again
// is sent. A text the session's encoding does not hold is refused before
// the cache changes (code 5); a default whose text it could not carry is
// never written nor compared with (UncarriedText::defaultCarried).
//
// The typed operations reach nine hooks, which each class overrides for the
// kinds it serves; the base versions throw the cast error
// "Cannot cast from '<from>' to '<to>'." (code 4) to the view's handler.
// getValue of a kind the class does not read and createElementValue of a
// non-element class report the cast error straight to the call-back.
//
// Ownership: made by MultiDimAdmin: by openView (initValueAndDefault, then
// listed with the identifier, closed by close() or the identifier) or for a
// ScalarViewIterator, which owns it and ends it with closeByIterator.
//
// Threads: the application's thread only; no lock of its own, no call-back
// object. Public operations hand every failure to the view's handler
// (messages begin with the identifier's name) and return their neutral
// value; the as operations then refer to the cached member.
class BaseScalarDataView : public BaseView, public virtual varnu::IScalarDataView {
public:
    // How a view held by an iterator ends: 0 the application closed the
    // iterator (the host view is closed too), 1 the view the iterator was
    // made on closed, 2 the session is going away (nothing is given back).
    enum userClosed { ClosedByUser = 0, ClosedWithParent = 1, ClosedWithSession = 2 };

    // tag is the value kind's DUVE::Value tag, sent with every write. No
    // remote call.
    BaseScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter, int tag);
    ~BaseScalarDataView() override;

    // varnu::IVarnuObject: the filter copy and the iterators go, the host
    // view is closed and the identifier deletes the view. A failure leaves
    // the view open.
    void close() override;

    // varnu::IData
    varnu::DataType getType() override;
    int getDimension() override;
    int getCardinality() override;
    // Writes the default unless the value is known to equal it; fails alone
    // (code 5), sending nothing, where the default is a text the session's
    // encoding could not carry.
    void empty() override;

    // varnu::IScalarData
    void setValue(double value) override;
    void setValue(int value) override;
    void setValue(const varnu::IElement* value) override;
    void setValue(const char* value) override;
    void getValue(double& value) override;
    void getValue(int& value) override;
    void getValue(varnu::IElement* value) override;
    void getValue(std::string& value) override;
    varnu::IElement* createElementValue() override;
    const int& asInt() override;
    const double& asDouble() override;
    const std::string& asString() override;
    const varnu::IElement* asElement() override;

    // varnu::IDataView: tuples must have dimension 0 (code 4 otherwise).
    void setValues(const double* values, int count) override;
    void setValues(const int* values, int count) override;
    void setValues(const char* const* values, int count) override;
    void setValues(const std::string* values, int count) override;
    void setValuesCMO(const double* values, int count) override;
    void setValuesCMO(const int* values, int count) override;
    void setValuesCMO(const char* const* values, int count) override;
    void setValuesCMO(const std::string* values, int count) override;
    double getDouble(const varnu::ITuple* tuple) override;
    double getDouble(const varnu::Tuple& tuple) override;
    int getInt(const varnu::ITuple* tuple) override;
    int getInt(const varnu::Tuple& tuple) override;
    const varnu::IElement* getElement(const varnu::ITuple* tuple) override;
    const varnu::IElement* getElement(const varnu::Tuple& tuple) override;
    const char* getString(const varnu::ITuple* tuple) override;
    const char* getString(const varnu::Tuple& tuple) override;
    // Code 4 "Scalar does not have an index-domain." straight to the
    // call-back; null.
    const varnu::ISetData* getIndexDomain(int index) override;
    // A new ScalarViewIterator over this view, owned by it; no host call.
    varnu::IIterator* createIterator(int TuplesAhead) override;
    // A new registered tuple of dimension 0.
    varnu::ITuple* createTuple() override;
    void setValue(const varnu::ITuple* tuple, double value) override;
    void setValue(const varnu::Tuple& tuple, double value) override;
    void setValue(const varnu::ITuple* tuple, int value) override;
    void setValue(const varnu::Tuple& tuple, int value) override;
    void setValue(const varnu::ITuple* tuple, const varnu::IElement* value) override;
    void setValue(const varnu::Tuple& tuple, const varnu::IElement* value) override;
    void setValue(const varnu::ITuple* tuple, const char* value) override;
    void setValue(const varnu::Tuple& tuple, const char* value) override;
    // Whether tuple has dimension 0.
    bool tupleCompatible(const varnu::ITuple* tuple) override;
    bool tupleValid(const varnu::ITuple* tuple) override;
    void insert(const varnu::Tuple& tuple, double value) override;
    void insert(const varnu::Tuple& tuple, int value, bool addIfMissing) override;
    void insert(const varnu::Tuple& tuple, const varnu::IElement* value) override;
    void insert(const varnu::Tuple& tuple, const char* value, bool addIfMissing) override;
    // false: nothing is ever buffered.
    bool flush() override;

    // BaseView: the value becomes unknown (the iterators are not told).
    void onChanged(int dataVersion) override;

    // --- for the identifier and the iterator ------------------------------
    // Default and value from the host (two-way initScalar); throws.
    void initValueAndDefault();
    // Read preparation (see the class comment), then the cardinality;
    // throws. A value whose text the session's encoding cannot carry counts
    // 1 (uncarriedCount), its text unread.
    int internalGetCardinality();
    // See userClosed; deletes the view.
    void closeByIterator(userClosed how);

    // The nine hooks; throw InternalException.
    virtual void internalSetDoubleValue(double value);
    virtual const double& internalGetDoubleValue();
    virtual void internalSetIntValue(int value, bool addIfMissing);
    virtual const int& internalGetIntValue();
    virtual void internalSetElementValue(const varnu::IElement* value);
    virtual const varnu::IElement* internalGetElementValue();
    virtual void internalSetStringValue(const char* value, bool addIfMissing);
    virtual const char* internalGetCharValue();
    virtual const std::string& internalGetStringValue();

protected:
    // Whether the class overrides the read hook of the kind (getValue serves
    // exactly those).
    virtual bool reads(varnu::ValueType kind) const = 0;
    // The last step of read preparation; element views synchronise their
    // element object here.
    virtual void afterRead();
    // The value is fetched from the host while it is unknown; throws, also
    // for a text the session's encoding cannot carry (code 5).
    void retrieveValue();
    // The two-way find into the cache (fetchScalarValue): false, and the
    // value unknown, when its text is one the session's encoding cannot
    // carry. Throws InternalException.
    bool fetchValue();
    // Code 5 thrown while the host's value is a text the session's encoding
    // cannot carry (UncarriedText::valueUncarried): the cache holds no text
    // to answer.
    void requireTextCarried() const;
    // The identifier's writer is sent and awaited, then retrieveValue and
    // afterRead.
    void prepareForRead();
    // The write of every hook after its own checks: another view's pending
    // writes go first; then, unless the value is known and same() says the
    // new one equals it, store() puts it into the cache and sets the
    // cardinality, and doWrite sends it. A value whose text the cache does
    // not hold (UncarriedText::valueUncarried) equals nothing.
    // What the host refused of those pending writes stops nothing of this
    // one: it is reported once, after this write went, and with this
    // write's own failure when it fails.
    template <class Same, class Store>
    void writeValue(Same same, Store store)
    {
        const std::unique_ptr<InternalException> refused = syncKeepingRefusals();
        throwAfter(refused, [&] {
            const bool known = m_cardinality >= 0 && !m_uncarried.valueUncarried;
            if (!KeptCopy::scalarWriteIsSkipped(known, known && same())) {
                // Whatever the write leaves, the next read or count asks
                // the host.
                m_uncarried.valueUncarried = false;
                CachedValueWrite write(m_value, m_cardinality);
                store();
                doWrite();
                write.done();
            }
        });
    }
    // The set inserts of the identifier's root sets first (the session's
    // background flush), then syncWithWriter, except that a failure of the
    // writer's flush that is only the host's refusal of some of its entries
    // is handed back instead of thrown (after the writer's writes went, one
    // message per cause); a time-out, a lost connection or a send that
    // failed is thrown, with the refusals met before it put first
    // (MultiDimAdmin::keepingRefusals).
    std::unique_ptr<InternalException> syncKeepingRefusals();
    // The synchronous write of the cached value (see the class comment),
    // inside a CachedValueWrite of the caller's.
    void doWrite();
    // MultiDimAdmin::prepareForSyncWrite: the writer view's pending writes
    // are sent and awaited, and no view is the writer any more.
    void syncWithWriter();
    // Code 4 "Cannot cast from '<from>' to '<to>'." thrown.
    [[noreturn]] void typeErrorRead(const char* from, const char* to) const;
    [[noreturn]] void typeErrorWrite(const char* from, const char* to) const;

    DUVE::Value m_value;
    DUVE::Value m_default;
    // A text the session's encoding cannot carry (FetchScalarValue.h).
    UncarriedText m_uncarried;

private:
    friend class BaseScalarDataViewTestAccess;

    // Code 4 for read-only data.
    void requireWritable() const;
    // Code 4 "scalar '<identifier>': tuple dimension must be 0, not <n>."
    // and a line feed unless the tuple has dimension 0 (raise false: answers
    // instead). The identifier is the one the application opened the view
    // on, never the view's internal name.
    bool checkScalarTuple(const varnu::ITuple* tuple, bool raise = true) const;
    bool checkScalarTuple(const varnu::Tuple& tuple, bool raise = true) const;
    [[noreturn]] void tupleDimensionError(int dimension) const;
    // Read-only check, then code 4 "Scalar views have 1 value." unless
    // count is 1 (and the array is given).
    void checkSetValues(int count, const void* values) const;
    // The public read of a hook: read preparation, then read().
    template <class R, class Read>
    R readWith(R neutral, Read read)
    {
        return guardedCall(*m_errorHandler, neutral, [&] {
            prepareForRead();
            return read();
        });
    }
    // The tuple reads: the tuple check first.
    template <class R, class T, class Read>
    R readAt(const T& tuple, R neutral, Read read)
    {
        return guardedCall(*m_errorHandler, neutral, [&] {
            checkScalarTuple(tuple);
            prepareForRead();
            return read();
        });
    }
    // The public writes: read-only check, then write().
    template <class Write>
    void writeWith(Write write)
    {
        guardedCall(*m_errorHandler, [&] {
            requireWritable();
            write();
        });
    }
    template <class T, class Write>
    void writeAt(const T& tuple, Write write)
    {
        guardedCall(*m_errorHandler, [&] {
            requireWritable();
            checkScalarTuple(tuple);
            write();
        });
    }
    template <class Write>
    void writeFirst(int count, const void* values, Write write)
    {
        guardedCall(*m_errorHandler, [&] {
            checkSetValues(count, values);
            write();
        });
    }

    int m_tag;
};

} // namespace duzo4rar

#endif
