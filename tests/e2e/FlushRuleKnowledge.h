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
//   names it; one another session added is named in the next session only
//   (this one's table may not hold it), and another session writes only
//   over labels already on the host and entries this session has no write
//   of pending;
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
// - writes that go at once keep their order against what is buffered
//   before them, and the model runs them in the application's order: an
//   insert refused at the write (a label the encoding cannot carry, a text
//   the encoding cannot carry or too long for a flush) leaves every set as
//   it was; a set's empty lands after the values buffered over its
//   elements and its own buffered inserts, which it then takes with it,
//   and reports nothing; a scalar view's write lands after the set inserts
//   its labels or its element value name, and after its identifier's
//   buffered writes, whose refused entries it reports (a write that left
//   nothing buffered of them since reports them for sure) while its own
//   value lands.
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
    // Another session added label to set: the writing session's label
    // table may not hold it until its session ends, so no step of this
    // session names it.
    void addedElsewhere(const std::string& set, const std::string& label);
    // Whether every label of key is one the writing session may name.
    bool keyReadable(const FlushRuleModel& model, const std::vector<std::string>& domains,
                     const std::vector<std::string>& key) const;
    // Whether another session changed the root set of one of sets during
    // this session (what the writing session keeps of them may be stale).
    bool staleIn(const std::vector<std::string>& sets) const;
    // A session began.
    void sessionBegins();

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
    std::set<std::string> m_foreign;    // "<root>|<label>", this session
};

} // namespace E2e

#endif
