#include "sets/LabelElementSpace.h"

#include "sets/BaseSet.h"
#include "sets/LabelRootSet.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelElementSpace"));

// Budget bytes of one temporary label slot, and the first grow step.
const int kSlotBytes = 12;
const int kFirstGrowStep = 8;
const char* const kEmptyLabel = "Empty string is not a valid label.";
} // namespace

const std::string LabelElementSpace::m_NoNameString;

LabelElementSpace::LabelElementSpace(LabelElementSpaceData* data, Session* session, const char* rootSetName)
    : ElementSpace(session, rootSetName),
      m_callBack(),
      m_data(data),
      m_hostLabelCount(0),
      m_remote(),
      m_growStep(kFirstGrowStep),
      m_temporaryCount(0),
      m_labelsLoaded(false),
      m_temporaryLabels(),
      m_temporaryNumbers()
{
    m_data->setElementSpace(this);
    LOG4CXX_TRACE(logger, m_name << ": ctor()");
}

LabelElementSpace::~LabelElementSpace()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor()");
    if (m_callBack)
        m_callBack->deactivate();
    m_data->dtor();
    m_remote = nullptr;
    m_data = nullptr;
    m_callBack = nullptr;
}

void LabelElementSpace::setCallBack(LabelElementSpaceCallBack* callBack)
{
    m_callBack = callBack;
}

void LabelElementSpace::init(DUVE::IElementSpace* remote)
{
    LOG4CXX_TRACE(logger, m_name << ": init()");
    if (!remote)
        m_data->localError(varnu::InternalError, "The host gave no element space.");
    m_remote = remote;
    requestLabels();
}

void LabelElementSpace::requestLabels()
{
    const int requestNr = m_data->reset();
    m_labelsLoaded = false;
    LOG4CXX_TRACE(logger, m_name << ": wrapped.getLabels( reqNr : " << requestNr << ")");
    try {
        m_remote->getLabels(requestNr);
    } catch (...) {
        m_data->onRemoteException("getLabels");
    }
}

void LabelElementSpace::internalGetLabels()
{
    if (m_labelsLoaded)
        return;
    if (m_data->takeFailedRequest())
        requestLabels();
    m_data->waitForData(m_session->getTimeout(), "labels", m_session->getConnectionWatch());
    m_labelsLoaded = true;
    m_hostLabelCount = std::max(m_data->getCount(), 0);
}

ElNr LabelElementSpace::getLoadedElement(const char* label) const
{
    // Only a complete table may be read without the receiver's lock.
    if (!m_labelsLoaded || !label || !*label)
        return NoElementNr;
    return m_data->getElement(label);
}

void LabelElementSpace::resetError()
{
    m_data->resetError();
}

const std::string& LabelElementSpace::getLabel(ElNr n)
{
    if (n < 0) {
        for (int i = 0; i < m_temporaryCount; ++i) {
            if (m_temporaryNumbers[static_cast<size_t>(i)] == n)
                return m_temporaryLabels[static_cast<size_t>(i)];
        }
        return m_NoNameString;
    }
    internalGetLabels();
    return n < m_hostLabelCount ? m_data->getLabel(n) : m_NoNameString;
}

ElNr LabelElementSpace::findTemporary(const char* label) const
{
    for (int i = 0; i < m_temporaryCount; ++i) {
        if (CIEqual(m_temporaryLabels[static_cast<size_t>(i)].c_str(), label))
            return m_temporaryNumbers[static_cast<size_t>(i)];
    }
    return NoElementNr;
}

ElNr LabelElementSpace::getElement(const char* label)
{
    internalGetLabels();
    if (!label || !*label)
        return NoElementNr;
    const ElNr n = m_data->getElement(label);
    return n != NoElementNr ? n : findTemporary(label);
}

bool LabelElementSpace::obtainElement(const char* label)
{
    if (!label || !*label)
        m_data->localError(varnu::InvalidUse, kEmptyLabel);
    internalGetLabels();
    ElNr n = m_data->getElement(label);
    if (n == NoElementNr)
        n = findTemporary(label);
    if (n != NoElementNr) {
        s_StackElementNr = n;
        return false;
    }
    LOG4CXX_TRACE(logger, m_name << ": newElement(" << label << ")");
    if (m_temporaryCount >= static_cast<int>(m_temporaryLabels.size())) {
        LOG4CXX_DEBUG(logger, m_name << "reserve memory");
        // A refusal ran the background flush, which may have realised and
        // emptied the lists: the second request uses the grow step as it
        // then stands.
        if (!m_session->reserveBuffer(m_temporaryCount * kSlotBytes, m_growStep * kSlotBytes)) {
            LOG4CXX_DEBUG(logger, m_name << "reserve memory");
            m_session->reserveBuffer(m_growStep * kSlotBytes);
        }
        const size_t size = m_temporaryLabels.size() + static_cast<size_t>(m_growStep);
        {
            Common::ScopedLock guard(m_data->getLock());
            m_temporaryLabels.resize(size);
            m_temporaryNumbers.resize(size, 0);
        }
        m_growStep *= 2;
    }
    s_StackElementNr = appendTemporary(label);
    return true;
}

ElNr LabelElementSpace::appendTemporary(const char* label)
{
    const ElNr number = m_session->temporaryElementNr();
    // The lists are written under the receiver's lock: an answer of a
    // realisation given up may still be reading them in renumber, on a
    // call-back thread, while the application goes on.
    Common::ScopedLock guard(m_data->getLock());
    const size_t index = static_cast<size_t>(m_temporaryCount);
    if (index >= m_temporaryLabels.size()) {
        m_temporaryLabels.resize(index + 1);
        m_temporaryNumbers.resize(index + 1, 0);
    }
    m_temporaryLabels[index] = label;
    m_temporaryNumbers[index] = number;
    ++m_temporaryCount;
    return number;
}

bool LabelElementSpace::validElnr(ElNr n)
{
    if (n < 0) {
        // The numbers in use descend.
        std::vector<ElNr>::const_iterator end = m_temporaryNumbers.begin() + m_temporaryCount;
        return std::binary_search(m_temporaryNumbers.cbegin(), end, n, std::greater<ElNr>());
    }
    internalGetLabels();
    return n < m_hostLabelCount && !m_data->getLabel(n).empty();
}

bool LabelElementSpace::knowsHostNumber(ElNr n)
{
    if (n < 0)
        return false;
    internalGetLabels();
    if (n < m_hostLabelCount)
        return true;
    reloadLabels();
    return n < m_hostLabelCount;
}

void LabelElementSpace::reloadLabels()
{
    LOG4CXX_DEBUG(logger, m_name << ": loading the label table once more");
    requestLabels();
    internalGetLabels();
    // The host still holds what this session deleted and has not sent.
    if (m_rootSet) {
        for (ElNr deleted : m_rootSet->pendingDeletes())
            m_data->deactivateElement(deleted);
    }
}

void LabelElementSpace::onChanged()
{
    LOG4CXX_TRACE(logger, m_name << ": onChanged()");
    requestLabels();
}

bool LabelElementSpace::isInteger()
{
    return false;
}

void LabelElementSpace::sendNewLabels(int requestNr)
{
    std::vector<std::string> labels;
    int unused;
    {
        // Hands the lists over to the thread that will renumber them.
        Common::ScopedLock guard(m_data->getLock());
        unused = static_cast<int>(m_temporaryLabels.size()) - m_temporaryCount;
        m_temporaryLabels.resize(static_cast<size_t>(m_temporaryCount));
        m_temporaryNumbers.resize(static_cast<size_t>(m_temporaryCount));
        labels = m_temporaryLabels;
    }
    if (unused > 0)
        m_session->returnBufferSize(unused * kSlotBytes);
    try {
        m_remote->sendNewLabels(requestNr, labels);
    } catch (...) {
        m_data->onRemoteException("sendNewLabels");
    }
}

void LabelElementSpace::realizeLabels(int requestNr)
{
    if (m_temporaryCount == 0)
        return;
    LOG4CXX_DEBUG(logger, m_name << ": realizeLabels()");
    sendNewLabels(requestNr);
}

void LabelElementSpace::renumber(const int32_t& requestNr, const std::vector<int>& numbers)
{
    LOG4CXX_TRACE(logger, m_name << ": renumber( reqNr " << requestNr << ")");
    const size_t sent = static_cast<size_t>(m_temporaryCount);
    const bool negative = std::any_of(numbers.begin(), numbers.end(), [](int n) { return n < 0; });
    if (numbers.size() != sent || negative) {
        std::ostringstream text;
        text << "Invalid answer to the new labels of " << m_name << ": " << numbers.size() << " numbers for " << sent
             << " labels" << (negative ? ", negative numbers among them." : ".");
        m_session->rejectAnswer(requestNr, text.str().c_str());
        return;
    }
    const std::vector<ElNr> temporaries(m_temporaryNumbers.begin(), m_temporaryNumbers.begin() + m_temporaryCount);
    RenumberArray array = m_session->getRenumberArray(requestNr, temporaries, numbers);
    if (!array.isValid())
        return;
    for (BaseSet* set : m_sets)
        set->renumber(array);
    emptyTemporaryLists();
    m_session->renumbered(requestNr, static_cast<int>(numbers.size()));
}

void LabelElementSpace::emptyTemporaryLists()
{
    std::vector<std::string>().swap(m_temporaryLabels);
    std::vector<ElNr>().swap(m_temporaryNumbers);
    m_temporaryCount = 0;
    m_growStep = kFirstGrowStep;
}

void LabelElementSpace::dropNewLabels()
{
    Common::ScopedLock guard(m_data->getLock());
    if (m_temporaryCount == 0)
        return;
    LOG4CXX_WARN(logger, m_name << ": " << m_temporaryCount << " new labels were not realised and are dropped");
    // An empty array covers no temporary number: the sets drop their
    // inserts of these labels.
    for (BaseSet* set : m_sets)
        set->renumber(RenumberArray());
    emptyTemporaryLists();
}

bool LabelElementSpace::rootSetDeleted(ElNr n)
{
    return m_rootSet && m_rootSet->isDeleted(n);
}

void LabelElementSpace::clearBuffers()
{
    // A delete of the root set took its label out of the client's table at
    // once; dropped unsent, the label is back, as the host still has it.
    if (m_rootSet) {
        for (ElNr n : m_rootSet->pendingDeletes())
            m_data->reactivateElement(n);
    }
    ElementSpace::clearBuffers();
    Common::ScopedLock guard(m_data->getLock());
    emptyTemporaryLists();
}

ElNr LabelElementSpace::ordToElNr(int ordinal)
{
    if (ordinal <= 0)
        return NoElementNr;
    if (m_hasInsert || m_hasDelete)
        m_session->flushAll(true, -1);
    internalGetLabels();
    return m_data->ordToElNr(ordinal);
}

int LabelElementSpace::elNrToOrd()
{
    if (m_hasInsert || m_hasDelete)
        m_session->flushAll(true, -1);
    const ElNr n = s_StackElementNr;
    if (!validElnr(n) || n < 0)
        return -1;
    return m_data->elNrToOrd(n);
}

void LabelElementSpace::deactivateElement(ElNr n)
{
    internalGetLabels();
    m_data->deactivateElement(n);
}

void LabelElementSpace::setLabels(BaseSet* set, bool clearFirst, const char* const* labels, int n)
{
    const int64_t maxBuffer = m_session->getSessionConfig().getMaxBufferSize();
    const int64_t maxTransmit = m_session->getSessionConfig().getMaxTransmitSize();
    try {
        if (n < 1) {
            m_session->waitForFlushes();
            return;
        }
        // Refused before any number is taken or anything is sent.
        for (int i = 0; i < n; ++i) {
            if (!labels[i] || !*labels[i])
                m_data->localError(varnu::InvalidUse, kEmptyLabel);
        }
        bool first = true;
        int next = 0;
        while (next < n) {
            internalGetLabels();
            int64_t newBytes = 0;
            int64_t elementBytes = 0;
            bool madeNew = false;
            while (next < n) {
                const char* label = labels[next++];
                const ElNr known = m_data->getElement(label);
                bool full = false;
                if (known == NoElementNr) {
                    set->insertExplicit(appendTemporary(label));
                    madeNew = true;
                    newBytes += kSlotBytes;
                    full = newBytes >= maxTransmit;
                } else {
                    set->insertExplicit(known);
                }
                elementBytes += 4;
                if (full || elementBytes >= maxTransmit || newBytes + elementBytes >= maxBuffer)
                    break;
            }
            m_session->waitForFlushes();
            if (madeNew) {
                m_session->prepareRenumberArray();
                sendNewLabels(m_session->getCurrentRequestNr());
                m_session->waitForRealizeLabels();
            }
            set->flushInserts(m_session->getCurrentRequestNr(), first && clearFirst, Common::Time());
            first = false;
        }
        m_session->waitForFlushes();
    } catch (Session::FlushException&) {
        m_session->handleFlushErrors();
    }
}

} // namespace duzo4rar
