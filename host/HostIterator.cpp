#include "HostIterator.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostIterator"));

} // namespace

HostIterator::HostIterator(const std::shared_ptr<ProjectStore>& store, const ProjectStore::Selection& selection,
                           DUVE::IIteratorCallBack* callBack, int blockSize,
                           const std::shared_ptr<ServedObjects>& served, const std::shared_ptr<CallBackPool>& pool)
    : m_store(store), m_selection(selection), m_callBack(callBack), m_blockSize(blockSize), m_served(served),
      m_pool(pool), m_draining(false), m_closed(false), m_firstValid(0), m_seqNr(-1), m_after(false)
{
}

HostIterator::~HostIterator() {}

void HostIterator::reset(const int& firstValidRequestNr, int& dataVersion, DUVE::Status&)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_firstValid = firstValidRequestNr;
        m_seqNr = -1;
        m_from.clear();
        m_after = false;
    }
    dataVersion = m_store->dataVersion(m_selection.identifier);
}

void HostIterator::requestNextBlock(const int& requestNr)
{
    post(Request{requestNr, -1, std::vector<int>()});
}

void HostIterator::requestSearchBlocks(const int& firstValidRequestNr, const int& nrBlocks,
                                       const std::vector<int>& tuple)
{
    post(Request{firstValidRequestNr, std::max(0, nrBlocks), tuple});
}

void HostIterator::close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_queue.clear();
    }
    m_served->forget(this);
}

void HostIterator::post(Request request)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closed)
            return;
        m_queue.push_back(std::move(request));
        if (m_draining)
            return;
        m_draining = true;
    }
    Common::SmartPtr<HostIterator> self(this);
    m_pool->post([self]() { self->drain(); });
}

void HostIterator::drain()
{
    for (;;) {
        std::vector<Answer> answers;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_queue.empty() || m_closed) {
                m_draining = false;
                return;
            }
            Request request = std::move(m_queue.front());
            m_queue.pop_front();
            answers = answer(request);
        }
        for (const Answer& a : answers)
            send(a);
    }
}

ProjectStore::Block HostIterator::nextBlock()
{
    ProjectStore::Block block = m_store->readBlock(m_selection, m_from.empty() ? nullptr : m_from.data(), m_after,
                                                   static_cast<size_t>(m_blockSize));
    const size_t k = static_cast<size_t>(m_selection.freeCount());
    if (block.size() > 0) {
        m_from.assign(block.tuples.end() - k, block.tuples.end());
        m_after = true;
    }
    return block;
}

std::vector<HostIterator::Answer> HostIterator::answer(const Request& request)
{
    std::vector<Answer> answers;
    if (request.requestNr < m_firstValid)
        return answers; // an answer to a request from before the last reset or search
    if (request.blocks < 0) {
        answers.push_back(Answer{request.requestNr, ++m_seqNr, nextBlock()});
        return answers;
    }
    m_firstValid = request.requestNr;
    const size_t k = static_cast<size_t>(m_selection.freeCount());
    m_from.assign(request.from.begin(), request.from.begin() + std::min(k, request.from.size()));
    // A shorter key starts at the first tuple of that prefix.
    m_from.resize(k, static_cast<int>(0x80000000u));
    m_after = false;
    m_seqNr = -1;
    for (int b = 0; b < request.blocks; ++b)
        answers.push_back(Answer{request.requestNr, ++m_seqNr, nextBlock()});
    return answers;
}

void HostIterator::send(const Answer& a)
{
    static const DUVE::Status ok;
    try {
        switch (m_selection.identifier->kind) {
        case ValueKind::Double:
            m_callBack->onDoubleData(a.requestNr, a.seqNr, a.block.tuples, a.block.doubles, ok);
            break;
        case ValueKind::String:
            m_callBack->onStringData(a.requestNr, a.seqNr, a.block.tuples, a.block.strings, ok);
            break;
        default:
            m_callBack->onIntData(a.requestNr, a.seqNr, a.block.tuples, a.block.ints, ok);
        }
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, "block " << a.seqNr << " of request " << a.requestNr << " not delivered: " << e.what());
    }
}

} // namespace e8host
