#include "data/MultiDimIteratorData.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <climits>
#include <sstream>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MultiDimIteratorData"));

// No block of the generation was lost.
const int kNoneLost = INT_MAX;

} // namespace

const char* const MultiDimIteratorData::OutOfDateText = "Iterator out of date.";

MultiDimIteratorData::MultiDimIteratorData(const char* name, varnu::ICallBack* const& callBack)
    : GeneralDataReceiver(callBack, name), m_slots(), m_blockCount(0), m_busy(0), m_current(-1), m_dimension(0),
      m_blocksAhead(0), m_generation(0), m_requested(0), m_lost(kNoneLost), m_outOfDate(kNoneLost),
      m_valueType(nullptr)
{
}

MultiDimIteratorData::~MultiDimIteratorData()
{
    for (DataBlockBase* block : m_slots)
        delete block;
}

void MultiDimIteratorData::init(int blockCount, int blocksAhead, int dimension)
{
    Common::ScopedLock guard(m_lock);
    m_blockCount = blockCount;
    m_blocksAhead = blocksAhead;
    m_dimension = dimension;
    m_slots.assign(static_cast<std::size_t>(blockCount), nullptr);
}

int MultiDimIteratorData::reset()
{
    LOG4CXX_TRACE(logger, getName() << ": reset()");
    int generation;
    {
        Common::ScopedLock guard(m_lock);
        generation = ++m_generation;
    }
    // Everything stored belongs to the old generation, failures and notes
    // alike.
    std::vector<varnu::VarnuMessage> dropped;
    collectMessages(dropped);
    Common::ScopedLock guard(m_lock);
    for (DataBlockBase* block : m_slots) {
        if (block)
            block->setSeqNr(-1);
    }
    m_requested = 0;
    m_current = -1;
    m_lost = kNoneLost;
    m_outOfDate = kNoneLost;
    return generation;
}

int MultiDimIteratorData::PrepareBlocks(bool includeNext)
{
    Common::ScopedLock guard(m_lock);
    const int end = m_blocksAhead + m_current + 1 + (includeNext ? 1 : 0);
    for (int s = m_requested; s < end; ++s) {
        DataBlockBase* block = m_slots[slotOf(s)];
        if (block)
            block->setSeqNr(-1);
    }
    const int before = m_requested;
    m_requested = std::max(m_requested, end);
    return end - before;
}

DataBlockBase* MultiDimIteratorData::newBlock(const Common::TimeDelta& timeout, const ConnectionWatch* connection)
{
    int current;
    bool lost;
    {
        Common::ScopedLock guard(m_lock);
        current = ++m_current;
        // A stored failure goes first: it says why the block was lost. A
        // block out of date is no loss: it tells so after the wait.
        lost = current >= m_lost && current < m_outOfDate && !hasError();
    }
    try {
        if (lost) {
            std::ostringstream text;
            text << "Block " << current << " of the iteration was lost; reset the iterator to go on.";
            localError(varnu::InternalError, text.str().c_str());
        }
        waitForData(timeout, "data for the iterator", connection);
        bool outOfDate;
        {
            Common::ScopedLock guard(m_lock);
            outOfDate = current >= m_outOfDate;
        }
        if (outOfDate)
            localError(varnu::RuntimeError, OutOfDateText);
    } catch (...) {
        // Not taken: the next wait is for the same block, which a late
        // answer may still bring. Moving on would skip its values unseen.
        Common::ScopedLock guard(m_lock);
        m_current = current - 1;
        throw;
    }
    Common::ScopedLock guard(m_lock);
    return m_slots[slotOf(current)];
}

bool MultiDimIteratorData::nextIsOutOfDate() const
{
    Common::ScopedLock guard(m_lock);
    return m_current + 1 >= m_outOfDate;
}

DataBlockBase* MultiDimIteratorData::cyclicNextBlock()
{
    LOG4CXX_TRACE(logger, "cyclicNextBlock");
    Common::ScopedLock guard(m_lock);
    ++m_current;
    return blockArrived_nolock() ? m_slots[slotOf(m_current)] : nullptr;
}

DataBlockBase* MultiDimIteratorData::cyclicPrevBlock()
{
    Common::ScopedLock guard(m_lock);
    --m_current;
    return blockArrived_nolock() ? m_slots[slotOf(m_current)] : nullptr;
}

bool MultiDimIteratorData::dataReceived()
{
    return blockArrived_nolock() || (m_current >= 0 && m_current >= m_outOfDate);
}

bool MultiDimIteratorData::blockArrived_nolock() const
{
    // Before the first block there is none: an invalid block (-1) must not
    // pass for sequence number -1.
    if (m_current < 0 || m_blockCount == 0)
        return false;
    const DataBlockBase* block = m_slots[slotOf(m_current)];
    return block && block->getSeqNr() == m_current;
}

void MultiDimIteratorData::terminate()
{
    LOG4CXX_TRACE(logger, getName() << ": terminate()");
    std::vector<DataBlockBase*> blocks;
    {
        Common::ScopedLock guard(m_lock);
        ++m_generation;
        while (m_busy != 0)
            m_condition.Wait();
        blocks.swap(m_slots);
        m_blockCount = 0;
    }
    for (DataBlockBase* block : blocks)
        delete block;
}

void MultiDimIteratorData::copying(int, int) {}

int MultiDimIteratorData::getGeneration() const
{
    Common::ScopedLock guard(m_lock);
    return m_generation;
}

bool MultiDimIteratorData::acceptAnswer_nolock(const std::type_info& kind, int requestNr, int seqNr, std::size_t count,
                                               std::size_t tupleNumbers)
{
    std::ostringstream text;
    if (m_valueType && *m_valueType != kind) {
        text << "Host sent block " << seqNr << " with values of another kind than the data's.";
        markLost_nolock(requestNr, seqNr);
    } else if (m_blockCount == 0) {
        text << "Host sent block " << seqNr << " before the iterator was ready.";
    } else if (requestNr > m_generation) {
        text << "Host answered request " << requestNr << ", which was not made (the current one is " << m_generation
             << ").";
    } else if (seqNr < 0 || seqNr >= m_requested) {
        text << "Host sent block " << seqNr << ", which was not requested.";
    } else if (isOverdue_nolock(seqNr)) {
        // Late (its wait timed out and the iterator went on): its slot was
        // requested again, and the block there may be the one the iterator
        // reads.
        LOG4CXX_DEBUG(logger, getName() << ": block " << seqNr << " came too late and is dropped");
        return false;
    } else if (m_slots[slotOf(seqNr)] && m_slots[slotOf(seqNr)]->getSeqNr() == seqNr) {
        text << "Host sent block " << seqNr << " twice.";
    } else if (tupleNumbers != count * static_cast<std::size_t>(m_dimension)) {
        text << "Host sent block " << seqNr << " of " << count << " values with " << tupleNumbers
             << " tuple numbers, expected " << m_dimension << " per value.";
        markLost_nolock(requestNr, seqNr);
    } else {
        return true;
    }
    storeLocalError_nolock(varnu::InternalError, text.str().c_str());
    return false;
}

void MultiDimIteratorData::unreadableAnswer(int requestNr, int seqNr, const std::string& text)
{
    LOG4CXX_DEBUG(logger, getName() << ": unreadable block " << seqNr << " of request " << requestNr << ": " << text);
    Common::ScopedLock guard(m_lock);
    if (requestNr != m_generation)
        return;
    markLost_nolock(requestNr, seqNr);
    storeLocalError_nolock(varnu::InternalError, text.c_str());
}

bool MultiDimIteratorData::isOutOfDateRefusal(const DUVE::Status& status)
{
    return status.flags != 0 && status.messages.size() == 1 && status.messages[0].code == varnu::RuntimeError &&
           status.messages[0].message == OutOfDateText;
}

void MultiDimIteratorData::markLost_nolock(int requestNr, int seqNr)
{
    // Only a block of this generation that was asked for; any other answer
    // takes no place of one.
    if (requestNr == m_generation && seqNr >= 0 && seqNr < m_requested)
        m_lost = std::min(m_lost, seqNr);
}

template <class T>
void MultiDimIteratorData::onData(int requestNr, int seqNr, const TULK::PackedList<int>& tuples,
                                  const typename DataBlock<T>::Values& values, const DUVE::Status& status,
                                  const std::vector<std::size_t>& notCarried)
{
    LOG4CXX_TRACE(logger, getName() << ": onData( reqNr:" << requestNr << ")");
    DataBlockBase* block;
    int dimension;
    {
        Common::ScopedLock guard(m_lock);
        if (requestNr < m_generation)
            return;
        if (isOutOfDateRefusal(status)) {
            // Of this generation and asked for: that block, and every later
            // one, can no longer come. Anything else is no answer at all.
            if (requestNr == m_generation && seqNr >= 0 && seqNr < m_requested) {
                LOG4CXX_DEBUG(logger, getName() << ": block " << seqNr << " refused: the data changed");
                m_outOfDate = std::min(m_outOfDate, seqNr);
                m_condition.Broadcast();
            }
            return;
        }
        if (!setAnswerStatus_nolock(status)) {
            markLost_nolock(requestNr, seqNr);
            return;
        }
        if (!acceptAnswer_nolock(typeid(T), requestNr, seqNr, values.size(), tuples.size()))
            return;
        // Out of its slot while it is filled: the iterator cannot see it
        // half copied, and a reset meanwhile cannot hand it out.
        block = m_slots[slotOf(seqNr)];
        m_slots[slotOf(seqNr)] = nullptr;
        dimension = m_dimension;
        ++m_busy;
    }
    copying(requestNr, seqNr);
    DataBlock<T>* target = dynamic_cast<DataBlock<T>*>(block);
    if (!target || target->getCapacity() < values.size()) {
        delete block;
        target = new DataBlock<T>(values.size(), dimension);
    }
    target->update(tuples, values, seqNr);
    target->setNotCarried(notCarried);
    DataBlockBase* unused = nullptr;
    {
        Common::ScopedLock guard(m_lock);
        --m_busy;
        // A new generation began while copying (its slots are not ours to
        // fill; terminate() began one too), the slot was requested again
        // for a later block meanwhile, or a twin answer filled the slot
        // first.
        if (requestNr < m_generation || isOverdue_nolock(seqNr) || m_slots[slotOf(seqNr)])
            unused = target;
        else
            m_slots[slotOf(seqNr)] = target;
        m_condition.Signal();
    }
    delete unused;
}

template void MultiDimIteratorData::onData<int>(int, int, const TULK::PackedList<int>&,
                                                const DataBlock<int>::Values&, const DUVE::Status&,
                                                const std::vector<std::size_t>&);
template void MultiDimIteratorData::onData<double>(int, int, const TULK::PackedList<int>&,
                                                   const DataBlock<double>::Values&, const DUVE::Status&,
                                                   const std::vector<std::size_t>&);
template void MultiDimIteratorData::onData<std::string>(int, int, const TULK::PackedList<int>&,
                                                        const DataBlock<std::string>::Values&,
                                                        const DUVE::Status&, const std::vector<std::size_t>&);

} // namespace duzo4rar
