/*
 * Plays the steps of a generated run against one session and records the answers as observations.
 * execute() dispatches a step: begin() stamps an observation and drops pending callback messages,
 * the read runs, and done() takes the new messages and stamps the end. Walks, iterations and held
 * objects live in maps by slot and outlast a step. Beside them m_answered and m_unsure track what
 * the session has loaded, which tells a first load from a kept answer; polls and closes must keep
 * them current. open() comes first, and finish() closes what is left and hands the observations
 * over.
 */
#include "SessionsRuleReader.h"

#include "DemoSchema.h"
#include "HostSnapshot.h"

#include <algorithm>
#include <memory>
#include <strings.h>

namespace E2e {

// Builds the tuple position by position from the identifier's domains: an integer domain gets a
// number, another one the label in the given encoding, with its case changed first when cased is
// set. key must not be longer than the identifier's domains, which are indexed with its positions,
// and a key part for an integer domain must start with a number, or std::stoi throws.
varnu::Tuple encodedTuple(const std::string& identifier, const SessionsRuleStep::Key& key,
                          const std::string& encoding, bool cased)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    varnu::Tuple tuple;
    for (size_t p = 0; p < key.size(); ++p) {
        // When encode() returns false this is not used, and the label is added just as key spells
        // it, without the change of case.
        std::string label;
        if (DemoSchema::set(shape.domains[p]).integer)
            tuple.add(std::stoi(key[p]));
        else if (EncodedText::encode(cased ? EncodedText::otherCase(key[p]) : key[p], encoding, label))
            tuple.add(label);
        else
            tuple.add(key[p]);
    }
    return tuple;
}

// Returns the object kept under the name, or opens it with the given session method and keeps it.
// Steps that name the same object thus share one pointer until it is closed or forgotten. set(),
// data() and scalar() differ only in the map and the method they pass.
template <class T>
T* OpenedObjects::opened(std::map<std::string, T*>& held, const std::string& name,
                         T* (varnu::ISession::*open)(const char*))
{
    const auto at = held.find(name);
    if (at != held.end())
        return at->second;
    T* object = (m_session->*open)(name.c_str());
    // A failed open is not kept, so the next call tries again, and m_openedNs has times only for
    // objects that exist. The time is taken after the open has returned.
    if (object) {
        held[name] = object;
        m_openedNs[name] = monotonicNs();
    }
    return object;
}

varnu::ISetData* OpenedObjects::set(const std::string& name)
{
    return opened(m_sets, name, &varnu::ISession::openSet);
}

varnu::IMultiDimData* OpenedObjects::data(const std::string& name)
{
    return opened(m_data, name, &varnu::ISession::openMultiDim);
}

varnu::IScalarData* OpenedObjects::scalar(const std::string& name)
{
    return opened(m_scalars, name, &varnu::ISession::openScalar);
}

// Looks only at what is kept and opens nothing, unlike set(), data() and scalar().
bool OpenedObjects::isOpen(const std::string& name) const
{
    return m_sets.count(name) || m_data.count(name) || m_scalars.count(name);
}

// Handles sets only: the name of an identifier, a scalar or a set that is not open changes
// nothing. The entry goes with the object, so a later set() opens it anew.
void OpenedObjects::close(const std::string& name)
{
    const auto set = m_sets.find(name);
    if (set == m_sets.end())
        return;
    set->second->close();
    m_sets.erase(set);
    m_openedNs.erase(name);
}

// Used after closeAllData(): the objects still get their own close() before the pointers are
// dropped.
void OpenedObjects::closeEnded()
{
    for (auto& s : m_sets)
        s.second->close();
    for (auto& d : m_data)
        d.second->close();
    for (auto& s : m_scalars)
        s.second->close();
    forget();
}

// Drops the pointers without any call on the objects. finish() uses it after the session has
// closed.
void OpenedObjects::forget()
{
    m_sets.clear();
    m_data.clear();
    m_scalars.clear();
    m_openedNs.clear();
}

SessionsRuleReader::SessionsRuleReader(const std::string& url, int actor, const std::string& encoding)
    : m_url(url), m_actor(actor), m_encoding(encoding)
{
}

// The session was given a pointer to the member m_callBack, so it has to be closed before the
// members are destroyed. After an earlier finish() there is no session left and this only discards
// the observations.
SessionsRuleReader::~SessionsRuleReader()
{
    std::string ignored;
    finish(ignored);
}

// Returns an empty string on success and the reason as text when openSession() throws, so the
// caller need not catch anything from it. adjust runs last on the config and can override the
// settings made here.
std::string SessionsRuleReader::open(bool small, const std::function<void(varnu::IConfig*)>& adjust)
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    config->setCharacterEncoding(m_encoding.c_str());
    if (small)
        config->setCommunicationConfig("{\"maxFrameSize\": 4096}");
    if (adjust)
        adjust(config.get());
    // Taken before the session opens: whatever it loads dates from this moment or later, so this
    // is a lower bound for the age of its copies.
    m_floorNs = monotonicNs();
    try {
        m_session = varnu::openSession(m_url.c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        return std::string("the reading session did not open: ") + e.what();
    }
    m_session->setCallBack(&m_callBack);
    // The first poll takes this as the end of the poll before it.
    m_lastPollEndNs = monotonicNs();
    return "";
}

// Copies the reader's current floor, epoch and writer flag into a new observation and sets its
// start time. It also clears the pending messages, so that those done() takes later belong to this
// read. A caller that still needs older messages must save them first, as readAfterWrite() does.
SessionsRuleObservation SessionsRuleReader::begin(SessionsRuleObservation::Kind kind, size_t index,
                                                  const std::string& target)
{
    SessionsRuleObservation o;
    o.kind = kind;
    o.actor = m_actor;
    o.encoding = m_encoding;
    // The two stay equal for a read that ends within its step; done() moves lastStep on when a
    // walk or iteration is continued.
    o.step = o.lastStep = index;
    o.target = target;
    o.floorNs = m_floorNs;
    o.startNs = monotonicNs();
    o.epoch = m_epoch;
    o.writer = m_writer;
    m_callBack.received.clear();
    return o;
}

// Tells whether name is read for the first time since the session last dropped it, and notes the
// load in m_answered. Walks and counts store the result as fresh; the other callers want only the
// note.
bool SessionsRuleReader::answering(const std::string& name, bool counts)
{
    // Evaluated once, at the first call. With "fresh" among the switched-off roads no read counts
    // as a first one, but the notes are still made.
    static const bool checked = !roadsSwitchedOff().count("fresh");
    bool fresh = checked && !m_answered.count(name);
    if (counts && DemoSchema::isSet(name) && !DemoSchema::set(name).parent.empty()) {
        // A subset's count is no load: it is kept only with the contents it
        // came with, and asked of the host again while the session holds
        // none.
        return fresh;
    }
    if (DemoSchema::isSet(name)) {
        // Sets with the same root share this entry beside their own names. Reading one subset of
        // root R notes the subset and space:R, so a later first walk of R is not fresh, while a
        // first walk of another subset of R still is.
        const std::string space = "space:" + DemoSchema::rootOf(name);
        // A root set answers from the label table any set of its space
        // may have loaded.
        if (DemoSchema::set(name).parent.empty())
            fresh = fresh && !m_answered.count(space);
        m_answered.insert(space);
    }
    m_answered.insert(name);
    // After this read the session holds the contents for sure, so a count may again be taken as a
    // kept answer.
    m_unsure.erase(name);
    return fresh;
}

// Notes the loads a step may cause beyond those execute() names itself: the sets in its target,
// extra and value, and for an identifier or a scalar the sets of its domains and range. A set
// noted by name no longer gives a fresh read in answering().
void SessionsRuleReader::touched(const SessionsRuleStep& step, bool contents)
{
    // The sets a name stands for, and the sets its values range over.
    std::set<std::string> sets;
    const auto note = [&sets](const std::string& name) {
        if (name.empty())
            return;
        if (DemoSchema::isSet(name)) {
            sets.insert(name);
        } else if (DemoSchema::isIdentifier(name)) {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(name);
            sets.insert(shape.domains.begin(), shape.domains.end());
            if (!shape.range.empty())
                sets.insert(shape.range);
        } else {
            for (const DemoSchema::Scalar& scalar : DemoSchema::scalars()) {
                if (scalar.name == name && !scalar.range.empty())
                    sets.insert(scalar.range);
            }
        }
    };
    note(step.target);
    note(step.extra);
    // An element value written with its label's add: "best" or "EP".
    note(step.value == "best" || step.value == "EP" ? step.value : "");
    for (const std::string& name : sets) {
        if (name == "Integers")
            continue;
        // Without contents a subset is not noted by name, so its next walk can still be a first
        // load. A root set is noted either way, because the label table answers for it.
        if (contents || DemoSchema::set(name).parent.empty()) {
            m_answered.insert(name);
            m_unsure.erase(name);
        }
        m_answered.insert("space:" + DemoSchema::rootOf(name));
    }
}

// Applies a change report: walks and iterations over a listed target are marked with the time the
// poll began, and listed names leave m_answered, so their next read is a first load again. Names
// are compared without regard to case, so a spelling that differs only in case still matches.
void SessionsRuleReader::listed(const std::vector<std::string>& names, int64_t startNs)
{
    const auto lists = [&](const std::string& target) {
        for (const std::string& name : names) {
            if (strcasecmp(name.c_str(), target.c_str()) == 0)
                return true;
        }
        return false;
    };
    for (auto& w : m_walks) {
        // Only the first report sets the time; a later one would move reportNs forward. run()
        // turns the mark into readAfterReport when the walk reads on.
        if (!w.second.reported && lists(w.second.observation.target)) {
            w.second.reported = true;
            w.second.reportNs = startNs;
        }
    }
    for (auto& i : m_iterations) {
        if (!i.second.reported && lists(i.second.observation.target)) {
            i.second.reported = true;
            i.second.reportNs = startNs;
        }
    }
    for (const std::string& name : names) {
        // A root set's label table is loaded again by the change query that
        // lists the set: its next read answers that load, no first one.
        const bool root = std::any_of(DemoSchema::sets().begin(), DemoSchema::sets().end(),
                                      [&](const DemoSchema::Set& shape) {
                                          return shape.parent.empty() && !shape.integer &&
                                                 strcasecmp(name.c_str(), shape.name.c_str()) == 0;
                                      });
        if (root)
            continue;
        for (auto at = m_answered.begin(); at != m_answered.end();) {
            if (strcasecmp(name.c_str(), at->c_str()) == 0) {
                // This comes before the erase below, which destroys the string that at points to.
                m_unsure.erase(*at);
                at = m_answered.erase(at);
            }
            else
                ++at;
        }
    }
}

// Updates the reader's notes after an updateData call. listed() goes first, so that a name it
// removes from m_answered is not marked unsure by the loop after it. fresh says whether the
// session's copies date from this call at the earliest; without it m_floorNs stays where it was.
void SessionsRuleReader::noteUpdate(int64_t startNs, int64_t endNs, const std::vector<std::string>& names, bool fresh)
{
    listed(names, startNs);
    for (const std::string& name : m_answered) {
        // For a subset loaded earlier but not open now, the reader cannot tell whether the session
        // kept its contents over the update. Its counts carry holds false until a later read notes
        // the set again.
        if (DemoSchema::isSet(name) && !DemoSchema::set(name).parent.empty() && !m_objects.isOpen(name))
            m_unsure.insert(name);
    }
    for (auto& w : m_walks)
        ++w.second.observation.pollsDuring;
    // The start is the lower bound, not the end: a copy refreshed during the call may date from
    // any moment within it.
    if (fresh)
        m_floorNs = startNs;
    m_lastPollEndNs = endNs;
    ++m_epoch;
}

// Moves the pending messages into the observation, with what in front where one step asks several
// things. run() matches the prefixes "byTuple: " and "tupleValid: " by their text, so they must
// stay the same in both places. Emptying the list lets the next call be judged by its own
// messages.
void SessionsRuleReader::take(SessionsRuleObservation& o, const std::string& what)
{
    for (const varnu::VarnuMessage& m : m_callBack.received)
        o.messages.push_back((what.empty() ? "" : what + ": ") + std::to_string(m.code) + " " + m.text);
    m_callBack.received.clear();
}

// Ends one step's part of an observation. A walk or iteration comes here once in each step that
// reads it, so endNs and lastStep move on with it. Messages not taken before are added without a
// prefix.
void SessionsRuleReader::done(SessionsRuleObservation& o, size_t index)
{
    take(o);
    o.endNs = monotonicNs();
    o.lastStep = index;
}

// Used for calls that take a char pointer. The returned string is a temporary there, so its
// c_str() is valid only until the end of the calling expression.
std::string SessionsRuleReader::encoded(const std::string& text) const
{
    std::string out;
    EncodedText::encode(text, m_encoding, out);
    return out;
}

// Turns the session's bytes back into the model's spelling. A null pointer becomes the unreadable
// marker, so a failed read differs from an empty text.
std::string SessionsRuleReader::decoded(const char* text) const
{
    return text ? EncodedText::decode(text, m_encoding) : SessionsRuleObservation::kUnreadable;
}

// Gives any label as text, so integer element 7 becomes "7". A null element, or a call that raised
// a message, gives the unreadable marker. The test is whether the list grew, not whether it is
// empty, because messages of earlier calls in the same step may still be pending.
std::string SessionsRuleReader::labelOf(const varnu::IElement* element, bool integer)
{
    if (!element)
        return SessionsRuleObservation::kUnreadable;
    const size_t before = m_callBack.received.size();
    std::string label;
    if (integer) {
        const int value = element->getIntLabel();
        label = std::to_string(value);
    } else {
        label = decoded(element->getLabel());
    }
    return m_callBack.received.size() > before ? SessionsRuleObservation::kUnreadable : label;
}

namespace {

// The value of a read as the model writes it; kUnreadable when the read
// reported a failure (messages grew).
template <class TupleArg>
std::string readValue(varnu::IMultiDimData* d, const DemoSchema::Identifier& shape, const TupleArg& tuple,
                      const TestSupport::CollectingCallBack& callBack, const std::string& encoding)
{
    // Earlier messages may be pending, so only growth counts as a failure of this read. The check
    // after the switch overrides whatever value a failed call returned.
    const size_t before = callBack.received.size();
    std::string value;
    switch (shape.kind) {
    case DemoSchema::Double:
        value = HostSnapshot::formatDouble(d->getDouble(tuple));
        break;
    case DemoSchema::Int:
        value = std::to_string(d->getInt(tuple));
        break;
    case DemoSchema::Text: {
        const char* text = d->getString(tuple);
        value = text ? EncodedText::decode(text, encoding) : SessionsRuleObservation::kUnreadable;
        break;
    }
    // An empty element is a value of its own and becomes "", while a missing element or label is
    // unreadable.
    case DemoSchema::Element: {
        const varnu::IElement* element = d->getElement(tuple);
        if (!element)
            value = SessionsRuleObservation::kUnreadable;
        else if (element->isEmpty())
            value = "";
        else
            value = element->getLabel() ? EncodedText::decode(element->getLabel(), encoding)
                                        : SessionsRuleObservation::kUnreadable;
        break;
    }
    }
    return callBack.received.size() > before ? SessionsRuleObservation::kUnreadable : value;
}

// The text of a message decides, not its code. run() uses this to tell a refused iterator from one
// that failed for another reason.
bool isOutOfDate(const std::vector<std::string>& messages)
{
    for (const std::string& m : messages) {
        if (m.find("out of date") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// For tuples the reader builds itself. The value is unreadable when the identifier does not open.
std::string SessionsRuleReader::valueAt(const std::string& identifier, const varnu::Tuple& tuple)
{
    varnu::IMultiDimData* d = m_objects.data(identifier);
    return d ? readValue(d, DemoSchema::identifier(identifier), tuple, m_callBack, m_encoding)
             : SessionsRuleObservation::kUnreadable;
}

// For tuple objects, such as an iterator's or a held one; otherwise the same as the overload
// above, as readValue() is a template over the tuple type.
std::string SessionsRuleReader::valueAt(const std::string& identifier, const varnu::ITuple* tuple)
{
    varnu::IMultiDimData* d = m_objects.data(identifier);
    return d ? readValue(d, DemoSchema::identifier(identifier), tuple, m_callBack, m_encoding)
             : SessionsRuleObservation::kUnreadable;
}

// Drives a walk or an iteration through one step: make creates the iterator and entry records one
// position. A begin step replaces what the slot held, another step goes on or resets, and at most
// step.count positions are read. The observation stays in its slot while open and enters
// m_observations when it completes, fails, is reset or is closed.
template <class Iterator>
void SessionsRuleReader::run(std::map<int, Running<Iterator> >& slots, size_t index, const SessionsRuleStep& step,
                             SessionsRuleObservation::Kind kind, const std::function<Iterator*()>& make,
                             const std::function<void(Iterator*, SessionsRuleObservation&)>& entry)
{
    const bool fresh = step.kind == SessionsRuleStep::WalkBegin || step.kind == SessionsRuleStep::IterateBegin;
    if (fresh) {
        // Records an unfinished observation of the slot's old iterator as a prefix and closes that
        // iterator before the slot is used again.
        close(slots, step.slot);
        Running<Iterator>& r = slots[step.slot];
        r.observation = begin(kind, index, step.target);
        r.observation.label = step.label;
        r.iterator = make();
        // A missing iterator still gives an observation, with the messages that tell why. The slot
        // is erased, so later steps on it do nothing, and closeAll() can count on an iterator in
        // each slot it finds.
        if (!r.iterator) {
            done(r.observation, index);
            m_observations.push_back(r.observation);
            slots.erase(step.slot);
            return;
        }
    } else if (!slots.count(step.slot)) {
        return;
    }
    Running<Iterator>& r = slots[step.slot];
    SessionsRuleObservation& o = r.observation;
    bool made = fresh;
    // An ended observation has been recorded already and is just restarted. Option 2 asks for a
    // restart while it is still open.
    if (!fresh && (o.end != SessionsRuleObservation::Open || step.option == 2)) {
        // A reset midway: what it read so far is a prefix.
        if (o.end == SessionsRuleObservation::Open)
            m_observations.push_back(o);
        const std::string target = o.target;
        // Copied out because begin() returns a blank observation that replaces o. Without the
        // label, iterated() would no longer put the fixed position of a filtered iteration into
        // its keys.
        const std::string label = o.label;
        o = begin(kind, index, target);
        o.label = label;
        r.iterator->reset();
        // A report seen before the reset belongs to the pass that ended.
        r.reported = false;
        r.reportNs = 0;
        made = true;
    }
    // Asked once for each pass: a later step of the same pass would find its own target already
    // answered.
    if (made && kind == SessionsRuleObservation::Walk)
        o.fresh = answering(o.target);
    for (int i = 0; i < step.count; ++i) {
        // A message raised during next() means that it failed, whatever it returned. "Out of date"
        // ends the observation as Refused; after another failure it is recorded as Open, since
        // what it read is a prefix.
        const size_t before = m_callBack.received.size();
        const bool more = r.iterator->next();
        if (m_callBack.received.size() > before) {
            take(o);
            o.end = isOutOfDate(o.messages) ? SessionsRuleObservation::Refused : SessionsRuleObservation::Open;
            break;
        }
        // Reached only when next() raised no message, so readAfterReport means that the iterator
        // did answer after the report.
        if (r.reported && !o.readAfterReport) {
            o.readAfterReport = true;
            o.reportNs = r.reportNs;
        }
        if (!more) {
            o.end = SessionsRuleObservation::Complete;
            break;
        }
        entry(r.iterator, o);
    }
    done(o, index);
    // Later steps must leave createdNs alone, as it bounds the version of the data the iterator
    // was made from.
    if (made)
        o.createdNs = o.endNs;
    // A read again by the iteration's tuple may fail alone; the iteration
    // goes on.
    const bool failed = std::any_of(o.messages.begin(), o.messages.end(), [](const std::string& m) {
        return m.compare(0, 9, "byTuple: ") != 0 && m.compare(0, 12, "tupleValid: ") != 0;
    });
    // The recorded copy keeps its messages and its end. The one in the slot loses its messages and
    // counts as ended, so close() does not record it again.
    if (o.end != SessionsRuleObservation::Open || failed) {
        m_observations.push_back(o);
        o.messages.clear();
        if (o.end == SessionsRuleObservation::Open)
            o.end = SessionsRuleObservation::Refused; // it failed: the next step resets it
    }
}

// An observation still open is recorded as a prefix; an ended one is in m_observations already. An
// empty slot is left alone, so run() can call this at each begin step.
template <class Iterator>
void SessionsRuleReader::close(std::map<int, Running<Iterator> >& slots, int slot)
{
    const auto at = slots.find(slot);
    if (at == slots.end())
        return;
    if (at->second.observation.end == SessionsRuleObservation::Open)
        m_observations.push_back(at->second.observation);
    if (at->second.iterator)
        at->second.iterator->close();
    slots.erase(at);
}

// Adds one element to a walk. labels grows by one even for a null element, which labelOf() turns
// into the unreadable marker, so the number of labels is the number of positions read.
void SessionsRuleReader::walked(varnu::ISetIterator* iterator, SessionsRuleObservation& o, bool ordinals)
{
    const varnu::IElement* element = iterator->element();
    if (ordinals && element) {
        // Asked before the label: nothing the label's read loads helps it.
        const size_t before = m_callBack.received.size();
        const int ordinal = element->getOrdinal();
        // Steps of one walk may differ in whether they ask for ordinals, so the gap is padded to
        // keep list[i] beside labels[i]: three elements without ordinals and then one with ordinal
        // 3 give "", "", "", "3".
        o.list.resize(o.labels.size(), "");
        o.list.push_back(m_callBack.received.size() > before ? "?" : std::to_string(ordinal));
    }
    o.labels.push_back(labelOf(element, DemoSchema::set(o.target).integer));
}

// Records one position of an iteration as key and value, and with byTuple reads the value a second
// time through the tuple. A filter fixes position 0: with three domains and a fixed label the key
// is that label, then the tuple's elements 0 and 1.
void SessionsRuleReader::iterated(varnu::IIterator* iterator, SessionsRuleObservation& o, bool byTuple)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
    SessionsRuleStep::Key key;
    const varnu::ITuple* tuple = iterator->tuple();
    // Over a filter the tuple holds the free positions; the fixed label
    // goes first.
    const size_t fixed = o.label.empty() ? 0 : 1;
    if (fixed)
        key.push_back(o.label);
    for (size_t p = fixed; p < shape.domains.size(); ++p)
        key.push_back(tuple ? labelOf(tuple->getElement(static_cast<int>(p - fixed)),
                                      DemoSchema::set(shape.domains[p]).integer)
                            : SessionsRuleObservation::kUnreadable);
    // Counted after the key's labels were read, so a failure there marks its own position and not
    // the value.
    const size_t before = m_callBack.received.size();
    std::string value;
    switch (shape.kind) {
    case DemoSchema::Double:
        value = HostSnapshot::formatDouble(iterator->asDouble());
        break;
    case DemoSchema::Int:
        value = std::to_string(iterator->asInt());
        break;
    case DemoSchema::Text:
        value = decoded(iterator->asString().c_str());
        break;
    case DemoSchema::Element: {
        const varnu::IElement* element = iterator->asElement();
        value = element && element->isEmpty() ? "" : labelOf(element, false);
        break;
    }
    }
    if (m_callBack.received.size() > before)
        value = SessionsRuleObservation::kUnreadable;
    o.entries.push_back(SessionsRuleStep::Entry(key, value));
    // Skipped over a filter, where the tuple lacks the fixed position and so does not name a whole
    // key.
    if (byTuple && tuple && !fixed) {
        // The tuple the iteration handed out reads and checks as any other.
        take(o);
        // Earlier messages have just been taken without a prefix, so those of tupleValid() and of
        // the second read can be told apart by theirs. run() does not count these two as a failure
        // of the iteration.
        const bool valid = iterator->tupleValid(tuple);
        take(o, "tupleValid");
        const std::string again = valueAt(o.target, tuple);
        take(o, "byTuple");
        // The entry is already pushed, so the padding stops one short of it and list[i] belongs to
        // entries[i]. A valid tuple whose value came back as 5 adds "1 5".
        o.list.resize(o.entries.size() - 1, "");
        o.list.push_back(std::string(valid ? "1" : "0") + " " + again);
        // A read by tuple checks each position against the kept contents of
        // its domain set, loading them where the set keeps none (after a
        // change report named it): a later walk or count of the set answers
        // that load, no first one. This holds for the reads of every step
        // of the iteration, not only of the one that began it.
        for (const std::string& set : shape.domains) {
            if (set == "Integers")
                continue;
            m_answered.insert(set);
            m_unsure.erase(set);
            m_answered.insert("space:" + DemoSchema::rootOf(set));
        }
    }
}

// Iterates over the whole identifier, or with a label over the part where position 0 is fixed to
// it. Returns null when the identifier does not open, no filter is made or restrict() raises a
// message; messages stay pending, and run() takes them into the observation.
varnu::IIterator* SessionsRuleReader::makeIterator(const std::string& target, const std::string& label, int ahead)
{
    varnu::IMultiDimData* d = m_objects.data(target);
    if (!d)
        return nullptr;
    if (label.empty())
        return d->createIterator(nullptr, ahead);
    varnu::IFilter* filter = d->createFilter();
    if (!filter)
        return nullptr;
    const size_t before = m_callBack.received.size();
    if (DemoSchema::set(DemoSchema::identifier(target).domains[0]).integer)
        filter->restrict(0, std::stoi(label));
    else
        filter->restrict(0, encoded(label).c_str());
    varnu::IIterator* it = m_callBack.received.size() > before ? nullptr : d->createIterator(filter, ahead);
    // Closed whether or not an iterator was made, and only after createIterator() has used it.
    filter->close();
    return it;
}

// A slot holds either an element or a tuple. hold() calls this first, so holding again in the same
// slot replaces the old object.
void SessionsRuleReader::closeHeld(int slot)
{
    const auto at = m_held.find(slot);
    if (at == m_held.end())
        return;
    if (at->second.element)
        at->second.element->close();
    if (at->second.tuple)
        at->second.tuple->close();
    m_held.erase(at);
}

// Makes one updateData call and records what it listed. The Wait procedure runs before it, and the
// set named by closing, if open, is closed between the two. The floor and the epoch move only in
// noteUpdate(), once the call has returned, so the observation itself still carries the old epoch.
void SessionsRuleReader::poll(size_t index, const std::string& closing)
{
    SessionsRuleObservation o = begin(SessionsRuleObservation::Poll, index, "");
    o.floorNs = m_lastPollEndNs;
    // The objects open before the update, each as its name and opening time, such as T0@1200.
    for (const auto& opened : m_objects.openedNs())
        o.list.push_back(opened.first + "@" + std::to_string(opened.second));
    // Opened at the first poll and kept for later ones, until finish() drops the pointer.
    if (!m_wait)
        m_wait = m_session->openProcedure("Wait");
    varnu::IData* waitMs = m_wait ? m_wait->getArgument(0) : nullptr;
    if (waitMs) {
        m_wait->run(waitMs);
        waitMs->close();
    }
    if (!closing.empty() && m_objects.isOpen(closing)) {
        // The procedure's change query found what changed while the set
        // was open; closed now, the change list names it no more.
        take(o);
        // closeSet() clears the pending messages, which is why those of the procedure were taken
        // just before.
        closeSet(closing);
        // The set was open when the list was made and is not any more. Cutting at the last @
        // compares T0@1200 as T0.
        o.list.erase(std::remove_if(o.list.begin(), o.list.end(),
                                    [&](const std::string& item) {
                                        return item.compare(0, item.rfind('@'), closing) == 0;
                                    }),
                     o.list.end());
    }
    std::vector<varnu::IData*> changed;
    m_session->updateData(changed, 0);
    for (varnu::IData* d : changed)
        o.labels.push_back(d->getName());
    done(o, index);
    m_observations.push_back(o);
    ++m_polls;
    // o.startNs was taken before the Wait procedure ran, so the new floor lies before anything
    // this poll loaded.
    noteUpdate(o.startNs, o.endNs, o.labels, true);
}

// The frame for reads that finish within their step: read fills in the answer, and done() takes
// the messages it left pending.
void SessionsRuleReader::observe(SessionsRuleObservation::Kind kind, size_t index, const SessionsRuleStep& step,
                                 const std::function<void(SessionsRuleObservation&)>& read)
{
    SessionsRuleObservation o = begin(kind, index, step.target);
    o.label = step.label;
    o.key = step.key;
    read(o);
    done(o, index);
    m_observations.push_back(o);
}

// Needs an empty message list at the start, which begin() provides inside observe(): any pending
// message makes the value unreadable here, not only a new one.
std::string SessionsRuleReader::scalarValue(const std::string& name)
{
    answering(name);
    varnu::IScalarData* s = m_objects.scalar(name);
    std::string value;
    if (s) {
        switch (DemoSchema::scalar(name).kind) {
        case DemoSchema::Double:
            value = HostSnapshot::formatDouble(s->asDouble());
            break;
        case DemoSchema::Int:
            value = std::to_string(s->asInt());
            break;
        case DemoSchema::Text:
            value = decoded(s->asString().c_str());
            break;
        case DemoSchema::Element: {
            const varnu::IElement* element = s->asElement();
            value = element && element->isEmpty() ? "" : labelOf(element, false);
            break;
        }
        }
    }
    return m_callBack.received.empty() ? value : SessionsRuleObservation::kUnreadable;
}

// Makes an element or a tuple, sets it and keeps it in the slot for later readHeld() calls. The
// old object is closed before begin(), so messages of that close are cleared and do not count
// against the new hold.
void SessionsRuleReader::hold(size_t index, const SessionsRuleStep& step)
{
    closeHeld(step.slot);
    SessionsRuleObservation o = begin(SessionsRuleObservation::Hold, index, step.target);
    o.label = step.label;
    o.key = step.key;
    Held held;
    held.target = step.target;
    held.label = step.label;
    held.key = step.key;
    // Only the spelling sent to the session changes its case. held.label keeps the model's
    // spelling, which rootRemoved() compares.
    const std::string spelled = step.cased ? EncodedText::otherCase(step.label) : step.label;
    if (step.kind == SessionsRuleStep::HoldElement) {
        answering(step.target);
        varnu::ISetData* s = m_objects.set(step.target);
        held.element = s ? s->createElement() : nullptr;
        if (held.element && DemoSchema::set(step.target).integer)
            held.element->setIntLabel(std::stoi(step.label));
        else if (held.element)
            held.element->setLabel(encoded(spelled).c_str());
    } else {
        answering(step.target);
        for (const std::string& set : DemoSchema::identifier(step.target).domains)
            answering(set);
        varnu::IMultiDimData* d = m_objects.data(step.target);
        held.tuple = d ? d->createTuple() : nullptr;
        if (held.tuple)
            held.tuple->setTuple(encodedTuple(step.target, step.key, m_encoding, step.cased));
    }
    // Must be read before done(), which empties the message list. An object whose setter failed is
    // still kept, with holds false, and later reads through it carry that along.
    o.flag = held.holds = (held.element || held.tuple) && m_callBack.received.empty();
    done(o, index);
    m_observations.push_back(o);
    if (held.element || held.tuple)
        m_held[step.slot] = held;
}

// Marks the held objects that use the label in a set of the given root. An element matches by its
// own label and its set's root, a tuple when one of its positions does. With sure the object
// counts as holding nothing from now on; otherwise it becomes unsure.
void SessionsRuleReader::rootRemoved(const std::string& root, const std::string& label, bool sure)
{
    for (auto& slot : m_held) {
        Held& held = slot.second;
        bool with = false;
        if (held.element) {
            with = held.label == label && DemoSchema::rootOf(held.target) == root;
        } else {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(held.target);
            for (size_t p = 0; p < held.key.size() && p < shape.domains.size(); ++p)
                with = with || (held.key[p] == label && DemoSchema::rootOf(shape.domains[p]) == root);
        }
        if (!with)
            continue;
        if (sure)
            held.holds = false;
        else
            held.unsure = true;
    }
}

// Asks a held element for its label, ordinal and membership, or a held tuple for its labels and
// its value. Each question to an element takes its messages under its own name, so a failure can
// be traced to one call.
void SessionsRuleReader::readHeld(size_t index, Held& held, int option)
{
    // What the object should answer is not known, so nothing is asked and no observation is made.
    if (held.unsure)
        return;
    if (held.element) {
        SessionsRuleObservation o = begin(SessionsRuleObservation::HeldElement, index, held.target);
        o.label = held.label;
        o.holds = held.holds;
        answering(held.target);
        const bool integer = DemoSchema::set(held.target).integer;
        const auto label = [&] {
            o.value = labelOf(held.element, integer);
            take(o, "getLabel");
        };
        const auto ordinal = [&] {
            // The message list is empty here, cleared by begin() or by the take() after the label,
            // so a message now comes from getOrdinal(). The number is then set to -2 in place of
            // the returned value.
            o.number = held.element->getOrdinal();
            if (!m_callBack.received.empty())
                o.number = -2;
            take(o, "getOrdinal");
        };
        // Options 0 and 1 ask all three and differ in order: 0 starts with the label, 1 with the
        // ordinal. Option 2 asks the ordinal alone, option 3 contains alone.
        o.asked = option == 2 ? 2 : option == 3 ? 4 : 7;
        if (option == 0)
            label();
        if (option <= 2)
            ordinal();
        if (option == 1)
            label();
        if (option != 2) {
            varnu::ISetData* s = m_objects.set(held.target);
            o.flag = s && s->contains(held.element);
            take(o, "contains");
        }
        done(o, index);
        m_observations.push_back(o);
        return;
    }
    SessionsRuleObservation o = begin(SessionsRuleObservation::HeldTuple, index, held.target);
    o.key = held.key;
    o.holds = held.holds;
    answering(held.target);
    const DemoSchema::Identifier& shape = DemoSchema::identifier(held.target);
    // Each position is read on its own, so one unreadable label leaves the others intact. Their
    // messages are taken before the value is read.
    for (size_t p = 0; p < shape.domains.size(); ++p)
        o.labels.push_back(labelOf(held.tuple->getElement(static_cast<int>(p)),
                                   DemoSchema::set(shape.domains[p]).integer));
    take(o, "getLabel");
    o.value = valueAt(held.target, held.tuple);
    done(o, index);
    m_observations.push_back(o);
}

// Ends the session's data together with the reader's walks, iterations, held objects and opened
// data. Unfinished observations are recorded first, as clearing the maps destroys them. Messages
// of closeAllData() and of the closes after it get the same prefix, since they are taken together.
void SessionsRuleReader::closeAll(size_t index)
{
    // What the walks and iterations read so far are prefixes.
    for (auto& w : m_walks) {
        if (w.second.observation.end == SessionsRuleObservation::Open)
            m_observations.push_back(w.second.observation);
    }
    for (auto& i : m_iterations) {
        if (i.second.observation.end == SessionsRuleObservation::Open)
            m_observations.push_back(i.second.observation);
    }
    SessionsRuleObservation o = begin(SessionsRuleObservation::Poll, index, "");
    m_session->closeAllData();
    // Each object it ended stays valid for its close, which frees it.
    for (auto& w : m_walks)
        w.second.iterator->close();
    for (auto& i : m_iterations)
        i.second.iterator->close();
    for (auto& h : m_held) {
        if (h.second.element)
            h.second.element->close();
        if (h.second.tuple)
            h.second.tuple->close();
    }
    m_walks.clear();
    m_iterations.clear();
    m_held.clear();
    m_objects.closeEnded();
    // The session keeps no contents now, so the next read of a set can be a first load again, and
    // the new epoch separates later answers from earlier ones.
    m_answered.clear();
    m_unsure.clear();
    ++m_epoch;
    take(o, "closeAllData");
    if (!o.messages.empty()) {
        // No message is allowed: the checker reports it as a poll's.
        done(o, index);
        o.list.push_back("closeAllData@0");
        m_observations.push_back(o);
    }
}

// Reads another identifier at the position where an iteration stands, through the iterator's own
// tuple. It needs an open, unfiltered iteration with at least one entry, and an identifier with
// the same domains in the same order; otherwise the step does nothing.
void SessionsRuleReader::join(size_t index, const SessionsRuleStep& step)
{
    const auto at = m_iterations.find(step.slot);
    if (at == m_iterations.end() || at->second.observation.end != SessionsRuleObservation::Open ||
        at->second.observation.entries.empty() || !at->second.observation.label.empty())
        return;
    const DemoSchema::Identifier& from = DemoSchema::identifier(at->second.observation.target);
    if (from.domains != DemoSchema::identifier(step.target).domains)
        return;
    const varnu::ITuple* tuple = at->second.iterator->tuple();
    if (!tuple) {
        // An iteration a change report named since is out of date: it
        // hands out no tuple (code 5). Any other refusal stays for the
        // next observation to report.
        if (at->second.reported)
            m_callBack.received.clear();
        return;
    }
    SessionsRuleObservation o = begin(SessionsRuleObservation::TupleRead, index, step.target);
    // The iterator stands at the entry it read last, so that entry's key names the tuple just
    // fetched.
    o.key = at->second.observation.entries.back().first;
    for (const std::string& set : from.domains)
        answering(set);
    o.value = valueAt(step.target, tuple);
    done(o, index);
    m_observations.push_back(o);
}

// Records a read through a tuple that the caller supplies together with its key. holds is stored
// as given, and no load is noted in m_answered.
void SessionsRuleReader::readThrough(size_t index, const std::string& identifier, const SessionsRuleStep::Key& key,
                                     const varnu::ITuple* tuple, bool holds)
{
    SessionsRuleObservation o = begin(SessionsRuleObservation::TupleRead, index, identifier);
    o.key = key;
    o.holds = holds;
    o.value = valueAt(identifier, tuple);
    done(o, index);
    m_observations.push_back(o);
}

// Reads back a value, or with count the cardinality, and leaves the messages to the caller: they
// stay pending and do not enter the observation. That is why it sets endNs itself and does not
// call done().
void SessionsRuleReader::readAfterWrite(size_t index, const std::string& identifier, const varnu::Tuple& tuple,
                                        const SessionsRuleStep::Key& key, bool count)
{
    // begin() clears the list, so messages already waiting would be lost without this copy.
    const std::vector<varnu::VarnuMessage> before = m_callBack.received;
    // The session's own write came between: what it kept may answer anew.
    ++m_epoch;
    SessionsRuleObservation o =
        begin(count ? SessionsRuleObservation::Cardinality : SessionsRuleObservation::TupleRead, index, identifier);
    o.key = key;
    varnu::IMultiDimData* d = m_objects.data(identifier);
    if (d && count) {
        o.number = d->getCardinality();
    } else if (d) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        switch (shape.kind) {
        case DemoSchema::Double:
            o.value = HostSnapshot::formatDouble(d->getDouble(tuple));
            break;
        case DemoSchema::Int:
            o.value = std::to_string(d->getInt(tuple));
            break;
        case DemoSchema::Text: {
            const char* text = d->getString(tuple);
            o.value = text ? EncodedText::decode(text, m_encoding) : SessionsRuleObservation::kUnreadable;
            break;
        }
        case DemoSchema::Element: {
            const varnu::IElement* element = d->getElement(tuple);
            o.value = !element ? SessionsRuleObservation::kUnreadable
                               : element->isEmpty() ? ""
                                                    : element->getLabel() ? EncodedText::decode(element->getLabel(),
                                                                                                m_encoding)
                                                                          : SessionsRuleObservation::kUnreadable;
            break;
        }
        }
    } else {
        // Both fields are set, so the failure shows whether a value or a count was asked for.
        o.value = SessionsRuleObservation::kUnreadable;
        o.number = -1;
    }
    o.endNs = monotonicNs();
    m_observations.push_back(o);
    // The saved messages go in front, which keeps the list in the order of arrival.
    m_callBack.received.insert(m_callBack.received.begin(), before.begin(), before.end());
}

// Finds the object behind a step that names only a slot. The result is empty when the slot is
// empty or the step is of another kind.
std::string SessionsRuleReader::slotTarget(const SessionsRuleStep& step) const
{
    switch (step.kind) {
    case SessionsRuleStep::WalkMore: {
        const auto at = m_walks.find(step.slot);
        return at == m_walks.end() ? "" : at->second.observation.target;
    }
    case SessionsRuleStep::IterateMore:
    case SessionsRuleStep::Join: {
        const auto at = m_iterations.find(step.slot);
        return at == m_iterations.end() ? "" : at->second.observation.target;
    }
    case SessionsRuleStep::ReadHeld: {
        const auto at = m_held.find(step.slot);
        return at == m_held.end() ? "" : at->second.target;
    }
    default:
        return "";
    }
}

// Runs one step; without a session it does nothing. Reads that finish at once mostly go through
// observe(), the others have a method of their own. touched() has to come after the switch: if it
// noted the step's sets earlier, answering() would no longer see a first load.
void SessionsRuleReader::execute(size_t index, const SessionsRuleStep& step)
{
    if (!m_session)
        return;
    const std::string spelled = step.cased ? EncodedText::otherCase(step.label) : step.label;
    switch (step.kind) {
    case SessionsRuleStep::WalkBegin:
    case SessionsRuleStep::WalkMore:
        // The iterator type is spelled out because it cannot be deduced from lambdas passed as
        // std::function. Option 1 asks for ordinals, while option 2 is the reset that run()
        // handles.
        run<varnu::ISetIterator>(
            m_walks, index, step, SessionsRuleObservation::Walk,
            [&]() {
                varnu::ISetData* s = m_objects.set(step.target);
                return s ? s->createIterator() : nullptr;
            },
            [this, &step](varnu::ISetIterator* it, SessionsRuleObservation& o) { walked(it, o, step.option == 1); });
        break;
    case SessionsRuleStep::IterateBegin:
    case SessionsRuleStep::IterateMore:
        if (step.kind == SessionsRuleStep::IterateBegin) {
            answering(step.target);
            // An iteration loads no subset's contents, but a filter's
            // first domain set's (the filter looks its label up); its
            // tuples' labels come from the root sets' label tables.
            const std::vector<std::string>& domains = DemoSchema::identifier(step.target).domains;
            for (const std::string& set : domains) {
                if (DemoSchema::set(set).parent.empty() || (set == domains[0] && !step.label.empty()))
                    answering(set);
                else
                    m_answered.insert("space:" + DemoSchema::rootOf(set));
            }
        }
        // make is called for a begin step only, so target and label come from that step; later
        // steps find both in the slot's observation. Option 1 reads each value again by tuple.
        run<varnu::IIterator>(
            m_iterations, index, step, SessionsRuleObservation::Iteration,
            [&]() { return makeIterator(step.target, step.label, step.ahead); },
            [this, &step](varnu::IIterator* it, SessionsRuleObservation& o) { iterated(it, o, step.option == 1); });
        break;
    case SessionsRuleStep::ReadTuple:
        observe(SessionsRuleObservation::TupleRead, index, step, [&](SessionsRuleObservation& o) {
            // The sets of the domains are noted but not the identifier itself, so a later count of
            // the identifier can still be a first one.
            for (const std::string& set : DemoSchema::identifier(step.target).domains)
                answering(set);
            o.value = valueAt(step.target, encodedTuple(step.target, step.key, m_encoding, step.cased));
        });
        break;
    case SessionsRuleStep::HoldElement:
    case SessionsRuleStep::HoldTuple:
        hold(index, step);
        break;
    case SessionsRuleStep::ReadHeld: {
        const auto at = m_held.find(step.slot);
        if (at == m_held.end())
            break;
        // The read may load the held element's set, or a domain set of the
        // held tuple's identifier, again: it names what the step does not.
        SessionsRuleStep read = step;
        read.target = at->second.target;
        readHeld(index, at->second, step.option);
        touched(read);
        break;
    }
    case SessionsRuleStep::Contains:
        observe(SessionsRuleObservation::Contains, index, step, [&](SessionsRuleObservation& o) {
            answering(step.target);
            varnu::ISetData* s = m_objects.set(step.target);
            if (s)
                o.flag = DemoSchema::set(step.target).integer ? s->contains(std::stoi(step.label))
                                                              : s->contains(encoded(spelled).c_str());
        });
        break;
    case SessionsRuleStep::Cardinality:
        observe(SessionsRuleObservation::Cardinality, index, step, [&](SessionsRuleObservation& o) {
            o.fresh = answering(step.target, true);
            // A subset's count is kept only where the session surely holds
            // its contents.
            o.holds = !m_unsure.count(step.target);
            varnu::IData* d = nullptr;
            if (DemoSchema::isSet(step.target))
                d = m_objects.set(step.target);
            else if (DemoSchema::isIdentifier(step.target))
                d = m_objects.data(step.target);
            else
                d = m_objects.scalar(step.target);
            // A count of -1 marks an object that did not open.
            o.number = d ? d->getCardinality() : -1;
        });
        break;
    case SessionsRuleStep::ReadScalar:
        observe(SessionsRuleObservation::Scalar, index, step,
                [&](SessionsRuleObservation& o) { o.value = scalarValue(step.target); });
        break;
    case SessionsRuleStep::Poll:
        // For a poll the target is the set to close before the update, and it may be empty.
        poll(index, step.target);
        break;
    case SessionsRuleStep::Open: {
        m_callBack.received.clear();
        if (DemoSchema::isSet(step.target))
            m_objects.set(step.target);
        else if (DemoSchema::isIdentifier(step.target))
            m_objects.data(step.target);
        else
            m_objects.scalar(step.target);
        if (!m_callBack.received.empty()) {
            SessionsRuleObservation o = begin(SessionsRuleObservation::Poll, index, "");
            done(o, index);
            m_observations.push_back(o);
        }
        break;
    }
    case SessionsRuleStep::CloseAll:
        closeAll(index);
        break;
    case SessionsRuleStep::Join:
        join(index, step);
        break;
    case SessionsRuleStep::Close:
        closeSet(step.target);
        break;
    default:
        break;
    }
    // A count, the open of a set or an identifier, and an iteration load
    // no subset's contents (an iteration's reads by tuple and filter are
    // noted above); the sets they open ask for their root sets' label
    // tables all the same. A close loads nothing.
    const bool loads = step.kind != SessionsRuleStep::Cardinality && step.kind != SessionsRuleStep::Open &&
                       step.kind != SessionsRuleStep::IterateBegin && step.kind != SessionsRuleStep::IterateMore;
    // A poll is left out because its target names a set to close, not one to load. Noting that set
    // here would hide its next first load.
    if (step.kind != SessionsRuleStep::Close && step.kind != SessionsRuleStep::Poll)
        touched(step, loads);
}

// Closes a set together with the walks and held elements that came from it; iterations and held
// tuples stay. For a name that is not open, or not a set's, only the pending messages are cleared.
void SessionsRuleReader::closeSet(const std::string& name)
{
    m_callBack.received.clear();
    if (!m_objects.isOpen(name) || !DemoSchema::isSet(name))
        return;
    // What the set handed out goes before it: its walks and held elements.
    std::vector<int> walks;
    // The slots are collected first, because close() erases from the map that this loop runs over.
    for (const auto& w : m_walks) {
        if (w.second.observation.target == name)
            walks.push_back(w.first);
    }
    for (int slot : walks)
        close(m_walks, slot);
    std::vector<int> held;
    for (const auto& h : m_held) {
        if (h.second.element && h.second.target == name)
            held.push_back(h.first);
    }
    for (int slot : held)
        closeHeld(slot);
    m_objects.close(name);
    if (!m_callBack.received.empty()) {
        // No message is allowed: the checker reports it as a poll's.
        SessionsRuleObservation o = begin(SessionsRuleObservation::Poll, 0, "");
        o.messages.push_back("close " + name + ": " + std::to_string(m_callBack.received.front().code) + " " +
                             m_callBack.received.front().text);
        m_callBack.received.clear();
        o.list.push_back("close@0");
        m_observations.push_back(o);
    }
}

// Closes the walks, iterations and held objects, then the session, and hands the observations
// over. Without a session, as on a second call, it only returns what is recorded.
std::vector<SessionsRuleObservation> SessionsRuleReader::finish(std::string& problem)
{
    if (m_session) {
        // close() erases the slot, so taking the first one each time empties the map. Walks still
        // open are recorded as prefixes on the way.
        while (!m_walks.empty())
            close(m_walks, m_walks.begin()->first);
        while (!m_iterations.empty())
            close(m_iterations, m_iterations.begin()->first);
        while (!m_held.empty())
            closeHeld(m_held.begin()->first);
        // Messages of the closes above are dropped here, so problem tells of session.close()
        // alone.
        m_callBack.received.clear();
        m_session->close();
        m_session = nullptr;
        m_objects.forget();
        m_wait = nullptr;
        for (const varnu::VarnuMessage& m : m_callBack.received)
            problem += (problem.empty() ? "" : "; ") + std::to_string(m.code) + " " + m.text;
        if (!problem.empty())
            problem = "r" + std::to_string(m_actor) + "'s session.close() got " + problem;
    }
    std::vector<SessionsRuleObservation> observations;
    // The swap leaves m_observations empty, so no observation is handed over twice.
    observations.swap(m_observations);
    return observations;
}

} // namespace E2e
