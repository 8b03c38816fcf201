#ifndef E2E_REFUSALLEDGER_H
#define E2E_REFUSALLEDGER_H

#include "RecordingCallBack.h"
#include "Varnu.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// What one session of a generated run must report of the refusals the host
// makes, and who may report it (README "Sets and new labels"):
// - a label the host refuses is reported once, by a report point (updateData,
//   closeAllData, a set's close, the session's close), or by the setLabels
//   or appendLabels whose own list held it;
// - refused entries are reported by report points (and by an operation
//   that waits for that identifier's flushes), each entry once:
//   per identifier, between two points that send everything (an epoch), at
//   least one message when a write was surely refused and no more entries
//   than writes that may have been, and exactly as many as were refused
//   when every write that may have been surely was;
// - one report (one call of the call-back: one public call's) tells an
//   identifier's refused entries in one message, with the totals;
// - the writes a label the host refused takes with it are counted per
//   identifier ("<id>: n buffered writes held ..."), exactly where the run
//   knows them; each refused label comes with the host's own text;
// - an operation that flushes for itself reports none of them;
// - every message the rules name has code 5.
// A write refused at the write (code 5) is the operation's own message.
//
// An epoch ends with settle(), after the report point that sends
// everything; clearBuffers (cleared()) makes the refusals of what it may
// have dropped possible instead of sure. Used by one thread.
class RefusalLedger {
public:
    typedef std::vector<std::string> Key;

    // How an operation's own write may be refused at the write.
    enum AtWrite {
        NotAtWrite,
        AtWriteSurely,
        AtWriteMaybe // it names a label the host refused: at the write, or dropped with the label
    };

    // A label the host refuses entered a write of the session.
    void introduce(const std::string& label);
    // A buffered value write that may be refused later; that one surely is.
    void wrote(const std::string& identifier, const Key& key);
    void surelyRefused(const std::string& identifier);
    // A buffered write through a label the host refuses: dropped with it,
    // and counted in the identifier's message of such writes.
    void wroteThroughRefusedLabel(const std::string& identifier);
    // The identifier's buffered writes were dropped unsent (its empty()):
    // its refusals and counts may no longer come.
    void dropped(const std::string& identifier);
    // Another session removed an element: the epoch's writes for which hit
    // holds may be refused.
    void removedElsewhere(const std::function<bool(const std::string&, const Key&)>& hit);
    void cleared();

    // Checks the messages of one operation. reportPoint: it may report the
    // refusals kept; own: the labels of its own list it must report;
    // atWrite: whether its own write was refused at the write; waitsFor:
    // the identifiers whose flushes it waits for, which may report their
    // own refused entries (IDataView: "reported by the next operation of
    // the identifier that waits for it"); reports: an identifier whose
    // refused entry, still buffered, it sends and must report, "" for none.
    // Returns "" or what is wrong.
    std::string check(const Reports& messages, bool reportPoint,
                      const std::set<std::string>& own, AtWrite atWrite, const std::set<std::string>& waitsFor,
                      const std::string& reports = "");
    // Whether the last check found the operation's own write refused at
    // the write.
    bool refusedAtWrite() const { return m_refusedAtWrite; }
    // After a report point that sends everything: everything sure so far
    // was reported. Returns "" or what is missing; a new epoch begins.
    std::string settle();

    // The text a refusal message shows of a label.
    static std::string shown(const std::string& label);

private:
    struct Label {
        int reports = 0;
        bool sure = true; // must be reported by the next settle()
        bool settled = false;
    };
    struct Entries {
        int sure = 0;
        int possible = 0;
        long reported = 0;
        // The writes dropped with refused labels: sure ones, whether the
        // count is exact, and those reported.
        int held = 0;
        bool heldExact = true;
        long heldReported = 0;
    };
    std::map<std::string, Label> m_labels;
    std::map<std::string, std::string> m_byShown;
    std::map<std::string, Entries> m_entries;
    std::vector<std::pair<std::string, Key> > m_writes; // the epoch's buffered writes
    bool m_refusedAtWrite = false;
};

} // namespace E2e

#endif
