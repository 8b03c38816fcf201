#include "data/FullDomainWriter.h"

#include "data/MultiDimAdmin.h"
#include "session/FrameRoom.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/BaseLabelSet.h"
#include "sets/BaseSet.h"
#include "sets/BaseSetIterator.h"
#include "sets/IntegerSubSet.h"
#include "sets/KeptCopy.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace duzo4rar {

namespace {

// Element numbers a domain set's list makes room for before it is read.
const std::size_t kRoomAhead = 65536;

} // namespace

// --- FullDomainWriter ----------------------------------------------------------------------

FullDomainWriter::FullDomainWriter()
    : m_dimension(0), m_iterators(), m_batchTuples(KeptBuffer<ElNr, BatchTuplesUse>::take()), m_data(), m_requestNr(0), m_errorHandler(), m_remaining(0),
      m_batchSize(0), m_name(), m_identifier(nullptr), m_sets(), m_counts(), m_listed(), m_domainTaken(false),
      m_elements(), m_next(), m_tuple()
{
}

FullDomainWriter::~FullDomainWriter()
{
    // Each close has the set delete its iterator; a domain read that
    // failed part-way left the later positions without one.
    for (BaseSetIterator* iterator : m_iterators) {
        if (iterator)
            iterator->close();
    }
    m_errorHandler = nullptr;
    m_data = nullptr;
    KeptBuffer<ElNr, BatchTuplesUse>::give(std::move(m_batchTuples));
}

void FullDomainWriter::fail(varnu::VarnuMessageCode code, const std::string& text) const
{
    m_errorHandler->localError(code, text.c_str());
}

void FullDomainWriter::takeDomain(const std::string& name,
                                  const std::vector<Common::SmartPtr<BaseSet> >& domainSets,
                                  ErrorHandler* errorHandler)
{
    m_name = name;
    m_errorHandler = errorHandler;
    m_dimension = domainSets.size();
    m_sets.clear();
    for (const Common::SmartPtr<BaseSet>& set : domainSets)
        m_sets.push_back(set.get());
    m_iterators.assign(m_dimension, nullptr);
    m_elements.assign(m_dimension, std::vector<ElNr>());
    m_counts.assign(m_dimension, 0);
    m_listed.assign(m_dimension, true);
    m_domainTaken = true;
    // Which sets a walk serves as the session keeps them is judged before
    // any of them is read: the waiting flush of a later one would drop the
    // copies another session changed, which the application was shown.
    std::vector<bool> flushFirst(m_dimension);
    for (std::size_t p = 0; p < m_dimension; ++p)
        flushFirst[p] = m_sets[p]->readsFlushFirst();
    for (std::size_t p = 0; p < m_dimension; ++p) {
        if (!flushFirst[p])
            takePosition(p);
    }
    for (std::size_t p = 0; p < m_dimension; ++p) {
        if (flushFirst[p])
            takePosition(p);
    }
}

void FullDomainWriter::takePosition(std::size_t p)
{
    BaseSet* set = m_sets[p];
    m_iterators[p] = set->internalCreateIterator();
    // Counted once the walk began: a load of the contents the walk made
    // answers the count with the numbers.
    m_counts[p] = static_cast<std::size_t>(std::max(0, set->internalGetCardinality()));
    if (m_counts[p] > 0)
        readElements(p, m_counts[p]);
}

void FullDomainWriter::init(const std::string& name, const std::vector<Common::SmartPtr<BaseSet> >& domainSets,
                            int arraySize, int batchSize, DUVE::IData* remoteData, int requestNr,
                            ErrorHandler* errorHandler, MultiDimAdmin* identifier)
{
    m_name = name;
    m_data = remoteData;
    m_requestNr = requestNr;
    m_errorHandler = errorHandler;
    m_batchSize = batchSize;
    m_identifier = identifier;
    if (!m_domainTaken)
        takeDomain(name, domainSets, errorHandler);
    // In 64 bits, held at INT_MAX + 1 once above: the product must fit the
    // array's int count, and must not wrap onto it.
    const int64_t tooMany = int64_t(INT_MAX) + 1;
    int64_t product = 1;
    for (std::size_t count : m_counts)
        product = std::min(tooMany, product * static_cast<int64_t>(count));
    if (product == tooMany) {
        std::ostringstream text;
        text << "The product of the cardinality of the domainsets exceeds " << INT_MAX << ".\n";
        fail(varnu::RuntimeError, text.str());
    }
    if (arraySize != product) {
        std::ostringstream text;
        text << "The arraysize: " << arraySize << " is not the product of the cardinality of the domainsets: "
             << product << ".\n";
        fail(varnu::RuntimeError, text.str());
    }
    if (m_batchSize < 1)
        fail(varnu::InternalError, "A whole-array write needs room for one entry in a batch.");
    checkValues(arraySize);
    m_remaining = static_cast<int>(product);
    if (m_remaining == 0)
        return;
    for (std::size_t p = 0; p < m_dimension; ++p) {
        if (!m_listed[p]) {
            fail(varnu::InvalidUse,
                 std::string("The elements of the domain set ") + m_sets[p]->getName() + " cannot be enumerated.");
        }
    }
    m_next.assign(m_dimension, 0);
    m_tuple.resize(m_dimension);
}

void FullDomainWriter::readElements(std::size_t p, std::size_t cardinality)
{
    std::vector<ElNr>& elements = m_elements[p];
    // The cycle starts where the iterator stands: on a fresh one, at the
    // first element. One more than the cardinality tells a set that counts
    // fewer elements than it yields.
    ElNr n = m_iterators[p]->cyclicNextElNr();
    if (n == 0) {
        m_listed[p] = false;
        return;
    }
    // Room only once the set lists its elements, and no more than a step
    // ahead: the count may be the host's, and "Integers" counts more than
    // two thousand million.
    elements.reserve(std::min(cardinality, kRoomAhead));
    for (; n != 0 && elements.size() <= cardinality; n = m_iterators[p]->cyclicNextElNr())
        elements.push_back(n);
    if (elements.size() != cardinality)
        fail(varnu::InternalError, "The domain sets hold more tuples than their cardinalities count.");
}

void FullDomainWriter::initRange() {}

void FullDomainWriter::checkValues(int) {}

int FullDomainWriter::fitting(int count) const
{
    return count;
}

void FullDomainWriter::doSetValuesRMO()
{
    run(true);
}

void FullDomainWriter::doSetValuesCMO()
{
    run(false);
}

void FullDomainWriter::run(bool rowMajor)
{
    while (m_remaining > 0) {
        const int count = fitting(std::min(m_batchSize, m_remaining));
        m_remaining -= count;
        generateTuples(count, rowMajor);
        writeValues(count);
        m_identifier->flushDomainWriter(this);
    }
}

void FullDomainWriter::generateTuplesRMO(int n)
{
    generateTuples(n, true);
}

void FullDomainWriter::generateTuplesCMO(int n)
{
    generateTuples(n, false);
}

void FullDomainWriter::generateTuples(int n, bool rowMajor)
{
    const std::size_t d = m_dimension;
    m_batchTuples.resize(static_cast<std::size_t>(n) * d);
    // Data without positions: the one value goes with the empty tuple.
    if (d == 0)
        return;
    ElNr* out = m_batchTuples.data();
    const std::size_t fast = rowMajor ? d - 1 : 0;
    const std::vector<ElNr>& fastElements = m_elements[fast];
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
        // A run of the fastest position's elements under the other
        // positions' current ones.
        const std::size_t from = m_next[fast];
        const std::size_t run = std::min(left, fastElements.size() - from);
        for (std::size_t p = 0; p < d; ++p)
            m_tuple[p] = m_elements[p][m_next[p]];
        const ElNr* fastFrom = fastElements.data() + from;
        if (d == 2) {
            // Two positions: no copy of the whole tuple per tuple.
            const std::size_t slowAt = 1 - fast;
            const ElNr slow = m_tuple[slowAt];
            for (std::size_t r = 0; r < run; ++r, out += 2) {
                out[slowAt] = slow;
                out[fast] = fastFrom[r];
            }
        } else {
            for (std::size_t r = 0; r < run; ++r, out += d) {
                std::copy(m_tuple.begin(), m_tuple.end(), out);
                out[fast] = fastFrom[r];
            }
        }
        left -= run;
        m_next[fast] = from + run;
        if (m_next[fast] == fastElements.size()) {
            m_next[fast] = 0;
            carry(rowMajor);
        }
    }
}

void FullDomainWriter::carry(bool rowMajor)
{
    if (m_dimension < 2)
        return;
    std::size_t p = rowMajor ? m_dimension - 2 : 1;
    for (;;) {
        if (++m_next[p] < m_elements[p].size())
            return;
        // Wrapped: this position starts again, the next slower one moves.
        // Past the slowest, the tuples are all taken (init counted them).
        m_next[p] = 0;
        const bool slowest = rowMajor ? p == 0 : p + 1 == m_dimension;
        if (slowest)
            return;
        p = rowMajor ? p - 1 : p + 1;
    }
}

// --- the element writers -------------------------------------------------------------------

FullDomainWriterIntToElNr::FullDomainWriterIntToElNr(const int* source, BaseSet* range)
    : FullDomainWriterOf(source), m_range(range), m_subSet(dynamic_cast<IntegerSubSet*>(range))
{
}

void FullDomainWriterIntToElNr::initRange()
{
    if (!m_subSet)
        return;
    m_subSet->dataAvailable();
    // Every value is looked for before anything is sent: a value the kept
    // contents lack on the host too (loaded again), and the array is
    // refused whole; it is never cut after its first batches.
    for (int i = 0; i < m_remaining; ++i) {
        const int value = m_source[i];
        if (m_subSet->getElNrDataLoaded(value) == NoElementNr && KeptCopy::holdsLabel(*m_subSet, value))
            m_subSet->dataAvailable();
        convert(value);
    }
}

int FullDomainWriterIntToElNr::convert(int value) const
{
    const ElNr n = m_subSet ? m_subSet->getElNrDataLoaded(value) : integerElNr(value);
    if (n == NoElementNr) {
        std::ostringstream text;
        text << "The label " << value << " is not part of the range " << m_range->getName() << ".";
        fail(varnu::RuntimeError, text.str());
    }
    return n;
}

namespace {

const char* chars(const char* text)
{
    return text;
}

const char* chars(const std::string& text)
{
    return text.c_str();
}

BaseLabelSet* labelRange(BaseSet* range)
{
    return dynamic_cast<BaseLabelSet*>(range);
}

void loadLabels(BaseLabelSet* range, const ErrorHandler& handler)
{
    if (!range)
        handler.localError(varnu::InternalError, "The range set has no labels.");
    range->dataAvailable();
}

ElNr labelElNr(const BaseLabelSet& range, const char* label, const ErrorHandler& handler)
{
    if (!label || !*label)
        return 0;
    const ElNr n = range.getElNrDataLoaded(label);
    if (n == NoElementNr) {
        handler.localError(varnu::RuntimeError, (std::string("The label '") + shownText(*range.getOwningSession(), label) + "' is not part of the range " +
                                                 range.getName() + ".")
                                                    .c_str());
    }
    return n;
}

// Every label of the count values is looked for before anything is sent: a
// label the kept copies lack is looked for on the host (the table and the
// contents loaded again, KeptCopy::holdsLabel), and one the host does not
// hold in the range either refuses the array whole (code 5, as convert
// words it): it is never cut after its first batches.
template <class S>
void requireRangeLabels(BaseLabelSet& range, const S* values, int count, const ErrorHandler& handler)
{
    for (int i = 0; i < count; ++i) {
        const char* label = chars(values[i]);
        if (!label || !*label || range.getElNrDataLoaded(label) != NoElementNr)
            continue;
        if (KeptCopy::holdsLabel(range, label))
            range.dataAvailable();
        labelElNr(range, label, handler);
    }
}

} // namespace

FullDomainWriterCharToElNr::FullDomainWriterCharToElNr(const char* const* source, BaseSet* range)
    : FullDomainWriterOf(source), m_range(labelRange(range))
{
}

void FullDomainWriterCharToElNr::initRange()
{
    loadLabels(m_range, *m_errorHandler);
    requireRangeLabels(*m_range, m_source, m_remaining, *m_errorHandler);
}

int FullDomainWriterCharToElNr::convert(const char* label) const
{
    return labelElNr(*m_range, label, *m_errorHandler);
}

FullDomainWriterStringToElNr::FullDomainWriterStringToElNr(const std::string* source, BaseSet* range)
    : FullDomainWriterOf(source), m_range(labelRange(range))
{
}

void FullDomainWriterStringToElNr::initRange()
{
    loadLabels(m_range, *m_errorHandler);
    requireRangeLabels(*m_range, m_source, m_remaining, *m_errorHandler);
}

int FullDomainWriterStringToElNr::convert(const std::string& label) const
{
    return labelElNr(*m_range, label.c_str(), *m_errorHandler);
}

// --- the text writers ----------------------------------------------------------------------

namespace {

std::size_t lengthOf(const char* text)
{
    return std::strlen(text);
}

std::size_t lengthOf(const std::string& text)
{
    return text.size();
}

// Every text of the array, in order, through one converter.
template <class S>
void requireTexts(const S* texts, int count, std::size_t dimension, Session& session, const ErrorHandler& handler)
{
    WireEncoding encoding(session);
    for (int i = 0; i < count; ++i) {
        const char* text = chars(texts[i]);
        if (!text)
            handler.localError(varnu::InvalidUse, "The array holds a null text.");
        const std::size_t length = lengthOf(texts[i]);
        encoding.requireCarried(handler, "text", text, length);
        requireRoom(handler, session, "text", tupleBytes(dimension), text, length);
    }
}

// How many of the next count texts (checked: none is null) one flush frame
// carries, at least 1: per entry its tuple, the text's length and the text
// as it goes on the wire.
template <class S>
int arrayTextsFitting(const S* texts, int count, std::size_t dimension, Session& session)
{
    return textsFitting(session, count, tupleBytes(dimension), [texts](int i, const char*& text, std::size_t& length) {
        text = chars(texts[i]);
        length = lengthOf(texts[i]);
    });
}

} // namespace

void FullDomainWriterStringToString::checkValues(int count)
{
    requireTexts(m_source, count, m_dimension, *m_identifier->getOwningSession(), *m_errorHandler);
}

int FullDomainWriterStringToString::fitting(int count) const
{
    return arrayTextsFitting(m_source, count, m_dimension, *m_identifier->getOwningSession());
}

void FullDomainWriterCharToString::checkValues(int count)
{
    requireTexts(m_source, count, m_dimension, *m_identifier->getOwningSession(), *m_errorHandler);
}

int FullDomainWriterCharToString::fitting(int count) const
{
    return arrayTextsFitting(m_source, count, m_dimension, *m_identifier->getOwningSession());
}

} // namespace duzo4rar
