#ifndef DUZO4RAR_LABELELEMENTSPACEDATA_H
#define DUZO4RAR_LABELELEMENTSPACEDATA_H

#include "session/GeneralDataReceiver.h"
#include "sets/ElNr.h"
#include "sets/LabelTable.h"

#include "duveRec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace duzo4rar {

class LabelElementSpace;

// The receiver of a label element space: the root set's label table as the
// host sends it in chunks (onElementNames: every label the host numbered,
// with its membership of the root set apart), built into a LabelTable and
// handed to the space once complete; and the entry point of the host's
// numbers for new labels (newElementNumbers). Both arrive on TULK's threads.
//
// Ownership: shared by reference count between the LabelElementSpace (its
// owner) and the served call-back object; it outlives both. dtor() cuts the
// link to the owner when the space goes, after which answers change nothing.
//
// The size a table's first chunk announces bounds the chunks, it does not
// size the client's table: the table grows as the labels arrive.
//
// Threads and locks: the ThreadState lock guards the request number, the
// table being built and the one completed, the received flag, the received
// count, the failure flag and the owner. The call-backs hold it for their
// whole work; newElementNumbers keeps holding it while it takes the session
// lock and while the owner renumbers its sets. A completed table is never
// written again: the space reads it without the lock.
class LabelElementSpaceData : public GeneralDataReceiver {
public:
    // The ordinal offset when the holes are not exactly the leading numbers.
    static const int HolesOffsetSentinel = LabelTable::HolesOffsetSentinel;

    // Orders labels ignoring ASCII case; equal under it means CIEqual.
    typedef LabelTable::stringLess stringLess;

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

    // One chunk of the table (TULK thread): names from number first on,
    // members their membership of the root set (as many). A failed status,
    // or a chunk that does not fit the table it belongs to, ends the
    // request: the messages are stored for the waiter (code 9 for a
    // malformed chunk) and the next read asks again.
    void onElementNames(const int32_t& requestNr, const int32_t& total, const int32_t& first,
                        const std::vector<std::string>& names, const std::vector<bool>& members,
                        const DUVE::Status& status);
    // The same for a chunk whose names were converted one by one: notCarried
    // (as many as names) marks those the session's encoding cannot carry,
    // which are named without their text.
    void onElementNames(const int32_t& requestNr, const int32_t& total, const int32_t& first,
                        const std::vector<std::string>& names, const std::vector<bool>& members,
                        const std::vector<char>& notCarried, const DUVE::Status& status);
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

    // The table of the request completed last; null while none is. Takes
    // the lock.
    std::shared_ptr<const LabelTable> table() const;

private:
    friend class LabelElementSpaceDataTestAccess;

    void signalRequestCompleted_nolock();
    // Ends the current request as failed (the owner asks again later).
    void failRequest_nolock();
    // Rejects a malformed chunk: code 9 with text for the waiter.
    void rejectChunk_nolock(const std::string& text);
    // The body of both onElementNames: takes the lock.
    void takeNames(int32_t requestNr, int32_t total, int32_t first, const std::vector<std::string>& names,
                   const std::vector<bool>& members, const std::vector<char>* notCarried, const DUVE::Status& status);
    void takeNames_nolock(int32_t total, int32_t first, const std::vector<std::string>& names,
                          const std::vector<bool>& members, const std::vector<char>* notCarried);

    // The table of the current request while its chunks arrive.
    std::shared_ptr<LabelTable> m_building;
    // The table of the request completed last.
    std::shared_ptr<const LabelTable> m_table;
    LabelElementSpace* m_owner;
    bool m_received;
    int m_requestNr;
    int m_receivedCount;
    bool m_failed;
};

} // namespace duzo4rar

#endif
