#include "sets/LabelElementSpace.h"

#include "sets/KeptCopy.h"

#include "sets/BaseSet.h"
#include "sets/LabelRootSet.h"
#include "session/FrameRoom.h"
#include "session/InternalException.h"
#include "session/Session.h"
#include "session/WireText.h"

#include "Common/ci_char_traits.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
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
      m_temporaryNumbers(),
      m_temporaryIndex(),
      m_numberedLabels(),
      m_numberedIndex(),
      m_table(),
      m_tableLoads(0),
      m_tableRequests(0),
      m_unnamedFrom(std::numeric_limits<ElNr>::max()),
      m_heldMissing(),
      m_countCheckedTable(0),
      m_countChecked(-1),
      m_sentFirst(0),
      m_sentCount(0),
      m_refused(false),
      m_refusal(),
      m_unsent(0)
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
    m_table.reset();
    ++m_tableRequests;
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
    std::shared_ptr<const LabelTable> table = m_data->table();
    // Only a space being destroyed wakes its waiter without a table.
    if (!table)
        m_data->localError(varnu::InternalError, "The label table did not arrive.");
    m_table = std::move(table);
    m_labelsLoaded = true;
    ++m_tableLoads;
    m_hostLabelCount = m_table->count();
    pruneNumbered();
}

std::shared_ptr<const LabelTable> LabelElementSpace::table()
{
    internalGetLabels();
    return m_table;
}

ElNr LabelElementSpace::getLoadedElement(const char* label) const
{
    if (!m_labelsLoaded || !label || !*label)
        return NoElementNr;
    const ElNr n = m_table->numberOf(label);
    return n != NoElementNr && rootHolds(n) ? n : NoElementNr;
}

void LabelElementSpace::resetError()
{
    m_data->resetError();
}

const std::string& LabelElementSpace::getLabel(ElNr n)
{
    if (n < 0) {
        const int i = temporaryIndexOf(n);
        return i < 0 ? m_NoNameString : m_temporaryLabels[static_cast<size_t>(i)];
    }
    if (tableNames(n)) {
        if (!m_table->carried(n)) {
            m_data->localError(varnu::RuntimeError,
                               notCarriedText(*m_session, "The label of element " + std::to_string(n)).c_str());
        }
        return m_table->label(n);
    }
    const std::string* numbered = numberedLabel(n);
    return numbered ? *numbered : m_NoNameString;
}

bool LabelElementSpace::labelCarried(ElNr n)
{
    return n < 0 || !tableNames(n) || m_table->carried(n);
}

std::string LabelElementSpace::foldedLabel(const char* label)
{
    std::string folded(label ? label : "");
    for (char& c : folded)
        c = static_cast<char>(Common::ci_char_traits::fold(c));
    return folded;
}

ElNr LabelElementSpace::findTemporary(const char* label) const
{
    if (m_temporaryIndex.empty())
        return NoElementNr;
    const auto it = m_temporaryIndex.find(foldedLabel(label));
    return it == m_temporaryIndex.end() ? NoElementNr : m_temporaryNumbers[static_cast<size_t>(it->second)];
}

int LabelElementSpace::temporaryIndexOf(ElNr n) const
{
    // The numbers in use descend.
    const auto end = m_temporaryNumbers.begin() + m_temporaryCount;
    const auto it = std::lower_bound(m_temporaryNumbers.begin(), end, n, std::greater<ElNr>());
    return it != end && *it == n ? static_cast<int>(it - m_temporaryNumbers.begin()) : -1;
}

void LabelElementSpace::indexTemporary(int i)
{
    m_temporaryIndex.emplace(foldedLabel(m_temporaryLabels[static_cast<size_t>(i)].c_str()), i);
}

ElNr LabelElementSpace::findLabel(const char* label)
{
    internalGetLabels();
    ElNr n = m_table->numberOf(label);
    if (n == NoElementNr)
        n = findTemporary(label);
    if (n == NoElementNr && !m_numberedIndex.empty()) {
        const auto numbered = m_numberedIndex.find(foldedLabel(label));
        if (numbered != m_numberedIndex.end())
            n = numbered->second;
    }
    return n;
}

ElNr LabelElementSpace::getElement(const char* label)
{
    if (!label || !*label) {
        internalGetLabels();
        return NoElementNr;
    }
    const ElNr n = findLabel(label);
    // A label of the table that left the root set (here or on the host) is
    // named, but no element of it.
    return n < 0 || rootHolds(n) ? n : NoElementNr;
}

ElNr LabelElementSpace::getLeftElement(const char* label)
{
    internalGetLabels();
    if (!label || !*label)
        return NoElementNr;
    const ElNr n = m_table->numberOf(label);
    return n > 0 && m_table->named(n) && !m_table->member(n) ? n : NoElementNr;
}

bool LabelElementSpace::rootHolds(ElNr n) const
{
    if (m_rootSet && m_rootSet->isDeleted(n))
        return false;
    if (m_table && m_table->member(n))
        return true;
    // A label this session numbered, which joins the root set with the
    // insert of its flush; or a label the table names that left the root
    // set, inserted again and not sent yet.
    return numberedLabel(n) != nullptr || (m_rootSet && m_rootSet->hasRealInsert(n));
}

bool LabelElementSpace::obtainElement(const char* label)
{
    return obtainElement(label, *m_data);
}

void LabelElementSpace::requireAddable(const char* label, const ErrorHandler& writer)
{
    if (!label || !*label || findLabel(label) != NoElementNr)
        return;
    requireCarried(writer, *m_session, "label", label);
    requireRoom(writer, *m_session, "label", 0, label, std::strlen(label));
}

bool LabelElementSpace::obtainElement(const char* label, const ErrorHandler& writer)
{
    if (!label || !*label)
        m_data->localError(varnu::InvalidUse, kEmptyLabel);
    // A label the host numbered (the table names it, also when it left the
    // root set) keeps its number: it is no new label.
    const ElNr n = findLabel(label);
    if (n != NoElementNr) {
        s_StackElementNr = n;
        return false;
    }
    // A label the session's encoding does not hold, or one longer than a
    // request of new labels can carry, could never be sent and would fail
    // every realisation: refused before it takes a number, named with the
    // set written.
    requireCarried(writer, *m_session, "label", label);
    requireRoom(writer, *m_session, "label", 0, label, std::strlen(label));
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
    indexTemporary(m_temporaryCount);
    ++m_temporaryCount;
    return number;
}

bool LabelElementSpace::validElnr(ElNr n)
{
    if (n < 0)
        return temporaryIndexOf(n) >= 0;
    return tableNames(n) || numberedLabel(n) != nullptr;
}

bool LabelElementSpace::tableNames(ElNr n)
{
    internalGetLabels();
    if (n < 0)
        return false;
    if (n < m_table->count())
        return m_table->named(n);
    // Beyond the table: a label another session added since it was loaded,
    // unless this session numbered it itself.
    if (!KeptCopy::looksBeyondTable(n, m_unnamedFrom, numberedLabel(n) != nullptr))
        return false;
    reloadLabels();
    if (n < m_table->count())
        return m_table->named(n);
    // The host's own table does not reach it: no label, and none of the
    // numbers this far is looked for again with a reload until a change
    // query asks for the table.
    m_unnamedFrom = m_table->count();
    return false;
}

bool LabelElementSpace::isMember(ElNr n)
{
    return tableNames(n) && m_table->member(n);
}

int LabelElementSpace::loadedElementCount()
{
    internalGetLabels();
    return m_table->memberCount();
}

bool LabelElementSpace::requireElementCount(int count)
{
    if (count == loadedElementCount() || (m_countCheckedTable == m_tableLoads && m_countChecked == count))
        return false;
    reloadLabels();
    m_countCheckedTable = m_tableLoads;
    m_countChecked = count;
    return true;
}

void LabelElementSpace::keepNumbered(ElNr n, const std::string& label)
{
    m_numberedLabels[n] = label;
    m_numberedIndex[foldedLabel(label.c_str())] = n;
}

const std::string* LabelElementSpace::numberedLabel(ElNr n) const
{
    if (m_numberedLabels.empty())
        return nullptr;
    const auto it = m_numberedLabels.find(n);
    return it == m_numberedLabels.end() ? nullptr : &it->second;
}

void LabelElementSpace::forgetNumbered(ElNr n)
{
    const auto it = m_numberedLabels.find(n);
    if (it == m_numberedLabels.end())
        return;
    const auto indexed = m_numberedIndex.find(foldedLabel(it->second.c_str()));
    if (indexed != m_numberedIndex.end() && indexed->second == n)
        m_numberedIndex.erase(indexed);
    m_numberedLabels.erase(it);
}

void LabelElementSpace::pruneNumbered()
{
    std::vector<ElNr> shown;
    for (const auto& numbered : m_numberedLabels) {
        if (m_table->named(numbered.first))
            shown.push_back(numbered.first);
    }
    for (ElNr n : shown)
        forgetNumbered(n);
}

bool LabelElementSpace::knowsHostNumber(ElNr n)
{
    // A number the table holds without a label (a hole the host never gave)
    // would show an element neither empty nor named.
    return n >= 0 && (tableNames(n) || numberedLabel(n) != nullptr);
}

void LabelElementSpace::reloadLabels()
{
    LOG4CXX_DEBUG(logger, m_name << ": loading the label table once more");
    requestLabels();
    internalGetLabels();
}

std::vector<ElNr> LabelElementSpace::hostMembers()
{
    reloadLabels();
    const std::shared_ptr<const LabelTable> loaded = table();
    std::vector<ElNr> members;
    for (ElNr n = 0; n < loaded->count(); ++n) {
        if (loaded->member(n))
            members.push_back(n);
    }
    return members;
}

void LabelElementSpace::onChanged()
{
    LOG4CXX_TRACE(logger, m_name << ": onChanged()");
    m_unnamedFrom = std::numeric_limits<ElNr>::max();
    m_heldMissing.clear();
    requestLabels();
}

bool LabelElementSpace::tableShowsMember(const char* label)
{
    internalGetLabels();
    return m_table->member(m_table->numberOf(label));
}

bool LabelElementSpace::heldMissing(const char* label) const
{
    return label && m_heldMissing.count(foldedLabel(label)) != 0;
}

void LabelElementSpace::holdMissing(const char* label)
{
    if (label)
        m_heldMissing.insert(foldedLabel(label));
}

bool LabelElementSpace::isInteger()
{
    return false;
}

void LabelElementSpace::sendNewLabels(int requestNr)
{
    // A request must fit one transport frame: the labels beyond the first
    // request's go once every space's first request answered, one request
    // after the other (settleRefusedLabels), and the realisation's wait
    // counts only the first.
    const int first = labelsFitting(0, m_temporaryCount);
    int unused;
    {
        Common::ScopedLock guard(m_data->getLock());
        unused = static_cast<int>(m_temporaryLabels.size()) - m_temporaryCount;
        m_temporaryLabels.resize(static_cast<size_t>(m_temporaryCount));
        m_temporaryNumbers.resize(static_cast<size_t>(m_temporaryCount));
        m_unsent = m_temporaryCount - first;
    }
    if (unused > 0)
        m_session->returnBufferSize(unused * kSlotBytes);
    if (first < m_temporaryCount)
        m_session->expectNumbers(first - m_temporaryCount);
    sendSlice(requestNr, 0, first);
}

int LabelElementSpace::labelsFitting(int first, int count)
{
    return textsFitting(*m_session, count, 0, [this, first](int i, const char*& text, std::size_t& length) {
        const std::string& label = m_temporaryLabels[static_cast<size_t>(first + i)];
        text = label.data();
        length = label.size();
    });
}

void LabelElementSpace::sendSlice(int requestNr, int first, int count)
{
    std::vector<std::string> labels;
    {
        // Hands the lists over to the thread that will renumber them.
        Common::ScopedLock guard(m_data->getLock());
        m_sentFirst = first;
        m_sentCount = count;
        m_refused = false;
        labels.assign(m_temporaryLabels.begin() + first, m_temporaryLabels.begin() + first + count);
    }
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
    const size_t sent = static_cast<size_t>(m_sentCount);
    const bool negative = std::any_of(numbers.begin(), numbers.end(), [](int n) { return n < 0; });
    if (numbers.size() != sent || negative) {
        std::ostringstream text;
        text << "Invalid answer to the new labels of " << m_name << ": " << numbers.size() << " numbers for " << sent
             << " labels" << (negative ? ", negative numbers among them." : ".");
        m_session->rejectAnswer(requestNr, text.str().c_str());
        return;
    }
    const auto first = m_temporaryNumbers.begin() + m_sentFirst;
    const std::vector<ElNr> temporaries(first, first + m_sentCount);
    RenumberArray array = m_session->getRenumberArray(requestNr, temporaries, numbers);
    if (!array.isValid())
        return;
    for (size_t i = 0; i < sent; ++i)
        keepNumbered(numbers[i], m_temporaryLabels[static_cast<size_t>(m_sentFirst) + i]);
    // A slice of the lists was sent to find the labels the host refuses:
    // the sets take the numbers once every slice answered.
    if (m_sentFirst == 0 && m_sentCount == m_temporaryCount) {
        for (BaseSet* set : m_sets)
            set->renumber(array);
        emptyTemporaryLists();
    }
    m_session->renumbered(requestNr, static_cast<int>(numbers.size()));
}

void LabelElementSpace::refused(const int32_t& requestNr, const DUVE::Status& status)
{
    LOG4CXX_DEBUG(logger, m_name << ": " << m_sentCount << " new labels of request " << requestNr << " refused");
    // Counted first: a refusal of an earlier request must not stand for the
    // request in flight.
    if (!m_session->labelsRefused(requestNr, m_sentCount))
        return;
    m_refused = true;
    m_refusal = status;
}

bool LabelElementSpace::settleRefusedLabels(int requestNr, const Common::Time& deadline)
{
    DUVE::Status refusal;
    bool refusedFirst;
    int first;
    int count;
    int unsent;
    {
        Common::ScopedLock guard(m_data->getLock());
        refusedFirst = m_refused;
        unsent = m_unsent;
        if (!refusedFirst && unsent == 0)
            return true;
        m_refused = false;
        refusal = m_refusal;
        first = m_sentFirst;
        count = m_sentCount;
    }
    std::vector<varnu::VarnuMessage> report;
    std::vector<int> refused;
    bool settled = true;
    try {
        if (refusedFirst)
            settled = isolateRefused(requestNr, deadline, first, count, refusal, report, refused);
        // The labels the first request could not carry, a request at a time.
        while (settled && unsent > 0) {
            first = m_temporaryCount - unsent;
            count = labelsFitting(first, unsent);
            unsent -= count;
            {
                Common::ScopedLock guard(m_data->getLock());
                m_unsent = unsent;
            }
            settled = sendAndSettle(requestNr, deadline, first, count, report, refused);
        }
    } catch (...) {
        // The realisation failed meanwhile; what was found is told all the
        // same.
        m_session->keepRefusals(report);
        throw;
    }
    if (!settled) {
        keepLabelsWaiting(refused);
        m_session->keepRefusals(report);
        return false;
    }
    // Every label not refused has its number now; the sets' inserts of the
    // refused ones find none and go.
    const RenumberArray array = m_session->getRenumberArray(requestNr, {}, {});
    {
        Common::ScopedLock guard(m_data->getLock());
        for (BaseSet* set : m_sets)
            set->renumber(array);
        emptyTemporaryLists();
    }
    m_session->keepRefusals(report);
    return true;
}

void LabelElementSpace::keepNewLabelsWaiting()
{
    keepLabelsWaiting({});
}

void LabelElementSpace::keepLabelsWaiting(const std::vector<int>& refused)
{
    // Held throughout: an answer still being taken on a call-back thread
    // ends first (later ones are stale).
    Common::ScopedLock guard(m_data->getLock());
    if (m_temporaryCount == 0)
        return;
    std::vector<ElNr> temporaries;
    std::vector<std::string> labels;
    for (int i = 0; i < m_temporaryCount; ++i) {
        if (std::find(refused.begin(), refused.end(), i) != refused.end())
            continue;
        temporaries.push_back(m_temporaryNumbers[static_cast<size_t>(i)]);
        labels.push_back(m_temporaryLabels[static_cast<size_t>(i)]);
    }
    std::vector<ElNr> waiting;
    const RenumberArray array = m_session->keepWaiting(temporaries, waiting);
    for (BaseSet* set : m_sets)
        set->renumber(array);
    emptyTemporaryLists();
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (!isTemporaryElNr(waiting[i]))
            continue;
        m_temporaryLabels.push_back(labels[i]);
        m_temporaryNumbers.push_back(waiting[i]);
    }
    m_temporaryCount = static_cast<int>(m_temporaryNumbers.size());
    for (int i = 0; i < m_temporaryCount; ++i)
        indexTemporary(i);
    LOG4CXX_WARN(logger, m_name << ": " << m_temporaryCount << " new labels wait for the next flush");
}

bool LabelElementSpace::isolateRefused(int requestNr, const Common::Time& deadline, int first, int count,
                                       const DUVE::Status& refusal, std::vector<varnu::VarnuMessage>& report,
                                       std::vector<int>& refused)
{
    if (count == 1) {
        std::string label;
        ElNr number;
        {
            Common::ScopedLock guard(m_data->getLock());
            label = m_temporaryLabels[static_cast<size_t>(first)];
            number = m_temporaryNumbers[static_cast<size_t>(first)];
        }
        // First the set the application added the label to and the label
        // (what a thrown report shows alone), then the host's own texts.
        const std::string text =
            "The host refused the new label '" + shownText(*m_session, label) + "'; it is dropped with the writes that need it.";
        report.push_back(varnu::VarnuMessage{varnu::RuntimeError, addedToName(number) + ": " + text});
        m_data->statusMessages(refusal, report);
        m_session->noteRefusedLabel(number, label);
        refused.push_back(first);
        return true;
    }
    const int half = count / 2;
    return sendAndSettle(requestNr, deadline, first, half, report, refused) &&
           sendAndSettle(requestNr, deadline, first + half, count - half, report, refused);
}

bool LabelElementSpace::sendAndSettle(int requestNr, const Common::Time& deadline, int first, int count,
                                      std::vector<varnu::VarnuMessage>& report, std::vector<int>& refused)
{
    m_session->expectNumbers(count);
    sendSlice(requestNr, first, count);
    if (!m_session->waitForSliceNumbers(deadline))
        return false;
    bool refusedAgain;
    DUVE::Status again;
    {
        Common::ScopedLock guard(m_data->getLock());
        refusedAgain = m_refused;
        again = m_refusal;
        m_refused = false;
    }
    return !refusedAgain || isolateRefused(requestNr, deadline, first, count, again, report, refused);
}

std::string LabelElementSpace::addedToName(ElNr number) const
{
    // The sets keep their temporary inserts until every slice answered.
    for (const BaseSet* set : m_sets) {
        if (set->addedTemporary(number))
            return set->getName();
    }
    return m_name;
}

void LabelElementSpace::emptyTemporaryLists()
{
    std::vector<std::string>().swap(m_temporaryLabels);
    std::vector<ElNr>().swap(m_temporaryNumbers);
    std::unordered_map<std::string, int>().swap(m_temporaryIndex);
    m_temporaryCount = 0;
    m_growStep = kFirstGrowStep;
    m_sentFirst = 0;
    m_sentCount = 0;
    m_refused = false;
    m_unsent = 0;
}

void LabelElementSpace::dropNewLabels(const RenumberArray& map)
{
    Common::ScopedLock guard(m_data->getLock());
    if (m_temporaryCount == 0)
        return;
    LOG4CXX_WARN(logger, m_name << ": " << m_temporaryCount << " new labels were not realised and are dropped");
    // The sets drop their inserts of the labels the map gives no number (a
    // slice the host numbered while the space looked for a refused label
    // keeps its inserts).
    for (BaseSet* set : m_sets)
        set->renumber(map);
    emptyTemporaryLists();
}

bool LabelElementSpace::rootSetDeleted(ElNr n)
{
    return m_rootSet && m_rootSet->isDeleted(n);
}

void LabelElementSpace::clearBuffers()
{
    ElementSpace::clearBuffers();
    Common::ScopedLock guard(m_data->getLock());
    emptyTemporaryLists();
    // Their inserts are dropped: the host's table will not show them.
    std::unordered_map<ElNr, std::string>().swap(m_numberedLabels);
    std::unordered_map<std::string, ElNr>().swap(m_numberedIndex);
}

ElNr LabelElementSpace::ordToElNr(int ordinal)
{
    if (ordinal <= 0)
        return NoElementNr;
    if (m_hasInsert || m_hasDelete)
        m_session->flush(Flush::Waiting, Flush::KeepForTheNextReport);
    internalGetLabels();
    return m_table->ordToElNr(ordinal);
}

int LabelElementSpace::elNrToOrd()
{
    if (m_hasInsert || m_hasDelete)
        m_session->flush(Flush::Waiting, Flush::KeepForTheNextReport);
    const ElNr n = s_StackElementNr;
    // A label that left the root set has no ordinal.
    if (n < 0 || !isMember(n))
        return -1;
    return m_table->elNrToOrd(n);
}

void LabelElementSpace::requireLabels(const char* const* labels, int n, const ErrorHandler& writer) const
{
    WireEncoding encoding(*m_session);
    for (int i = 0; i < n; ++i) {
        if (!labels[i] || !*labels[i])
            m_data->localError(varnu::InvalidUse, kEmptyLabel);
        const std::size_t length = std::strlen(labels[i]);
        encoding.requireCarried(writer, "label", labels[i], length);
        requireRoom(writer, *m_session, "label", 0, labels[i], length);
    }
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
        requireLabels(labels, n, *set->getErrorHandler());
        // A list that replaces the set clears it with its first call, and the
        // host drops the values over every member that call leaves out, also
        // one a later call brings back: the labels the host holds go first
        // (the new ones keep their order among themselves, which numbers
        // them), and when they all fit the first call it clears the set.
        // When they do not, the list goes as inserts alone (kept: the
        // numbers sent), and the members it left out are deleted after.
        // Which labels the host holds is the host's table's to say, not the
        // kept one's: another session may have added some since. A list
        // longer than one call that names a label the kept table shows as no
        // member has the table loaded again first (KeptCopy::settleListMembers).
        internalGetLabels();
        std::vector<const char*> ordered(labels, labels + n);
        int knownCount = 0;
        if (clearFirst) {
            KeptCopy::settleListMembers(*this, ordered, entriesPerCall(*m_session, kNumberBytes));
            knownCount = static_cast<int>(
                std::stable_partition(ordered.begin(), ordered.end(),
                                      [this](const char* label) { return tableShowsMember(label); }) -
                ordered.begin());
        }
        // A chunk goes in one call: flushInserts would cut a longer one.
        const int64_t perCall = entriesPerCall(*m_session, kNumberBytes);
        bool clearing = clearFirst;
        std::vector<ElNr> kept;
        // clearFirst rides on the first call that carries elements: a chunk
        // whose labels the host all refused sends nothing.
        bool first = true;
        int next = 0;
        while (next < n) {
            internalGetLabels();
            int64_t newBytes = 0;
            int64_t elementBytes = 0;
            bool madeNew = false;
            while (next < n) {
                const char* label = ordered[static_cast<size_t>(next++)];
                // A label the table names keeps its number, a member or not.
                const ElNr known = m_table->numberOf(label);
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
                if (full || elementBytes >= maxTransmit || elementBytes >= perCall * kNumberBytes ||
                    newBytes + elementBytes >= maxBuffer)
                    break;
            }
            m_session->waitForFlushes();
            if (madeNew) {
                m_session->prepareRenumberArray();
                const int requestNr = m_session->getCurrentRequestNr();
                sendNewLabels(requestNr);
                m_session->waitForRealizeLabels();
                try {
                    settleRefusedLabels(requestNr, Common::Time());
                } catch (InternalException&) {
                    m_session->abandonRealisation(false);
                    throw;
                }
            }
            // The first chunk did not take every label the host holds.
            if (first && next < knownCount)
                clearing = false;
            if (clearFirst && !clearing)
                set->explicitRealInserts(kept);
            if (set->flushInserts(m_session->getCurrentRequestNr(), first && clearing, Common::Time()))
                first = false;
        }
        // The host refused every label of the list: the set is emptied on the
        // host all the same, as the client copy was.
        if (first && clearing)
            set->sendEmptyReplacement(m_session->getCurrentRequestNr());
        m_session->waitForFlushes();
        if (clearFirst && !clearing) {
            set->removeMembersBut(m_session->getCurrentRequestNr(), kept);
            m_session->waitForFlushes();
        }
    } catch (Session::FlushException&) {
        m_session->handleFlushErrors();
    }
}

} // namespace duzo4rar
