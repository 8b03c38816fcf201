#ifndef E2E_FLUSHRULEKNOWLEDGE_H
#define E2E_FLUSHRULEKNOWLEDGE_H

#include "FlushRuleModel.h"
#include "FlushRuleStep.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// What a generated run knows besides what the host must hold, and the
// bounds it keeps its steps in so that the model can say what each does:
// - a label another session removed is burnt: the writing session may still
//   believe in it until a change query tells it otherwise, so no later step
//   names it;
// - another session removes only labels the writing session's set writes
//   never touched (the host would put a label back that a late insert
//   names) and no label an element value holds (the host refuses a whole
//   flush with a value outside its range, and leaves values whose label
//   left); the writing session removes no such label either;
// - a label the host refuses stays refused: steps name it only where a write
//   through it must come to nothing;
// - whole arrays go only over domains whose sets the model knows surely and
//   that no other session changed during the session (the session's order of
//   a set is its own to give);
// - three roads the runs keep off, where the library goes its own way: an
//   insert refused at the write names no label missing from its sets (the
//   labels before the refused one are added all the same); a set is emptied
//   only while nothing is buffered (empty() reaches the host ahead of the
//   writes buffered before it, which the host then refuses); a scalar view
//   names no label whose insert into its set may still be buffered (its
//   write goes ahead of the insert).
// A plain value, used by one thread.
class FlushRuleKnowledge {
public:
    // frameLimit: the session's maxFrameSize, 0 for the transport's default.
    explicit FlushRuleKnowledge(int frameLimit);

    // What the content of a label or a text says of it.
    static bool refusedByHost(const std::string& label) { return label.size() > 1024; }
    static bool badEncoding(const std::string& text);
    // Whether a text is beyond what one flush carries (positions: the
    // identifier's dimension; the generator keeps its texts far from it).
    bool tooLong(const std::string& text) const;

    // A label that set surely holds and a step may name.
    bool usable(const FlushRuleModel& model, const std::string& set, const std::string& label) const;
    std::vector<std::string> usableMembers(const FlushRuleModel& model, const std::string& set) const;
    // A label of the writing session's new labels that the host refuses,
    // written into set during this session.
    bool refusedIn(const std::string& set, const std::string& label) const;
    const std::set<std::string>& refusedLabels(const std::string& set) const;
    // A label the model never saw in set's root set, nor refused: new.
    bool fresh(const FlushRuleModel& model, const std::string& set, const std::string& label) const;
    // Whether the writing session may remove label from set.
    bool removable(const std::string& set, const std::string& label) const;
    // Whether another session may remove label from set.
    bool removableElsewhere(const FlushRuleModel& model, const std::string& set, const std::string& label) const;
    // Whether a whole array over the identifier's domain may be written.
    bool arrayWritable(const FlushRuleModel& model, const std::string& identifier) const;

    // Whether step may run now (a replay leaves out what may not).
    bool applicable(const FlushRuleStep& step, const FlushRuleModel& model) const;

    // What the runner learnt.
    void touched(const std::string& set, const std::string& label);
    void holdsValue(const std::string& range, const std::string& label);
    void refused(const std::string& set, const std::string& label);
    void removedElsewhere(const std::string& set, const std::string& label);
    // A session began.
    void sessionBegins();
    // Whether the session holds no buffered write: after a report point that
    // sent everything or clearBuffers, until the next buffered write.
    void nothingBuffered(bool none) { m_nothingBuffered = none; }

    int frameLimit() const { return m_frameLimit; }

private:
    // Keys of the form "<root>|<label>".
    static std::string at(const std::string& set, const std::string& label);
    bool valueUsable(const FlushRuleModel& model, const std::string& identifierOrScalar,
                     const std::string& value) const;
    bool keyUsable(const FlushRuleModel& model, const std::vector<std::string>& domains,
                   const std::vector<std::string>& key, bool refusedAllowed) const;

    int m_frameLimit;
    std::set<std::string> m_burnt;
    std::set<std::string> m_touched;
    std::set<std::string> m_values;
    std::map<std::string, std::set<std::string> > m_refused; // set -> labels, this session
    std::set<std::string> m_everRefused; // "<root>|<label>"
    std::set<std::string> m_staleRoots; // this session
    bool m_nothingBuffered = true;
};

} // namespace E2e

#endif
