#ifndef DUZO4RAR_LABELELEMENTSPACEDATA_H
#define DUZO4RAR_LABELELEMENTSPACEDATA_H

#include "session/GeneralDataReceiver.h"
#include "sets/ElNr.h"

#include "duveRec.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace duzo4rar {

class LabelElementSpace;

// Whether two labels are the same label: equal ignoring ASCII letter case
// (bytes above 0x7F compare as they are). Null counts as the empty label.
bool CIEqual(const char* a, const char* b);

// The receiver of a label element space: the client copy of the root set's
// label table as the host sends it in chunks (onElementNames), and the entry
// point of the host's numbers for new labels (newElementNumbers), both on
// TULK's threads. The element number of a label is its index in the table;
// empty labels are holes without an ordinal.
//
// Ownership: shared by reference count between the LabelElementSpace (its
// owner) and the served call-back object; it outlives both. dtor() cuts the
// link to the owner when the space goes, after which answers change nothing.
//
// The size a table's first chunk announces bounds the chunks, it does not
// size the client's table: the table grows as the labels arrive.
//
// Threads and locks: the ThreadState lock guards the request number, the
// table while it is written, the map, the holes, the deactivated labels,
// the received flag, the received count, the failure flag and the owner. The call-backs hold it for
// their whole work; newElementNumbers keeps holding it while it takes the
// session lock and while the owner renumbers its sets. Once a table is
// complete the application thread reads table, map and holes without the
// lock (no call-back writes a complete table).
class LabelElementSpaceData : public GeneralDataReceiver {
public:
    // The ordinal offset when the holes are not exactly the leading numbers.
    static const int HolesOffsetSentinel = -5;

    // Orders labels ignoring ASCII case; equal under it means CIEqual.
    struct stringLess {
        bool operator()(const char* a, const char* b) const;
    };

    // Bound to the session's call-back slot; named by setElementSpace.
    explicit LabelElementSpaceData(varnu::ICallBack* const& userCallBack);
    ~LabelElementSpaceData() override;

    // The owner, whose name becomes the prefix of every message. Application
    // thread, before the receiver is handed to the host.
    void setElementSpace(LabelElementSpace* owner);

    // The current table request is complete. Lock held.
    bool dataReceived() override;
    // The wait expired: chunks of the request are ignored from now on. Lock
    // held.
    void onTimeOut() override;

    // A new request number for a table request. Takes the lock.
    int newRequestNr();
    // Drops the table for a new request from the beginning and returns its
    // number. Takes the lock.
    int reset();
    // The owner goes: later call-backs change nothing, a waiter wakes. Takes
    // the lock.
    void dtor();
    // True once, after a table request ended by a failure whose messages were
    // raised (or reset): the owner then asks the host again. Takes the lock.
    bool takeFailedRequest();

    // One chunk of the table (TULK thread). A failed status, or a chunk that
    // does not fit the table it belongs to, ends the request: the messages
    // are stored for the waiter (code 9 for a malformed chunk) and the next
    // read asks again.
    void onElementNames(const int32_t& requestNr, const int32_t& total, const int32_t& first,
                        const std::vector<std::string>& names, const DUVE::Status& status);
    // A chunk of request requestNr that could not be read (TULK thread; text
    // says why, e.g. a label the session's encoding cannot hold): for the
    // current request as a malformed chunk, code 9 with text for the waiter
    // at once, and the next read asks again. Takes the lock.
    void unreadableNames(int requestNr, const std::string& text);
    // An answer with the numbers of request requestNr that could not be read
    // (TULK thread): the session's waiter fails with code 9 and text
    // (Session::rejectAnswer). Takes the lock.
    void unreadableNumbers(int requestNr, const std::string& text);
    // The host's numbers for the labels sent with requestNr (TULK thread):
    // accepted by Session::callbackOK, then the owner renumbers, all under
    // this lock. A failed status is the host's refusal of those labels
    // (LabelElementSpace::refused), also under this lock.
    void newElementNumbers(const int32_t& requestNr, const std::vector<int>& numbers, const DUVE::Status& status);

    // Reads of a complete table (application thread, no lock).
    // The number of a label; NoElementNr for none.
    ElNr getElement(const char* label) const;
    // The number at a 1-based ordinal of the root set; NoElementNr beyond.
    ElNr ordToElNr(int ordinal) const;
    // The ordinal of n, which must be a valid number of the table.
    int elNrToOrd(ElNr n) const;
    // The table's size (its highest number + 1); -1 while none is held.
    int getCount() const { return m_count; }
    // Label n; 0 <= n < getCount().
    const std::string& getLabel(ElNr n) const { return m_labels[static_cast<size_t>(n)]; }
    // The numbers of the empty labels, ascending. The list lives as long as
    // the receiver and is rewritten by each load (read it complete only).
    std::vector<int>& getHoles() { return m_holes; }

    // The root set deleted n: its label leaves the map and becomes empty
    // (holes and ordinals stay until the next load). Takes the lock.
    void deactivateElement(ElNr n);
    // The root set's delete of n was dropped unsent: the label n had before
    // deactivateElement is back, and found again. Nothing when n was not
    // deactivated in the table held now. Takes the lock.
    void reactivateElement(ElNr n);

private:
    friend class LabelElementSpaceDataTestAccess;

    void constructMap_nolock();
    void signalRequestCompleted_nolock();
    // Ends the current request as failed (the owner asks again later).
    void failRequest_nolock();
    // Rejects a malformed chunk: code 9 with text for the waiter.
    void rejectChunk_nolock(const std::string& text);

    // Adds label n (not empty) to the map; among labels equal ignoring case
    // the highest number holds the entry, whose key is that label's own
    // text. Lock held.
    void enterLabel_nolock(ElNr n);

    std::vector<std::string> m_labels;
    int m_count;
    std::vector<int> m_holes;
    // Every key points into m_labels, at the text of the label whose number
    // the entry holds: a label that is cleared is never another's key.
    std::map<const char*, int, stringLess> m_map;
    // The texts of labels deactivated since the table was loaded, by number.
    std::map<ElNr, std::string> m_deactivated;
    LabelElementSpace* m_owner;
    bool m_received;
    int m_requestNr;
    int m_receivedCount;
    int m_ordinalOffset;
    bool m_failed;
};

} // namespace duzo4rar

#endif
