#ifndef DUZO4RAR_BUFFER_H
#define DUZO4RAR_BUFFER_H

#include "sets/ElNr.h"
#include "sets/RenumberArray.h"

#include "Common/Time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace duzo4rar {

class MultiDimView;
class Session;
class Tuple;

// The write buffers of the multi-dimensional views, one family:
// - BufferBase, the tuple half every buffer shares;
// - Buffer<T>, the value half, for double (double views), int (integer
//   views) and std::string (string views) values;
// - ElementBuffer, a Buffer<int> of element numbers of the range set
//   (element views).
//
// A buffer collects a view's single-value writes (entries: one tuple and one
// value each) and sends them as one one-way flush, the flush payload: the
// session's request number, the tuples' element numbers (the view's
// dimension of them per entry, entry after entry) and one value per entry,
// in write order, without merging or sorting. Repeated tuples go twice.
//
// Budget: an entry counts 4 bytes per position plus 4 for an int or element
// value and 8 for a double or a text (whatever its length). A flush goes out
// in as many one-way calls as it needs for each to fit one transport frame
// (FrameRoom.h), the entries in order; a text travels whole, and one that
// could not fit a call of its own is refused before it is buffered
// (StringDataView). The arrays grow
// in doubling steps (8, then 16, 32, ... entries more); each step first
// reserves its bytes from the session (Session::reserveBuffer), which runs
// the background flush when the buffer would outgrow MaxTransmitSize or the
// budget is full, and may so send this very buffer. clear() gives the bytes
// of the arrays back and releases their memory; a flush gives the entries'
// bytes back and keeps the memory, so a buffer that fills and flushes again
// and again allocates nothing more (its next entries reserve their budget
// step by step as before).
//
// Ownership: the view makes its buffer on its first buffered write, owns it
// and deletes it (close, empty, MultiDimAdmin::removeBuffers). The
// constructor registers the buffer with the view's identifier; the
// destructor only cuts the view's link to it.
//
// Threads: the application's thread only; a flush answer never touches a
// buffer. No lock.
class BufferBase {
public:
    // Registers with the view's identifier (MultiDimAdmin::registerBuffer).
    BufferBase(MultiDimView* view, int valueBytes);
    // The view forgets the buffer. Gives no bytes back and does not leave
    // the identifier's list.
    virtual ~BufferBase();
    BufferBase(const BufferBase&) = delete;
    BufferBase& operator=(const BufferBase&) = delete;

    // Gives the bytes of the arrays back to the session and empties the
    // buffer, unsent.
    virtual void clear();
    // Sends the entries, tagged with requestNr, and empties the buffer: in
    // calls that each fit one transport frame (fitting), in entry order,
    // each admitted first (Session::increaseActiveFlushCount(deadline); a
    // null deadline is the session time-out), then counted as the
    // identifier's pending flush, then sent one-way. A refused admission
    // leaves as Session::FlushException with the entries not yet sent kept.
    // A call that throws (the transport failed) keeps its entries and the
    // later ones, takes its admission and pending count back and stores code
    // 9 (code 7 for a time-out) with the identifier, raised by its next
    // wait. Entries sent leave the buffer, their bytes go back.
    virtual void flush(int requestNr, const Common::Time& deadline);
    // Every temporary number among the tuples' numbers becomes map.map(n).
    // An entry that held a number the map does not cover (it reads as
    // UnassignedElementNr: a realisation was abandoned) leaves the buffer,
    // the others keep their order; sent, it would name no element, or
    // another one, on the host. Returns how many entries left.
    virtual int renumber(const RenumberArray& map);

    // Whether the last entry names no element: a number of its tuple, or
    // its value (element buffers), that a flush run inside the add that
    // appended it made UnassignedElementNr (its new label refused) or
    // DeletedElementNr. Such an entry must never be sent. False when empty.
    bool lastEntryNamesNoElement() const;
    // Takes the last entry back, unsent; its bytes stay reserved.
    void dropLastEntry();
    // A buffer that holds no entry gives the room it still has back (a
    // renumbering or dropLastEntry left it): the session's flush sets its
    // budget count back to 0, and a later write must then reserve again
    // instead of filling room nobody counts. Nothing when it holds an
    // entry.
    void releaseRoomWhenEmpty();

    // Entries written.
    int getCard() const { return m_entries; }
    // Bytes of the entries written.
    int getMemSizeInUse() const { return m_entries * m_entrySize; }
    // Bytes of the arrays as sized now (the capacity).
    int reservedSize() const { return capacity() * m_entrySize; }
    int getEntrySize() const { return m_entrySize; }

protected:
    // Entries the value array has room for.
    virtual int capacity() const = 0;
    // The value array grows by entries places.
    virtual void growValues(int entries) = 0;
    // The one-way flush of count entries from entry from (the arrays are
    // cut to the entries).
    virtual void send(int requestNr, int from, int count) = 0;
    // How many of the count entries from entry from (count at least 1) one
    // call carries, at least 1: here as many as entriesPerCall gives for
    // the entry size.
    virtual int fitting(int from, int count) const;
    // The operation's name in log lines and messages.
    virtual const char* sendName() const = 0;
    // Cuts the value array to the entries.
    virtual void cutValues() = 0;
    // The value array loses its values; keepCapacity keeps its memory for
    // the next entries.
    virtual void releaseValues(bool keepCapacity) = 0;
    // Entry to takes over the value of entry from (to < from).
    virtual void moveValue(int from, int to) = 0;
    // Element values only: map.map() of every value, and whether an entry's
    // value is one that map does not cover. Nothing, and false, here.
    virtual void renumberValues(const RenumberArray& map);
    virtual bool valueLost(int entry) const;

    // Room for one more entry (reserving and growing when full), then the
    // tuple's numbers, read after any flush the reservation ran.
    void addTuple(const Tuple& tuple);

    MultiDimView* m_view;
    Session* m_session;
    std::vector<ElNr> m_ElementNumbers;
    int m_dimension;
    int m_usedNumbers;
    int m_entries;
    int m_entrySize;
    int m_growth;

private:
    friend class BufferTestAccess;

    // Asks the session for the bytes of the next growth step.
    void reserve();
    // The first count entries leave the arrays (cut to the entries), the
    // others close up in order; their bytes go back to the session.
    void dropFirst(int count);
    // clear(), the arrays' memory kept or released.
    void empty(bool keepCapacity);
};

template <class T>
class Buffer : public BufferBase {
public:
    explicit Buffer(MultiDimView* view);
    ~Buffer() override;

    // Appends one entry: the tuple's numbers at positions 0 to the view's
    // dimension - 1, then value. The tuple must have at least that many
    // positions (the views check it). May run the background flush. A text
    // must fit a flush of its own (StringDataView refuses the others).
    void add(const Tuple& tuple, const T& value);

protected:
    int capacity() const override { return static_cast<int>(m_Values.size()); }
    void growValues(int entries) override;
    void send(int requestNr, int from, int count) override;
    // Texts: as many as fit one frame as they go on the wire (textsFitting).
    int fitting(int from, int count) const override;
    const char* sendName() const override;
    void cutValues() override;
    void releaseValues(bool keepCapacity) override;
    void moveValue(int from, int to) override;

    std::vector<T> m_Values;

private:
    friend class BufferTestAccess;
};

template <>
int Buffer<std::string>::fitting(int from, int count) const;

// Element values: numbers of the range set, which the session renumbers
// like the tuples' numbers, the value being added included.
class ElementBuffer : public Buffer<int> {
public:
    explicit ElementBuffer(MultiDimView* view);

    // The element number is kept while the tuple goes in, so that a
    // background flush in between renumbers it too.
    void add(const Tuple& tuple, const int& elementNr);
    // add in two steps, for a caller that may flush in between (the
    // view's single-writer admission): the number is held where the
    // session's renumbering reaches it, then appended with tuple as it
    // stands then.
    void hold(ElNr elementNr) { m_valueBeingAdded = elementNr; }
    void addHeld(const Tuple& tuple);
    // The number held, renumbered in place.
    const ElNr& held() const { return m_valueBeingAdded; }

protected:
    void renumberValues(const RenumberArray& map) override;
    bool valueLost(int entry) const override;

private:
    friend class BufferTestAccess;

    ElNr m_valueBeingAdded;
};

extern template class Buffer<int>;
extern template class Buffer<double>;
extern template class Buffer<std::string>;

} // namespace duzo4rar

#endif
