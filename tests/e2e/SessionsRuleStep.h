#ifndef E2E_SESSIONSRULESTEP_H
#define E2E_SESSIONSRULESTEP_H

#include <string>
#include <utility>
#include <vector>

namespace E2e {

// One step of a generated two-session run (SessionsRuleE2eTest): a public
// operation of one actor's session with every argument it takes, so that a
// run can be replayed and shortened by leaving steps out. A writer's step
// is one commit: the operation, then updateData(0). A reader's step reads
// and never writes. Labels and values are texts in UTF-8 (the actor's
// session gets them in its own encoding): an integer set's elements in
// decimal, a double as HostSnapshot::formatDouble writes it, an element
// value as its label ("" the empty element). A plain value.
struct SessionsRuleStep {
    enum Kind {
        // Writers.
        Add, // label into target (a new label, one another step removed, or one the root holds)
        Remove, // label from target, with everything that held it
        SetLabels, // target (a subset) becomes list
        Empty, // target (a subset) loses every element
        WriteValues, // entries of identifier target, by tuple (values of the kind's default remove them)
        InsertValue, // one entry by insert: labels of key its domain sets lack are added
        WriteScalar, // value into scalar target
        // Readers. A slot (number) holds one walk, iteration, element or
        // tuple of the reader across its steps.
        WalkBegin, // a set iterator over target; count elements read
        WalkMore, // count more elements of the walk in slot (a refused walk is reset first)
        IterateBegin, // a value iterator over target (blocks of ahead tuples); count entries read
        IterateMore,
        ReadTuple, // target's value at key, read by tuple
        HoldElement, // an element of set target, set to label, held in slot
        HoldTuple, // a tuple of identifier target, set to key, held in slot
        ReadHeld, // what the element or tuple in slot says now
        Contains, // target.contains(label)
        Cardinality, // target.getCardinality()
        ReadScalar, // target's value
        Poll // the procedure "Wait" (0 ms), then updateData(changed, 0)
    };

    typedef std::vector<std::string> Key;
    typedef std::pair<Key, std::string> Entry;

    int actor = 0;
    Kind kind = Poll;
    std::string target;
    std::string label;
    std::string value;
    Key key;
    std::vector<std::string> list;
    std::vector<Entry> entries;
    int slot = 0;
    int count = 0;
    int ahead = 0;

    bool isWriter() const { return kind <= WriteScalar; }
    // The step as a reader follows it: "r1: T0 walk #0 begins, 5 elements".
    std::string describe() const;

    // One line that parse() reads back (the steps a reader process runs).
    std::string serialized() const;
    // false for a line serialized() did not write.
    static bool parse(const std::string& line, SessionsRuleStep& step);
};

// One session of a generated two-session run: a writer (its steps commit
// one at a time) or a reader; its session's encoding; a reader that runs in
// a process of its own.
struct SessionsRuleActor {
    bool writer = false;
    std::string encoding = "UTF-8";
    bool process = false;
};

// Texts and what an 8-bit session makes of them.
struct EncodedText {
    // text (UTF-8) in encoding ("UTF-8", "ISO-8859-1", "ASCII"); false when
    // the encoding cannot carry it.
    static bool encode(const std::string& text, const std::string& encoding, std::string& encoded);
    static bool carries(const std::string& encoding, const std::string& text)
    {
        std::string encoded;
        return encode(text, encoding, encoded);
    }
    // A text the session gave, back in UTF-8 (an ASCII session's bytes
    // beyond ASCII as ISO-8859-1's).
    static std::string decode(const std::string& text, const std::string& encoding);
};

// Fields of one line, each escaped so that no tab or line end is left in it.
std::string joinFields(const std::vector<std::string>& fields);
std::vector<std::string> splitFields(const std::string& line);
// A list as one field (its count, then its items), and back.
std::string joinList(const std::vector<std::string>& items);
std::vector<std::string> splitList(const std::string& field);

} // namespace E2e

#endif
