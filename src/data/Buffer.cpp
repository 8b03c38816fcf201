#include "data/Buffer.h"

#include "data/FlushCall.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "data/SharedMultiDim.h"
#include "data/TextRoom.h"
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
    m_session->increaseActiveFlushCount(deadline);
    m_ElementNumbers.resize(static_cast<size_t>(m_usedNumbers));
    cutValues();
    MultiDimAdmin* identifier = m_view->getIdentifier();
    // Counted before the call: a host that answers inline answers inside it.
    identifier->setCurrentFlusher(m_view);
    LOG4CXX_TRACE(logger, m_view->logName() << ": " << sendName() << "(reqNr: " << requestNr << ")");
    // When nothing went out, the entries stay and the identifier's next
    // wait reports why.
    // The memory stays for the next entries, which reserve their budget
    // again step by step: a buffer that fills and flushes again and again
    // allocates nothing more.
    if (identifier->getShared().sendCounted(sendName(), [&] { send(requestNr); }))
        empty(true);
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

void BufferBase::renumberValues(const RenumberArray&) {}

bool BufferBase::valueLost(int) const
{
    return false;
}

// --- Buffer<T> -----------------------------------------------------------------------


template <class T>
Buffer<T>::Buffer(MultiDimView* view) : BufferBase(view, FlushCall<T>::bytes), m_Values(), m_frameBytes(0)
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

template <>
void Buffer<std::string>::add(const Tuple& tuple, const std::string& value)
{
    // What the entry takes of the frame: its tuple, the text's length and
    // the text as it goes on the wire.
    const int64_t room = flushRoom(*m_session);
    const int64_t bytes =
        4 * int64_t(m_dimension) + 4 + wireBytes(*m_session, value.data(), value.size(), room - m_frameBytes);
    if (m_entries > 0 && m_frameBytes + bytes > room)
        m_session->flibAll();
    addTuple(tuple);
    m_Values[static_cast<size_t>(m_entries)] = value;
    ++m_entries;
    // A flush in there emptied the buffer and its count.
    m_frameBytes += bytes;
}

template <class T>
void Buffer<T>::growValues(int entries)
{
    m_Values.resize(m_Values.size() + static_cast<size_t>(entries));
}

template <class T>
void Buffer<T>::send(int requestNr)
{
    FlushCall<T>::send(*m_view->getWrapped(), requestNr, m_ElementNumbers, m_Values);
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
    m_frameBytes = 0;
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
