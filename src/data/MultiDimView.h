#ifndef DUZO4RAR_MULTIDIMVIEW_H
#define DUZO4RAR_MULTIDIMVIEW_H

#include "data/BaseView.h"
#include "data/DataCallBack.h"
#include "data/FullDomainWriter.h"
#include "data/MultiDimIterator.h"
#include "session/ArrayArgument.h"
#include "session/BudgetReservation.h"
#include "session/GuardedCall.h"
#include "session/InternalException.h"
#include "sets/ElNr.h"
#include "sets/NewLabelWatch.h"
#include "sets/Tuple.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duzo4rar {

class BaseSet;
class BufferBase;
class Element;
class ElementSpace;

// The abstract multi-dimensional view with at least one free position: the
// roads every value class shares, which the value classes only parametrise.
//
// - Buffered write: read-only check, tuple check ("Invalid tuple." when a
//   position holds no element), the view's write buffer made on first use
//   and registered with the identifier, the single-writer admission
//   (MultiDimAdmin::prepareForWrite, which flushes another writer view
//   first), then the entry. Nothing is sent.
// - Read: the tuple check as for writes, then every position must hold an
//   element of its domain set, or the empty element (code 5 otherwise,
//   naming it: the host would answer the default for a tuple outside the
//   view). The session's kept contents of the set answer first; a position
//   they lack is looked for among the host's present contents (loaded again
//   once) before the read is refused: the tuple may be one an iteration
//   handed out, or another session's, holding an element another session
//   added since. The identifier's pending writes are flushed and awaited
//   (MultiDimAdmin::prepareForRead; code 7 when the wait passes the session
//   time-out), then one two-way find with the tuple's element numbers.
// - A write or read needs the labels new to the host its tuple (or element
//   value) holds: when a flush it runs itself has the host refuse one, it
//   fails with code 5 naming the label, and neither buffers nor sends a
//   number that names no element (NewLabelWatch).
// - varnu::Tuple arguments are translated into the view's own tuple, made
//   once (fromTuple: every integer and label must be in its domain set,
//   for a read the host's present one where the kept copies lack it;
//   insertTuple: missing ones are added).
// - Typed operations a value class does not override report the cast error
//   "Cannot cast from '<from>' to '<to>'." (code 4) straight to the
//   call-back and send nothing.
//
// Tuples given as varnu::ITuple must be made by this library, in this
// session, and have at least the view's dimension of positions: code 4
// otherwise ("The tuple was not made by this library.", "The tuple belongs to
// another session.", or the tuple's own "The index is too high."). A
// varnu::Tuple must set every position ("Invalid tuple.").
//
// Ownership: see BaseView; the view owns its own tuple (registered with the
// session), its write buffer and one internal reference to each domain set.
// Its call-back object is retired when the view is destroyed.
//
// Failures: every public operation hands an InternalException to the view's
// error handler and returns its neutral value. Application thread only.
class MultiDimView : public BaseView {
public:
    MultiDimView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                 const Common::SmartPtr<DataCallBack>& callBack);
    // Retires the call-back object, deletes the buffer, releases the domain
    // sets still held.
    ~MultiDimView() override;

    // varnu::IVarnuObject: sends the view's pending writes when it is the
    // identifier's writer, closes the filter copy, the own tuple and the
    // iterators, hands the host object to the identifier's deferred close
    // and leaves the identifier, which deletes the view. A failure leaves
    // the view open.
    void close() override;

    // varnu::IData
    varnu::DataType getType() override;
    int getDimension() override;
    // After the identifier's pending writes are awaited; cached until the
    // next change.
    int getCardinality() override;
    // Discards the view's pending writes, awaits the identifier's writer,
    // then empties the host's view, whatever count the view keeps (another
    // session may have written into it since), and asks what changed.
    void empty() override;

    // varnu::IDataView: the answers of a view whose value class takes none
    // of these kinds (cast errors), the shared queries and iterators.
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
    const varnu::ISetData* getIndexDomain(int index) override;
    // TuplesAhead below 1: code 4 "TuplesAhead must be a positive number."
    // straight to the call-back, null, nothing sent; otherwise
    // createIter(TuplesAhead, null).
    varnu::IIterator* createIterator(int TuplesAhead) override;
    varnu::ITuple* createTuple() override;
    void setValue(const varnu::ITuple* tuple, double value) override;
    void setValue(const varnu::Tuple& tuple, double value) override;
    void setValue(const varnu::ITuple* tuple, int value) override;
    void setValue(const varnu::Tuple& tuple, int value) override;
    void setValue(const varnu::ITuple* tuple, const varnu::IElement* value) override;
    void setValue(const varnu::Tuple& tuple, const varnu::IElement* value) override;
    void setValue(const varnu::ITuple* tuple, const char* value) override;
    void setValue(const varnu::Tuple& tuple, const char* value) override;
    bool tupleCompatible(const varnu::ITuple* tuple) override;
    bool tupleValid(const varnu::ITuple* tuple) override;
    void insert(const varnu::Tuple& tuple, double value) override;
    void insert(const varnu::Tuple& tuple, int value, bool addIfMissing) override;
    void insert(const varnu::Tuple& tuple, const varnu::IElement* value) override;
    void insert(const varnu::Tuple& tuple, const char* value, bool addIfMissing) override;
    // Sends the pending writes (MultiDimAdmin::flushWriter) without waiting;
    // false when there are none.
    bool flush() override;

    // BaseView: the iterators are told, the cached cardinality dropped.
    void onChanged(int dataVersion) override;
    // BaseView's part, then the own tuple (false) and the domain sets (true:
    // forgotten unreleased, the session deletes the sets).
    void internalClose(bool sessionGoingAway) override;

    // --- iterators ----------------------------------------------------------------
    // The opening road of the view's iterators and of the identifier's
    // filtered ones: the session's waiting flush (with its change query);
    // the kind's iterator (newIter) over the view's positions, or over the
    // free positions of filter (the identifier's: taken on the default
    // view's domain sets); its call-back object activated; the host iterator
    // opened, whose block size b must lie between 1 and TuplesAhead (code 9
    // otherwise); a ring of 2 blocks (b == TuplesAhead) or
    // (TuplesAhead - 1) / b + 2, one fewer kept requested ahead, at most 256
    // ahead (so at most 257 slots, however large TuplesAhead). The
    // iterator is listed by the view and returned. A failed opening leaves
    // nothing behind (the host iterator closed, the call-back deactivated,
    // the iterator deleted) and answers null. A filter without free
    // positions gives the identifier's scalar view iterator
    // (MultiDimAdmin::createScalarIterator), listed by this view.
    varnu::IIterator* createIter(int TuplesAhead, Filter* filter);

    // --- for the identifier and the buffers --------------------------------
    // The default view's positions from the host's answer: per position the
    // element space of the root set (made on first use) and the domain set
    // (opened when needed, one internal reference).
    void initDefaultDomains(const std::vector<std::string>& rootSets, const std::vector<std::string>& domainSets);
    // An opened view's positions: each position the filter leaves free, over
    // the filter's restricting set or the default view's domain set.
    void initDomainsAndElementspaces();
    // The session is marked dirty and the buffer flushed with requestNr.
    void doFlib(int requestNr, const Common::Time& deadline);
    // Whether the view's buffer holds entries.
    bool hasPendingWrites() const;
    // The buffer, null before the first buffered write.
    BufferBase* getBuffer() const { return m_Buffer; }
    // The buffer is going (its destructor).
    void bufferGone(BufferBase* buffer);
    DataCallBack* getCallBack() const { return m_callBack.get(); }
    const std::vector<Common::SmartPtr<BaseSet> >& getDomainSets() const { return m_domainSets; }
    const std::vector<ElementSpace*>& getElementSpaces() const { return m_elementSpaces; }

protected:
    // --- the roads, for the value classes ------------------------------------
    // Each road is a public operation of the view, named so in a failure of
    // the connection that a set met on its way (guardedOperation).
    //
    // The read road, answering member of the host's value (the view's kind;
    // the tag is not looked at); a zero value after a handled failure, "Invalid
    // tuple." among them. The varnu::Tuple form reads through the own tuple.
    template <class R>
    R readAs(const char* operation, const varnu::ITuple* tuple, R DUVE::Valuerecord::*member)
    {
        return guardedOperation(*m_errorHandler, operation, R(), [&] {
            DUVE::Value value;
            readValue(tuple, value);
            return value.*member;
        });
    }
    template <class R>
    R readAs(const char* operation, const varnu::Tuple& tuple, R DUVE::Valuerecord::*member)
    {
        return guardedOperation(*m_errorHandler, operation, R(), [&] {
            DUVE::Value value;
            readValue(&readToMyTuple(tuple), value);
            return value.*member;
        });
    }
    // The buffered write road into a buffer of kind B; the varnu::Tuple form
    // writes through the own tuple.
    template <class B, class V>
    void writeAs(const varnu::ITuple* tuple, const V& value)
    {
        guardedOperation(*m_errorHandler, "setValue", [&] { writeToBuffer<B>(checkedWriteTuple(tuple), value); });
    }
    template <class B, class V>
    void writeAs(const varnu::Tuple& tuple, const V& value)
    {
        guardedOperation(*m_errorHandler, "setValue",
                         [&] { writeToBuffer<B>(checkedWriteTuple(&setToMyTuple(tuple)), value); });
    }
    // The insert road: read-only check, the own tuple takes the argument
    // (missing integers and labels added to their domain sets), then the
    // entry.
    template <class B, class V>
    void insertAs(const varnu::Tuple& tuple, const V& value)
    {
        guardedOperation(*m_errorHandler, "insert", [&] {
            requireWritable();
            writeToBuffer<B>(insertToMyTuple(tuple), value);
        });
    }

    // The tuple's element numbers for log lines ("?" for a tuple of another
    // implementation).
    static const char* logTuple(const varnu::ITuple* tuple);
    // The library's tuple behind tuple, of this session, with at least the
    // view's dimension of positions; code 4 otherwise.
    const Tuple& requireTuple(const varnu::ITuple* tuple) const;
    // The own tuple, made on first use, takes the argument's integers and
    // labels (fromTuple, or insertTuple adding missing ones); code 4
    // "Invalid tuple." when an entry is unset. A label or integer the
    // session's kept copies lack is looked for in the host's present ones
    // before it is refused (KeptCopy), for a write as for a read, as
    // requireInDomain does for a read by ITuple.
    Tuple& setToMyTuple(const varnu::Tuple& tuple);
    Tuple& readToMyTuple(const varnu::Tuple& tuple) { return setToMyTuple(tuple); }
    Tuple& insertToMyTuple(const varnu::Tuple& tuple);
    // The read road into value (only the member of the view's kind counts):
    // requireValidTuple, requireInDomain, the identifier's pending writes
    // awaited, the tuple still naming elements, then find.
    void readValue(const varnu::ITuple* tuple, DUVE::Value& value);
    // The read's own part, once its wait is done: the tuple still naming
    // elements (a flush may have renumbered it), then find.
    void findValue(const Tuple& checked, const NewLabelWatch& newLabels, DUVE::Value& value);
    // The last steps of the write roads: the buffer made on first use, the
    // single-writer admission, the entry (settleLastEntry after it).
    template <class B, class V>
    void writeToBuffer(const Tuple& tuple, const V& value)
    {
        if (!m_Buffer)
            m_Buffer = new B(this);
        NewLabelWatch newLabels;
        watchTuple(newLabels, tuple);
        // Handed on by reference: a std::function keeps a reference_wrapper
        // in place, where the lambda itself (three references) would take a
        // heap allocation on every buffered write.
        const auto add = [&] { static_cast<B*>(m_Buffer)->add(tuple, value); };
        admitAndAdd(newLabels, std::cref(add));
    }
    // The single-writer admission (admitWriter, kept going through what the
    // host refused of earlier writes: MultiDimAdmin::keepingRefusals), then
    // add, which appends the entry, and settleLastEntry; then the refusals
    // the admission met are thrown, or, when the write's own step failed
    // (its budget flush, its entry naming no element), carried by that
    // failure, first: they were taken from the report state, and nobody
    // else reports them. (On every buffered write: no step of it
    // allocates.)
    void admitAndAdd(const NewLabelWatch& newLabels, const std::function<void()>& add);
    // The labels new to the host the view's positions of tuple hold.
    void watchTuple(NewLabelWatch& newLabels, const Tuple& tuple) const;
    // After a write's add, which may have flushed (the admission, the
    // budget): an entry that names no element now leaves the buffer again,
    // unsent, and the write fails (requireStillNamed).
    void settleLastEntry(const NewLabelWatch& newLabels);
    // Code 5 naming a label new to the host that newLabels saw refused
    // ("...; <outcome>"), else code 4 "Invalid tuple." (an element deleted
    // from its root set meanwhile).
    [[noreturn]] void namesNoElement(const NewLabelWatch& newLabels, const char* outcome) const;
    // Code 5 "Position <i> of the tuple holds <element>, which is not in the
    // set '<domain set>'." for the first position whose element (it holds
    // one other than the empty element, which reads the default) its domain
    // set does not hold, the host's present contents asked before the
    // refusal (BaseSet::inSetOnHost). May load a set's contents.
    void requireInDomain(const Tuple& tuple) const;
    // Code 5 notInDomainText.
    [[noreturn]] void notInDomain(int position, const Element& element, const BaseSet& domain) const;

public:
    // The first position of tuple (of at least domains' positions) whose
    // element, other than the empty element, belongs to another root set
    // than the position's domain set; -1 when there is none. Asks the host
    // nothing.
    static int otherRootPosition(const Tuple& tuple, const std::vector<Common::SmartPtr<BaseSet> >& domains);
    // "Position <position> of the tuple holds <element>, which is not in the
    // set '<domain>'.".
    static std::string notInDomainText(int position, const Element& element, const BaseSet& domain);

protected:
    // The kind's value iterator over free positions of filter (null: the
    // view's own positions).
    virtual MultiDimIterator* newIter(Filter* filter, int freePositions) = 0;
    // The bytes one value counts in a transmission.
    virtual int valueSize() const = 0;

    // The whole-array road with a Writer (FullDomainWriter family) over
    // values: a null array with a count above 0 refused (code 4); the writer
    // made (with the range arguments of element writers); prepared
    // (prepareWholeArray, which has the writer read the domain before its
    // flush); the writer initialised, its range loaded; then the budget
    // reserved and the request number taken (reserveWholeArray); its
    // row-major (the last position fastest) or column-major loop run. What
    // may flush (the background flush, counting and reading the domain
    // sets, loading the range) runs before the reservation and the request
    // number: a flush takes a new request number and sets the budget in use
    // back to 0, which would leave the batches under a request the session
    // has left and the reservation given back on top of an empty budget.
    // The reservation goes back on every way out; failures go to the view's
    // handler. An array of std::string is refused whole, once prepared, for
    // one text that holds a null character (requireWholeTexts).
    template <class Writer, class... Range>
    void writeWholeArray(const typename Writer::Source* values, int count, bool rowMajor, Range... range)
    {
        logSetValues();
        guardedOperation(*m_errorHandler, rowMajor ? "setValues" : "setValuesCMO", [&] {
            requireArrayPointer(*m_errorHandler, values, count);
            Writer writer(values, range...);
            const int batchSize = prepareWholeArray(writer);
            requireWholeTexts(values, count);
            writer.init(m_name, m_domainSets, count, batchSize, m_data.get(), 0, m_errorHandler.get(), m_identifier);
            writer.initRange();
            BudgetReservation reservation(*getSession());
            // What the host refused of earlier writes is reported once the
            // array went, never instead of it.
            std::unique_ptr<InternalException> refused;
            writer.setRequestNr(reserveWholeArray(count, reservation, refused));
            throwAfter(refused, [&] {
                if (rowMajor)
                    writer.doSetValuesRMO();
                else
                    writer.doSetValuesCMO();
            });
        });
    }
    // Code 4 "The <text or label> '<text shown>' holds a null character."
    // for the first of the count texts of an application's std::string array
    // that holds one (labels for an element view): the library would take
    // it up to there. Arrays of other kinds hold no such text.
    void requireWholeTexts(const std::string* values, int count) const;
    template <class V>
    void requireWholeTexts(const V*, int) const
    {
    }
    // The first part of the preparation of a whole-array write: read-only
    // check; code 5 when one entry exceeds MaxTransmitSize; the batch size
    // answered: the entries one call carries within MaxTransmitSize and one
    // transport frame (entriesPerCall), at least 1; the domain the array is
    // laid over read by the writer (FullDomainWriter::takeDomain), as the
    // session answers it before the flush below may drop its copies; the
    // session's background flush when an element space of the view has
    // buffered inserts or deletes, or the identifier has labels new to the
    // host (MultiDimAdmin::hasNewLabels).
    int prepareWholeArray(FullDomainWriter& writer);
    // The last part, once nothing more may flush: the smaller of
    // MaxTransmitSize and count entries reserved; the identifier's
    // prepareForSetValues, whose refusals of earlier writes land in refused
    // (for after the array); the session's request number answered.
    int reserveWholeArray(int count, BudgetReservation& reservation, std::unique_ptr<InternalException>& refused);
    // The bytes one entry (value and tuple) counts in a transmission.
    int wholeArrayEntryBytes() const { return valueSize() + 4 * m_dimension; }
    void logSetValues() const;

    Common::SmartPtr<DataCallBack> m_callBack;
    int m_dimension;
    std::vector<ElementSpace*> m_elementSpaces;
    std::vector<Common::SmartPtr<BaseSet> > m_domainSets;
    Tuple* m_tuple;
    BufferBase* m_Buffer;
    std::vector<ElNr> m_key;

    // The first steps of the buffered write road: code 4 for read-only data,
    // then requireValidTuple and requireDomainRoots.
    const Tuple& checkedWriteTuple(const varnu::ITuple* tuple) const;
    // Code 5, as requireInDomain words it, for the first position whose
    // element (other than the empty element) belongs to another root set
    // than the position's domain set: its number names another element
    // there, or none. Membership of the domain set itself is the host's to
    // judge when the entry goes. Asks the host nothing.
    void requireDomainRoots(const Tuple& tuple) const;
    // requireTuple, then code 4 "Invalid tuple." unless every position holds
    // an element (reads and writes alike); a position left without one by a
    // label the host refused in an earlier flush is named instead, code 5
    // "The host refused the label '<label>'; <outcome>".
    const Tuple& requireValidTuple(const varnu::ITuple* tuple, const char* outcome) const;
    // Code 4 "Write attempt on read only data." for read-only data.
    void requireWritable() const;
    // MultiDimAdmin::prepareForWrite(this): may flush, and so renumber.
    void admitWriter();

private:
    friend class MultiDimViewTestAccess;

    // Code 4 "Invalid tuple." when an entry of tuple (of the view's
    // dimension) is unset.
    void requireEveryEntry(const varnu::Tuple& tuple) const;

    // A new registered tuple over the domain sets.
    Tuple* newTuple() const;
    // The clean-up of a failed opening: the host iterator closed (when
    // opened), the call-back deactivated, what iterator holds given back.
    void abandonIterator(MultiDimIterator& iterator, MultiDimIteratorCallBack& callBack, DUVE::IIterator* remote);
};

} // namespace duzo4rar

#endif
