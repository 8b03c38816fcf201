#ifndef VARNU_H
#define VARNU_H

// The public interface of the varnu client library.
//
// An application gets a configuration from createDefaultConfig(), adjusts it
// through its setters and opens a session with it. Failures of
// session operations reach the application as a list of messages: through its
// own ICallBack when it installed one, otherwise as one exception of the
// varnu::Exception family.
//
// Threads. What may run where is said here, for every class below:
// - A session and everything made through it (identifiers, views, tuples,
//   elements, filters, iterators, procedures) are used by one thread at a
//   time: the library does not guard them against calls that overlap. That
//   thread need not stay the same; an application that hands a session to
//   another thread orders the calls itself (a mutex, a join).
// - Several sessions may be used on several threads at once, each by one
//   thread at a time. An object of one session is given to a call of
//   another only as ITuple allows (a tuple or an element of another session
//   of the same host and project, holding numbers the host gave); during
//   that call it counts as used by both sessions, so neither may use it on
//   another thread meanwhile. Any other object of one session is never
//   handed to another.
// - The one exception: IProcedure::abort may be called on any thread while
//   run() waits on another.
// - ICallBack::onMessages is called on the thread whose public call failed,
//   inside that call, never on a thread of the library's own. abort() never
//   calls it: the aborted run's failure reaches it on the thread of run().
// - Each session's transport runs threads of its own, which receive the
//   host's answers and call-backs; no application code runs on them.
// - createDefaultConfig and openSession may be called on any thread; a
//   configuration object is used by one thread at a time (openSession writes
//   the effective communication configuration back into it). varnu::Tuple is
//   a plain value.

#include "VarnuExport.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnu {

// The code of a message and of an exception. Any 32-bit value can be carried:
// codes that arrive from the host pass through unchanged. Codes 1 and 2 are
// informational and never raise an exception.
enum VarnuMessageCode : int32_t {
    ProcedureAborted = 3,   // a procedure run ended by IProcedure::abort
    InvalidUse = 4,         // wrong use of the interface
    RuntimeError = 5,       // a request that cannot be carried out in the current state
    CommunicationError = 7, // the host did not answer in time (see CommunicationException)
    InternalError = 9       // an unexpected failure, a broken connection among them
};

// One message: a code and a text. Texts made by the library begin with the
// name of the reporting object, a colon and a blank.
struct VarnuMessage {
    VarnuMessageCode code{};
    std::string text;
};

// The exception the library raises when no call-back of the application takes
// the messages of a failure. what() is the text of the deciding message,
// which() its code.
class VARNU_API Exception : public std::runtime_error {
public:
    Exception(VarnuMessageCode code, const char* text);
    ~Exception() override;

    VarnuMessageCode which() const;

private:
    VarnuMessageCode m_code;
};

// Code 4: the interface was used wrongly (bad argument, wrong kind of object,
// incompatible value type, write to data the host reports read-only; the
// built-in set "Integers" refuses its writes otherwise, see ISetData).
class VARNU_API InvalidUseException : public Exception {
public:
    explicit InvalidUseException(const char* text);
    ~InvalidUseException() override;
};

// Code 5: a well-formed request that cannot be carried out in the current state.
class VARNU_API RuntimeException : public Exception {
public:
    explicit RuntimeException(const char* text);
    ~RuntimeException() override;
};

// Code 7: a host still connected did not answer in time: a wait for the
// host's answer expired, a remote call timed out, or the host failed the
// liveness checks of a waiting procedure run ("<procedure>: VARNU session
// does not respond."; the session has then dropped the host, and what it
// would ask the host itself later, opens and change queries, fails the same
// way with "Session: VARNU session does not respond."). A connection that
// broke (the host ended or closed it) is not this code: a call that finds it
// broken fails with code 9, its text naming the remote operation and the
// transport's reason ("<object>.<operation>: ..."), and so does at once
// every wait for the host's answers, begun before the loss or after it
// ("<object>: Connection lost while waiting for <what>: ...").
class VARNU_API CommunicationException : public Exception {
public:
    explicit CommunicationException(const char* text);
    ~CommunicationException() override;
};

// The application's receiver of failures. onMessages is called on the thread
// of the failing public operation (see Threads at the top) with every
// message of that failure; the list may be read and changed. When it
// returns, the operation returns its neutral value (null, false, 0, or -1
// for cardinalities and ordinals); an exception it throws leaves the
// operation unchanged.
class VARNU_API ICallBack {
public:
    virtual ~ICallBack() {}
    virtual void onMessages(std::vector<VarnuMessage>& messages) = 0;
};

// The kind of an identifier.
enum DataType {
    DataType_MultiDim = 0,
    DataType_Set = 1,
    DataType_Scalar = 2
};

// The kind of value an identifier holds; sets report ValueType_Set.
enum ValueType {
    ValueType_Double = 0,
    ValueType_Int = 1,
    ValueType_Element = 2,
    ValueType_String = 3,
    ValueType_Set = 4
};

// The base of every named object a session hands out (identifiers, data views
// and procedures). close() gives back the reference that the open took.
class VARNU_API IVarnuObject {
public:
    virtual ~IVarnuObject() {}
    // The object's name; valid while the object lives.
    virtual const char* getName() const = 0;
    // Gives back the reference the open took. The last one of a set or a
    // multi-dimensional identifier that holds buffered writes sends them
    // first, also while the library still keeps the object (an identifier
    // over the set, an element or a tuple of it; a procedure whose argument
    // the identifier is): a set with the session's waiting flush, in which
    // every buffered write of the session goes, its set inserts and deletes
    // included, also behind an entry or a label the host refuses, and which
    // then reports what the host refused of any write, each refusal once. A
    // filter restricted to a set holds a reference of its own, given back
    // when the filter is closed or restricted otherwise; when the library
    // still keeps the set then, its writes go with the session's next
    // flush. A multi-dimensional identifier sends its own writes without
    // waiting for the host's answer: what the host refuses of them (an
    // entry, a new label) is reported by the session's next updateData, not
    // by the close, which fails only when they cannot be sent or for the
    // refusals of its earlier writes it waited for. A failure goes to the
    // session's call-back once the object is closed all the same: with the
    // default call-back close then throws the varnu::Exception of the
    // failure's code. A destructor that calls close
    // (a std::unique_ptr's deleter, say) must catch it. A close beyond the
    // references taken, or any call on the object after its last close, is
    // undefined (the object may be gone): the library does not report it.
    virtual void close() = 0;
};

// The settings of a session. The number setters and setCharacterEncoding
// check their value at once and throw InvalidUseException for a bad one (the
// setting then keeps its value). The text setters store any text, which is
// checked where it is used: CommunicationConfig, HostFolder and
// HostLogConfigFileName by openSession, HostCommandLine by the host that
// openSession starts (see openSession for what each failure throws);
// VarnuCommandLine goes to the host with the project, which decides what it
// accepts. LogFileName and LogConfigFileName are used by the first
// openSession of the process, which does not fail for a file log4cxx cannot
// use (log4cxx says so on standard error). Texts returned by getters stay
// valid until that setting changes or the object is destroyed; a null text
// given to a setter stores the empty text. Only objects made by
// createDefaultConfig() or clone() can be passed to openSession.
class VARNU_API IConfig {
public:
    virtual ~IConfig() {}

    // Request time-out of the connection and of the session's waits, in whole
    // seconds (at least 1; default 10).
    virtual int getTimeout() const = 0;
    virtual void setTimeout(int seconds) = 0;
    // The write-buffer budget in bytes (at least 5120 and at least
    // MaxTransmitSize; default 33554432).
    virtual int getMaxBufferSize() const = 0;
    virtual void setMaxBufferSize(int bytes) = 0;
    // Flushes that may be outstanding at once (positive; default 128).
    virtual int getMaxFlush() const = 0;
    virtual void setMaxFlush(int count) = 0;
    // Upper bound of the entries of one remote call that carries several
    // (buffered values, whole arrays, set inserts and deletes, texts, new
    // labels) in bytes; a single entry larger than that goes in a call of its
    // own. A buffer that would outgrow it is sent first. At least 5120 and at
    // most MaxBufferSize; default 1048576.
    virtual int getMaxTransmitSize() const = 0;
    virtual void setMaxTransmitSize(int bytes) = 0;
    // The communication configuration of the connection, a JSON object
    // (default "{}"). Opening a session stores the effective configuration
    // back here.
    virtual const char* getCommunicationConfig() const = 0;
    virtual void setCommunicationConfig(const char* text) = 0;
    // Command line handed to the host when the project is opened.
    virtual const char* getVarnuCommandLine() const = 0;
    virtual void setVarnuCommandLine(const char* text) = 0;
    // Whether the first openSession of the process configures logging
    // (default true).
    virtual bool getInitLogger() const = 0;
    virtual void setInitLogger(bool init) = 0;
    // File of the rolling log file (used when no log configuration file is set).
    virtual const char* getLogFileName() const = 0;
    virtual void setLogFileName(const char* fileName) = 0;
    // An XML logging configuration file; when set, LogFileName is ignored.
    virtual const char* getLogConfigFileName() const = 0;
    virtual void setLogConfigFileName(const char* fileName) = 0;
    // Logging configuration file passed to a host that the library starts.
    virtual const char* getHostLogConfigFileName() const = 0;
    virtual void setHostLogConfigFileName(const char* fileName) = 0;
    // Folder in which the host executable is looked for first (default ".").
    virtual const char* getHostFolder() const = 0;
    virtual void setHostFolder(const char* folder) = 0;
    // Time-out of establishing the connection, in whole seconds (positive;
    // default 30).
    virtual int getConnectTimeout() const = 0;
    virtual void setConnectTimeout(int seconds) = 0;
    // Character encoding of the strings the application hands over; an 8-bit
    // or smaller encoding (default "UTF-8"; null or empty selects "UTF-8";
    // "ASCII" makes an ASCII session, "ISO-8859-1" a Latin-1 one), set
    // before openSession.
    // One whose code unit is wider (UTF-16, UTF-32, UCS-2, UCS-4, UNICODE,
    // ...: an ASCII letter takes more than one byte) is refused with
    // "<name>: Character encoding must be 8-bit or smaller.". A label or text
    // the encoding cannot carry (in a UTF-8 session: bytes that are not
    // well-formed UTF-8) is refused by every write with code 5, naming it.
    // One that other sessions wrote fails alone where it is read, with code
    // 5 naming it ("S0: The label of element 21 cannot be carried by the
    // session's character encoding ISO-8859-1.", "sP: The text at ('one',
    // 'uno') cannot ...", a label of that tuple the encoding cannot carry
    // either by its number: "sP: The text at (element 21, 'uno') cannot
    // ..."); everything else reads: the rest of the label
    // table, a walk, the other values of an iteration, a scalar (which
    // opens, and whose value read fails so), and every count, which needs
    // no text (getCardinality of such a scalar or scalar view answers 1:
    // the text is not the default); an empty() of a text scalar or scalar
    // view whose default the encoding cannot carry fails so (code 5) and
    // sends nothing.
    virtual const char* getCharacterEncoding() const = 0;
    virtual void setCharacterEncoding(const char* encoding) = 0;
    // Selects the character set of the current locale.
    virtual void setCurrentLocaleCharacterEncoding() = 0;
    // Further arguments of a started host, split at white space.
    virtual const char* getHostCommandLine() const = 0;
    virtual void setHostCommandLine(const char* text) = 0;
    // Whether a cancelled procedure run waits for the host to confirm
    // (default true).
    virtual bool getWaitForProcedureCancel() const = 0;
    virtual void setWaitForProcedureCancel(bool wait) = 0;
    // A copy with the same settings; the caller owns it.
    virtual IConfig* clone() const = 0;
};

// A new configuration with the default settings; the caller owns it and
// deletes it through this interface.
VARNU_API IConfig* createDefaultConfig();

class IScalarData;
class IMultiDimData;
class IProcedure;

// The ordinal of an element that is not in its set, and the answer when no
// ordinal can be given. Ordinals are 1-based.
const int OrdinalUndefined = -1;

// A handle on one element of one set: the application gets one from
// ISetData::createElement, ISetIterator::createElement or clone, and ends it
// with close(), which deletes it; a session that closes (or closes all data)
// deletes the element objects still open, whose pointers are then invalid.
// Element objects that belong to a tuple or an iterator end with their owner;
// their close() does nothing.
//
// An element names its element by number; setters look the label, integer
// or ordinal up in the element's set. An element that was never set, whose
// label or ordinal was not found, or whose element this session deleted from
// the root set is invalid: reading its label or ordinal fails (code 4
// "Invalid element."), and so does a tuple position holding it ("Invalid
// tuple."); adding the label back does not make it valid again: it stays so
// until it is set again. One whose label another session removed keeps its
// label (a number names one label for good); its ordinal is -1 once the
// session's copy of the set shows the removal. An ordinal counts the
// session's copy of the set: once a change report (updateData) names the
// set, the element answers from the copy loaded after it. An element a root
// set's walk hands out (ISetIterator::element, getElement into an element of
// that set) answers the ordinal the walk stands on, in the label table the
// walk reads. A setter that finds the label or integer in the root set but
// not in the element's set fails (code 5) and still leaves the element
// holding it: the element is valid, names an element outside its set, and a
// tuple holding it stays valid (ITuple::isValid). Labels new to the host
// hold a temporary number until the next flush gives them the host's, which
// the session writes into every element object.
//
// Failures go to the session's call-back; when it returns, the operation
// returns null, false, 0 or -1 (ordinals), or leaves its out-argument alone.
// Operations of the other kind (label operations of an element of an integer
// set, integer operations of a label element) fail with code 4. Getters may
// wait for the host (label tables, flushes).
class VARNU_API IElement {
protected:
    // Never deleted through this interface: close() ends the element. The
    // destructor takes the first slots of the virtual table; the operations
    // follow in the order below, which is part of the binary interface.
    virtual ~IElement() {}

public:
    // The element of the label in the set: code 5 when the root set lacks it
    // (the element is then invalid) or the set lacks it (the element then
    // holds it all the same, see above). A null or empty label gives the
    // empty element.
    virtual void setLabel(const char* label) = 0;
    // The element of the integer in the set (integer sets): code 5 when the
    // set lacks it (the element holds it all the same).
    virtual void setIntLabel(int value) = 0;
    // The element at the 1-based ordinal of the set: code 4 for an ordinal
    // below 1, code 5 beyond the set.
    virtual void setOrdinal(int ordinal) = 0;
    // The label (label sets); valid until the element changes. The element
    // keeps its own copy: a reload of the set's label table (updateData,
    // labels other sessions added) leaves the text alone.
    virtual const char* getLabel() const = 0;
    // The integer (integer sets).
    virtual int getIntLabel() const = 0;
    // The 1-based ordinal in the set; -1 when it is not in the set.
    virtual int getOrdinal() const = 0;
    virtual void getLabel(std::string& label) const = 0;
    virtual void getIntLabel(int& value) const = 0;
    virtual void getOrdinal(int& ordinal) const = 0;
    // The empty element (number 0).
    virtual void setEmpty() = 0;
    virtual bool isEmpty() const = 0;
    // As the setters, but answer whether the element is in the set instead
    // of failing; a label element answers false to check_setIntLabel and an
    // integer element to check_setLabel, without a message.
    virtual bool check_setLabel(const char* label) = 0;
    virtual bool check_setIntLabel(int value) = 0;
    virtual bool check_setOrdinal(int ordinal) = 0;
    // As the setters without the test of membership of the set (the label
    // must exist in the root set).
    virtual void nocheck_setLabel(const char* label) = 0;
    virtual void nocheck_setIntLabel(int value) = 0;
    // Adds the label or integer to the set (buffered until the next flush)
    // and makes it the element.
    virtual void add(const char* label) = 0;
    virtual void add(int value) = 0;
    // Takes the element of other, which must belong to the same root set.
    virtual void copy(const IElement* other) = 0;
    // A new element object of the same set holding the same element; the
    // application ends it with close().
    virtual IElement* clone() const = 0;
    virtual void close() = 0;
    // Writes a label between single quotes, an integer as a decimal number.
    virtual void printLabel(std::ostream& out) const = 0;
    // getLabel().
    virtual operator const char*() const = 0;
    // The label and the integer by reference; valid until the element
    // changes.
    virtual const std::string& asString() const = 0;
    virtual const int& asInt() const = 0;
};

// Writes the element as its printLabel does; nothing for null.
VARNU_API std::ostream& operator<<(std::ostream& out, const IElement* element);

// A tuple given by value: one entry per position, each an integer, a label
// text, or unset (the position is left as it is when the tuple is applied).
// The views and tuples of the library accept it wherever they accept an
// ITuple and translate it into elements of their own domain sets.
//
// A plain value type, defined wholly here. The index accessors throw
// InvalidUseException "argument out of bounds" for an index outside 0 to
// size() - 1. A label given as a std::string is kept whole, a null
// character in it too; every operation that takes the tuple then refuses
// such a label with code 4 ("The label '<label>' holds a null character.",
// the null character shown as \x00), before any position is looked up.
class Tuple {
public:
    // The kind of an entry.
    enum Kind { Unset = -1, Integer = 0, Label = 1 };

    struct Entry {
        Entry() : kind(Unset), integer(0), label() {}
        int kind;
        int integer;       // the value of an Integer entry
        std::string label; // the text of a Label entry
    };

    Tuple() : m_entries() {}
    // dimension unset positions; a negative dimension throws
    // InvalidUseException "argument out of bounds".
    explicit Tuple(int dimension) : m_entries(checkedSize(dimension)) {}

    int size() const { return static_cast<int>(m_entries.size()); }
    int getDimension() const { return size(); }

    const Entry& operator[](int index) const { return m_entries[checkedIndex(index)]; }
    const Entry& getEntry(int index) const { return (*this)[index]; }

    // Position index takes the integer or the label (null: the empty label).
    void set(int index, int value)
    {
        Entry& entry = m_entries[checkedIndex(index)];
        entry.kind = Integer;
        entry.integer = value;
        entry.label.clear();
    }
    void set(int index, const char* label)
    {
        Entry& entry = m_entries[checkedIndex(index)];
        entry.kind = Label;
        entry.integer = 0;
        entry.label = label ? label : "";
    }
    void set(int index, const std::string& label)
    {
        Entry& entry = m_entries[checkedIndex(index)];
        entry.kind = Label;
        entry.integer = 0;
        entry.label = label;
    }
    // The position becomes unset.
    void unset(int index) { m_entries[checkedIndex(index)] = Entry(); }

    // Appends a position; returns the tuple, so that appends chain.
    Tuple& add(int value)
    {
        m_entries.push_back(Entry());
        set(size() - 1, value);
        return *this;
    }
    Tuple& add(const char* label)
    {
        m_entries.push_back(Entry());
        set(size() - 1, label);
        return *this;
    }
    Tuple& add(const std::string& label)
    {
        m_entries.push_back(Entry());
        set(size() - 1, label);
        return *this;
    }
    void clear() { m_entries.clear(); }

private:
    static std::size_t checkedSize(int dimension)
    {
        if (dimension < 0)
            throw InvalidUseException("argument out of bounds");
        return static_cast<std::size_t>(dimension);
    }
    std::size_t checkedIndex(int index) const
    {
        if (index < 0 || index >= size())
            throw InvalidUseException("argument out of bounds");
        return static_cast<std::size_t>(index);
    }

    std::vector<Entry> m_entries;
};

// An ordered list of element objects, one per position of an identifier,
// each an element of that position's domain set. The data views make tuples
// for the application (which ends them with close(), which deletes them);
// the session deletes the tuples still open when it closes or closes all
// data. The element objects belong to the tuple: setting one sets that
// position, and they end with the tuple.
//
// A tuple (or element) of another session may be given to this session's
// views, iterators, scalars and sets when both sessions attached at the same
// URL, opened the same project and still reach their host, and it holds only
// numbers the host gave: not a label its session added and has not sent
// yet, nor one it deleted. Any other tuple of another session (another host
// or project, a session that started a host of its own, or one whose
// connection to the host was lost) is refused with code 4 ("The tuple
// belongs to another session.", "The element belongs to another session.");
// a set's contains answers false for such an element.
//
// Failures go to the session's call-back (messages begin with "Tuple: ");
// when it returns, the operation returns null or nothing. setTuple may wait
// for the host (label tables, flushes).
class VARNU_API ITuple {
protected:
    // Never deleted through this interface: close() ends the tuple. The
    // destructor takes the first slots of the virtual table; the operations
    // follow in the order below, which is part of the binary interface.
    virtual ~ITuple() {}

public:
    // The element object of a position: code 4 for an index below 0 or not
    // below getDimension(). Valid while the tuple lives.
    virtual const IElement* getElement(int index) const = 0;
    virtual IElement* getElement(int index) = 0;
    virtual int getDimension() const = 0;
    // Whether every position holds an element of its root set: none unset,
    // not found or deleted. Membership of the position's set is not tested:
    // a position whose setter failed only because its set lacks the element
    // holds it and counts (IDataView::tupleValid tests membership). A tuple
    // of dimension 0 is always valid.
    virtual bool isValid() const = 0;
    // A new tuple over the same sets holding the same elements; the
    // application ends it with close().
    virtual ITuple* clone() const = 0;
    virtual void close() = 0;
    // Takes the elements of other, position by position: code 4 when the
    // dimensions differ or an element belongs to another root set (the
    // positions before it stay copied).
    virtual void copy(const ITuple* other) = 0;
    // Every set position takes the entry's integer or label, which must be
    // in the position's set: code 5 otherwise, and the failing position is
    // set as IElement::setLabel leaves it, the positions before it stay set;
    // code 4 when the sizes differ.
    virtual void setTuple(const Tuple& tuple) = 0;
    // Writes "(", each position as its element's printLabel, separated by
    // ", ", then ")".
    virtual void printLabels(std::ostream& out) const = 0;
};

// Walks over the elements of one set in element-number order. The set owns
// its iterators: the application ends one with close(), which deletes it,
// and the iterators still open go when the application closes the set or
// the session closes. An iterator starts before the first element; next()
// steps. When the host reports a change of the set, or a read by tuple
// loaded a subset's contents again and found them changed (see
// IDataView::getDouble), the iterator is out of date: next() and the
// element queries fail (code 5) until reset().
//
// Failures go to the session's call-back (messages begin with the set's
// name); when it returns, the operation returns false, null or nothing.
// reset() may flush and wait for the set's contents.
class VARNU_API ISetIterator {
protected:
    // Never deleted through this interface: close() ends the iterator. The
    // destructor takes the first slots of the virtual table; the operations
    // follow in the order below, which is part of the binary interface.
    virtual ~ISetIterator() {}

public:
    virtual void close() = 0;
    // Whether the element belongs to the same root set as the iterator's
    // set.
    virtual bool elementCompatible(const IElement* element) = 0;
    // Back before the first element, over the set's current contents.
    virtual void reset() = 0;
    // Steps to the next element: true when there is one, false at the end.
    // A step past the end fails with code 4.
    virtual bool next() = 0;
    // A new element object of the iterator's set; the application ends it
    // with close().
    virtual IElement* createElement() = 0;
    // The element object, which must belong to the same root set, takes the
    // current element; fails before the first and after the last step.
    virtual void getElement(IElement* element) = 0;
    // The iterator's own element object holding the current element, valid
    // until the iterator closes and changed by every call of element();
    // null on failure.
    virtual const IElement* element() const = 0;
};

// An identifier of the project: a set, a scalar or a multi-dimensional
// identifier. Failed operations report through the session's call-back and
// then return their neutral value (-1 for cardinalities).
class VARNU_API IData : public virtual IVarnuObject {
public:
    virtual DataType getType() = 0;
    virtual ValueType getValueType() = 0;
    // The number of index positions (1 for a set).
    virtual int getDimension() = 0;
    // The number of elements (sets) or of non-default values; -1 on a
    // handled failure.
    virtual int getCardinality() = 0;
    // Removes every element or value. A set's empty goes to the host at
    // once, after the values buffered before it and the set writes they
    // need (which it may empty).
    virtual void empty() = 0;
};

// A set of labels or integers. Writes are buffered and reach the host with
// the session's next flush. Labels are the same label when they are equal
// but for the case of ASCII letters: "Ten" and "ten" are one label, "CAFÉ"
// and "café" two.
//
// What the set answers from the session's copies: its label table
// (contains), a root set's cardinality and a subset's contents are asked of
// the host when first needed and then kept until ISession::updateData
// reports a change of the set, which a session learns only after it sent
// writes of its own or ran a procedure (see updateData). A subset's
// contents bring their count, which stays with them; while the session
// holds none of a subset's contents, its count answers the host's now (a
// count is no load: the first walk, ordinal or membership test asks the
// host). Until then a label another session added is unknown to contains.
// A read or a write that names an element (by label, through a tuple, an
// element value, remove by label) looks for it on the host before it is
// refused with code 5 ("<set>: The label '<label>' does not exist in the
// root set." or "... in the set."); a label the host's table lacks is then
// held as missing until a change report names the root set.
//
// Writes reach the host whatever the session's copies hold: empty() also
// when the session counts the set empty, remove also when the copy lacks
// the element (another session may have added it back; the host drops the
// removal of what it does not hold), by label too when the session's table
// shows the label outside its root set. An add to a subset of a label
// another session removed from the root set brings it back to the root set
// too (the insert implies one into every set above it). The one write the
// copy decides: an add of an element the session's copy already holds is
// skipped; when another session removed it since, the add does not reach
// the host, and nothing says so.
//
// A label number, once the host gave it, names the same label for the
// project's life (a label that leaves the root set keeps its number and
// text, and comes back with them): every element number the host sends (in
// a set's contents, a value iterator's tuple, an element value) has its
// label, whether the label is in the root set now or not; a number beyond
// the label table the session loaded makes it load the table again first,
// once per table. So no element shows the empty label unless its label is
// empty. A walk (ISetIterator) reads the contents of one load whole; a root
// set's walk keeps the label table it began with, and its elements answer
// that table's ordinals.
//
// Read-only sets: the built-in set "Integers" (every integer from
// -1073741820 to 1073741819) refuses add, remove and empty with code 9
// "Integers: The integer root set is readonly.", and appendLabels and
// setLabels with code 4 and the same text. A set the host reports read-only
// refuses every write with code 4 "Write attempt on read only data.".
//
// appendLabels and setLabels take count entries of their array: a negative
// count is refused with code 4 ("The count <count> is negative."), a null
// array with a count above 0 too; setLabels with a count of 0 empties the
// set.
class VARNU_API ISetData : public virtual IData {
public:
    virtual bool contains(const IElement* element) = 0;
    virtual bool contains(const char* label) = 0;
    virtual bool contains(int value) = 0;
    virtual void add(int value) = 0;
    virtual void add(const char* label) = 0;
    virtual void add(const IElement* element) = 0;
    // appendLabels adds the list to the set; setLabels replaces the set's
    // elements with it: a member the list keeps keeps the values over it
    // (however many calls the list takes), one it leaves out goes with
    // them, as remove takes it. Whatever was buffered goes first. A label
    // the host refuses is reported by the call, the rest goes.
    virtual void appendLabels(const char* const* labels, int count) = 0;
    virtual void setLabels(const char* const* labels, int count) = 0;
    virtual void appendLabels(const int* values, int count) = 0;
    virtual void setLabels(const int* values, int count) = 0;
    virtual void remove(const IElement* element) = 0;
    virtual void remove(int value) = 0;
    virtual void remove(const char* label) = 0;
    // A new iterator over the set, before its first element; the set owns it
    // and the application ends it with its close(). Null on a handled failure.
    virtual ISetIterator* createIterator() = 0;
    // A new element of the set, not yet assigned; the application ends it
    // with its close(). Null on a handled failure.
    virtual IElement* createElement() = 0;
    // Whether the element belongs to the same root set as this set.
    virtual bool elementCompatible(const IElement* element) const = 0;

    // The read-only questions of a set, on a const set (the one
    // IDataView::getIndexDomain answers, say): each answers, waits and fails
    // as its non-const form, which a set that is not const still calls.
    // Declared last, after the operations above, whose places in the binary
    // interface they leave as they were.
    using IData::getType;
    using IData::getValueType;
    using IData::getDimension;
    using IData::getCardinality;
    virtual DataType getType() const = 0;
    virtual ValueType getValueType() const = 0;
    virtual int getDimension() const = 0;
    virtual int getCardinality() const = 0;
    virtual bool contains(const IElement* element) const = 0;
    virtual bool contains(const char* label) const = 0;
    virtual bool contains(int value) const = 0;
};

// A scalar identifier: one value without index positions, of one kind — a
// double, an integer, a text, or an element of a range set (given by label
// for a label range, by integer for an integer range). Opened with
// ISession::openScalar or openData; close() gives back the reference the
// open took. getType() is DataType_Scalar, getDimension() 0, and
// getCardinality() 0 while the value equals the identifier's default, else 1.
// A text longer than the session's frames carry (see IDataView::getString)
// does not keep a text scalar from opening: each read of it fails with code
// 5 naming the bound (the value stays unknown), and a write goes as usual.
//
// The scalar keeps a copy of the host's value: reads answer from it and ask
// the host only after the host reported a change of the identifier. Writes
// are never buffered: a write that changes the value is sent at once and
// waits for the host; writing the value the scalar already knows sends
// nothing (a double NaN is never equal, so it is always sent): another
// session's write since the scalar last read stays on the host. A written
// scalar is reported by the next ISession::updateData(changed, seconds).
// empty() writes the identifier's default.
//
// Each operation serves the kinds the scalar can take or give: a double
// scalar takes a double or an int, an int scalar an int, a text scalar a
// text, an element scalar an element of its range and, by its range's kind,
// a label or an integer (a null or empty label gives the empty element).
// Reads give the scalar's own kind; an element scalar also gives its label
// or integer. Any other combination fails with code 4 "Cannot cast from
// '<from>' to '<to>'." and changes nothing. Writes to a scalar the host
// reports read-only fail with code 4 "Write attempt on read only data.".
//
// Failures reach the session's call-back with the scalar's name in front
// (label and element errors with the range set's name). When it returns, a
// write has done what it did before the failure, getValue leaves its
// argument alone, createElementValue returns null, and the as operations
// return the last value the scalar knew (0, 0.0, the empty text or null when
// it knows none of that kind).
class VARNU_API IScalarData : public virtual IData {
public:
    virtual void setValue(double value) = 0;
    virtual void setValue(int value) = 0;
    // The element must belong to the range's root set and hold an element.
    // A label new to the host is sent once the session's flush, run first,
    // gave it the host's number; when the host refuses the label the write
    // fails with code 5 naming it, and nothing is sent.
    virtual void setValue(const IElement* element) = 0;
    // A text scalar refuses a null text (code 4) and one the session's
    // encoding cannot carry (code 5: not UTF-8 in a UTF-8 session); a label
    // element scalar reads the text as a label of its range, as above.
    virtual void setValue(const char* text) = 0;
    virtual void getValue(double& value) = 0;
    virtual void getValue(int& value) = 0;
    // The element, which must belong to the range's root set, takes the
    // value.
    virtual void getValue(IElement* element) = 0;
    virtual void getValue(std::string& text) = 0;
    // A new element of an element scalar's range, holding no element; the
    // application ends it with close().
    virtual IElement* createElementValue() = 0;
    // The value by reference: valid until the next operation on the scalar
    // (a label too: a reload of the label table leaves it alone).
    virtual const int& asInt() = 0;
    virtual const double& asDouble() = 0;
    virtual const std::string& asString() = 0;
    // An element scalar's own element object holding the value; it belongs
    // to the scalar and ends with it.
    virtual const IElement* asElement() = 0;
};

// A procedure of the project, run by the host. Opened with
// ISession::openProcedure; close() gives back the reference the open took.
//
// abort() may be called on another thread while run() waits (see Threads at
// the top). Failures reach the session's call-back; run then returns 1,
// getArgument null.
class VARNU_API IProcedure : public virtual IVarnuObject {
public:
    // The number of arguments the procedure takes.
    virtual int getNumberOfArguments() = 0;
    // The identifier passed as argument index (0-based), with one more
    // reference, which the application gives back with its close(). Closing
    // the procedure gives back the references it handed out for identifiers
    // that were not open before it asked the host for them. Null on a handled
    // failure.
    virtual IData* getArgument(int index) = 0;
    // Sends every buffered write, runs the procedure with these identifiers
    // (in order, one per argument, none null) and returns its result. Waits
    // for the host at most timeoutMs milliseconds (negative: no limit, as
    // long as the host answers its liveness checks); a run that passes its
    // limit or is aborted is cancelled on the host, and one whose connection
    // is lost ends at once (code 9). Returns 1 after a handled failure.
    //
    // What bounds each wait, whatever the host does (one that hangs too):
    // - timeoutMs >= 0 is one deadline, timeoutMs after the call, for the
    //   flush of the buffered writes and the wait for the result. A flush
    //   that passes it fails the run with the flush's code 7 and drops the
    //   new labels not numbered yet, with the writes that need them, as
    //   updateData does; a liveness check that falls due never runs past
    //   it. A negative timeoutMs leaves the flush the session Timeout and
    //   the wait the liveness checks: two failed in a row end it (code 7),
    //   after at most 2 x (heartbeatInterval + heartbeatTimeout).
    // - A timed-out run waits at most timeoutMs more for the host to
    //   confirm its cancel, an aborted one at most abort's timeoutMs (a
    //   negative one: as long as the host answers its liveness checks); no
    //   wait without WaitForProcedureCancel.
    // - The run asks the host what changed only once the host answered it
    //   (its result, or the cancel's confirmation). A run cancelled without
    //   that answer leaves the question to the next updateData: the
    //   procedure may still run on the host for a while.
    // An abort that comes while the flush waits ends the run once the flush
    // ends.
    virtual int run(std::vector<IData*>& arguments, int timeoutMs = -1) = 0;
    // As above with the leading non-null pointers as the arguments.
    virtual int run(IData* a1 = nullptr, IData* a2 = nullptr, IData* a3 = nullptr, IData* a4 = nullptr,
                    IData* a5 = nullptr, IData* a6 = nullptr, IData* a7 = nullptr, IData* a8 = nullptr,
                    int timeoutMs = -1) = 0;
    // Ends the wait of a run on another thread, which then fails with code 3
    // (ProcedureAborted) after asking the host to cancel; when the session
    // waits for the host's cancel confirmation (WaitForProcedureCancel) it
    // waits at most timeoutMs milliseconds (negative: no limit but the
    // liveness checks, see run). Returns at once, whether a run was in
    // progress; an abort without a run has no effect on later runs.
    virtual bool abort(int timeoutMs = -1) = 0;
};

// Walks over the values of a data view in the host's order, one tuple and
// its value at a time. The view that made it owns it: the application ends
// it with close(), which deletes it, and the iterators still open go when
// the view or its identifier closes or the session closes. An iterator
// starts before the first tuple; next() steps. An iteration reads the data
// of one version: the host's when the iterator was made or last reset. A
// write that reaches the host after that puts it out of date: next() and the
// value and tuple queries then fail with code 5 "<identifier>: Iterator out
// of date." until reset(), also where the refused block left the iterator
// on no tuple. This session's writes do so as they are sent;
// another session's, or a procedure's, when the host refuses the next block
// it would make from the changed data (blocks made before arrive and are
// read first).
//
// Values and tuples returned by reference or pointer stay valid until the
// iterator moves (next, reset) or closes. Reading a value of another kind
// than the identifier's fails with code 4. A text longer than the session's
// frames carry (see IDataView::getString) stands in the iteration all the
// same: next() stands on its tuple, which the tuple queries give, a read of
// its value fails with code 5 naming the bound, and next() goes on past it.
//
// Failures go to the session's call-back (messages begin with the
// identifier's name); when it returns, the operation returns false, null, a
// neutral value or nothing, and getValue leaves its argument alone. next()
// and reset() may wait for the host.
class VARNU_API IIterator {
protected:
    // Never deleted through this interface: close() ends the iterator. The
    // destructor takes the first slots of the virtual table; the operations
    // follow in the order below, which is part of the binary interface.
    virtual ~IIterator() {}

public:
    virtual void close() = 0;
    // Whether every position of tuple holds an element of the iterator's
    // domain set at that position (asked as IDataView::tupleValid asks).
    // The iterator's own tuple (tuple()) is valid: the host holds it in the
    // state the iteration reads.
    virtual bool tupleValid(const ITuple* tuple) = 0;
    // Back before the first tuple, over the host's current data.
    virtual void reset() = 0;
    // Steps to the next tuple: true when there is one, false at the end. A
    // step past the end fails with code 4.
    virtual bool next() = 0;
    // The number of positions of the tuples the iterator yields.
    virtual int getDimension() = 0;
    // A new tuple over the iterator's domain sets; the application ends it
    // with close().
    virtual ITuple* createTuple() = 0;
    // tuple, of the iterator's dimension, takes the current tuple.
    virtual void getTuple(ITuple* tuple) = 0;
    // The iterator's own tuple holding the current tuple; not to be closed.
    virtual const ITuple* tuple() const = 0;
    virtual const double& asDouble() = 0;
    virtual const int& asInt() = 0;
    virtual const IElement* asElement() = 0;
    virtual const std::string& asString() = 0;
    virtual const char* asCString() = 0;
    // A new element of the identifier's range set (element identifiers); the
    // application ends it with close().
    virtual IElement* createElementValue() = 0;
    virtual void getValue(double& value) = 0;
    virtual void getValue(int& value) = 0;
    // element, of the same root set as the range, takes the current value.
    virtual void getValue(IElement* element) = 0;
    virtual void getValue(std::string& value) = 0;
};

// A selection of the index positions of a multi-dimensional identifier:
// every position is free or fixed to one element, and a free position may be
// restricted to a subset of its domain set. Made by
// IMultiDimData::createFilter over the identifier's domain sets and passed to
// openView or createIterator, which keep a copy of their own: the
// application may close its filter at once. The application ends a filter
// with close(), which deletes it; the session deletes the filters still open
// when it closes or closes all data.
//
// Failures go to the session's call-back (messages begin with "Filter: ");
// the filter is then left as it was.
class VARNU_API IFilter {
protected:
    // Never deleted through this interface: close() ends the filter. The
    // destructor takes the first slots of the virtual table; the operations
    // follow in the order below, which is part of the binary interface.
    virtual ~IFilter() {}

public:
    virtual void close() = 0;
    // Position index stays free, restricted to set: the domain set itself or
    // a subset below it.
    virtual void restrict(int index, const ISetData* set) = 0;
    // Position index is fixed to the element, which must belong to the
    // domain set or a subset below it.
    virtual void restrict(int index, const IElement* element) = 0;
    // Position index is fixed to the domain set's element of that label or
    // integer.
    virtual void restrict(int index, const char* label) = 0;
    virtual void restrict(int index, int label) = 0;
    // Writes "Filter<", each position ("*" free, a set name, "@" and a fixed
    // element's label, "@element <n>" for a label the session's character
    // encoding cannot carry, or "@(no element)" when the label was dropped
    // or the element deleted since), separated by ",", then ">". Never
    // fails.
    virtual void print(std::ostream& out) const = 0;
};

// The values of a multi-dimensional identifier, or of the part of one that
// a filter left free: one value per tuple of the view's domain sets, the
// identifier's default where nothing was written. A tuple is given as an
// ITuple made by this library (createTuple) or as a varnu::Tuple, whose
// integers and labels the view looks up in its domain sets.
//
// Writes are buffered: setValue and insert keep the value in the view's
// write buffer, against the session's write budget, and the buffer goes to
// the host as one flush, when the budget or the transmit size asks for it,
// when the session flushes (updateData, procedure runs, close) or when the
// identifier is read or written through another of its views. Reads send
// the identifier's pending writes first and wait for the host to take them
// (the session time-out; code 7 when it passes), so a read always sees what
// was written. A failed flush is reported by the next operation of the
// identifier that waits for it, or by the session's next updateData, and
// never instead of that operation's own work: a write through another view
// than the last writer waits for the identifier's earlier flushes, is
// buffered all the same, and then reports the entries the host refused in
// them (code 5, one message with the totals, counted against the entries
// each write sent); flush(), a view's close(), empty(), setValues and
// setValuesCMO send or write first and report them alike; a read (by
// tuple, getCardinality, a scalar view's value) answers the host's value
// and then hands them to the call-back (with one that returns, the read
// returns what it read; the default one throws them after the read). A
// value iterator fails on them instead: it reads whatever the identifier
// holds. Another kind of failure of the flush (the host's own error) fails
// the read.
//
// Operations of another value kind (getInt on a double identifier, a text
// written into an integer identifier) fail with code 4 "Cannot cast from
// '<from>' to '<to>'." and send nothing. Writes to an identifier the host
// reports read-only fail with code 4.
//
// Failures go to the session's call-back (messages begin with the
// identifier's name); when it returns, the operation returns its neutral
// value: 0, 0.0, null, false, -1 for getCardinality, or nothing. Reads,
// writes and flush() may wait for the host.
class VARNU_API IDataView : public virtual IData {
public:
    // The whole domain at once, row-major (last position fastest) in
    // setValues and column-major in setValuesCMO; count must be the product
    // of the domain sets' cardinalities (getIndexDomain gives the sets):
    // code 5 "The arraysize: <count> is not the product of the cardinality
    // of the domainsets: <product>." ending in a line feed otherwise, a
    // negative count too. The array is laid over the domain as the session
    // answers it when the call begins (each set's elements in the order its
    // walk gives them then, and its count then: a subset whose contents the
    // session does not hold answers the host's), whatever the call's own
    // flush tells the session about other sessions' changes; the entries of
    // an element that left its domain set meanwhile are refused by the host
    // and reported by the next ISession::updateData, the others land. An
    // array of element values is refused whole, before anything is sent,
    // for a label or integer the range set does not hold on the host either
    // (code 5; one the session's copy lacks is looked for there first). Texts
    // are refused whole, before
    // anything is sent, for one text setValue would refuse (null, beyond one
    // flush, or one the session's encoding cannot carry: code 5 naming it),
    // and, in the std::string forms (a scalar view's too), for a text or
    // label that holds a null character, which the library would cut there:
    // code 4 "The text '<text>' holds a null character." ("The label ..."
    // for an element identifier), the null character shown as \x00.
    virtual void setValues(const double* values, int count) = 0;
    virtual void setValues(const int* values, int count) = 0;
    virtual void setValues(const char* const* values, int count) = 0;
    virtual void setValues(const std::string* values, int count) = 0;
    virtual void setValuesCMO(const double* values, int count) = 0;
    virtual void setValuesCMO(const int* values, int count) = 0;
    virtual void setValuesCMO(const char* const* values, int count) = 0;
    virtual void setValuesCMO(const std::string* values, int count) = 0;
    // The value at tuple. An ITuple needs at least the view's dimension of
    // positions (fewer fail with code 4 "The index is too high."): its first
    // getDimension() positions are read, any further ones are not looked
    // at. A varnu::Tuple needs exactly that many entries (code 4 "The
    // dimension of the tuple (<n>) does not match the dimension of the data
    // (<m>)." ending in a line feed). A position that holds no element fails
    // with code 4 "Invalid tuple."; one whose element its domain set lacks
    // (a setLabel that was refused with code 5 leaves such an element) with
    // code 5 naming it; the empty element reads the default. The session's
    // copy of the domain set (and of its root set's label table) answers
    // first; an element it lacks is looked for in the host's present one
    // (loaded again, once) before the read is refused, so that a tuple an
    // iteration handed out, another session's tuple, or the labels of an
    // element another session added since read the host's value; a label
    // the host's table lacks too is held as missing, and refused again
    // without a load, until a change report names its root set. Writes by
    // tuple look for their elements alike. A label new to
    // the host that the host refused, at the flush of the read or at an
    // earlier one, fails with code 5 naming it.
    //
    // The text getString answers and the element object getElement answers
    // belong to the view: each read overwrites them, so that two answers of
    // one view are one text or one element (compare copies, not pointers),
    // and they go with the view. Copy what must outlive the next read.
    virtual double getDouble(const ITuple* tuple) = 0;
    virtual double getDouble(const Tuple& tuple) = 0;
    virtual int getInt(const ITuple* tuple) = 0;
    virtual int getInt(const Tuple& tuple) = 0;
    virtual const IElement* getElement(const ITuple* tuple) = 0;
    virtual const IElement* getElement(const Tuple& tuple) = 0;
    // A text longer than the session's frames carry (the frame limit,
    // the smaller of its maxFrameSize and the host's, less 1024 bytes, the
    // text counted in UTF-8) is refused by the host: the read fails with code
    // 5 "<identifier>: A value of <n> bytes is longer than the <m> bytes one
    // answer can carry to this client." and returns null; every other read
    // goes on. Iterators and scalar views keep to the same bound.
    virtual const char* getString(const ITuple* tuple) = 0;
    virtual const char* getString(const Tuple& tuple) = 0;
    // The domain set of free position index (0 to getDimension() - 1); code
    // 4 for any other index.
    virtual const ISetData* getIndexDomain(int index) = 0;
    // A new iterator over the view's values, asking the host for
    // TuplesAhead values ahead (at least 1: code 4 "TuplesAhead must be a
    // positive number." otherwise, and null); the view owns it. A write of
    // this identifier that is sent while the iterator walks puts it out of
    // date (see IIterator): a walk that writes each value back through the
    // iterator's tuple fails once its first buffer is sent, and a reset()
    // then writes the entries before it twice. Collect what to write and
    // write after the walk, or write the whole array with setValues.
    virtual IIterator* createIterator(int TuplesAhead) = 0;
    // A new tuple over the view's domain sets, every position unassigned;
    // the application ends it with close().
    virtual ITuple* createTuple() = 0;
    // A new element of the range set (element identifiers); the application
    // ends it with close().
    virtual IElement* createElementValue() = 0;
    // Buffers value at tuple (positions as for the reads above): code 4
    // "Invalid tuple." when a position holds no element; nothing is sent. A
    // label new to the host in tuple or value that the host refused fails
    // the write with code 5 naming it, and nothing is buffered: whether an
    // earlier flush found the refusal or one the write runs itself (another
    // view's pending writes, a full budget).
    virtual void setValue(const ITuple* tuple, double value) = 0;
    virtual void setValue(const Tuple& tuple, double value) = 0;
    virtual void setValue(const ITuple* tuple, int value) = 0;
    virtual void setValue(const Tuple& tuple, int value) = 0;
    virtual void setValue(const ITuple* tuple, const IElement* value) = 0;
    virtual void setValue(const Tuple& tuple, const IElement* value) = 0;
    // A text (string identifiers) longer than one flush can carry is
    // refused with code 5 and nothing is buffered: the transport's frame
    // limit (the smaller of "maxFrameSize" of the communication
    // configuration, 64 MiB by default, and the limit the host's greeting
    // said) less 1024 bytes and 4 bytes per position, the text counted in
    // UTF-8 as it goes on the wire. insert refuses it alike.
    virtual void setValue(const ITuple* tuple, const char* value) = 0;
    virtual void setValue(const Tuple& tuple, const char* value) = 0;
    // Whether tuple has the view's dimension and each of its elements
    // belongs to the root set of the view's position. Asks the host nothing.
    virtual bool tupleCompatible(const ITuple* tuple) = 0;
    // Whether each element of tuple is in the view's domain set of its
    // position: an element the session's copy of the set lacks is looked
    // for in the host's present contents (loaded again, once) before the
    // answer is false.
    virtual bool tupleValid(const ITuple* tuple) = 0;
    // As setValue, but integers and labels of tuple missing from a domain
    // set are added to it (buffered like any set write). addIfMissing has no
    // effect: a missing label or integer is added whatever it says. A label
    // of tuple the host refuses on the insert's way (a flush the add runs)
    // fails the insert with code 5 naming it: nothing is written, and the
    // other positions' labels are added all the same.
    virtual void insert(const Tuple& tuple, double value) = 0;
    virtual void insert(const Tuple& tuple, int value, bool addIfMissing) = 0;
    virtual void insert(const Tuple& tuple, const IElement* value) = 0;
    virtual void insert(const Tuple& tuple, const char* value, bool addIfMissing) = 0;
    // Sends the view's pending writes without waiting for the host's answer
    // (it waits for the identifier's earlier flushes first, and reports
    // their refused entries after sending, code 5); false when there were
    // none (or on a handled failure).
    virtual bool flush() = 0;
};

// The view of a multi-dimensional identifier that a filter fixing every
// index position gives (IMultiDimData::openView): one value, used both as a
// scalar (the IScalarData operations) and as a view of dimension 0 (the
// IDataView operations with a tuple of dimension 0; any other tuple fails
// with code 4 "scalar '<identifier>': tuple dimension must be 0, not <n>."
// ending in a line feed, and a null one with code 4 "Invalid tuple.").
// getType() is DataType_Scalar, getValueType() the identifier's. Like a scalar it keeps a copy of the value and sends every
// write at once, waiting for the host; pending buffered writes of the
// identifier's other views, and set inserts its labels or its value may
// name, go to the host first. An entry of those writes the host refuses is
// reported by the write (code 5 naming the identifier) after the view's own
// value went; when set inserts of the identifier's root sets were buffered,
// the flush that sends them sends those writes too and keeps their
// refusals for the next report (ISession::updateData). setValues and
// setValuesCMO take exactly one value. The application ends the view with
// close(); the identifier's close ends it too.
class VARNU_API IScalarDataView : public virtual IScalarData, public virtual IDataView {
public:
    // Both families of writes, and the one element factory of both bases.
    using IDataView::setValue;
    using IScalarData::setValue;
    IElement* createElementValue() override = 0;
};

// A multi-dimensional identifier of the project, opened with
// ISession::openMultiDim; close() gives back the reference the open took,
// and the last one closes the identifier with every view opened on it.
// Every IDataView operation works on the whole identifier (its default
// view).
class VARNU_API IMultiDimData : public virtual IDataView {
public:
    using IDataView::createIterator;
    // An iterator over the positions filter leaves free (null: every
    // position); the identifier owns it.
    virtual IIterator* createIterator(IFilter* filter, int TuplesAhead) = 0;
    // A view of the positions filter leaves free, each over the domain set or
    // the subset the filter restricts it to; filter must come from
    // createFilter. The view keeps a copy of the filter; the application
    // ends the view with close(), and the identifier's close ends it too.
    // Null on a handled failure.
    virtual IDataView* openView(IFilter* filter) = 0;
    // A new filter over the identifier's domain sets, every position free;
    // the application ends it with close(). Null on a handled failure.
    virtual IFilter* createFilter() = 0;
    // Sends the pending writes of every view of the identifier and waits
    // for the host to take them.
    virtual void sync() = 0;
};

// An open project. Identifier and procedure names are not case-sensitive:
// opens look a name up case-insensitively among the objects already open
// before they ask the host; each successful open adds one
// reference, which the application gives back with the object's close().
// A session is used by one thread at a time (see Threads at the top). It is
// ended with close(), which also deletes it; it is never deleted directly.
class VARNU_API ISession {
protected:
    // Never deleted through this interface: close() ends the session. The
    // destructor takes the first slots of the virtual table; the operations
    // follow in the order below, which is part of the library's binary
    // interface.
    virtual ~ISession() {}

public:
    // Flushes what is buffered, closes every object made through the session
    // and the host side, stops a host it started, and deletes the session.
    // The flush sends every buffered write (new labels, set inserts, values,
    // set deletes), also behind an entry or a label the host refuses; what
    // the host refused is among the messages, each once. Every step runs
    // whatever an earlier one failed; the messages of all failed steps
    // reach the call-back together at the end, so that with the default
    // call-back close() throws (the exception of the first message).
    // The session is deleted in every case: once close() returns or throws,
    // the session and every object made through it are gone. A close()
    // called while one runs (from the call-back receiving its messages)
    // returns at once; a close() after it returned, or any other call on the
    // session or its objects then, is undefined (they are gone): the library
    // does not report it.
    virtual void close() = 0;
    // Sends every buffered write, also behind an entry or a label the host
    // refuses, then closes every identifier (the session's objects made
    // through them included); the session and its procedures stay. What the
    // host refused is reported after, each refusal once. A time-out or a
    // lost connection of that flush ends the call before any identifier is
    // closed.
    //
    // It ends every identifier (set, scalar, multi-dimensional identifier),
    // data view, value and set iterator, tuple, element object and filter
    // made through the session. One the application still holds stays
    // closed but valid for its close() (an identifier for as many closes as
    // it had opens), which frees it, whenever it comes: a std::unique_ptr
    // whose deleter calls close() may outlive closeAllData. Any other call
    // on it is undefined; an open of the same name gives a new object. The
    // session's close() frees what the application never closed.
    virtual void closeAllData() = 0;
    // Installs the application's call-back for every object of the session;
    // null restores the library's default, which raises exceptions.
    virtual void setCallBack(ICallBack* callBack) = 0;
    // An open of a name of another kind than asked fails with code 4: the
    // host's "identifier not of requested type" while the session holds no
    // object of that name, "Symbol (already retrieved) is not of requested
    // type." once it holds one open (both behind "Session: "). An unknown
    // name fails with the host's code 4 "identifier not found".
    virtual IData* openData(const char* name) = 0;
    virtual ISetData* openSet(const char* name) = 0;
    virtual IScalarData* openScalar(const char* name) = 0;
    virtual IMultiDimData* openMultiDim(const char* name) = 0;
    virtual IProcedure* openProcedure(const char* name) = 0;
    // Sends every buffered write and waits for the host (seconds > 0 bound
    // the waits; otherwise the session time-out applies), then asks the
    // host what changed. Labels new to the host are numbered first. An entry
    // or a label the host refuses stops nothing: every other write is sent
    // and the change query runs, and then each refusal is reported, once
    // (also those a flush an operation ran for itself found and kept).
    // When the wait for the new labels' numbers passes its deadline (code 7
    // "Timeout while waiting for new elementnumbers."), the labels not
    // numbered yet are dropped, with the buffered writes that need them, and
    // element objects and tuples that held them hold no element; the other
    // writes stay buffered for the next flush. Only when the deadline passes
    // while the labels the host refused are being found do the good labels
    // not yet numbered wait, with their writes, for the next flush (code 7
    // "Timeout while waiting for new elementnumbers: <n> new labels wait for
    // the next flush, with the writes that need them.").
    virtual void updateData(int seconds) = 0;
    // As updateData(int), then appends the identifiers the application holds
    // that changed since the last report: every updateData, of either form,
    // is one, and what it took is not named again. An identifier the
    // application closed is not named, also a set the library keeps as the
    // domain of an open identifier. The session asks the host what
    // changed only after it sent writes of its own (and after procedure
    // runs): with nothing written, updateData asks the host nothing, reports
    // no other session's change and is no check of the connection.
    virtual void updateData(std::vector<IData*>& changed, int seconds) = 0;
    // Discards every buffered write without sending it.
    virtual void clearBuffers() = 0;
    // The session's own copy of the configuration it was opened with.
    virtual const IConfig* getConfig() const = 0;
};

// Opens a session on the project at szProjectLocation. szVarnuLocation is a
// product installation folder (also written as file://<folder>), in which
// case a host process is started, or the URL of a running host. Project
// names are case-sensitive. The configuration stays the caller's; the
// effective communication configuration is written back into it.
//
// Throws InvalidUseException for a null argument and for a URL the
// transport refuses (unknown scheme, malformed), std::runtime_error when the
// installation is incomplete (Lib, Solvers, the host executable in
// HostFolder, the host log configuration file), RuntimeException when the
// communication configuration is refused or the host cannot be started,
// reached or does not speak this library's interface version, and the
// exception of the project's failure when the project cannot be opened. A
// started host that ends before the session is open (one that refuses
// HostCommandLine, say) gives a RuntimeException with its exit status and
// the first line it wrote on standard error. Each text says what was wrong.
VARNU_API ISession* openSession(const char* szVarnuLocation, const char* szProjectLocation, IConfig* sessionConfig);

} // namespace varnu

#endif
