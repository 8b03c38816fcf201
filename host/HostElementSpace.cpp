#include "HostElementSpace.h"

#include "AnswerRoom.h"
#include "HostStatus.h"

#include "duveStub.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostElementSpace"));

} // namespace

HostElementSpace::HostElementSpace(const std::shared_ptr<ProjectStore>& store, const std::string& name,
                                   DUVE::IElementSpaceCallBack* callBack,
                                   const std::shared_ptr<ServedObjects>& served)
    : m_store(store), m_name(name), m_callBack(callBack), m_served(served)
{
}

HostElementSpace::~HostElementSpace() {}

void HostElementSpace::getLabels(const int& requestNr)
{
    if (!m_callBack)
        return;
    std::vector<std::string> table;
    std::vector<bool> members;
    m_store->labelTable(m_name, table, members);
    const AnswerRoom room = AnswerRoom::of<DUVE::ElementSpaceCallBackStub>(m_callBack.get());
    const DUVE::Status ok;
    try {
        // An empty table is one chunk, of no labels.
        size_t offset = 0;
        do {
            const size_t end = offset + room.labelsFitting(table, offset, kChunk);
            m_callBack->onElementNames(requestNr, static_cast<int>(table.size()), static_cast<int>(offset),
                                       std::vector<std::string>(table.begin() + offset, table.begin() + end),
                                       std::vector<bool>(members.begin() + offset, members.begin() + end), ok);
            offset = end;
        } while (offset < table.size());
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, m_name << ": labels of request " << requestNr << " not delivered: " << e.what());
    }
}

void HostElementSpace::sendNewLabels(const int& requestNr, const std::vector<std::string>& labels)
{
    if (!m_callBack)
        return;
    DUVE::Status status;
    std::vector<int> numbers;
    // The numbers go in one answer, one per label sent (the client renumbers
    // the request's labels from that answer alone): a request whose numbers
    // would not fit the client's frame is refused before any label is
    // numbered, and the client hears why instead of waiting for an answer
    // that cannot come.
    const AnswerRoom room = AnswerRoom::of<DUVE::ElementSpaceCallBackStub>(m_callBack.get());
    const size_t fitting = room.numbersFitting(labels.size());
    if (fitting < labels.size()) {
        refuse(status, Refusal::kRuntime,
               std::to_string(labels.size()) + " new labels in one request: their numbers would not fit the " +
                   std::to_string(room.entryBytes()) + " bytes one answer can carry to this client; send at most " +
                   std::to_string(fitting) + " at a time.");
        LOG4CXX_DEBUG(logger, m_name << ": " << labels.size() << " labels of request " << requestNr
                                     << " refused: at most " << fitting << " fit one answer");
    } else {
        try {
            numbers = m_store->realiseLabels(m_name, labels);
            LOG4CXX_DEBUG(logger, m_name << ": " << numbers.size() << " labels realised");
        } catch (const Refusal& r) {
            refuse(status, r);
        }
    }
    try {
        m_callBack->newElementNumbers(requestNr, numbers, status);
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, m_name << ": numbers of request " << requestNr << " not delivered: " << e.what());
    }
}

} // namespace e8host
