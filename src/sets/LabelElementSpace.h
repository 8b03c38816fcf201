#ifndef DUZO4RAR_LABELELEMENTSPACE_H
#define DUZO4RAR_LABELELEMENTSPACE_H

#include "sets/ElementSpace.h"
#include "sets/LabelElementSpaceCallBack.h"
#include "sets/LabelElementSpaceData.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace duzo4rar {

// The client copy of one label root set's label table, shared by the root
// set and all its subsets. It loads the host's table asynchronously (into
// its LabelElementSpaceData), answers label and number lookups ignoring
// letter case, converts between numbers and ordinals of the root set, gives
// labels new to the host temporary numbers from the session's counter (12
// budget bytes a slot, reserved 8, 16, 32 ... slots at a time) until the
// session's flush realises them, renumbers its sets when the host's numbers
// arrive, and sends bulk label writes in chunks.
//
// A request of new labels must fit one transport frame (FrameRoom.h): when
// the labels of a realisation do not, the first request carries what fits,
// and once every space's first request answered, the rest go one request
// after the other, each answered before the next (settleRefusedLabels). A
// label that could not fit a request of its own is refused at the write.
//
// The temporary labels in use are indexed by their text folded to one
// letter case (as CIEqual compares), so that a lookup among them costs the
// same however many wait; their numbers descend along the lists, so a
// lookup by number is a bisection. The index is kept with the lists: made
// as labels are appended, dropped wherever the lists are emptied, rebuilt
// where a realisation that ran out of time renumbers them.
//
// A label the host numbered joins the host's table (as a label of the root
// set) once the set inserts of the flush reach it, and the client's copy
// with the next table load, which the change query after the flush asks
// for. Until a loaded table shows it, the space keeps the label with its
// number (numbered labels), so that element objects and tuples holding the
// number and lookups by label answer as before the flush, also where the
// flush stopped after the realisation (a deadline that passed, a failure)
// and left the inserts buffered.
//
// A label number, once the host gave it, names the same label for the
// project's life: the host never gives it to another label, and a label
// that leaves the root set keeps its number and text (and comes back with
// them). So the table the host sends names every number it ever gave, with
// the root set's membership apart (LabelTable), and the space names every
// number it meets: an element of the root set, a label another session
// removed since (its label, no member), a label this session removed. Only
// a number beyond the loaded table (a label numbered after the load, met in
// a set's contents, a block of values, an element value) makes the space
// load the table again before it answers, once per table: a number that
// reload does not bring either is no label for the host, and numbers that
// far are not looked for again until a change query asks for the table.
// Number 0 (the empty element) and numbered labels are no such numbers.
//
// Lookups by label (getElement: membership, ordinals, tuples, contains)
// answer the elements of the root set only: the loaded table's members that
// this session's root set has no delete of buffered, its pending inserts,
// the temporary and the numbered labels. Adding a label the table names
// and the root set lacks takes its number: the insert is a real one, and
// no new label is realised.
//
// Each table load is a LabelTable of its own, kept whole: a walk of the
// root set keeps the one it began with (table()), while the space answers
// from the one loaded last.
//
// Ownership: made and owned by the session (Session::getCreateElementSpace),
// deleted when the session closes or closes all data; it holds the receiver,
// its call-back object and the remote element space by counted reference.
//
// A label the host refuses: the host refuses the request that carries it as
// a whole (refused). Once every space of the realisation answered, the space
// sends the labels of that request again in halves, and the halves of a
// refused half, until each refused label stands alone
// (settleRefusedLabels): those are dropped with the sets' inserts of them
// and kept with the session as refusals (the host's messages, then "The host
// refused the new label '<label>'; it is dropped with the writes that need
// it."), the others get their numbers. A refused label costs about twice the
// logarithm of the request's labels in round trips; none is sent again
// afterwards. When the flush's deadline passes before every refused label
// was found, the labels not yet numbered stay new, with their writes, for
// the next flush (keepNewLabelsWaiting): no good label is dropped for lack
// of time.
//
// Threads and locks: the application's thread, except renumber and
// refused, which run on the TULK thread that delivers the host's answer,
// under the receiver's lock, while the application thread waits for them in
// the session. The temporary lists, the slice in flight and the refusal are
// handed over under that lock (sendSlice, settleRefusedLabels,
// dropNewLabels), so the two threads never touch them at once. No lock is
// held across a remote call. Failures throw InternalException, the texts
// prefixed with the space's (root set's) name; a label the session's
// encoding cannot carry is refused naming the set written instead.
class LabelElementSpace : public ElementSpace {
public:
    // Names the receiver after the root set and becomes its owner.
    LabelElementSpace(LabelElementSpaceData* data, Session* session, const char* rootSetName);
    // Deactivates the call-back object and cuts the receiver loose.
    ~LabelElementSpace() override;

    // Keeps a counted reference to the served call-back object.
    void setCallBack(LabelElementSpaceCallBack* callBack);
    // Keeps the remote element space (code 9 when there is none) and asks it
    // for the label table (one-way).
    void init(DUVE::IElementSpace* remote);

    // ElementSpace. Lookups that read the table wait for it first (session
    // time-out, code 7 "Timeout while waiting for labels."); a failed load
    // raises the host's messages, and the read after that asks again.
    void resetError() override;
    // The label of n (temporary numbers too); the empty text for none. A
    // label of the table the session's encoding cannot carry fails alone,
    // code 5 "The label of element <n> cannot be carried by the session's
    // character encoding <encoding>.".
    const std::string& getLabel(ElNr n) override;
    // Code 4 "Empty string is not a valid label." for an empty label; code 5
    // for a new label the session's encoding does not hold
    // (requireCarried) or longer than one request can carry (requireRoom):
    // it takes no number. obtainElement(label, *getData()).
    bool obtainElement(const char* label) override;
    // The same, the encoding's refusal through writer (the set the label is
    // added to, whose name prefixes it).
    bool obtainElement(const char* label, const ErrorHandler& writer);
    // What obtainElement(label, writer) refuses of a label new to the host,
    // checked alone (code 5 through writer); a label the space knows, and
    // the empty label (obtainElement's to refuse), pass. Takes no number
    // and buffers nothing: a write of several labels checks them all before
    // it adds any.
    void requireAddable(const char* label, const ErrorHandler& writer);
    // The number of an element of the root set with label: a member of the
    // table the root set has no delete of buffered, or a label inserted and
    // not yet sent, then the temporary and the numbered labels; NoElementNr
    // for none.
    ElNr getElement(const char* label) override;
    // The number of a label the loaded table names as no element of the
    // root set (it left the root set when the table loaded: another session
    // may have added it back since); NoElementNr for any other label and
    // for the empty label. Waits for the table.
    ElNr getLeftElement(const char* label);
    bool validElnr(ElNr n) override;
    bool knowsHostNumber(ElNr n) override;
    // Drops the table and asks the host for it again.
    void onChanged() override;
    bool isInteger() override;
    void realizeLabels(int requestNr) override;
    bool rootSetDeleted(ElNr n) override;
    void clearBuffers() override;
    void dropNewLabels(const RenumberArray& map) override;
    bool settleRefusedLabels(int requestNr, const Common::Time& deadline) override;
    void keepNewLabelsWaiting() override;
    // False for a label of the table the session's encoding cannot carry
    // (loads the table again first for a number beyond it, as getLabel
    // does).
    bool labelCarried(ElNr n) override;

    // Ordinals of the root set; pending inserts or deletes in the space run
    // the session's waiting flush first.
    ElNr ordToElNr(int ordinal);
    // The ordinal of s_StackElementNr; -1 when it is no valid number.
    int elNrToOrd();

    // The host's numbers for the labels sent with requestNr, in sending
    // order (TULK thread, receiver lock held). An answer with another count
    // or a negative number is refused with code 9 for the session's waiter.
    // The answer to all the new labels renumbers the sets and empties the
    // lists; one to a slice only enters its numbers (settleRefusedLabels
    // renumbers the sets at its end).
    void renumber(const int32_t& requestNr, const std::vector<int>& numbers);
    // The host refused the labels sent with requestNr as a whole (TULK
    // thread, receiver lock held): for the current request the refusal is
    // kept for settleRefusedLabels and the session's wait goes on.
    void refused(const int32_t& requestNr, const DUVE::Status& status);
    // Bulk write of a set's labels (appendLabels, setLabels), after a
    // background flush. Every label is checked first (code 4 for an empty
    // one, nothing taken or sent). Chunks end when their element numbers
    // reach MaxTransmitSize bytes (4 each), their new labels MaxTransmitSize
    // bytes (12 each), or both MaxBufferSize; each chunk realises its new
    // labels and sends the set's inserts. With clearFirst (a list that
    // replaces the set) a list one call carries replaces it with that call
    // (clearFirst on the host; an empty one when the host refused every
    // label); a longer one is sent as inserts only, and then the members
    // the host holds that the list left out are deleted (BaseSet::
    // removeMembersBut): cleared with its first call, the host would drop
    // the values of the members later calls bring back.
    // A failed wait for the label table fails the write. Every label is
    // checked first as obtainElement checks a new one (code 4 for an empty
    // one, code 5 for one the session's encoding does not hold or longer
    // than one request can carry): nothing is taken or sent then. Labels the
    // host refuses are dropped from the chunk, the rest goes, and the
    // refusals are kept with the session.
    void setLabels(BaseSet* set, bool clearFirst, const char* const* labels, int n);
    // Drops the table and waits for the host's current one.
    void reloadLabels();
    // The numbers of the root set's members as the host holds them now:
    // the table loaded again (reloadLabels), its members.
    std::vector<ElNr> hostMembers();
    // Whether n (0 or more) is an element of the root set in the loaded
    // table. Waits for the table as the lookups do, and loads it again first
    // when n lies beyond it (see the class comment).
    bool isMember(ElNr n);
    // Whether the table names n (0 or more), loading it again first when n
    // lies beyond it, once per table (see the class comment).
    bool tableNames(ElNr n);
    // The number of elements the loaded table holds (its members). Waits for
    // the table as the lookups do.
    int loadedElementCount();
    // Loads the table again when its elements differ in number from count,
    // the host's cardinality of the root set counted since the table was
    // loaded: one of the two is older. Once per table and count: whether it
    // did.
    bool requireElementCount(int count);
    // The table loaded last (waits for it as the lookups do), whole: what a
    // walk of the root set reads.
    std::shared_ptr<const LabelTable> table();
    // How many tables the space has loaded.
    unsigned tableLoads() const { return m_tableLoads; }
    // How many tables the space has asked for: a table loaded after a
    // lookup began is the host's present one only if asked for after it.
    unsigned tableRequests() const { return m_tableRequests; }
    // Moves on with every table the space asks for (a change report that
    // names the space, a reload) and every table it loads: an ordinal
    // counted on the table holds while this stays. An element held across a
    // change report so answers from the table loaded after it.
    unsigned tableGeneration() const { return m_tableLoads + m_tableRequests; }
    // The check setLabels makes first, for a caller that must refuse before
    // it changes anything itself (code 4 for an empty label, code 5 through
    // writer, the set written, for one the session's encoding does not hold
    // or longer than one request can carry). Throws InternalException.
    void requireLabels(const char* const* labels, int n, const ErrorHandler& writer) const;

    LabelElementSpaceData* getData() const { return m_data.get(); }
    // Waits for the label table unless it is loaded (session time-out, code
    // 7 "Timeout while waiting for labels."); after a failed load it asks the
    // host again first.
    void internalGetLabels();
    // The number of a label judged on the table already loaded, without
    // waiting; NoElementNr while no table is loaded or the label is not in it.
    ElNr getLoadedElement(const char* label) const;
    // Whether the table loaded last shows label as an element of the root
    // set (ignoring case). Waits for the table as the lookups do.
    bool tableShowsMember(const char* label);
    // Labels a table loaded again for them did not show as elements of the
    // root set (KeptCopy::labelNumber): held so until a change report names
    // the space (onChanged), as a membership test's answer is held, so that
    // they cost no further load of the whole table. Letter case ignored.
    bool heldMissing(const char* label) const;
    void holdMissing(const char* label);

    // The text of numbers without a label.
    static const std::string m_NoNameString;

private:
    friend class LabelElementSpaceTestAccess;

    // A fresh table request (one-way getLabels).
    void requestLabels();
    // Whether the root set holds n (a number of the table): a member its
    // root set has no delete of buffered, or one it has an insert of
    // buffered.
    bool rootHolds(ElNr n) const;
    // The temporary number of a temporary label in use (ignoring case, the
    // first of equal ones); NoElementNr.
    ElNr findTemporary(const char* label) const;
    // The list index of the temporary number n in use; -1 for none.
    int temporaryIndexOf(ElNr n) const;
    // Appends a new label with a number from the session's counter, using
    // reserved room when there is some (no budget).
    ElNr appendTemporary(const char* label);
    // Enters the label at list index i into the index, unless an equal one
    // (ignoring case) is there already. Receiver lock held or no answer
    // possible.
    void indexTemporary(int i);
    // The index's key of label: ASCII letters in lower case, other bytes as
    // they are.
    static std::string foldedLabel(const char* label);
    // The number of label among the host's table (members or not), the
    // temporary labels and the numbered labels, in this order; NoElementNr.
    // Waits for the table.
    ElNr findLabel(const char* label);
    // Keeps label, which the host numbered n, until a table shows it.
    // Receiver lock held or no answer possible.
    void keepNumbered(ElNr n, const std::string& label);
    // The numbered label of n; null for none.
    const std::string* numberedLabel(ElNr n) const;
    // Forgets the numbered label of n, if any.
    void forgetNumbered(ElNr n);
    // Forgets the numbered labels the loaded table shows.
    void pruneNumbered();
    // Cuts the lists to the labels in use, gives the rest of the reserved
    // bytes back and sends as many labels as one request carries (one-way,
    // outside every lock); the rest are left unsent, taken out of the
    // session's wait (Session::expectNumbers), for settleRefusedLabels.
    void sendNewLabels(int requestNr);
    // How many of the count labels of the lists from first one request
    // carries (textsFitting), at least 1.
    int labelsFitting(int first, int count);
    // Sends count labels of the lists from first (one-way, outside every
    // lock) as the slice in flight.
    void sendSlice(int requestNr, int first, int count);
    // The slice [first, first + count) was refused with refusal: sent again
    // in halves until each refused label stands alone, whose messages go to
    // report and whose list index to refused. False as soon as a wait for a
    // half's answer ends without it (deadline passed, connection ended).
    bool isolateRefused(int requestNr, const Common::Time& deadline, int first, int count,
                        const DUVE::Status& refusal, std::vector<varnu::VarnuMessage>& report,
                        std::vector<int>& refused);
    // Sends the slice [first, first + count) as one request and waits for
    // its answer; a refused slice goes to isolateRefused. False as soon as a
    // wait ends without its answer.
    bool sendAndSettle(int requestNr, const Common::Time& deadline, int first, int count,
                       std::vector<varnu::VarnuMessage>& report, std::vector<int>& refused);
    // Every label of the lists whose index is not in refused and that the
    // host did not number stays new with the number Session::keepWaiting
    // gives it; the sets' inserts follow. Takes the receiver's lock, then the
    // session's.
    void keepLabelsWaiting(const std::vector<int>& refused);
    // The name of the first set the application added the temporary number
    // to itself (the space's name when none did): a refused label's report
    // begins with it.
    std::string addedToName(ElNr number) const;
    // Empties the lists and their index; the grow step starts again at 8.
    // Receiver lock held or no answer possible.
    void emptyTemporaryLists();

    Common::SmartPtr<LabelElementSpaceCallBack> m_callBack;
    Common::SmartPtr<LabelElementSpaceData> m_data;
    int m_hostLabelCount;
    Common::SmartPtr<DUVE::IElementSpace> m_remote;
    int m_growStep;
    int m_temporaryCount;
    bool m_labelsLoaded;
    std::vector<std::string> m_temporaryLabels;
    std::vector<ElNr> m_temporaryNumbers;
    // The index of the labels in use: folded text to the first list index
    // holding it. Changed with the lists, under the same rule.
    std::unordered_map<std::string, int> m_temporaryIndex;
    // Labels the host numbered that the loaded table does not show yet:
    // number to label, and folded label to number. Entered by renumber
    // (TULK thread, receiver lock held, while the application thread
    // waits), pruned by every table load that shows them, forgotten by
    // deactivateElement and clearBuffers.
    std::unordered_map<ElNr, std::string> m_numberedLabels;
    std::unordered_map<std::string, ElNr> m_numberedIndex;
    // The table loaded last (null while a request is outstanding); the
    // tables loaded so far; numbers from here on are not looked for with a
    // reload (one did not bring them) until a change query asks for the
    // table; the table and count requireElementCount loaded again for.
    std::shared_ptr<const LabelTable> m_table;
    unsigned m_tableLoads;
    unsigned m_tableRequests;
    ElNr m_unnamedFrom;
    // See heldMissing: folded labels.
    std::unordered_set<std::string> m_heldMissing;
    unsigned m_countCheckedTable;
    int m_countChecked;
    // Guarded by the receiver's lock: the slice of the lists the request in
    // flight carries, and whether (and how) the host refused it.
    int m_sentFirst;
    int m_sentCount;
    bool m_refused;
    DUVE::Status m_refusal;
    // The labels at the end of the lists the realisation has not sent yet
    // (sendNewLabels, settleRefusedLabels).
    int m_unsent;
};

} // namespace duzo4rar

#endif
