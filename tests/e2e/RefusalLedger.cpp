/*
 * Keeps the account of the refusals one run expects and compares it with the messages that arrive.
 * Calls such as introduce, wrote and wroteThroughRefusedLabel enter what the run did; check sorts
 * one operation's messages by their text, adds to the reported counts and judges who may report
 * them; settle compares the totals and begins the next epoch. A label must be introduced before
 * the check that meets its refusal, since check finds it by its shown text. Label records outlive
 * an epoch, while entry counts and remembered writes do not.
 */
#include "RefusalLedger.h"

#include "FlushRuleStep.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace E2e {

// Keeps the first 64 bytes and adds the full length: a label of 1030 bytes ends in "... (1030
// bytes)", while one of exactly 64 stays whole.
std::string RefusalLedger::shown(const std::string& label)
{
    return label.size() > 64 ? label.substr(0, 64) + "... (" + std::to_string(label.size()) + " bytes)" : label;
}

void RefusalLedger::introduce(const std::string& label)
{
    // Introducing a label again starts its record afresh, so one further report of it is accepted.
    m_labels[label] = Label();
    // Messages carry only the shown text, so check needs this way back to the full label. Two long
    // labels with the same length and the same first 64 bytes share a key, and the later one takes
    // it.
    m_byShown[shown(label)] = label;
}

void RefusalLedger::wrote(const std::string& identifier, const Key& key)
{
    // Counts nothing yet: the write becomes a possible refusal only when removedElsewhere finds
    // it.
    m_writes.emplace_back(identifier, key);
}

void RefusalLedger::surelyRefused(const std::string& identifier)
{
    ++m_entries[identifier].sure;
}

void RefusalLedger::wroteThroughRefusedLabel(const std::string& identifier)
{
    ++m_entries[identifier].held;
}

void RefusalLedger::dropped(const std::string& identifier)
{
    Entries& entries = m_entries[identifier];
    entries.possible += entries.sure;
    entries.sure = 0;
    // The held count stays, but from now on settle takes it as an upper limit.
    entries.heldExact = false;
    // Forgetting these writes keeps a later removedElsewhere from counting them, as they will not
    // be sent.
    std::vector<std::pair<std::string, Key> > kept;
    for (const auto& write : m_writes) {
        if (write.first != identifier)
            kept.push_back(write);
    }
    m_writes.swap(kept);
}

void RefusalLedger::removedElsewhere(const std::function<bool(const std::string&, const Key&)>& hit)
{
    std::vector<std::pair<std::string, Key> > kept;
    for (const auto& write : m_writes) {
        // A hit write leaves the list as it is counted, so a second removal that also matches it
        // cannot count it twice.
        if (hit(write.first, write.second))
            ++m_entries[write.first].possible;
        else
            kept.push_back(write);
    }
    m_writes.swap(kept);
}

void RefusalLedger::cleared()
{
    for (auto& label : m_labels) {
        // An unsettled label may now go unreported without settle complaining; a second report is
        // still a problem in check.
        if (!label.second.settled)
            label.second.sure = false;
    }
    for (auto& entries : m_entries) {
        entries.second.sure = 0;
        entries.second.heldExact = false;
    }
}

std::string RefusalLedger::check(const Reports& messages, bool reportPoint,
                                 const std::set<std::string>& own, AtWrite atWrite,
                                 const std::set<std::string>& waitsFor, const std::string& reports)
{
    static const std::regex kEntries("^(\\S+): (\\d+) of (\\d+) entries refused");
    // A view's flush whose fixed element left its domain is refused whole
    // by the host, which names the element as the application wrote it (a
    // label, an integer; its number when it has neither): at least one
    // entry of the identifier.
    static const std::regex kFixedOutside(
        "^(\\S+): ('.*'|the integer -?\\d+|element number \\d+) is not in the domain set \\S+$");
    static const std::regex kHeld("^(\\S+): (\\d+) buffered writes? held (a )?new labels? the host refused");
    static const std::string kNewLabel = "The host refused the new label '";
    static const std::string kDropped = "'; it is dropped with the writes that need it.";
    static const std::string kHostText = "a label is at most 1024 bytes long";
    // Findings are joined with "; " instead of stopping at the first, so one failure shows
    // everything wrong with the operation.
    std::string problems;
    const auto problem = [&problems](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    bool refusedAtWrite = false;
    bool reportedThose = false;
    int labelRefusals = 0;
    int hostTexts = 0;
    // Per identifier, the counted messages of the report being read.
    std::map<std::string, int> entryMessages;
    auto nextReport = messages.starts.begin();
    for (size_t i = 0; i < messages.size(); ++i) {
        const varnu::VarnuMessage& m = messages[i];
        if (nextReport != messages.starts.end() && *nextReport == i) {
            // The one-message rule holds within a report. With starts 0 and 2, messages 0 and 1
            // share counters and message 2 begins anew.
            entryMessages.clear();
            ++nextReport;
        }
        const std::string coded = std::to_string(m.code) + " " + FlushRuleStep::shownText(m.text);
        // The match keeps iterators into m.text, which stays valid because m refers to the element
        // in messages.
        std::smatch entries;
        const size_t newLabel = m.text.find(kNewLabel);
        // Every message the rules name is a runtime refusal, code 5.
        if (m.code != varnu::RuntimeError) {
            problem("unexpected code: " + coded);
            continue;
        }
        if (newLabel != std::string::npos) {
            ++labelRefusals;
            const size_t from = newLabel + kNewLabel.size();
            const size_t to = m.text.find(kDropped, from);
            // If the closing words are missing, everything after the opening quote is looked up as
            // the label.
            const auto label = m_byShown.find(m.text.substr(from, to == std::string::npos ? to : to - from));
            if (label == m_byShown.end()) {
                problem("a refusal of a label the run did not make the host refuse: " + coded);
                continue;
            }
            // The count runs across operations and epochs, so a repeat is noticed however late it
            // comes.
            if (++m_labels[label->second].reports > 1)
                problem("reported again: " + coded);
            if (!reportPoint && !own.count(label->second))
                problem("reported by an operation that flushes for itself: " + coded);
        } else if (m.text.find(kHostText) != std::string::npos) {
            ++hostTexts;
            if (!reportPoint && own.empty())
                problem("reported by an operation that flushes for itself: " + coded);
        } else if (std::regex_search(m.text, entries, kHeld)) {
            m_entries[entries[1]].heldReported += std::atol(entries[2].str().c_str());
            if (!reportPoint && own.empty())
                problem("reported by an operation that flushes for itself: " + coded);
        } else if (std::regex_search(m.text, entries, kEntries) ||
                   std::regex_search(m.text, entries, kFixedOutside)) {
            const bool counted = entries.size() > 2 && entries[2].matched;
            if (counted && ++entryMessages[entries[1]] > 1)
                problem("the refused entries of " + entries[1].str() + " came in more than one message: " + coded);
            m_entries[entries[1]].reported += counted ? std::atol(entries[2].str().c_str()) : 1;
            reportedThose = reportedThose || entries[1] == reports;
            if (!reportPoint && !waitsFor.count(entries[1]))
                problem("reported by an operation that flushes for itself: " + coded);
        } else if (atWrite != NotAtWrite && m.code == varnu::RuntimeError) {
            // Reached only when no known pattern matched: the operation's own refusal is
            // recognised by elimination, not by its wording.
            refusedAtWrite = true;
        } else {
            problem("unexpected: " + coded);
        }
    }
    // Both counts cover this one call, so a label's refusal and the host's text must arrive with
    // the same operation.
    if (labelRefusals != hostTexts)
        problem("the host's text came " + std::to_string(hostTexts) + " times with " +
                std::to_string(labelRefusals) + " refused labels");
    m_refusedAtWrite = refusedAtWrite;
    if (!reports.empty() && !reportedThose)
        problem(reports + ": the refused entry it sent was not reported");
    if (atWrite == AtWriteSurely && !refusedAtWrite)
        problem("the write was not refused with code 5");
    // An own label must have been reported by now, exactly once; one never introduced has 0
    // reports and is a problem too.
    for (const std::string& label : own) {
        Label& state = m_labels[label];
        if (state.reports != 1)
            problem("the operation reported its own refused label " + FlushRuleStep::shownLabel(label) + " " +
                    std::to_string(state.reports) + " times");
        // Settled here, so the next settle does not judge it again.
        state.settled = true;
    }
    return problems;
}

std::string RefusalLedger::settle()
{
    std::string problems;
    const auto problem = [&problems](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    for (auto& label : m_labels) {
        if (label.second.settled)
            continue;
        if (label.second.sure && label.second.reports != 1)
            problem("the refused label " + FlushRuleStep::shownLabel(label.first) + " was reported " +
                    std::to_string(label.second.reports) + " times");
        label.second.settled = true;
    }
    for (const auto& entries : m_entries) {
        if (entries.second.sure > 0 && entries.second.reported == 0)
            problem(entries.first + ": a refused entry was never reported");
        if (entries.second.reported > entries.second.possible)
            problem(entries.first + ": " + std::to_string(entries.second.reported) +
                    " refused entries reported where at most " + std::to_string(entries.second.possible) +
                    " writes could be refused");
        else if (entries.second.sure == entries.second.possible && entries.second.reported != entries.second.sure)
            problem(entries.first + ": " + std::to_string(entries.second.reported) +
                    " refused entries reported where exactly " + std::to_string(entries.second.sure) +
                    " writes were refused");
        // With 3 writes held and the count exact, 2 reported is a problem. After dropped or
        // cleared, 2 passes and only 4 or more fails.
        if (entries.second.heldExact ? entries.second.heldReported != entries.second.held
                                     : entries.second.heldReported > entries.second.held)
            problem(entries.first + ": " + std::to_string(entries.second.heldReported) +
                    " writes held refused labels, reported where " + (entries.second.heldExact ? "exactly " : "at most ") +
                    std::to_string(entries.second.held) + " were buffered");
    }
    // The labels are kept, so that a report repeated in a later epoch is still caught.
    m_entries.clear();
    m_writes.clear();
    return problems;
}

} // namespace E2e
