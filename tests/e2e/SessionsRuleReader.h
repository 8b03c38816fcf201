#ifndef E2E_SESSIONSRULEREADER_H
#define E2E_SESSIONSRULEREADER_H

#include "CollectingCallBack.h"
#include "SessionsRuleObservation.h"
#include "SessionsRuleStep.h"

#include "Varnu.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// The tuple of key (labels in UTF-8, integers in decimal) over the
// identifier's domains, its labels in encoding.
varnu::Tuple encodedTuple(const std::string& identifier, const SessionsRuleStep::Key& key,
                          const std::string& encoding, bool cased = false);

// The sets, identifiers and scalars an actor's session opened, each opened
// once, by name, and held until the session closes (forget()), with the
// time each open returned. Used by the actor's thread.
class OpenedObjects {
public:
    explicit OpenedObjects(varnu::ISession*& session) : m_session(session) {}

    // Null when the open failed (its message went to the session's
    // call-back).
    varnu::ISetData* set(const std::string& name);
    varnu::IMultiDimData* data(const std::string& name);
    varnu::IScalarData* scalar(const std::string& name);
    const std::map<std::string, int64_t>& openedNs() const { return m_openedNs; }
    bool isOpen(const std::string& name) const;
    // The application closes the set (a set it opened; nothing else).
    void close(const std::string& name);
    // The session closed, and with it what it opened.
    void forget();
    // The session closed all data: each object is closed as often as it was
    // opened (closeAllData left it valid for that), and forgotten.
    void closeEnded();

private:
    template <class T>
    T* opened(std::map<std::string, T*>& held, const std::string& name, T* (varnu::ISession::*open)(const char*));

    varnu::ISession*& m_session;
    std::map<std::string, varnu::ISetData*> m_sets;
    std::map<std::string, varnu::IMultiDimData*> m_data;
    std::map<std::string, varnu::IScalarData*> m_scalars;
    std::map<std::string, int64_t> m_openedNs;
};

// One reading actor of a generated two-session run: a session of its own
// on the host at url, in its encoding, that only reads (and runs the
// procedure "Wait", whose "waitMs" the run set to 0, to learn what others
// changed). It runs reader steps one at a time and keeps what each read
// told it as observations, with the times around them; whether a
// committed state admits them is for SessionsRuleChecker to say once the
// run is over. The sets, identifiers and scalars it opens stay open until
// finish() or a CloseAll step, so that its polls report their changes.
//
// A writer reads through one too: it owns the writer's session, whose
// writes the writer makes through session(), objects() and callBack(), and
// tells it of every updateData the writer runs (noteUpdate).
//
// Used by one thread at a time (the run's thread for the actor, or the main
// thread of a reader process). Every wait is bounded by the session's
// time-out (120 s).
class SessionsRuleReader {
public:
    SessionsRuleReader(const std::string& url, int actor, const std::string& encoding);
    ~SessionsRuleReader();
    SessionsRuleReader(const SessionsRuleReader&) = delete;
    SessionsRuleReader& operator=(const SessionsRuleReader&) = delete;

    // Opens the session (small: a frame limit of 4 KiB; adjust changes the
    // configuration further); "" or why it did not open.
    std::string open(bool small = false, const std::function<void(varnu::IConfig*)>& adjust = nullptr);
    // For the writer that owns the session.
    varnu::ISession* session() const { return m_session; }
    OpenedObjects& objects() { return m_objects; }
    TestSupport::CollectingCallBack& callBack() { return m_callBack; }
    void setWriter() { m_writer = true; }
    // The writer ran updateData(changed) from startNs to endNs: what it
    // listed is out of date for the walks and iterations, and no longer
    // kept; with fresh, the session asked the host what changed (it ran a
    // procedure first), so its kept copies date from startNs on.
    void noteUpdate(int64_t startNs, int64_t endNs, const std::vector<std::string>& listed, bool fresh);
    // The writer's read of identifier at tuple (holding key), an
    // observation of step index; holds false where the session removed a
    // label of key from its root set since it set the tuple.
    void readThrough(size_t index, const std::string& identifier, const SessionsRuleStep::Key& key,
                     const varnu::ITuple* tuple, bool holds);
    // The writer's read of identifier at tuple (holding key), or its count
    // (count), right after a write of its own that may still be on its way,
    // as an observation of step index. What the call-back gets meanwhile
    // stays there for the writer: the host's refusals of the write, which
    // the read reports after its own work.
    void readAfterWrite(size_t index, const std::string& identifier, const varnu::Tuple& tuple,
                        const SessionsRuleStep::Key& key, bool count);
    // What the walk, iteration or held element or tuple in step's slot is
    // of ("" for a step naming no slot, or an empty slot).
    std::string slotTarget(const SessionsRuleStep& step) const;
    // Runs step (one of this actor's, index its place in the run).
    void execute(size_t index, const SessionsRuleStep& step);
    // The session ran step (a read, or a writer's write): whatever of the
    // sets it names the session may have asked for or loaded on the way
    // (domains and ranges, the label tables of their root sets) no longer
    // answers a first count or load. Without contents (a count), a
    // subset's contents are not among them: the label tables are.
    void touched(const SessionsRuleStep& step, bool contents = true);
    // This session removed label from the root set root: the elements and
    // tuples it holds with that label hold no element from then on, also
    // after the label is added back (reads through them fail with code 4).
    // Where a list or an empty left the label out (sure is false), whether
    // that went as the label's delete depends on how the list was sent:
    // their reads are left out.
    void rootRemoved(const std::string& root, const std::string& label, bool sure);
    // Ends the walks and iterations still open, closes the session and
    // hands over what was observed; a close that failed is put in problem.
    std::vector<SessionsRuleObservation> finish(std::string& problem);

private:
    // A walk (Iterator: ISetIterator) or a value iteration (IIterator)
    // the reader holds in a slot, and what it read since it began or was
    // last reset.
    template <class Iterator>
    struct Running {
        Iterator* iterator = nullptr;
        SessionsRuleObservation observation;
        bool reported = false; // a poll since it began listed its set
        int64_t reportNs = 0;  // when the first such poll began
    };
    typedef Running<varnu::ISetIterator> Walk;
    typedef Running<varnu::IIterator> Iteration;
    struct Held {
        varnu::IElement* element = nullptr;
        varnu::ITuple* tuple = nullptr;
        std::string target;
        std::string label;
        SessionsRuleStep::Key key;
        bool holds = false;
        bool unsure = false; // see rootRemoved
    };
    // An object's name as the reader keeps it: the set, identifier or
    // scalar, or "space:<root>" for the label table of a root set.
    std::set<std::string> m_answered;
    // Subsets of m_answered the application did not hold open at a poll
    // since they were loaded: no change list names them, but a change
    // report that names them drops the session's copy all the same, so
    // whether their counts are kept is open until a read loads them.
    std::set<std::string> m_unsure;
    int m_epoch = 0;
    bool m_writer = false;

    SessionsRuleObservation begin(SessionsRuleObservation::Kind kind, size_t index, const std::string& target);
    // The observation's messages: those the call-back got since the last
    // take, each "<code> <text>", prefixed by what.
    void take(SessionsRuleObservation& observation, const std::string& what = "");
    void done(SessionsRuleObservation& observation, size_t index);

    std::string encoded(const std::string& text) const;
    std::string decoded(const char* text) const;
    // A label the element gives, or kUnreadable.
    std::string labelOf(const varnu::IElement* element, bool integer);
    // The identifier's value at tuple, read now, as the model writes it.
    std::string valueAt(const std::string& identifier, const varnu::Tuple& tuple);
    std::string valueAt(const std::string& identifier, const varnu::ITuple* tuple);

    // The walk or iteration of step's slot: a new one (make gives its
    // iterator) for a Begin step, else the one there (reset first when it
    // ended); then count entries, each read by entry.
    template <class Iterator>
    void run(std::map<int, Running<Iterator> >& slots, size_t index, const SessionsRuleStep& step,
             SessionsRuleObservation::Kind kind, const std::function<Iterator*()>& make,
             const std::function<void(Iterator*, SessionsRuleObservation&)>& entry);
    // Ends the walk or iteration in the slot; what it read is a prefix.
    template <class Iterator>
    void close(std::map<int, Running<Iterator> >& slots, int slot);
    void walked(varnu::ISetIterator* iterator, SessionsRuleObservation& o, bool ordinals);
    void iterated(varnu::IIterator* iterator, SessionsRuleObservation& o, bool byTuple);
    // A value iterator over target, over a filter fixing position 0 to
    // label where label is set; null when the filter or the iterator
    // failed (the messages stay for the observation).
    varnu::IIterator* makeIterator(const std::string& target, const std::string& label, int ahead);
    void closeHeld(int slot);
    // The procedure "Wait", then updateData(changed); closing (a set the
    // reader holds open) is closed between them.
    void poll(size_t index, const std::string& closing = "");
    // Walks and iterations whose target is listed are out of date; what is
    // listed is no longer kept.
    void listed(const std::vector<std::string>& names, int64_t startNs);
    // Whether nothing the session kept answers a read of name now; marks it
    // answered. counts: the read is a count, which for a subset loads
    // nothing (it answers what the session keeps only with the contents it
    // holds) and marks nothing.
    bool answering(const std::string& name, bool counts = false);
    // The application closes the set name (a Close step).
    void closeSet(const std::string& name);
    void closeAll(size_t index);
    void join(size_t index, const SessionsRuleStep& step);
    // One observation of step's read, which read makes.
    void observe(SessionsRuleObservation::Kind kind, size_t index, const SessionsRuleStep& step,
                 const std::function<void(SessionsRuleObservation&)>& read);
    // The scalar's value as the model writes it; kUnreadable when the read
    // reported a failure.
    std::string scalarValue(const std::string& name);
    // An element or tuple in step's slot, set as step says.
    void hold(size_t index, const SessionsRuleStep& step);
    void readHeld(size_t index, Held& held, int option);

    const std::string m_url;
    const int m_actor;
    const std::string m_encoding;
    TestSupport::CollectingCallBack m_callBack;
    varnu::ISession* m_session = nullptr;
    OpenedObjects m_objects{m_session};
    varnu::IProcedure* m_wait = nullptr;
    std::map<int, Walk> m_walks;
    std::map<int, Iteration> m_iterations;
    std::map<int, Held> m_held;
    int64_t m_floorNs = 0; // the start of the last poll, or of the session
    int64_t m_lastPollEndNs = 0;
    int m_polls = 0;
    std::vector<SessionsRuleObservation> m_observations;
};

} // namespace E2e

#endif
