#include "data/Buffer.h"

#include "data/FlushCall.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "data/SharedMultiDim.h"
#include "session/FrameRoom.h"
#include "session/InternalException.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Buffer"));

// Entries of the first growth step, and again after every clear().
const int kFirstGrowth = 8;
// Budget bytes of one tuple position.
const int kPositionBytes = 4;

} // namespace

// --- BufferBase --------------------------------------------------------------------

BufferBase::BufferBase(MultiDimView* view, int valueBytes)
    : m_view(view),
      m_session(view->getSession()),
      m_ElementNumbers(),
      m_dimension(view->getDimension()),
      m_usedNumbers(0),
      m_entries(0),
      m_entrySize(kPositionBytes * view->getDimension() + valueBytes),
      m_growth(kFirstGrowth)
{
    view->getIdentifier()->registerBuffer(this);
}

BufferBase::~BufferBase()
{
    m_view->bufferGone(this);
}

void BufferBase::reserve()
{
    // Each request is sized from the growth as it stands when it is made:
    // a flush before it (the transmit limit's, or the one a refusal runs)
    // may have sent this very buffer, which then starts over with 8 entries.
    // Sized before the flush, the request would ask for the step the buffer
    // no longer takes (more than the whole budget, possibly) and count bytes
    // it never fills.
    if (int64_t(reservedSize()) + int64_t(m_entrySize) * m_growth >
        m_session->getSessionConfig().getMaxTransmitSize())
        m_session->flibAll();
    // A refusal ran the background flush, which emptied the budget: ask
    // again, and grow whatever the answer.
    if (!m_session->reserveBuffer(m_entrySize * m_growth))
        m_session->reserveBuffer(m_entrySize * m_growth);
}

void BufferBase::addTuple(const Tuple& tuple)
{
    if (m_entries == capacity()) {
        reserve();
        // Read after reserve(): a flush of this buffer in it emptied the
        // arrays and set the growth back.
        const int growth = m_growth;
        m_ElementNumbers.resize(static_cast<size_t>(capacity() + growth) * static_cast<size_t>(m_dimension));
        growValues(growth);
        m_growth *= 2;
    }
    // Read after reserve(): a flush in it may have renumbered the tuple.
    for (int i = 0; i < m_dimension; ++i)
        m_ElementNumbers[static_cast<size_t>(m_usedNumbers++)] = tuple.internalGetElement(i)->getElementNr();
}

void BufferBase::clear()
{
    empty(false);
}

void BufferBase::empty(bool keepCapacity)
{
    m_session->returnBufferSize(reservedSize());
    m_usedNumbers = 0;
    m_entries = 0;
    m_growth = kFirstGrowth;
    if (keepCapacity)
        m_ElementNumbers.clear();
    else
        std::vector<ElNr>().swap(m_ElementNumbers);
    releaseValues(keepCapacity);
}

void BufferBase::flush(int requestNr, const Common::Time& deadline)
{
    // The first call is admitted before anything changes: refused, it
    // leaves the buffer as it was.
    m_session->increaseActiveFlushCount(deadline);
    m_ElementNumbers.resize(static_cast<size_t>(m_usedNumbers));
    cutValues();
    MultiDimAdmin* identifier = m_view->getIdentifier();
    // Its calls are one write: a refusal is told with the entries of all.
    identifier->getShared().beginWrite();
    // A frame larger than the transport's limit would never go out, and
    // the entries would fail every flush of the identifier: they go in as
    // many calls as they need, in order, each admitted and counted itself.
    int sent = 0;
    try {
        for (bool admitted = true; sent < m_entries; admitted = false) {
            if (!admitted)
                m_session->increaseActiveFlushCount(deadline);
            const int count = fitting(sent, m_entries - sent);
            // Counted before the call: a host that answers inline answers
            // inside it.
            identifier->setCurrentFlusher(m_view, count);
            LOG4CXX_TRACE(logger, m_view->logName() << ": " << sendName() << "(reqNr: " << requestNr << ")");
            // When this call did not go out, its entries and the later ones
            // stay, and the identifier's next wait reports why.
            if (!identifier->getShared().sendCounted(sendName(), [&] { send(requestNr, sent, count); })) {
                dropFirst(sent);
                return;
            }
            sent += count;
        }
    } catch (...) {
        // A later call's admission refused: what went out leaves.
        dropFirst(sent);
        throw;
    }
    // The memory stays for the next entries, which reserve their budget
    // again step by step: a buffer that fills and flushes again and again
    // allocates nothing more.
    empty(true);
}

int BufferBase::fitting(int, int count) const
{
    return std::min(count, entriesPerCall(*m_session, m_entrySize));
}

void BufferBase::dropFirst(int count)
{
    if (count == 0)
        return;
    const std::ptrdiff_t numbers = static_cast<std::ptrdiff_t>(count) * m_dimension;
    m_ElementNumbers.erase(m_ElementNumbers.begin(), m_ElementNumbers.begin() + numbers);
    for (int entry = count; entry < m_entries; ++entry)
        moveValue(entry, entry - count);
    m_entries -= count;
    m_usedNumbers -= static_cast<int>(numbers);
    cutValues();
    m_session->returnBufferSize(count * m_entrySize);
}

int BufferBase::renumber(const RenumberArray& map)
{
    for (int i = 0; i < m_usedNumbers; ++i) {
        ElNr& n = m_ElementNumbers[static_cast<size_t>(i)];
        n = map.map(n);
    }
    renumberValues(map);
    // The entries that lost a number move out; the rest close up in order.
    const size_t d = static_cast<size_t>(m_dimension);
    int kept = 0;
    for (int entry = 0; entry < m_entries; ++entry) {
        const auto tuple = m_ElementNumbers.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(entry) * d);
        if (valueLost(entry) || std::find(tuple, tuple + static_cast<std::ptrdiff_t>(d), UnassignedElementNr) !=
                                    tuple + static_cast<std::ptrdiff_t>(d))
            continue;
        if (kept != entry) {
            std::copy(tuple, tuple + static_cast<std::ptrdiff_t>(d),
                      m_ElementNumbers.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(kept) * d));
            moveValue(entry, kept);
        }
        ++kept;
    }
    const int dropped = m_entries - kept;
    m_entries = kept;
    m_usedNumbers = kept * m_dimension;
    return dropped;
}

bool BufferBase::lastEntryNamesNoElement() const
{
    if (m_entries == 0)
        return false;
    const auto last = m_ElementNumbers.begin() + static_cast<std::ptrdiff_t>(m_usedNumbers - m_dimension);
    const bool tupleLost = std::any_of(last, last + static_cast<std::ptrdiff_t>(m_dimension),
                                       [](ElNr n) { return n < LowestTemporaryElementNr; });
    return tupleLost || valueLost(m_entries - 1);
}

void BufferBase::dropLastEntry()
{
    if (m_entries == 0)
        return;
    --m_entries;
    m_usedNumbers -= m_dimension;
}

void BufferBase::releaseRoomWhenEmpty()
{
    if (m_entries == 0 && capacity() > 0)
        empty(true);
}

void BufferBase::renumberValues(const RenumberArray&) {}

bool BufferBase::valueLost(int) const
{
    return false;
}

// --- Buffer<T> -----------------------------------------------------------------------


template <class T>
Buffer<T>::Buffer(MultiDimView* view) : BufferBase(view, FlushCall<T>::bytes), m_Values()
{
}

template <class T>
Buffer<T>::~Buffer()
{
}

template <class T>
void Buffer<T>::add(const Tuple& tuple, const T& value)
{
    addTuple(tuple);
    m_Values[static_cast<size_t>(m_entries)] = value;
    ++m_entries;
}

template <class T>
void Buffer<T>::growValues(int entries)
{
    m_Values.resize(m_Values.size() + static_cast<size_t>(entries));
}

template <class T>
void Buffer<T>::send(int requestNr, int from, int count)
{
    DUVE::IData& data = *m_view->getWrapped();
    if (from == 0 && count == m_entries) {
        FlushCall<T>::send(data, requestNr, m_ElementNumbers, m_Values);
        return;
    }
    const auto numbers = m_ElementNumbers.begin() + static_cast<std::ptrdiff_t>(from) * m_dimension;
    const std::vector<ElNr> tuples(numbers, numbers + static_cast<std::ptrdiff_t>(count) * m_dimension);
    const auto values = m_Values.begin() + from;
    FlushCall<T>::send(data, requestNr, tuples, std::vector<T>(values, values + count));
}

template <class T>
int Buffer<T>::fitting(int from, int count) const
{
    return BufferBase::fitting(from, count);
}

template <>
int Buffer<std::string>::fitting(int from, int count) const
{
    const std::vector<std::string>& values = m_Values;
    const int texts = textsFitting(*m_session, count, tupleBytes(m_dimension),
                                   [&values, from](int i, const char*& text, std::size_t& length) {
                                       const std::string& value = values[static_cast<size_t>(from + i)];
                                       text = value.data();
                                       length = value.size();
                                   });
    return std::min(BufferBase::fitting(from, count), texts);
}

template <class T>
const char* Buffer<T>::sendName() const
{
    return FlushCall<T>::name();
}

template <class T>
void Buffer<T>::cutValues()
{
    m_Values.resize(static_cast<size_t>(m_entries));
}

template <class T>
void Buffer<T>::moveValue(int from, int to)
{
    m_Values[static_cast<size_t>(to)] = std::move(m_Values[static_cast<size_t>(from)]);
}

template <class T>
void Buffer<T>::releaseValues(bool keepCapacity)
{
    if (keepCapacity)
        m_Values.clear();
    else
        std::vector<T>().swap(m_Values);
}

template class Buffer<int>;
template class Buffer<double>;
template class Buffer<std::string>;

// --- ElementBuffer ---------------------------------------------------------------------

ElementBuffer::ElementBuffer(MultiDimView* view) : Buffer<int>(view), m_valueBeingAdded(0) {}

void ElementBuffer::add(const Tuple& tuple, const int& elementNr)
{
    hold(elementNr);
    addHeld(tuple);
}

void ElementBuffer::addHeld(const Tuple& tuple)
{
    addTuple(tuple);
    m_Values[static_cast<size_t>(m_entries)] = m_valueBeingAdded;
    ++m_entries;
}

void ElementBuffer::renumberValues(const RenumberArray& map)
{
    for (int i = 0; i < m_entries; ++i) {
        int& n = m_Values[static_cast<size_t>(i)];
        n = map.map(n);
    }
    m_valueBeingAdded = map.map(m_valueBeingAdded);
}

bool ElementBuffer::valueLost(int entry) const
{
    return m_Values[static_cast<size_t>(entry)] == UnassignedElementNr;
}

} // namespace duzo4rar
