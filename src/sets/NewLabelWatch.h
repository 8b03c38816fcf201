#ifndef DUZO4RAR_NEWLABELWATCH_H
#define DUZO4RAR_NEWLABELWATCH_H

#include "sets/ElNr.h"

#include <string>
#include <vector>

namespace duzo4rar {

class Element;
class ElementSpace;
class ErrorHandler;
class Session;

// The labels new to the host that one write or read needs, watched across
// the flushes it runs itself. A flush's realisation gives every temporary
// number the host's, in place, wherever the session renumbers it (element
// objects, tuple positions, a buffer's held value); a label the host refuses
// leaves UnassignedElementNr there instead, and the label is gone from its
// element space. What needed such a label is refused once the flush is over,
// naming the label, so that no number that names no element is ever sent.
//
// Lives on the stack of one operation; the element objects and numbers it
// watches must outlive it. Application thread only; no lock.
class NewLabelWatch {
public:
    // Watches element when it holds a temporary number now: its label is
    // taken from its set's element space while the space still holds it.
    void watch(const Element& element);
    // The same for the temporary number held at number (renumbered in
    // place) of space.
    void watch(const ElNr& number, ElementSpace& space);
    // Whether anything is watched.
    bool empty() const { return m_watched.empty(); }
    // The label of the first watched holder that names no element now (the
    // host refused it); null when every label was realised or is still new.
    const std::string* refusedLabel() const;
    // Code 5 through handler (its owner's name first) when refusedLabel
    // answers one: "The host refused the label '<label shown>'; <outcome>".
    void requireRealised(const ErrorHandler& handler, const char* outcome) const;
    // That message for label, a label of session, thrown through handler.
    [[noreturn]] static void refuse(const ErrorHandler& handler, Session& session, const std::string& label,
                                    const char* outcome);

private:
    struct Watched {
        const Element* element; // or number
        const ElNr* number;
        std::string label;
        Session* session;
    };
    // The first watched holder that names no element now; null when none.
    const Watched* refusedWatched() const;
    std::vector<Watched> m_watched;
};

} // namespace duzo4rar

#endif
