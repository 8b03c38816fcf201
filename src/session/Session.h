#ifndef DUZO4RAR_SESSION_H
#define DUZO4RAR_SESSION_H

#include "session/Config.h"
#include "session/ConnectionWatch.h"
#include "sets/ElNr.h"
#include "sets/RenumberArray.h"
#include "session/ErrorHandler.h"
#include "session/Flush.h"
#include "session/InternalObjectOwner.h"
#include "session/RegistryGeneration.h"
#include "session/RemoteDataType.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"
#include "duveIds.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace duzo4rar {

class BaseData;
class BaseScalar;
class BaseSet;
class BufferingData;
class Element;
class ElementSpace;
class Filter;
class InternalObject;
class MultiDimAdmin;
class Procedure;
class SharedMultiDim;
class Tuple;

// One open project: the library's varnu::ISession. The session owns the
// connection's TULK core, the references to the host's objects, its own copy
// of the configuration, the application's call-back slot, its error handler
// ("Session") and the registries of every object made through it. It opens
// identifiers by name (case-insensitively among the open ones first, then by
// asking the host) and hands out the services the identifier classes use.
//
// A session lives on the heap and ends with close(), which deletes it.
//
// Writes of sets, new labels and multi-dimensional values are buffered by
// those objects against the session's write budget (MaxBufferSize) and sent
// by the two session-wide flushes, which always go in one order: realise new
// labels (and renumber every temporary number held in the client), set
// inserts, multi-dimensional buffers (last registered first), set deletes.
// Every flush request and answer carries the request number current when it
// was sent; a time-out advances it, so late answers change nothing. A new
// label the host refuses is dropped with the writes that need it and
// reported once by the public operation that flushed (keepRefusals); the
// rest of the flush goes on.
//
// Liveness: a procedure that waits for its run checks the host with
// checkLiveness at every heartbeat interval; after two failed checks in a
// row it drops the host (throwAwaySession). A check its run's deadline cut
// short is no verdict on the host. From then on the session's own
// requests fail with code 7 "VARNU session does not respond.", and close
// skips the host's close and the host process's stop.
//
// close() ends the session in every case: it goes through all its steps,
// collects the messages of every failing one, hands them to the call-back
// together and deletes the session, also when the call-back throws (the
// exception then leaves close) or closes the session again (that inner
// close returns at once).
//
// Threads and locks: every public operation runs on the application's
// thread, one thread at a time; the registries, the budget and the dirty and
// set-delete flags are not locked. The session lock (its error handler's
// ThreadState) guards the flush state: the outstanding-flush count, the
// request number, the temporary counter, the renumber array while answers
// fill it, the failed-flush list and the error handler's store. TULK threads
// enter only through the answer operations (flushOK, callbackOK,
// getRenumberArray, renumbered, labelsRefused, rejectAnswer), and through
// the session's call-back object, which only logs. Lock order: a receiver
// may hold its own lock while it takes the session lock, never the reverse;
// the session calls no receiver, identifier or element space while it holds
// its lock, and no lock is held across a remote call or a user call-back.
// The connection watch's lock comes before all of them: it wakes each waiter
// under the waiter's lock, and a wait registers with it before taking its
// own.
class Session : public virtual varnu::ISession, public InternalObjectOwner {
public:
    // The host's identifier type codes and the kind filters of getData.
    typedef duzo4rar::RemoteDataType RemoteDataType;
    typedef std::basic_string<char, DUVE::ci_char_traits> Name;

    // A registry entry of an open identifier. changed: the identifier must be
    // reported by updateData(std::vector<varnu::IData*>&, int).
    struct DataStatus {
        BaseData* data;
        bool changed;
    };

    // Thrown by the flush waits when a flush failed or timed out; the
    // messages are stored in error handlers.
    class FlushException {};

    // The object served to the host for DUVE::ISessionCallback.
    class SessionCallback;

    // The application's session: core, the host's "Server" and, on the start
    // road, the host process (null when attached to a running host). Copies
    // config (copyFrom: an object not made by the library fails with
    // std::bad_cast), activates the call-back object with the core and makes
    // "Integers". The remote session comes with activate().
    Session(TULK::ICore* core, DUVE::IServer* server, const varnu::IConfig* config, TULK::IChildProcess* process);
    // A session over a remote session given directly (an in-process host):
    // no server, no host process, activate() is not called.
    Session(const varnu::IConfig* config, TULK::ICore* core, DUVE::ISession* remoteSession);

    // varnu::ISession
    void close() override;
    void closeAllData() override;
    void setCallBack(varnu::ICallBack* callBack) override;
    varnu::IData* openData(const char* name) override;
    varnu::ISetData* openSet(const char* name) override;
    varnu::IScalarData* openScalar(const char* name) override;
    varnu::IMultiDimData* openMultiDim(const char* name) override;
    varnu::IProcedure* openProcedure(const char* name) override;
    void updateData(int seconds) override;
    void updateData(std::vector<varnu::IData*>& changed, int seconds) override;
    void clearBuffers() override;
    const varnu::IConfig* getConfig() const override;

    // InternalObjectOwner
    void remove(InternalObject* object) override;
    Common::SmartPtr<ErrorHandler> getErrorHandler() const override { return m_errorHandler; }
    Common::SmartPtr<RegistryGeneration> getGeneration() const override { return m_generation; }
    // closeAllData ends every identifier, view, iterator, tuple, element
    // object and filter; the ones the application still held are kept (with
    // the rest of that generation's objects, which they may hold or be held
    // by) until it has closed them all, as often as it had opened each. The
    // last close deletes the generation; the session's close deletes what is
    // left. Application thread.
    bool closeEnded(const void* key) override;

    // A session belongs to the process that opened it. A process forked
    // from that one holds a copy of the session but shares its connection
    // and none of its threads: every operation of the session there but
    // setCallBack, getConfig and clearBuffers, which reach nothing, fails
    // with code 4 "The session belongs to process <p>, which opened it;
    // process <c> cannot use it." and changes nothing, close too (its
    // flush, the host's close and the stop of the host process would end
    // the owner's session). The session's objects fail the same way, on
    // their first remote call (the transport refuses every request of that
    // process). Application thread.
    void requireOwnProcess() const;

    // Creates the remote session on the host ("current" interface version,
    // with the session's call-back object). Failures reach the user call-back.
    void activate();
    // Opens the project with the configured command line and MaxTransmitSize.
    // Failures reach the user call-back.
    void openProject(const char* path);
    // The URL through which the session reached a running host, which other
    // sessions may reach too. A host the session started serves it alone.
    void setHostUrl(const char* url);
    // Whether the host numbers held by other's tuples and elements name the
    // same elements here: other is this session, or both work on the same
    // project of the same host (reached at the same URL, or the same
    // in-process host) and both still reach it. A session that is closing,
    // dropped its host or lost its connection shares with no one: a host
    // started again at the same URL numbers its labels anew. Temporary
    // numbers are each session's own either way.
    bool sharesProjectWith(const Session& other) const;

    // An internal reference to every registered set, except one that is
    // destroying itself further up the stack (see HeldSets).
    std::vector<Common::SmartPtr<BaseSet> > holdSets() const;

    // Services for the identifier classes.
    TULK::ICore* getCore() const { return m_core.get(); }
    // The largest frame (bytes) the session's calls may make: its
    // connection's send limit (the least of this side's maxFrameSize and
    // the limit the host's greeting said), or this side's own over a host in
    // this process, which no connection carries.
    int64_t getSendFrameLimit() const;
    // The wait time-out of the session's receivers: Timeout seconds, fixed at
    // construction.
    const Common::TimeDelta& getTimeout() const { return m_timeout; }
    // The deadline of a wait: deadline itself, or now + the session time-out
    // (saturated) for a null one; now is Now() unless given.
    Common::Time effectiveDeadline(const Common::Time& deadline, const Common::Time& now = Common::Time()) const;
    // The call-back slot every error handler of the session refers to.
    varnu::ICallBack* const& getUserCallBackSlot() const { return m_userCallBack; }
    // The watch of the session's connection to the host, which every wait
    // for the host's answers consults: once the connection is lost they end
    // at once with code 9. Never null; lives as long as the session.
    const ConnectionWatch* getConnectionWatch() const { return m_connectionWatch.get(); }
    const Config& getSessionConfig() const { return m_config; }
    // An open set, or a set opened now without a user reference.
    BaseSet* internalGetSet(const char* name);
    // An open identifier of any kind, or one opened now without a user
    // reference.
    BaseData* internalGetData(const char* name);
    // The open identifier of that name when it is a T; null when none is
    // open; code 4 "Symbol (already retrieved) is not of requested type." when
    // it is of another class.
    template <class T>
    T* getLocalData(const char* name);
    // Builds, initialises and registers the client object for a host type
    // code; any other code fails with code 9 "Unexpected identifier type:
    // <type> for identifier <name>.". An object whose init() fails has closed
    // its host object and deleted itself: nothing is registered and the
    // failure goes on.
    BaseData* createData(DUVE::IData* remoteData, int type, const char* name);
    // The set of a set type code (label root set, label subset, integer
    // subset), built, initialised and registered; null for any other code.
    // A missing host object fails with code 9.
    BaseSet* createSet(DUVE::IData* remoteData, int type, const char* name);
    // The scalar of a scalar type code (18 to 21), built but not initialised
    // (the element scalar asks the host for its range set and opens it);
    // null for any other code. A missing host object fails with code 9.
    BaseScalar* createScalar(DUVE::IData* remoteData, int type, const char* name);
    // Registers an identifier by its name; from then on it considers the
    // session alive.
    void addLocal(BaseData* data);
    // Registers a procedure by its name, likewise.
    void addLocal(Procedure* procedure);
    // The open procedure of that name; null when none is open.
    Common::SmartPtr<Procedure> getLocalProcedure(const char* name);
    // The open identifier of that name, of any kind; null when none is open.
    Common::SmartPtr<BaseData> findProcedureArgument(const char* name);
    // The element space of a root set, made, registered and asked for its
    // labels on first use. Owned by the session.
    ElementSpace* getCreateElementSpace(const char* rootSetName);

    // Registries of tuples and element objects: each registration takes the
    // next id (the first is 0; ids are not reused), which the object keeps as
    // its session index. close* erases the object's entry and deletes it.
    // The session renumbers them after every realisation of new labels,
    // resets them in clearBuffers and deletes the ones left when it closes
    // or closes all data.
    int registerTuple(Tuple* tuple);
    int registerElement(Element* element);
    void closeTuple(Tuple* tuple);
    void closeElement(Element* element);
    // The registry of filters, kept the same way; the filters left are
    // deleted through their destructors (after the tuples, before the
    // element objects) when the session closes or closes all data.
    int registerFilter(Filter* filter);
    void closeFilter(Filter* filter);

    // --- write budget --------------------------------------------------------
    // Claims bytes from the budget: true when they fit into MaxBufferSize.
    // When they do not and bytes are reserved, the background flush runs and
    // the answer is false (the budget is then empty; the caller asks again).
    // A request larger than the whole budget fails with code 9.
    bool reserveBuffer(int bytes);
    // For a buffer that grows: the background flush first when currentBytes +
    // bytes exceeds MaxTransmitSize; then reserveBuffer(bytes).
    bool reserveBuffer(int currentBytes, int bytes);
    void returnBufferSize(int bytes);
    int getBufferSize() const { return m_BufferSize; }

    // --- flush admission and answers --------------------------------------
    // Admits one more outstanding one-way flush, waiting (session lock)
    // while MaxFlush are outstanding. deadline is absolute; a null one means
    // now + the session time-out. Past it: request number + 1, nothing counts
    // as outstanding, the buffering identifiers are told (handleTimeOut), code
    // 7 "Timeout while waiting for flushes to return." is stored and
    // FlushException thrown. Once the connection is lost, the same at once,
    // with code 9 "Connection lost while waiting for flushes to return:
    // <transport's text>".
    void increaseActiveFlushCount(const Common::Time& deadline);
    // The request number, under the session lock.
    int getCurrentRequestNr() const;
    // A set flush answer (TULK thread): for the current request the status
    // goes to the session's handler and one flush less is outstanding.
    void flushOK(const int& requestNr, const DUVE::Status& status);
    // A multi-dimensional flush answer (TULK thread, handler's lock held):
    // for the current request the status goes to handler, which joins the
    // failed-flush list when it failed. Returns whether requestNr is current.
    bool flushOK(const int& requestNr, const DUVE::Status& status, ErrorHandler* handler);
    // New element numbers (TULK thread): for the current request the status
    // goes to the session's handler; true when it is current and clean.
    bool callbackOK(const int& requestNr, const DUVE::Status& status);
    // New element numbers (TULK thread): for the current request enters
    // numbers[i] as the host's number of temporaries[i] and returns the
    // renumber array; for a stale one, an invalid array and nothing written.
    RenumberArray getRenumberArray(const int& requestNr, const std::vector<ElNr>& temporaries,
                                   const std::vector<int>& numbers);
    // count temporary numbers have their host numbers (TULK thread): for the
    // current request the counter moves back and the waiter wakes.
    void renumbered(const int& requestNr, int count);
    // The host refused a request of count new labels as a whole (TULK
    // thread, the element space's receiver lock held): for the current
    // request of a realisation the counter moves back as for an answer, so
    // that the wait ends, and the space finds out which labels the host
    // refuses (ElementSpace::settleRefusedLabels). True when current.
    bool labelsRefused(const int& requestNr, int count);
    // A label space sends count of its new labels once more within the
    // realisation (to find the ones the host refuses, or the ones its first
    // request could not carry): the wait that follows ends when they are
    // answered. A negative count takes that many out of the wait: labels a
    // space sends only after it.
    void expectNumbers(int count);
    // A malformed answer to the current request (TULK thread): code 9 with
    // text for the waiter, which fails.
    void rejectAnswer(const int& requestNr, const char* text);
    // A multi-dimensional receiver that raised its messages itself leaves the
    // failed-flush list (every entry of it).
    void errorHandled(const ErrorHandler* handler);
    // An admitted one-way flush could not be sent (application thread; the
    // handler's lock may be held): one flush less is outstanding, and the
    // handler, which stored why, joins the failed-flush list so that the
    // next waiting flush reports it.
    void flushNotSent(ErrorHandler* handler);
    // A multi-dimensional receiver's own wait timed out (its lock held):
    // request number + 1, nothing outstanding; then, without the session
    // lock, every other buffering identifier is told.
    void timeOutMultiDimFlush(BufferingData* admin);

    // --- temporary numbers and renumbering --------------------------------
    // The next temporary element number: -1, -2, ... counted per session and
    // restarted after every realisation and clearBuffers.
    int temporaryElementNr();
    // Sizes the renumber array for every temporary number handed out (bulk
    // label writes that realise labels themselves).
    void prepareRenumberArray();
    // Wait until every temporary number has its host number or was refused
    // by the host (labelsRefused). A stored error (a malformed answer, a
    // failed send) fails the wait (FlushException); so does the deadline,
    // with code 7 "Timeout while waiting for new elementnumbers: " and what
    // the time-out dropped (droppedText), and the loss of the connection, at
    // once, with code 9 "Connection lost while waiting for new
    // elementnumbers: <transport's text>". Either way the request number
    // moves on; when the wait failed after some answers arrived or a
    // request was refused, or timed out, every temporary number still held
    // in the client is dropped (it reads as UnassignedElementNr) and
    // numbering restarts at -1.
    void waitForRealizeLabels();
    void waitForRealizeLabels(const Common::Time& deadline);
    // The wait for the numbers of a slice of refused labels sent again
    // (LabelElementSpace::settleRefusedLabels): as waitForRealizeLabels, but
    // when the deadline passes (or the connection ends) first, the request
    // number moves on and the answer is false; nothing is dropped, and the
    // renumber array stays for keepWaiting.
    bool waitForSliceNumbers(const Common::Time& deadline);
    // After waitForSliceNumbers answered false: each of temporaries (old
    // temporary numbers) the host has not numbered gets the next number of
    // the labels that wait (-1, -2, ... across the spaces, in the order
    // asked), entered in the renumber array; waiting receives, per entry,
    // the number it now stands for (a host number, the waiting number, or
    // UnassignedElementNr for one the array does not cover). Returns the
    // array's view. Takes the session lock.
    RenumberArray keepWaiting(const std::vector<ElNr>& temporaries, std::vector<ElNr>& waiting);
    // The host refused label, which had the temporary number t in the
    // realisation running: the holders renumbered at its end keep the label
    // to name it when a later write needs it (Element::refusedLabel).
    // Application thread; forgotten when the renumber array is sized or
    // released.
    void noteRefusedLabel(ElNr t, const std::string& label);
    // The realisation step of both session-wide flushes: sends the new labels
    // of every element space, waits for their numbers and renumbers the
    // buffers, tuples and elements (tuples and elements also without new
    // labels: numbers deleted from their root set change). A space whose
    // request the host refused finds the labels it refuses after all answers
    // came (in registry order, so the outcome does not depend on the order of
    // the answers); those are dropped with the buffered writes that hold
    // them, and kept as refusals (keepRefusals): the rest is realised.
    void realizeLabels(const Common::Time& deadline);
    // What a failed realisation dropped: the new labels the host had not
    // numbered, and the buffered writes that held one of them.
    struct Dropped {
        std::ptrdiff_t labels;
        int writes;
    };
    // After a failed realisation: the request number moves on; when answers
    // already arrived, a request was refused, or the wait timed out, every
    // temporary number still held is dropped, and with it every buffered
    // write that held one (logged at WARN; the caller reports the failure).
    // Returns what was dropped. Takes the session lock.
    Dropped abandonRealisation(bool timedOut);
    // What a realisation's time-out dropped, for the application, which
    // cannot tell it otherwise: "<n> new labels were not realised and are
    // dropped, with <m> buffered writes that needed them." (or "; no
    // buffered write needed them."), or, when the host had numbered every
    // new label by then, that nothing was dropped and the writes go with the
    // next flush.
    static std::string droppedText(const Dropped& dropped);

    // --- flushes ---------------------------------------------------------------
    // Wait until no flush is outstanding; FlushException when one failed or
    // the deadline passed (then request number + 1, every open identifier is
    // told, code 7 "Timeout while waiting for flushes to return."), and at
    // once when the connection is lost (the same, with code 9).
    void waitForFlushes();
    void waitForFlushes(const Common::Time& deadline);
    // The session-wide flush an operation runs: the road (what goes, what is
    // awaited) and the policy (what is kept of what the host refused of
    // other writes, what leaves) as Flush says. seconds > 0 fixes one
    // deadline for every wait; operation names the public operation a
    // connection failure is told under (null: the session).
    void flush(Flush::Road road, Flush::Policy policy, int seconds = -1, const char* operation = nullptr);
    // The same with one absolute deadline for every wait (a null one: each
    // wait has the session time-out): a procedure run's flush, which ends
    // by the run's deadline.
    void flush(Flush::Road road, Flush::Policy policy, const Common::Time& deadline);
    // The waiting flush that raises everything (Flush::RaiseAll): nothing
    // when nothing is buffered or outstanding; then the change query when
    // getChanged. Flush failures and the refusals kept leave as one
    // InternalException.
    void flushAll(bool getChanged, int seconds);
    // The background flush of an inner step (Flush::Background,
    // Flush::KeepForTheNextReport): what the host refused of other writes is
    // kept for the next updateData, close or closeAllData; only what stops
    // the flush leaves, with what was kept.
    void flibAll();
    // Turns the stored flush failures into one InternalException: those of
    // the failed multi-dimensional receivers first, then the session's own,
    // then the refusals kept. Returns when nothing is stored.
    void handleFlushErrors();

    // --- refusals --------------------------------------------------------------
    // What only the host refused within a flush (a new label) was dropped,
    // with the buffered writes that needed it, while the rest went on; its
    // messages (application thread) are kept here until the public
    // operation that flushed reports them once: the waiting flushes,
    // updateData, closeAllData, close and the bulk label writes.
    void keepRefusals(const std::vector<varnu::VarnuMessage>& messages);
    // Throws the refusals kept as one InternalException and forgets them;
    // returns when none are kept. From first on: only those kept after the
    // first first ones, which stay (a bulk label write reports the labels
    // the host refused of its own list, and leaves what its flush kept of
    // other writes to the next updateData, close or closeAllData).
    void raiseRefusals(size_t first = 0);
    // How many refusals are kept.
    size_t keptRefusals() const { return m_refusals.size(); }

    // --- buffering and dirty marks ----------------------------------------
    void registerBuffering(BufferingData* admin);
    // The flush state of an identifier that closed while its flushes were
    // outstanding, with host objects whose close waits for them: the
    // session's flush time-outs reset it (closing those objects) as they
    // reset the open identifiers, and the session's close lets it go.
    // Kept until then.
    void keepClosingFlushState(SharedMultiDim* state);
    // Removes the first entry of admin.
    void stopBuffering(BufferingData* admin);
    // Data were written without the budget: the next waiting flush waits for
    // outstanding flushes and asks what changed.
    void setDirty();
    // The application wrote the scalar: reported by the next
    // updateData(std::vector<varnu::IData*>&, int).
    void setScalarDirty(BaseData* scalar);
    // Whether some identifier holds buffered values (it is on the list the
    // flushes visit).
    bool holdsBufferedValues() const { return !m_Buffers.empty(); }
    // An element space received its first set delete since the last flush.
    void signalSetDelete() { m_setDelete = true; }

    // --- liveness ----------------------------------------------------------------
    // What a liveness check found: the host answered its heartbeat; it did
    // not (no answer within the heartbeat time-out, a refusal, a lost
    // connection, no remote session); or the check's deadline left it less
    // than the heartbeat time-out and it ended unanswered, or had passed
    // before the check began (nothing is then sent): no verdict on the host.
    enum Liveness { Alive, NotAlive, CutShort };
    // Whether the host answers a heartbeat within the heartbeat time-out of
    // the session's core: NotAlive without a remote session, Alive without a
    // request when the remote session is served in this process. Never
    // throws; a failure is logged at ERROR (a check cut short at DEBUG). A
    // check that finds the connection lost tells the connection watch (which
    // the transport tells too). Blocks for at most the heartbeat time-out,
    // and with a deadline (a bounded wait's; null: none) not past it. Takes
    // no session lock (a procedure's wait calls it, without its own lock).
    Liveness checkLiveness(const Common::Time& deadline);
    // checkLiveness without a deadline: whether the host is alive.
    bool isRemoteAlive() { return checkLiveness(Common::Time()) == Alive; }
    // The host stopped answering: the remote session and the host process
    // are dropped (the call-back object stays), so that close neither asks
    // the host nor stops the process.
    void throwAwaySession();
    // Whether the session still has its host's session object.
    bool hasRemoteSession() const { return m_remoteSession.get() != nullptr; }

    // --- change notification -------------------------------------------------
    // Asks the host what changed and tells the open identifiers and the named
    // element spaces. Failures raise the host's or translated messages.
    void getChangedData();

private:
    friend class SessionTestAccess;
    // Runs the session-wide flushes over the session's flush state.
    friend class Flush;

    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The member set-up both public constructors share.
    Session(TULK::ICore* core, DUVE::IServer* server, TULK::IChildProcess* process, DUVE::ISession* remoteSession,
            const varnu::IConfig* config);
    // Steps shared by both constructors after the members exist.
    void construct(const varnu::IConfig* config);
    // Not closing, the host's session object held, and over a connection
    // that is still up (an in-process host: always).
    bool reachesHost() const;
    // Has the transport tell the connection watch when the connection of the
    // session's remote server (or remote session) ends. Nothing for an
    // in-process host.
    void watchConnection();
    // Stores the failure of a session wait for what that ended without its
    // answers (ConnectionWatch::waitFailure: code 9 once the connection is
    // lost, else code 7). Takes the session lock.
    void storeWaitFailure(const char* what);
    // The integer element space under "Integers" and "Integers" over it, kept
    // with one internal reference of the session.
    void createIntegers();
    // The registry entry of name; null when none is open.
    BaseData* findLocal(const char* name) const;
    // The public open of an identifier of class T (filter 16 scalars, 32
    // multi-dimensional): the open one of that name, else the host's answer
    // to getData with the filter, built, initialised and registered; one
    // user reference more. An open one of another class fails with code 4,
    // a host answer of another kind with code 9 (nothing built). Failures
    // go to the session's error handler; then null.
    template <class T>
    T* openIdentifier(const char* name, int filter, const char* operation);
    // Code 9 "The host gave no data object for <name>." for a null one.
    void requireRemoteData(const DUVE::IData* remoteData, const char* name) const;
    // getData on the host with the kind filter; name and type are answered.
    Common::SmartPtr<DUVE::IData> requestData(std::string& name, int& type, const char* operation);
    [[noreturn]] void unexpectedType(int type, const std::string& name) const;
    // A new, uninitialised multi-dimensional identifier for a type code 34
    // to 37 (null for another code); a missing host object fails with code 9.
    MultiDimAdmin* createMultiDim(DUVE::IData* remoteData, int type, const char* name);
    // The host's session object; code 7 "VARNU session does not respond."
    // after the session dropped it.
    DUVE::ISession& remoteSession() const;
    // The registries of one generation that closeAllData ended while the
    // application still held some of its objects: kept as they were, every
    // identifier marked as going with its session, until the handles (the
    // closes still to come, see closeEnded) are used up.
    struct EndedData {
        std::map<Name, DataStatus> data;
        std::map<int, Tuple*> tuples;
        std::map<int, Filter*> filters;
        std::map<int, Element*> elements;
        std::map<Name, ElementSpace*> elementSpaces;
        int handles = 0;
    };

    // Deletes every identifier as part of the session going away; messages of
    // failing close notifications go to errors.
    void deleteAllData(InternalException& errors);
    void deleteData(std::map<Name, DataStatus>& data, InternalException& errors);
    void deleteAllElementSpaces();
    void deleteElementSpaces(std::map<Name, ElementSpace*>& spaces);
    // Deletes every tuple, filter and element object, in that order; the
    // registries are emptied.
    void deleteAllHolders();
    void deleteHolders(std::map<int, Tuple*>& tuples, std::map<int, Filter*>& filters,
                       std::map<int, Element*>& elements);
    // closeAllData's end of the registries: they move into an EndedData, the
    // objects the application holds become its handles, and it is deleted at
    // once when there are none, else kept (m_ended).
    void endData(InternalException& errors);
    // Enters key with the closes it takes as a handle of ended.
    void noteHandle(EndedData& ended, const void* key, int closes);
    // Deletes what ended holds, as closeAllData and close delete the current
    // registries.
    void deleteEnded(EndedData& ended, InternalException& errors);
    // Whether a listed identifier holds writes a flush could not send: the
    // flush that left them keeps the budget count, so that the next one
    // runs.
    bool holdsUnsentWrites() const;
    // Whether anything waits to be sent, whatever the budget count says: a
    // listed identifier's buffered values, a set insert or delete, a label
    // new to the host.
    bool holdsBufferedWrites() const;
    // Whether flushes sent are not all answered, or answered as failed and
    // not yet collected. Takes the session lock.
    bool flushesOutstanding() const;
    // After updateData's flush: the buffers of every listed identifier are
    // deleted, except those of one that still holds a write (kept listed
    // for the next flush).
    void removeSentBuffers();
    // Applies the change query's answers.
    void onDataChange(const std::vector<DUVE::DataChange>& changes);
    void onElementSpaceChange(const std::vector<std::string>& names);

    // The new request number of a session-wide flush.
    int nextRequestNr();
    // Maps every temporary number held in the client through map: the stored
    // element and the buffers when withBuffers, tuples and elements always.
    // Returns how many buffered writes left their buffers because a number
    // of theirs mapped to UnassignedElementNr; with report, each identifier
    // that lost some is kept as a refusal.
    int renumberHolders(const RenumberArray& map, bool withBuffers, bool report);
    // The wait behind waitForRealizeLabels and waitForSliceNumbers: true once
    // every number came; false when the deadline passed or the connection
    // ended first (nothing changed); a stored error abandons the
    // realisation (abandonRealisation(false)) and throws FlushException.
    bool awaitNumbers(const Common::Time& deadline);
    // The end of a realisation whose deadline passed while refused labels
    // were being found: every holder renumbered (keepWaiting's numbers
    // included), the temporary counter set to the labels that wait, and
    // code 7 "Timeout while waiting for new elementnumbers: <n> new labels
    // wait for the next flush, with the writes that need them." stored
    // (code 9 with the transport's text once the connection is lost);
    // throws FlushException.
    [[noreturn]] void keepLabelsWaiting();
    // The renumber array as a view, naming the refused labels noted; invalid
    // when it is empty.
    RenumberArray renumberView();
    void releaseRenumberArray();
    // Snapshots of the registries the flushes walk (callees may change them).
    std::vector<ElementSpace*> elementSpaces() const;
    // A flush time-out: every kept flush state of a closed identifier is
    // reset and let go. Without the session lock.
    void resetClosingFlushStates();

    Common::SmartPtr<TULK::ICore> m_core;
    Common::SmartPtr<DUVE::IServer> m_server;
    Common::SmartPtr<TULK::IChildProcess> m_hostProcess;
    Common::SmartPtr<SessionCallback> m_sessionCallback;
    Common::SmartPtr<DUVE::ISession> m_remoteSession;
    // Names the host for sharesProjectWith; empty while no other session can
    // reach it. The project as opened.
    std::string m_hostKey;
    std::string m_project;
    Config m_config;
    varnu::ICallBack* m_userCallBack;
    Common::TimeDelta m_timeout;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    Common::SmartPtr<ConnectionWatch> m_connectionWatch;
    std::map<Name, DataStatus> m_data;
    // Open procedures; the session deletes what is left of them at close.
    std::map<Name, Procedure*> m_procedures;
    std::map<Name, ElementSpace*> m_elementSpaces;
    std::map<int, Tuple*> m_tuples;
    int m_lastTupleId;
    std::map<int, Element*> m_elements;
    int m_lastElementId;
    std::map<int, Filter*> m_filters;
    int m_lastFilterId;
    // Application thread: identifiers with pending write buffers, in
    // registration order.
    std::vector<BufferingData*> m_Buffers;
    // Application thread: see keepClosingFlushState.
    std::vector<Common::SmartPtr<SharedMultiDim> > m_closingFlushStates;
    // Guarded by the session lock: the flush state.
    std::vector<Common::SmartPtr<ErrorHandler> > m_failedFlushes;
    bool m_dirty;
    int m_activeFlushCount;
    int m_requestNr;
    int m_BufferSize;
    bool m_setDelete;
    int m_temporaryCount;
    // One entry per temporary number of a realisation (the entry of t is
    // |t| places before the end); UnassignedElementNr until the host's
    // number arrives. Sized only while a realisation runs.
    std::vector<ElNr> m_renumber;
    // The host refused a request of the realisation running.
    bool m_labelsRefused;
    // A flush listed in m_failedFlushes could not be sent (flushNotSent):
    // a failure of the transport, not the host's refusal. Cleared when the
    // list is taken.
    bool m_flushNotSent;
    // Temporary numbers handed out again by keepWaiting in the realisation
    // running.
    int m_waitingCount;
    // Application thread: see noteRefusedLabel.
    RefusedLabels m_refusedLabels;
    // Application thread: see keepRefusals.
    std::vector<varnu::VarnuMessage> m_refusals;
    bool m_closing;
    // Application thread: ended and replaced by closeAllData, ended by close.
    Common::SmartPtr<RegistryGeneration> m_generation;
    // Application thread: the generations kept for their handles, and each
    // handle's generation and the closes it still takes.
    std::vector<std::unique_ptr<EndedData> > m_ended;
    std::map<const void*, std::pair<EndedData*, int> > m_endedHandles;
    // The process that opened the session (requireOwnProcess).
    const long m_process;
};

} // namespace duzo4rar

#endif
