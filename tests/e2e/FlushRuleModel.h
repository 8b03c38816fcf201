#ifndef E2E_FLUSHRULEMODEL_H
#define E2E_FLUSHRULEMODEL_H

#include "HostSnapshot.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace E2e {

// What the stand-in host must hold of the demo project once every write of a
// generated run so far has reached it, as the rules say: a write that is
// refused at the write, or that names a label the host refuses, changes
// nothing; every other write lands, in the order the application made it.
// The host's own rules come with it: an element of a set is an element of
// every set it lies in; an element that leaves a set leaves the sets below it
// and takes with it the entries of identifiers whose domain lies in that set;
// a value equal to the default is no entry.
//
// Each cell (a label's membership of a set, an identifier's entry, a scalar)
// holds the values it may have: one while the model knows, several after
// clearBuffers dropped buffered writes of which some may have gone before
// (forget()). The model never asks the library what it did; adopt() takes
// the host's values once a read-back found them allowed.
//
// A plain value, used by one thread.
class FlushRuleModel {
public:
    typedef HostSnapshot::Key Key;
    typedef std::set<std::string> Allowed;
    // The value of a tuple that holds no entry; a label in or out of a set.
    static const std::string kAbsent;
    static const std::string kIn;
    static const std::string kOut;

    explicit FlushRuleModel(const HostSnapshot& initial);

    // Whether label is surely in set; surely not in it (a label the model
    // never saw is not).
    bool holds(const std::string& set, const std::string& label) const;
    bool lacks(const std::string& set, const std::string& label) const;
    // Whether the model has seen label in set's root set at all.
    bool knows(const std::string& set, const std::string& label) const;
    // Whether every membership of set is sure.
    bool settled(const std::string& set) const;
    // Whether this session changed label's membership of set since the
    // last settle(): its write may still be buffered.
    bool pending(const std::string& set, const std::string& label) const
    {
        return m_memberJournal.count(std::make_pair(set, label)) != 0;
    }
    // Whether this session changed some label's membership of set since the
    // last settle().
    bool pendingIn(const std::string& set) const
    {
        const auto at = m_memberJournal.lower_bound(std::make_pair(set, std::string()));
        return at != m_memberJournal.end() && at->first.first == set;
    }
    // The labels surely in set, in the model's (text) order.
    std::vector<std::string> members(const std::string& set) const;
    // The values an entry or a scalar may hold.
    Allowed entry(const std::string& identifier, const Key& key) const;
    Allowed scalar(const std::string& name) const;

    // The application's writes, in its order. remove() cascades as the host
    // does.
    void add(const std::string& set, const std::string& label);
    void remove(const std::string& set, const std::string& label);
    void write(const std::string& identifier, const Key& key, const std::string& value);
    void writeScalar(const std::string& name, const std::string& value);
    // Another session removed label from set: sure, whatever this session's
    // buffers did.
    void removeElsewhere(const std::string& set, const std::string& label);
    // Another session added label to set (and so to the sets above it), or
    // wrote an entry: sure.
    void addElsewhere(const std::string& set, const std::string& label);
    void writeElsewhere(const std::string& identifier, const Key& key, const std::string& value);
    // The entries of identifier for which which holds are gone for sure (an
    // empty of the identifier or of a view of it reached the host after
    // every write to them).
    void emptyEntries(const std::string& identifier, const std::function<bool(const Key&)>& which);
    // A scalar whose value the model cannot tell (a procedure wrote it from
    // entries of which some were uncertain): any value is allowed.
    void unknownScalar(const std::string& name);
    // Whether this session wrote the entry since the last settle().
    bool pendingEntry(const std::string& identifier, const Key& key) const
    {
        return m_entryJournal.count(std::make_pair(identifier, key)) != 0;
    }
    // Every entry of identifier, when each is sure; false otherwise.
    bool sureEntries(const std::string& identifier, std::map<Key, std::string>& out) const;
    // clearBuffers: every cell this session changed since the last point at
    // which everything was sent may hold any value it held since.
    void forget();
    // Everything this session wrote has been sent (a report point that sends
    // all): later forget() leaves these cells alone.
    void settle();

    // Where the host's read-back leaves what the model allows, one line
    // each (at most limit lines, then a count of the rest). With only set,
    // the entries of that identifier alone, leaving out those whose labels
    // this session's set writes may still have to move (pending()).
    std::vector<std::string> differences(const HostSnapshot& host, size_t limit = 12,
                                         const std::string& only = "") const;
    // The value the model allows any of.
    static const std::string kAny;
    // Takes the host's values (after differences() found none).
    void adopt(const HostSnapshot& host);

private:
    void changeMember(const std::string& set, const std::string& label, const std::string& state, bool journal);
    void changeEntry(const std::string& identifier, const Key& key, const std::string& value, bool journal);
    // Drops every entry of an identifier whose position of a domain lying in
    // set holds label.
    void cascade(const std::string& set, const std::string& label, bool journal);

    std::map<std::string, std::map<std::string, Allowed> > m_members; // set -> label -> {in, out}
    std::map<std::string, std::map<Key, Allowed> > m_entries; // absent entries left out
    std::map<std::string, Allowed> m_scalars;
    // The values each cell held since the last settle().
    std::map<std::pair<std::string, std::string>, Allowed> m_memberJournal;
    std::map<std::pair<std::string, Key>, Allowed> m_entryJournal;
};

} // namespace E2e

#endif
