#ifndef DUZO4RAR_ELEMENTSPACE_H
#define DUZO4RAR_ELEMENTSPACE_H

#include "sets/ElNr.h"

#include <string>
#include <vector>

namespace duzo4rar {

class BaseSet;
class LabelRootSet;
class Session;

// The element numbers shared by one root set and all its subsets: a label
// space per label root set (under the root set's name) and the session's one
// integer space (under "Integers"). The session owns every element space;
// sets register and unregister themselves and are never owned by the space.
// The space records whether any of its sets holds buffered inserts or
// deletes.
//
// Application thread only; the fields and s_StackElementNr are unguarded.
class ElementSpace {
public:
    ElementSpace(Session* session, const char* name);

    virtual void resetError() = 0;
    virtual ~ElementSpace();
    // The label of element number n.
    virtual const std::string& getLabel(ElNr n) = 0;
    // Makes sure the label has a number; true when it was new.
    virtual bool obtainElement(const char* label) = 0;
    // The number of a label, NoElementNr when the space has none.
    virtual ElNr getElement(const char* label) = 0;
    virtual bool validElnr(ElNr n) = 0;
    // The host changed the space's labels.
    virtual void onChanged() = 0;
    virtual bool isInteger() = 0;
    // Sends the labels new to the host, tagged with requestNr.
    virtual void realizeLabels(int requestNr) = 0;
    // Whether the root set's buffered deletes hold n.
    virtual bool rootSetDeleted(ElNr n) = 0;

    // A subset joins the space (list order is registration order).
    void registerSet(BaseSet* set);
    // Forgets the first entry of the set; an unknown set changes nothing.
    void unregisterSet(BaseSet* set);
    const char* getName() const { return m_name.c_str(); }
    // A set of the space buffered an insert.
    void signalInsert() { m_hasInsert = true; }
    bool hasInsert() const { return m_hasInsert; }
    bool hasDelete() const { return m_hasDelete; }
    const std::vector<BaseSet*>& getSets() const { return m_sets; }

    // The element number a set operation works on, carried across calls that
    // may flush and renumber it (the session's renumbering maps it when it is
    // temporary). One for the whole process.
    static ElNr s_StackElementNr;

protected:
    std::vector<BaseSet*> m_sets;
    // Null until a label root set registers; always null for integers.
    LabelRootSet* m_rootSet;
    Session* m_session;
    bool m_hasDelete;
    bool m_hasInsert;
    std::string m_name;
};

} // namespace duzo4rar

#endif
