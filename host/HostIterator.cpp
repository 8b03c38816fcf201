#include "HostIterator.h"

#include "AnswerRoom.h"
#include "HostStatus.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostIterator"));

// How often at most a line about blocks not delivered is written.
const std::chrono::seconds kUndeliveredInterval(10);

// The log of blocks not delivered, one for all the iterators alive: a gone
// client fails every block it asked for, over all its iterators, and the log
// says so seldom, with the count. It goes with the last iterator that holds
// it, writing the count it held back.
std::shared_ptr<BurstLog> undeliveredLog()
{
    static std::mutex lock;
    static std::weak_ptr<BurstLog> shared;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<BurstLog> log = shared.lock();
    if (!log) {
        log = std::make_shared<BurstLog>([](const std::string& line) { LOG4CXX_WARN(logger, line); },
                                         kUndeliveredInterval,
                                         Common::CountedEvents{"block not delivered", "blocks not delivered"});
        shared = log;
    }
    return log;
}

} // namespace

HostIterator::HostIterator(const std::shared_ptr<ProjectStore>& store, const ProjectStore::Selection& selection,
                           DUVE::IIteratorCallBack* callBack, int blockSize,
                           const std::shared_ptr<ServedObjects>& served,
                           const std::shared_ptr<CallBackPool::Lane>& lane, size_t blockBytes)
    : m_store(store), m_selection(selection), m_callBack(callBack), m_blockSize(blockSize), m_blockBytes(blockBytes),
      m_served(served), m_lane(lane), m_undelivered(undeliveredLog()), m_draining(false), m_closed(false),
      m_firstValid(0), m_seqNr(-1), m_after(false), m_version(store->dataVersion(selection.identifier)),
      m_refusedUpTo(INT_MIN)
{
}

HostIterator::~HostIterator() {}

int HostIterator::dataVersion()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_version;
}

void HostIterator::reset(const int& firstValidRequestNr, int& dataVersion, DUVE::Status&)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_firstValid = firstValidRequestNr;
    m_seqNr = -1;
    m_from.clear();
    m_after = false;
    // Read under the iterator's lock (then the project's): no block is
    // made between the version taken and the position cleared.
    m_version = m_store->dataVersion(m_selection.identifier);
    dataVersion = m_version;
}

void HostIterator::requestNextBlock(const int& requestNr)
{
    post(Request{requestNr, -1, std::vector<int>(), 0});
}

void HostIterator::requestSearchBlocks(const int& firstValidRequestNr, const int& nrBlocks,
                                       const std::vector<int>& tuple)
{
    post(Request{firstValidRequestNr, std::max(0, nrBlocks), tuple, 0});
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
    postTurn();
}

void HostIterator::postTurn()
{
    Common::SmartPtr<HostIterator> self(this);
    m_lane->post([self]() { self->drain(); });
}

void HostIterator::drain()
{
    // The blocks of a turn, made under m_lock and sent outside it. Local to
    // the turn: storage kept per pool thread would outlive the thread's work
    // and end only with the thread, unseen by the host's own shutdown.
    std::vector<Answer> answers;
    size_t count = 0;
    bool done = true;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_queue.empty() || m_closed) {
            m_draining = false;
            return;
        }
        count = answer(m_queue.front(), done, answers);
        if (done)
            m_queue.pop_front();
    }
    bool delivered = true;
    for (size_t i = 0; i < count && delivered; ++i)
        delivered = send(answers[i]);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!delivered) {
            // A block that could not be sent ended the client's connection
            // (the transport fails a connection whose peer took nothing for
            // its time-out, or that broke): nothing queued can reach it any
            // more, so the rest of a search and every request behind it go
            // now, and the thread is free for other clients.
            m_queue.clear();
        }
        if (m_queue.empty() || m_closed) {
            m_draining = false;
            return;
        }
    }
    // Behind the other work of the lane, which the lane's client gets to
    // first when it is the turn of another of its lanes.
    postTurn();
}

bool HostIterator::nextBlock(size_t index, int requestNr, std::vector<Answer>& answers)
{
    if (answers.size() <= index)
        answers.resize(index + 1);
    Answer& a = answers[index];
    a.requestNr = requestNr;
    a.seqNr = ++m_seqNr;
    a.refusal.clear();
    const int k = m_selection.freeCount();
    if (!m_store->readBlockAt(m_selection, m_version, m_from.empty() ? nullptr : m_from.data(), m_after,
                              static_cast<size_t>(m_blockSize), m_blockBytes, a.block)) {
        a.refusal = "Iterator out of date.";
        a.block.clear();
        m_refusedUpTo = std::max(m_refusedUpTo, requestNr);
        return false;
    }
    // A text too long for the client's frames is always alone in its block
    // (readBlockAt ends a block before a text that does not fit): it goes
    // with its tuple and without its text, refused, and the blocks after it
    // go on.
    if (a.block.size() == 1 && m_selection.identifier->kind == ValueKind::String) {
        a.refusal = AnswerRoom::valueRefusal(a.block.strings[0].size(), m_blockBytes);
        if (!a.refusal.empty())
            a.block.strings[0].clear();
    }
    if (a.block.size() > 0) {
        m_from.assign(a.block.tuples.end() - k, a.block.tuples.end());
        m_after = true;
    }
    return true;
}

size_t HostIterator::answer(Request& request, bool& done, std::vector<Answer>& answers)
{
    done = true;
    if (request.requestNr < m_firstValid)
        return 0; // an answer to a request from before the last reset or search
    if (request.requestNr <= m_refusedUpTo)
        return 0; // a block of its request was refused: the client resets first
    if (request.blocks < 0) {
        nextBlock(0, request.requestNr, answers);
        return 1;
    }
    if (request.made == 0) {
        m_firstValid = request.requestNr;
        const size_t k = static_cast<size_t>(m_selection.freeCount());
        m_from.assign(request.from.data(), request.from.data() + std::min(k, request.from.size()));
        // A shorter key starts at the first tuple of that prefix.
        m_from.resize(k, static_cast<int>(0x80000000u));
        m_after = false;
        m_seqNr = -1;
    }
    const int round = std::min(request.blocks - request.made, kSearchRound);
    int b = 0;
    bool atEnd = false;
    while (b < round && !atEnd) {
        // The client stops at the first empty block (past it, blocks would
        // only ever be empty ones), and at a refused one.
        atEnd = !nextBlock(static_cast<size_t>(b), request.requestNr, answers) ||
                answers[static_cast<size_t>(b)].block.size() == 0;
        ++b;
    }
    request.made += b;
    done = atEnd || request.made == request.blocks;
    return static_cast<size_t>(b);
}

bool HostIterator::send(const Answer& a)
{
    DUVE::Status status;
    if (!a.refusal.empty())
        refuse(status, Refusal::kRuntime, a.refusal);
    try {
        switch (m_selection.identifier->kind) {
        case ValueKind::Double:
            m_callBack->onDoubleData(a.requestNr, a.seqNr, a.block.tuples, a.block.doubles, status);
            break;
        case ValueKind::String:
            m_callBack->onStringData(a.requestNr, a.seqNr, a.block.tuples, a.block.strings, status);
            break;
        default:
            m_callBack->onIntData(a.requestNr, a.seqNr, a.block.tuples, a.block.ints, status);
        }
    } catch (const std::exception& e) {
        // A gone client fails every block it asked for: the log says so
        // seldom, with the count.
        m_undelivered->warn("block " + std::to_string(a.seqNr) + " of request " + std::to_string(a.requestNr) +
                            " not delivered: " + e.what());
        return false;
    }
    return true;
}

} // namespace e8host
