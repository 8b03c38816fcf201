#ifndef DUZO4RAR_LABELTABLE_H
#define DUZO4RAR_LABELTABLE_H

#include "sets/ElNr.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace duzo4rar {

// Whether two labels are the same label: equal ignoring ASCII letter case
// (bytes above 0x7F compare as they are). Null counts as the empty label.
bool CIEqual(const char* a, const char* b);

// One load of a label root set's label table, as the host sent it. A number
// the host gave names one label for the project's life, also after the
// label left the root set (it keeps its number and comes back with it): so
// the table holds the label of every number the host gave, and which of
// them are elements of the root set now (membership) apart. What follows
// from both: the holes (the numbers that are no element of the root set:
// never named, or named and no member), the ordinals across them, and the
// lookups by label ignoring ASCII case.
//
// A label the session's character encoding cannot carry is named all the
// same, but its text is not held: carried() says so, and it is found by no
// lookup by label.
//
// Built by the receiver while the chunks of one request arrive (put, on
// TULK threads under the receiver's lock), then complete() and never
// changed again: shared read-only (std::shared_ptr<const LabelTable>) by the
// element space and by the walks of the root set, so that a walk keeps the
// table of one load while the space loads another. Any thread once
// complete.
class LabelTable {
public:
    // Orders labels ignoring ASCII case; equal under it means CIEqual.
    struct stringLess {
        bool operator()(const char* a, const char* b) const;
    };
    // The ordinal offset when the holes are not exactly the leading numbers.
    static const int HolesOffsetSentinel = -5;

    // A table of count numbers, empty so far.
    explicit LabelTable(int count);

    // --- building (one thread at a time) ----------------------------------------
    // Number index (below count()) is label, a member of the root set or
    // not; carried false: a label the session's encoding cannot carry (its
    // text is not kept). An empty label is never a member.
    void put(std::size_t index, std::string label, bool member, bool carried);
    // The positions put so far reach up to here (storage grows as labels
    // arrive; the announced count does not size it).
    std::size_t filled() const { return m_labels.size(); }
    std::size_t room() const { return m_labels.capacity(); }
    // Makes the holes, the ordinal offset and the lookup map; the table is
    // read-only afterwards.
    void complete();

    // --- reads of a complete table -------------------------------------------
    // Numbers 0 to count() - 1.
    int count() const { return m_count; }
    // The elements of the root set.
    int memberCount() const { return m_members; }
    // Whether n (0 or more) is a number of the table with a label.
    bool named(ElNr n) const;
    // Whether n is an element of the root set in this table.
    bool member(ElNr n) const;
    // Whether the label of n (named) is one the session's encoding carries.
    bool carried(ElNr n) const;
    // The label of n (0 <= n < count()); the empty text for none and for a
    // label not carried.
    const std::string& label(ElNr n) const { return m_labels[static_cast<std::size_t>(n)]; }
    // The number of label among all named labels; NoElementNr for none. Of
    // labels equal ignoring case a member wins, then the highest number.
    ElNr numberOf(const char* label) const;
    // The number at a 1-based ordinal of the root set; NoElementNr beyond.
    ElNr ordToElNr(int ordinal) const;
    // The ordinal of n, which must be a member.
    int elNrToOrd(ElNr n) const;
    // The numbers that are no element, ascending.
    const std::vector<int>& holes() const { return m_holes; }

private:
    enum Flag : char { Member = 1, NotCarried = 2 };

    // Enters label n into the map unless a better one holds its key.
    void enter(ElNr n);

    int m_count;
    std::vector<std::string> m_labels;
    std::vector<char> m_flags;
    int m_members;
    std::vector<int> m_holes;
    int m_ordinalOffset;
    // Every key points into m_labels, at the text of the label whose number
    // the entry holds.
    std::map<const char*, int, stringLess> m_map;
};

} // namespace duzo4rar

#endif
