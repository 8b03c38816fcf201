#include "HostIterator.h"

#include "AnswerRoom.h"
#include "HostStatus.h"

#include "duveIds.h"
#include "duveStub.h"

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

namespace {

TULK::IRemoteObject* remoteOf(DUVE::IIteratorCallBack* callBack)
{
    const DUVE::IteratorCallBackStub* stub = dynamic_cast<const DUVE::IteratorCallBackStub*>(callBack);
    return stub ? stub->getRemoteObject() : nullptr;
}

} // namespace

// Told what became of a block the connection's queue held: the iterator
// goes on (or drops its work), then the client's pause is resumed.
class HostIterator::Taken : public TULK::IQueuedRequestListener {
public:
    Taken(HostIterator* iterator, std::shared_ptr<CallBackPool::Pause> pause, int requestNr, int seqNr)
        : m_iterator(iterator), m_pause(std::move(pause)), m_requestNr(requestNr), m_seqNr(seqNr)
    {
    }

    void requestDone(bool written, const char* text) override
    {
        try {
            m_iterator->taken(written, m_requestNr, m_seqNr, text ? text : "");
        } catch (...) {
            // Nothing may escape into the transport; the turn is lost with
            // what failed (memory, a thread).
        }
        m_pause->resume();
    }

private:
    const Common::SmartPtr<HostIterator> m_iterator;
    const std::shared_ptr<CallBackPool::Pause> m_pause;
    const int m_requestNr;
    const int m_seqNr;
};

HostIterator::HostIterator(const std::shared_ptr<ProjectStore>& store, const ProjectStore::Selection& selection,
                           DUVE::IIteratorCallBack* callBack, int blockSize,
                           const std::shared_ptr<ServedObjects>& served,
                           const std::shared_ptr<CallBackPool::Lane>& lane, size_t blockBytes)
    : m_store(store), m_selection(selection), m_callBack(callBack), m_blockSize(blockSize), m_blockBytes(blockBytes),
      m_served(served), m_lane(lane), m_remote(remoteOf(callBack)),
      m_connection(m_remote ? m_remote->getConnection() : nullptr), m_undelivered(undeliveredLog()),
      m_draining(false), m_closed(false), m_firstValid(0), m_seqNr(-1), m_after(false),
      m_version(store->dataVersion(selection.identifier)), m_refusedUpTo(INT_MIN)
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
    post(Request{requestNr, -1, std::vector<int>(), 0, nullptr});
}

void HostIterator::requestSearchBlocks(const int& firstValidRequestNr, const int& nrBlocks,
                                       const std::vector<int>& tuple)
{
    // A search starts at the tuple's first free positions: only those are
    // kept, however many numbers the client sent.
    const size_t k = static_cast<size_t>(m_selection.freeCount());
    post(Request{firstValidRequestNr, std::max(0, nrBlocks),
                 std::vector<int>(tuple.begin(), tuple.begin() + static_cast<std::ptrdiff_t>(std::min(k, tuple.size()))),
                 0, nullptr});
}

void HostIterator::close()
{
    std::deque<Request> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        dropped.swap(m_queue);
    }
    // Their holds go outside the lock.
    dropped.clear();
    m_served->forget(this);
}

void HostIterator::post(Request request)
{
    // Taken before the lock: the connection's own lock is never taken under
    // it. The hold counts against the client's bounds with what the request
    // keeps here: a client that asks for blocks faster than it takes them is
    // not read further once it holds its share of requests in flight.
    if (m_connection)
        request.hold = m_connection->holdRequest(sizeof(Request) + request.from.capacity() * sizeof(int));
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
    // The block being made and sent, local to the turn: storage kept per
    // pool thread would outlive the thread's work and end only with the
    // thread, unseen by the host's own shutdown.
    Answer answer;
    for (int sent = 0; sent < kSearchRound;) {
        bool made = false;
        bool done = false;
        // A request whose last block is made keeps its hold until that
        // block is handed over: the connection then holds the block's own.
        Common::SmartPtr<TULK::IRequestHold> hold;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_queue.empty() || m_closed) {
                m_draining = false;
                return;
            }
            made = nextOf(m_queue.front(), done, answer);
            if (done) {
                hold = std::move(m_queue.front().hold);
                m_queue.pop_front();
            }
        }
        if (!made)
            break; // a request not answered: its turn is over
        const Delivery delivery = send(answer);
        hold = nullptr;
        if (delivery == kFailed)
            return; // the work is dropped, the lane is free
        if (delivery == kWaiting)
            return; // the next turn comes once the client has taken the block
        ++sent;
        if (done)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_queue.empty() || m_closed) {
            m_draining = false;
            return;
        }
    }
    // Behind the other work of the lane, which the lane's client gets to
    // first when it is the turn of another of its lanes.
    postTurn();
}

void HostIterator::taken(bool written, int requestNr, int seqNr, const std::string& text)
{
    if (!written) {
        undelivered(requestNr, seqNr, text);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_queue.empty() || m_closed) {
            m_draining = false;
            return;
        }
    }
    postTurn();
}

void HostIterator::undelivered(int requestNr, int seqNr, const std::string& why)
{
    // A block that could not be sent ended the client's connection (the
    // transport fails a connection whose peer took nothing for its time-out,
    // or that broke): nothing queued can reach it any more, so the rest of a
    // search and every request behind it go now, and the thread is free for
    // other clients.
    std::deque<Request> dropped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        dropped.swap(m_queue);
        m_draining = false;
    }
    dropped.clear();
    // A gone client fails every block it asked for: the log says so seldom,
    // with the count.
    m_undelivered->warn("block " + std::to_string(seqNr) + " of request " + std::to_string(requestNr) +
                        " not delivered: " + why);
}

bool HostIterator::nextBlock(int requestNr, Answer& a)
{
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

bool HostIterator::nextOf(Request& request, bool& done, Answer& answer)
{
    done = true;
    if (request.requestNr < m_firstValid)
        return false; // an answer to a request from before the last reset or search
    if (request.requestNr <= m_refusedUpTo)
        return false; // a block of its request was refused: the client resets first
    if (request.blocks < 0) {
        nextBlock(request.requestNr, answer);
        return true;
    }
    if (request.made == 0) {
        m_firstValid = request.requestNr;
        const size_t k = static_cast<size_t>(m_selection.freeCount());
        m_from.assign(request.from.begin(), request.from.end());
        // A shorter key starts at the first tuple of that prefix.
        m_from.resize(k, static_cast<int>(0x80000000u));
        m_after = false;
        m_seqNr = -1;
    }
    // The client stops at the first empty block (past it, blocks would
    // only ever be empty ones), and at a refused one.
    const bool atEnd = !nextBlock(request.requestNr, answer) || answer.block.size() == 0;
    ++request.made;
    done = atEnd || request.made == request.blocks;
    return true;
}

HostIterator::Delivery HostIterator::send(const Answer& a)
{
    DUVE::Status status;
    if (!a.refusal.empty())
        refuse(status, Refusal::kRuntime, a.refusal);
    try {
        if (!m_remote) {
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
            return kDelivered;
        }
        // The request as the client's proxy would write it, queued instead
        // of waited for.
        namespace Ids = DUVE::IteratorCallBackIds::Method;
        const ValueKind kind = m_selection.identifier->kind;
        const TULK::MethodInfo& method = kind == ValueKind::Double   ? Ids::Info::onDoubleData
                                         : kind == ValueKind::String ? Ids::Info::onStringData
                                                                     : Ids::Info::onIntData;
        Common::SmartPtr<TULK::IRemoteRequest> request(m_remote->createRequest(method, nullptr, 0));
        TULK::IPacketInserter& writer = request->getInserter();
        writer.begin(kind == ValueKind::Double   ? Ids::onDoubleData::InArg::Names
                     : kind == ValueKind::String ? Ids::onStringData::InArg::Names
                                                 : Ids::onIntData::InArg::Names);
        writer.insert(0, a.requestNr);
        writer.insert(1, a.seqNr);
        writer.insert(2, a.block.tuples);
        if (kind == ValueKind::Double)
            writer.insert(3, a.block.doubles);
        else if (kind == ValueKind::String)
            writer.insert(3, a.block.strings);
        else
            writer.insert(3, a.block.ints);
        writer.insert(4, status);
        writer.end();
        // Paused before it is queued: the block may be taken, and the pause
        // resumed, before queue returns.
        std::shared_ptr<CallBackPool::Pause> pause = m_lane->pause();
        Common::SmartPtr<Taken> listener(new Taken(this, pause, a.requestNr, a.seqNr));
        if (request->queue(listener.get())) {
            pause->resume();
            return kDelivered;
        }
        return kWaiting;
    } catch (const std::exception& e) {
        undelivered(a.requestNr, a.seqNr, e.what());
        return kFailed;
    }
}

} // namespace e8host
