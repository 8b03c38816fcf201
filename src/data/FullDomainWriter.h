#ifndef DUZO4RAR_FULLDOMAINWRITER_H
#define DUZO4RAR_FULLDOMAINWRITER_H

#include "data/FlushCall.h"
#include "data/KeptBuffer.h"
#include "session/ErrorHandler.h"
#include "sets/ElNr.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <log4cxx/logger.h>

#include <string>
#include <type_traits>
#include <vector>

namespace duzo4rar {

class BaseLabelSet;
class BaseSet;
class BaseSetIterator;
class IntegerSubSet;
class MultiDimAdmin;

// The whole-array writers, one family:
// - FullDomainWriter, the base: it walks the domain sets' tuples itself
//   (row-major: the last position fastest; column-major: the first), and
//   sends them with the array's values in batches of at most batchSize
//   entries, each batch one flush of the flush payload, admitted and counted
//   by the identifier (MultiDimAdmin::flushDomainWriter), all under the one
//   request number read when the write was prepared;
// - FullDomainWriterOf<Writer, S, V>, a writer from an application array of
//   S into sent values of V, converting each value with Writer::convert;
// - the eight conversions: FullDomainWriterDoubleToDouble,
//   FullDomainWriterIntToDouble, FullDomainWriterIntToInt,
//   FullDomainWriterIntToElNr, FullDomainWriterCharToElNr,
//   FullDomainWriterStringToElNr, FullDomainWriterStringToString and
//   FullDomainWriterCharToString.
//
// Value k of the array belongs to the k-th tuple of the chosen order. The
// array is laid over the domain the session answered when the write began:
// each domain set's elements are read once, through one set iterator each,
// and counted, before anything of the write may flush (takeDomain; init
// does it itself when the caller did not). The write's own flush (a set
// insert pending, the change query after it) may then tell the session that
// a domain set changed elsewhere: the array stays on the tuples the
// application was shown, and an entry whose element the host no longer
// holds in the set is refused by the host like any entry written over an
// element another session removed, reported by the session's next report.
// The tuples are counted out of the elements read, position by position. At
// most one batch exists at a time, in vectors reused from batch to batch.
//
// Refused before anything is sent, with code 5: an array size that is not
// the product of the domain sets' cardinalities (computed in 64 bits; a
// negative one too), "The arraysize: <n> is not the product of the
// cardinality of the domainsets: <m>." and a line feed, or a product above
// INT_MAX; with code 4: a non-empty domain with a set whose elements cannot
// be enumerated (the integer root set "Integers"). The text
// writers refuse the whole array the same way for one text that could never
// be sent (code 4: a null text; code 5: one the session's encoding cannot
// carry, named). The element writers look every value up before anything
// is sent (initRange): one the range's kept copies lack is looked for on
// the host (KeptCopy), and one without an element of the range there too
// refuses the whole array (code 5): an array is refused whole or written
// whole, less the entries the host refuses. What the host refused of
// earlier batches or writes stops nothing; a stored failure of another
// kind (the host's own error) stops the write.
//
// Life: on the stack of one setValues or setValuesCMO call (the view drives
// it: constructor, takeDomain, init, initRange, setRequestNr, one of the two loops); the destructor
// closes the set iterators. The application array must outlive the writer.
// Application thread only; failures leave as InternalException.
class FullDomainWriter {
public:
    FullDomainWriter();
    virtual ~FullDomainWriter();
    FullDomainWriter(const FullDomainWriter&) = delete;
    FullDomainWriter& operator=(const FullDomainWriter&) = delete;

    // Sends the current batch (one-way): the flush call of the sent kind.
    virtual void flush() = 0;
    // The one-way call's name, for translated failures.
    virtual const char* sendName() const = 0;
    // The entries of the current batch.
    int batchEntries() const
    {
        return m_dimension == 0 ? 0 : static_cast<int>(m_batchTuples.size() / m_dimension);
    }

    // Reads the domain the array is laid over: per domain set a walk of its
    // elements as the session answers them now, and its count. The sets a
    // walk serves from the session's copies go first, then those whose walk
    // runs the session's waiting flush first (inserts of their own pending,
    // a delete pending in their element space), whose order the application
    // could only see after that flush. May ask the host (a copy not loaded
    // yet) and flush; code 9 when a set yields another number of elements
    // than it counts. errorHandler (one reference) takes the messages. Call
    // once, before anything else of the write may flush.
    void takeDomain(const std::string& name, const std::vector<Common::SmartPtr<BaseSet> >& domainSets,
                    ErrorHandler* errorHandler);
    // Takes the view's name, domain sets, remote data (one reference), the
    // request number of every batch, the error handler of the messages (one
    // reference) and the identifier; reads the domain (takeDomain) unless
    // the caller did, and checks arraySize against the product of its
    // counts. batchSize must be at least 1.
    void init(const std::string& name, const std::vector<Common::SmartPtr<BaseSet> >& domainSets, int arraySize,
              int batchSize, DUVE::IData* remoteData, int requestNr, ErrorHandler* errorHandler,
              MultiDimAdmin* identifier);
    // Element writers load their range set's contents and look every value
    // of the array up in it (the host asked where the copy lacks one);
    // nothing here.
    virtual void initRange();
    // The request number of every batch from now on. The view sets it once
    // init and initRange, which may flush and so move the session to a new
    // request, are done.
    void setRequestNr(int requestNr) { m_requestNr = requestNr; }
    // The batch loops.
    void doSetValuesRMO();
    void doSetValuesCMO();

protected:
    // Fills the sent values from the next n values of the array.
    virtual void writeValues(int n) = 0;
    // Checks the count values of the array before anything is sent (init,
    // once the count is known to be the domain's); nothing here.
    virtual void checkValues(int count);
    // How many of the next count values of the array (count at least 1) one
    // flush carries: all of them here; at least 1.
    virtual int fitting(int count) const;
    // The batch tuples hold the next n tuples.
    void generateTuplesRMO(int n);
    void generateTuplesCMO(int n);

    [[noreturn]] void fail(varnu::VarnuMessageCode code, const std::string& text) const;

    std::size_t m_dimension;
    std::vector<BaseSetIterator*> m_iterators;
    std::vector<ElNr> m_batchTuples;
    Common::SmartPtr<DUVE::IData> m_data;
    int m_requestNr;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    int m_remaining;
    int m_batchSize;
    std::string m_name;
    MultiDimAdmin* m_identifier;

private:
    friend class FullDomainWriterTestAccess;

    void run(bool rowMajor);
    void generateTuples(int n, bool rowMajor);
    // The next tuple's successor in the order: the position after the
    // fastest advances, carrying towards the slowest (the fastest one is
    // counted out by generateTuples itself).
    void carry(bool rowMajor);
    // Position p of the domain: its set's walk begun, its count, its
    // elements read (readElements).
    void takePosition(std::size_t p);
    // Reads position p's set through its iterator into m_elements[p]; code 9
    // when it yields another number of elements than cardinality. A set that
    // yields none at all (the integer root set "Integers") is marked, and
    // refused by init only when the domain holds a tuple.
    void readElements(std::size_t p, std::size_t cardinality);

    std::vector<BaseSet*> m_sets;
    // Per position the count read with its elements, and whether its set
    // could list them; whether takeDomain ran.
    std::vector<std::size_t> m_counts;
    std::vector<bool> m_listed;
    bool m_domainTaken;
    // Per position its set's elements in order, and the index of the next
    // tuple's element in them.
    std::vector<std::vector<ElNr> > m_elements;
    std::vector<std::size_t> m_next;
    // generateTuples' copy of the next tuple.
    std::vector<ElNr> m_tuple;
};

// The kept vectors of the writers' batches (KeptBuffer): the tuples, and
// the values of each kind of number; the texts of a batch come fresh each
// call.
struct BatchTuplesUse {};
struct BatchValuesUse {};
template <class V, bool Number = std::is_arithmetic<V>::value>
struct BatchValues : KeptBuffer<V, BatchValuesUse> {};
template <class V>
struct BatchValues<V, false> {
    static std::vector<V> take() { return std::vector<V>(); }
    static void give(std::vector<V>&&) {}
};

// A writer of an array of S sent as V; Writer supplies V convert(const S&).
template <class Writer, class S, class V>
class FullDomainWriterOf : public FullDomainWriter {
public:
    typedef S Source;

    explicit FullDomainWriterOf(const S* source) : m_source(source), m_values(KeptValues::take()) {}
    ~FullDomainWriterOf() override { KeptValues::give(std::move(m_values)); }

    void flush() override
    {
        LOG4CXX_TRACE(writerLogger(), m_name << ": " << Writer::traceName() << "(reqNr: " << m_requestNr << ")");
        FlushCall<V>::send(*m_data, m_requestNr, m_batchTuples, m_values);
    }
    const char* sendName() const override { return FlushCall<V>::name(); }

protected:
    void writeValues(int n) override
    {
        if constexpr (Writer::kUnconverted) {
            // Copied as they are, without filling the vector first.
            m_values.assign(m_source, m_source + n);
        } else {
            m_values.resize(static_cast<std::size_t>(n));
            Writer& writer = static_cast<Writer&>(*this);
            for (int i = 0; i < n; ++i)
                m_values[static_cast<std::size_t>(i)] = writer.convert(m_source[i]);
        }
        m_source += n;
    }
    // A writer whose convert returns the value unchanged says so.
    static constexpr bool kUnconverted = false;
    static log4cxx::LoggerPtr writerLogger();

    const S* m_source;
    std::vector<V> m_values;

private:
    friend class FullDomainWriterTestAccess;
    using KeptValues = BatchValues<V>;
};

template <class Writer, class S, class V>
log4cxx::LoggerPtr FullDomainWriterOf<Writer, S, V>::writerLogger()
{
    static log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.FullDomainWriter"));
    return logger;
}

class FullDomainWriterDoubleToDouble : public FullDomainWriterOf<FullDomainWriterDoubleToDouble, double, double> {
public:
    using FullDomainWriterOf::FullDomainWriterOf;
    static constexpr bool kUnconverted = true;
    static const char* traceName() { return "flushDoubles"; }
    double convert(double value) const { return value; }
};

class FullDomainWriterIntToDouble : public FullDomainWriterOf<FullDomainWriterIntToDouble, int, double> {
public:
    using FullDomainWriterOf::FullDomainWriterOf;
    static const char* traceName() { return "flushDoubles"; }
    double convert(int value) const { return static_cast<double>(value); }
};

class FullDomainWriterIntToInt : public FullDomainWriterOf<FullDomainWriterIntToInt, int, int> {
public:
    using FullDomainWriterOf::FullDomainWriterOf;
    static constexpr bool kUnconverted = true;
    static const char* traceName() { return "flushInt"; }
    int convert(int value) const { return value; }
};

// Integers into element numbers of the range: through an integer subset's
// loaded contents, else (the range "Integers") as the integer numbering
// (value + 0x3FFFFFFE, computed in 64 bits: outside 2 to 0x7FFFFFF9 the
// value has no element). Code 5 "The label <v> is not part of the range
// <range>." for a value without element.
class FullDomainWriterIntToElNr : public FullDomainWriterOf<FullDomainWriterIntToElNr, int, int> {
public:
    FullDomainWriterIntToElNr(const int* source, BaseSet* range);
    void initRange() override;
    static const char* traceName() { return "flushInt"; }
    int convert(int value) const;

private:
    BaseSet* m_range;
    IntegerSubSet* m_subSet;
};

// Labels into element numbers of the label range set's loaded contents: a
// null or empty label is the empty element 0; code 5 "The label '<label>' is
// not part of the range <range>." for an unknown one. A range without labels
// fails initRange with code 9.
class FullDomainWriterCharToElNr : public FullDomainWriterOf<FullDomainWriterCharToElNr, const char*, int> {
public:
    FullDomainWriterCharToElNr(const char* const* source, BaseSet* range);
    void initRange() override;
    static const char* traceName() { return "flushInts"; }
    int convert(const char* label) const;

private:
    BaseLabelSet* m_range;
};

class FullDomainWriterStringToElNr : public FullDomainWriterOf<FullDomainWriterStringToElNr, std::string, int> {
public:
    FullDomainWriterStringToElNr(const std::string* source, BaseSet* range);
    void initRange() override;
    static const char* traceName() { return "flushInts"; }
    int convert(const std::string& label) const;

private:
    BaseLabelSet* m_range;
};

// The two text writers check every text first: code 4 "The array holds a
// null text." for a null entry, code 5 "The text '<text shown>' cannot be
// carried by the session's character encoding <encoding>." (WireEncoding),
// code 5 for a text longer than one flush can carry (requireRoom). Texts
// travel whole: a batch also ends before the text that would make its flush
// outgrow one transport frame (textsFitting), as a text buffer's flush does.
class FullDomainWriterStringToString
    : public FullDomainWriterOf<FullDomainWriterStringToString, std::string, std::string> {
public:
    using FullDomainWriterOf::FullDomainWriterOf;
    static constexpr bool kUnconverted = true;
    static const char* traceName() { return "flushStrings"; }
    const std::string& convert(const std::string& value) const { return value; }

protected:
    void checkValues(int count) override;
    int fitting(int count) const override;
};

class FullDomainWriterCharToString : public FullDomainWriterOf<FullDomainWriterCharToString, const char*, std::string> {
public:
    using FullDomainWriterOf::FullDomainWriterOf;
    static const char* traceName() { return "flushStrings"; }
    const char* convert(const char* value) const { return value; }

protected:
    void checkValues(int count) override;
    int fitting(int count) const override;
};

} // namespace duzo4rar

#endif
