#ifndef DUZO4RAR_MULTIDIMADMIN_H
#define DUZO4RAR_MULTIDIMADMIN_H

#include "data/BaseData.h"
#include "data/BufferingData.h"
#include "data/SharedMultiDim.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "duveRec.h"

#include <functional>
#include <memory>
#include <vector>

namespace duzo4rar {

class BaseScalarDataView;
class BaseSet;
class BaseView;
class BufferBase;
class DataCallBack;
class Filter;
class FullDomainWriter;
class MultiDimView;
class ScalarViewIterator;

// The client object of one multi-dimensional identifier of the host (type
// codes 34 to 37): varnu::IMultiDimData. It initialises itself with the host
// (dimension, root and domain sets, read-only flag), builds its default view
// m_Main over the whole identifier, to which every varnu::IDataView
// operation is forwarded, opens further views through filters, and
// coordinates the writes of all its views:
//
// - at most one view, the writer view, holds pending writes; a write
//   through another view first sends the writer's entries;
// - every flush is a one-way call answered later (SharedMultiDim counts the
//   outstanding ones); a read through any view sends the writer's entries
//   and waits until every flush of the identifier is answered, with the
//   session time-out: past it the read fails with code 7 "<name>: Timeout
//   while waiting for flusher to finish flushing.", the session's request
//   number moves on (late answers are ignored) and the session's other
//   buffering identifiers forget their outstanding flushes too;
// - a failed flush answer is stored and raised by the identifier's next
//   wait (or by the session's next waiting flush), once;
// - host objects of views (and the identifier's own) closed while flushes
//   are outstanding are closed on the host after the last answer or a
//   time-out.
//
// Identifiers of element values open their range set in init() and hold
// it through their views.
//
// Ownership: made, initialised and registered by the session
// (Session::createData) and reference counted through InternalObject; it
// owns its views and, through them, their buffers. A failing init() closes
// what it made, deletes the identifier and rethrows.
//
// Threads and locks: the application's thread only, one at a time; it holds
// no lock of its own. TULK's threads reach only the shared flush state,
// through the views' DataCallBack objects. No lock is held across a remote
// call or a user call-back.
class MultiDimAdmin : public virtual BaseData, public virtual varnu::IMultiDimData, public BufferingData {
public:
    // No remote call; valueType follows from the host's type code.
    MultiDimAdmin(DUVE::IData* remote, Session* session, const char* name, varnu::ValueType valueType);
    // Deletes the views still listed, then the default view.
    ~MultiDimAdmin() override;

    // varnu::IData
    varnu::DataType getType() override;
    varnu::ValueType getValueType() override;
    int getDimension() override;
    int getCardinality() override;
    // Discards the pending writes of every view unsent, awaits the
    // outstanding flushes, empties the host's data and asks what changed.
    void empty() override;

    // varnu::IDataView, forwarded to the default view.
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
    varnu::IIterator* createIterator(int TuplesAhead) override;
    varnu::ITuple* createTuple() override;
    varnu::IElement* createElementValue() override;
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
    bool flush() override;

    // varnu::IMultiDimData
    // The default view's iterator opening (MultiDimView::createIter) with
    // the library's filter behind filter (null, or a filter of another
    // implementation: none). TuplesAhead below 1 is refused as the views'
    // createIterator(int) refuses it: code 4 straight to the call-back, null,
    // nothing sent.
    varnu::IIterator* createIterator(varnu::IFilter* filter, int TuplesAhead) override;
    // A view of the positions the filter (made by createFilter) leaves free;
    // for a filter that fixes every position a scalar view
    // (varnu::IScalarDataView) already holding value and default. Labels
    // new to the host that the filter fixes are realised first (the
    // background flush). Null on a handled failure, with nothing left open.
    varnu::IDataView* openView(varnu::IFilter* filter) override;
    // Code 4 for an identifier without index positions.
    varnu::IFilter* createFilter() override;
    void sync() override;

    // BaseData
    // The two-way initialisation: the default view's call-back object
    // activated, the default view made, the host's DataInfo taken (a
    // negative Dimension, or RootSets or DomainSets of another length, fail
    // with code 9), the element spaces and domain sets opened. On failure
    // the identifier closes its host object, deletes itself and rethrows.
    void init() override;
    // Every opened view, then the default view, is told.
    void onChanged(int dataVersion) override;
    // The pending writes go out, the views close, and the host object is
    // closed once the outstanding flushes are answered.
    void onSingleClose() override;
    // The application's last close while a procedure whose argument it is
    // keeps the identifier: the writer's pending writes go, as the single
    // close sends them (also behind what the host refused of earlier
    // writes, which is reported after); no wait for their answers.
    void onLastClose() override;
    // The session goes: the views let go of what they hold, the flush state
    // is cut from the session; no host call.
    void onSessionClose() override;
    // The session's waiting flush timed out: as handleTimeOut.
    void onFlushesTimeOut() override;
    // The opened views, and the iterators of every view (the default view's
    // included).
    void appendHandedOut(std::vector<const void*>& keys) const override;

    // BufferingData (the session's flushes, renumbering and time-outs)
    void flushBuffers(int requestNr, const Common::Time& deadline) override;
    int renumberBuffers(const RenumberArray& map) override;
    // Nothing counts as outstanding any more (deferred closes are sent); the
    // current flusher's call-back is told and forgotten.
    void handleTimeOut() override;
    void removeBuffers() override;
    const char* bufferingName() const override { return getName(); }
    bool holdsUnsentWrites() const override;

    // --- write coordination, for the views and their buffers ---------------
    // A buffer's constructor: the first one puts the identifier on the
    // session's buffering list.
    void registerBuffer(BufferBase* buffer);
    // The first entry of buffer leaves the list (a writer view whose buffer
    // goes is no writer any more); the last one takes the identifier off the
    // session's buffering list.
    void removeBuffer(BufferBase* buffer);
    // Before view adds an entry: another writer's entries go first, then
    // view is the writer.
    void prepareForWrite(MultiDimView* view);
    // Before a read: the writer's entries go, then the wait. What the host
    // refused of earlier writes (the entries and labels it refuses, code 5)
    // is handed back (keepingRefusals), for the read to report once it
    // read (reportAfter): it never stands instead of the read, which
    // answers the host's value. Any other failure of those flushes (the
    // host's own error) is thrown, the refusals first: the read fails with
    // it, as it does on a time-out, a lost connection or a send that failed.
    std::unique_ptr<InternalException> prepareForRead();
    // Before a value iterator reads (its reset): as prepareForRead, but what
    // the host refused of earlier writes is raised: an iteration reads
    // whatever entries the identifier holds, and must not go on over
    // entries the host refused (as its opening flush raises them).
    void prepareForIteration();
    // Before a synchronous write or an emptying: as prepareForRead, and no
    // view is the writer any more.
    void prepareForSyncWrite();
    // A call of a buffer of view, carrying entries entries, is about to be
    // sent: its call-back is the one awaited, and one flush more is
    // outstanding.
    void setCurrentFlusher(MultiDimView* view, int entries);
    // Waits (session time-out) until every flush of the identifier is
    // answered; at once when none was sent since the last wait. Raises a
    // stored flush failure; past the deadline see the class comment.
    void waitforFlusherToFinish();
    // Sends the writer's entries (a background flush of the session
    // instead while a root set of the identifier has labels waiting for
    // their numbers), after awaiting the earlier flushes. No wait for this
    // one.
    void flushWriter();
    // Before a whole-array write of view: the view's own pending entries are
    // discarded unsent (their bytes given back), another writer's are sent;
    // then the earlier flushes are awaited and view's call-back is the one
    // awaited next. What the host refused of earlier writes is handed back
    // (keepingRefusals), for the write to report after its batches went;
    // null when there were none.
    std::unique_ptr<InternalException> prepareForSetValues(MultiDimView* view);
    // One batch of a whole-array write: what the host refused of earlier
    // batches or writes (code 5) stops nothing (it stays stored for the
    // next wait or report); any other stored failure of an earlier flush
    // stops the write (raised); admission (a refused one raises the session's flush
    // failures, if any); as before a buffer flush, the
    // session is marked dirty (its next waiting flush asks what changed), the
    // caches are dropped and the iterators put out of date; one flush more is
    // pending; then writer's one-way call. A call that cannot be sent is
    // taken back and raised.
    void flushDomainWriter(FullDomainWriter* writer);
    // Runs step (a write's preparation: the writer's entries sent, the
    // identifier's earlier flushes awaited) to its end, also when a wait in
    // it raises what the host refused of earlier writes: such a raise takes
    // the messages it throws, so step runs again until it passes, and the
    // refusals are handed back (one message per cause, joined over the
    // calls of a cut flush; null when there were none), for the write to
    // report once its own work is done (throwAfter). A time-out, a lost
    // connection or a send that failed is thrown; so is everything once the
    // session's time-out has passed since the call began. What is thrown
    // then carries the refusals kept so far, first, then step's own
    // messages: they were taken from the report state, and each is
    // reported exactly once, never dropped. The thrown failure keeps its
    // kind: a connection failure stays marked (its message, after the
    // refusals, is the one ErrorHandler::claimConnectionFailure tells as the
    // caller's operation's). Application thread; blocks as step does, each
    // wait in it within the session's time-out.
    std::unique_ptr<InternalException> keepingRefusals(const std::function<void()>& step);
    bool isWriter(const MultiDimView* view) const { return m_writer == view; }
    // Whether a root set of the identifier (of a position, or of the range
    // of element values) has labels waiting for numbers.
    bool hasNewLabels() const;

    // --- views -----------------------------------------------------------------
    // An iterator for a filter that fixes every position (hostFilter, its
    // host record): a hidden scalar view opened on the host (two-way
    // openDataView without call-back object), owned by the iterator, which
    // the default view owns from now on. Throws InternalException.
    ScalarViewIterator* createScalarIterator(Filter* filter, DUVE::Filter& hostFilter);
    // The range set of element values (held by the default view); null for
    // the other value types.
    BaseSet* getRange() const;
    void addView(BaseView* view);
    // The first entry of view leaves the list (and the writer role); then
    // view is deleted, listed or not. Null is ignored.
    void removeView(BaseView* view);
    // Views opened and not closed.
    int openViewCount() const { return static_cast<int>(m_views.size()); }
    MultiDimView& getMainView() const { return *m_Main; }
    SharedMultiDim& getShared() const { return *m_shared; }

private:
    friend class MultiDimAdminTestAccess;

    // A view of the identifier's value type (element values: of the range
    // set's kind).
    MultiDimView* newView(DUVE::IData* remote, Filter* filter, const Common::SmartPtr<DataCallBack>& callBack,
                          BaseSet* range);
    // A scalar view of the identifier's value type; no remote call.
    BaseScalarDataView* newScalarView(DUVE::IData* remote, Filter* filter);
    // The host's view for hostFilter (two-way openDataView, translated for
    // operation); a refused one is closed. Throws InternalException.
    Common::SmartPtr<DUVE::IData> openRemoteView(const DUVE::Filter& hostFilter, DataCallBack* callBack,
                                                 const char* operation);
    // A new call-back object on the flush state, activated with the
    // session's core (failures translated for operation).
    Common::SmartPtr<DataCallBack> newCallBack(const char* operation);
    // Code 9 unless the host's answer describes dimension positions.
    void checkDataInfo(const DUVE::DataInfo& info) const;
    // The failure of init(): see init().
    void abandonInit(DataCallBack* callBack);

    MultiDimView* m_Main;
    MultiDimView* m_writer;
    Common::SmartPtr<DataCallBack> m_currentFlusher;
    std::vector<BufferBase*> m_buffers;
    std::vector<BaseView*> m_views;
    Common::SmartPtr<SharedMultiDim> m_shared;
    int m_dimension;
    varnu::ValueType m_valueType;
};

} // namespace duzo4rar

#endif
