#ifndef E2E_SESSIONSRULESTEP_H
#define E2E_SESSIONSRULESTEP_H

#include <set>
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
// value as its label ("" the empty element), each label as the host first
// numbered it; a step marked cased spells the labels it hands over with
// their ASCII letters in the other case (the same labels). A writer may
// also take reader steps, read through its own session. A plain value.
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
        AppendLabels, // target.appendLabels(list)
        // The whole of target (a view fixing position 0 to label when label
        // is set) written at once with setValues (option 1: setValuesCMO)
        // over the domain the session answers (its counts and walks), the
        // values counted from value (an element identifier's: the labels of
        // list in turn, or none); extra.add(extraLabel) buffered first when
        // extra is set (count 1: extra, a free position's set, walked only
        // after the call, which reads it after the flush the add needs).
        WriteArray,
        // target.add(label) buffered, then the element value label written
        // at once: into the scalar "best" (value "best"; option 1 through an
        // element object), or into "EP" at key (value "EP").
        AddAndWrite,
        // Identifier target written through the writer's tuple in slot:
        // option 0 sets it to key first (labels its domain sets lack added
        // first, buffered, so that they hold the new labels' temporary
        // numbers), option 1 writes through it as it stands (holding key);
        // then the value read back through it.
        WriteHeld,
        // The whole of identifier target emptied, or a view of it fixing
        // position 0 to label (held in the writer's slot across its steps,
        // so that a count it keeps meets another session's writes): option
        // 0 empty(), 1 getCardinality() then empty(), 2 getCardinality()
        // only (nothing written).
        EmptyData,
        // The entries of identifier target written by tuple and sent with
        // flush() (the host may refuse some), then at once: option 0 the
        // whole of target written with setValues over the domain the
        // session answers (values counted from value), 1 a read at key, 2
        // the whole of identifier extra emptied, 3 getCardinality() of
        // target.
        SendThen,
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
        Poll, // the procedure "Wait" (0 ms), then updateData(changed, 0); target.close() between them when set
        Open, // target opened, nothing read
        CloseAll, // closeAllData; what it ended closed after it, opened again when next read
        // Identifier target read at the tuple of the reader's value iteration
        // in slot (a join over the domains both share).
        Join,
        // Set target closed by the application (its walks and held elements
        // ended first); an identifier over it may keep it.
        Close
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
    // What the kind makes of it (see each kind): walks 1, each element's
    // ordinal asked before its label; iterations 1, each entry read again
    // by the iteration's own tuple (and tupleValid), 2 (IterateMore) a
    // reset first; ReadHeld 0 label, ordinal, contains, 1 ordinal first, 2
    // the ordinal only, 3 contains only.
    int option = 0;
    // The labels the step hands over spelled in the other ASCII case.
    bool cased = false;
    // A writer's step from the copies its session keeps: it does not learn
    // first what other writers committed since it last did.
    bool stale = false;
    std::string extra;
    std::string extraLabel;

    bool isWriter() const { return kind <= SendThen; }
    // Whether the kind writes (a writer actor also takes reader kinds).
    static bool writes(Kind kind) { return kind <= SendThen; }
    // The step as a reader follows it: "r1: T0 walk #0 begins, 5 elements"
    // (a writer's reads "w0: ..." where writerActor says so).
    std::string describe(bool writerActor = false) const;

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
    // Small frames: a writer's MaxTransmitSize and MaxBufferSize at their
    // least (5120, 16384: a list of more than 1,280 numbers takes more than
    // one call), a reader's frame limit at 4 KiB (a set's contents of more
    // than about 760 numbers come in several chunks).
    bool small = false;
};

// Texts and what an 8-bit session makes of them.
struct EncodedText {
    // text with its ASCII letters in the other case: the same label.
    static std::string otherCase(const std::string& text);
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

// The roads the environment switches off (VARNU_SESSIONS_RULE_OFF, names
// separated by commas; SessionsRuleGenerator says which), while faults they
// find are open.
std::set<std::string> roadsSwitchedOff();

// Fields of one line, each escaped so that no tab or line end is left in it.
std::string joinFields(const std::vector<std::string>& fields);
std::vector<std::string> splitFields(const std::string& line);
// A list as one field (its count, then its items), and back.
std::string joinList(const std::vector<std::string>& items);
std::vector<std::string> splitList(const std::string& field);

} // namespace E2e

#endif
