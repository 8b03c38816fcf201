/*
 * Holds one element number of a set and translates between it and the label or ordinal the
 * application uses. Setters look the number up through the set and its element space, and getters
 * translate it back when asked, caching the label text and the ordinal. The ordinal is stamped
 * with the generation of the set's contents, so a reload makes it stale. Public operations run
 * inside guardedCall, or report straight to the call-back, so that failures become a default
 * result. When the host replaces temporary numbers or deletes elements, renumber() updates the
 * stored number. An element handed to the application ends with close(), which deletes it.
 */
#include "sets/Element.h"

#include "session/GuardedCall.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/BaseSet.h"
#include "sets/ElementSpace.h"
#include "sets/IntElement.h"
#include "sets/KeptCopy.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSet.h"
#include "sets/NewLabelWatch.h"

#include <log4cxx/logger.h>

#include <ostream>
#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Element"));

const char* const kInvalid = "Invalid element.";
const char* const kNoIntegers = "Set is no subset of Integers.";

// What asString and asInt refer to after a failure that the call-back let
// pass.
const std::string kNoLabel;
const int kNoInteger = 0;

} // namespace

Element::Element(BaseSet* set, bool internal)
    : m_set(set),
      m_errorHandler(new ErrorHandler(set->getOwningSession()->getUserCallBackSlot(), set->getName())),
      m_elementNr(UnassignedElementNr),
      m_ordinal(-1),
      m_ordinalOf(0),
      m_sessionIndex(-1),
      m_heldLabel(),
      m_refusedLabel(),
      m_handedOut(false)
{
    LOG4CXX_TRACE(logger, "set " << set->getName() << ": ctor element()");
    // An internal element keeps the session index -1, which makes close() ignore it; whoever
    // created it deletes it.
    if (!internal)
        m_sessionIndex = set->getOwningSession()->registerElement(this);
}

Element::~Element()
{
    // No reference is given back here. An owner that deletes an element while the set lives on
    // must call releaseSet() first, or the set keeps a count that nobody returns.
    m_set.forget();
    m_errorHandler = nullptr;
}

Element* Element::create(BaseSet* set, bool internal)
{
    ElementSpace* space = set->getElementSpace();
    // A set without an element space gets the plain kind.
    if (space && space->isInteger())
        return new IntElement(set, internal);
    return new Element(set, internal);
}

Element* Element::createHandedOut(BaseSet* set)
{
    Element* element = create(set, false);
    element->m_handedOut = true;
    return element;
}

const Element* Element::of(const varnu::IElement* element)
{
    // The result is null both for a null argument and for another implementation of the interface,
    // so callers can test for the two at once.
    return dynamic_cast<const Element*>(element);
}

// --- helpers ---------------------------------------------------------------------------

void Element::direct(varnu::VarnuMessageCode code, const std::string& text) const
{
    m_errorHandler->directError(code, text.c_str());
}

void Element::requireValid() const
{
    // One comparison refuses the unassigned, deleted, nonexistent and free markers, because as
    // signed numbers they all lie below -0x20000000. The empty element 0 and the temporary numbers
    // pass.
    if (m_elementNr < LowestTemporaryElementNr)
        m_errorHandler->localError(varnu::InvalidUse, kInvalid);
}

const std::string& Element::labelOfNumber() const
{
    return m_set->getElementSpace()->getLabel(m_elementNr);
}

const std::string& Element::holdLabel() const
{
    requireValid();
    const std::string& label = labelOfNumber();
    // An equal text is left alone: a pointer handed out before stays valid.
    if (label != m_heldLabel)
        m_heldLabel = label;
    // The text belongs to the element, so a pointer from getLabel() or a reference from asString()
    // lasts until a different label is held or the element is deleted.
    return m_heldLabel;
}

void Element::setElementNr(ElNr n)
{
    // The cached ordinal belongs to the number, so assigning the same number again keeps it. Code
    // that writes m_elementNr directly has to drop or replace the ordinal itself.
    if (n != m_elementNr) {
        m_elementNr = n;
        m_ordinal = -1;
        m_refusedLabel.clear();
    }
}

void Element::takeWalkPosition(ElNr n, int ordinal, bool pinned)
{
    setElementNr(n);
    // The walk offers no ordinal; getOrdinal() will work it out from the set if none is cached.
    if (ordinal < 1)
        return;
    m_ordinal = ordinal;
    // A pinned ordinal is accepted by getOrdinal() whatever the set's generation, as the walk's
    // own element needs. Otherwise the ordinal expires with the contents: stamped at generation 7,
    // it is computed anew at generation 8.
    m_ordinalOf = pinned ? kWalkOrdinal : m_set->contentsGeneration();
}

// --- setters -------------------------------------------------------------------------------

void Element::setLabel(const char* label)
{
    LOG4CXX_TRACE(logger, "setLabel(" << textOf(label) << " )");
    guardedCall(*m_errorHandler, [&] { assignLabel(label); });
}

void Element::assignLabel(const char* label)
{
    // Null and "" both select the empty element, without a lookup.
    if (!label || !*label)
        setEmpty();
    else
        internalSetLabel(label);
}

void Element::internalSetLabel(const char* label)
{
    m_ordinal = -1;
    // The number is stored before the checks, so a failure does not restore the old element: it
    // leaves NoElementNr, or the number of a label that the root set has and this set lacks.
    m_elementNr = numberOfLabel(label);
    if (m_elementNr == NoElementNr) {
        m_errorHandler->localError(
            varnu::RuntimeError, (std::string("The label '") + shownText(*m_set->getElementSpace()->getSession(), textOf(label)) + "' does not exist in the root set.").c_str());
    }
    if (!inSetNamed()) {
        m_errorHandler->localError(varnu::RuntimeError,
                                   (std::string("The label '") + shownText(*m_set->getElementSpace()->getSession(), textOf(label)) + "' does not exist in the set.").c_str());
    }
}

void Element::setIntLabel(int value)
{
    LOG4CXX_TRACE(logger, "setIntLabel()");
    guardedCall(*m_errorHandler, [&] { internalSetLabel(value); });
}

ElNr Element::numberOfLabel(const char* label) const
{
    // A label the kept table lacks (one another session added, or added
    // back, since the table was loaded) is looked for in the host's table.
    ElementSpace* space = m_set->getElementSpace();
    LabelElementSpace* labels = dynamic_cast<LabelElementSpace*>(space);
    // Element spaces that are not label spaces have no such fallback and are asked directly.
    return labels ? KeptCopy::labelNumber(*labels, label) : space->getElement(label);
}

bool Element::inSetNamed() const
{
    return KeptCopy::holdsNamed(*m_set, m_elementNr);
}

void Element::internalSetLabel(int value)
{
    m_errorHandler->localError(varnu::InvalidUse,
                               ("Setting " + std::to_string(value) + ": " + kNoIntegers).c_str());
}

void Element::setOrdinal(int ordinal)
{
    LOG4CXX_TRACE(logger, "setOrdinal(" << ordinal << " )");
    guardedCall(*m_errorHandler, [&] {
        m_ordinal = ordinal;
        m_elementNr = m_set->ordToElNr(ordinal);
        // The generation is read after the lookup, because a lookup that loads the contents may
        // change it, and an earlier stamp would make the new ordinal look stale at once.
        m_ordinalOf = m_set->contentsGeneration();
        // In a set of three elements, ordinal 5 reports "less than 5 elements" and ordinal 0
        // reports that ordinals must be positive. In both cases the element is left with
        // NoElementNr, which requireValid() refuses, so the bad ordinal is not handed out.
        if (m_elementNr != NoElementNr)
            return;
        if (ordinal < 1)
            m_errorHandler->localError(varnu::InvalidUse, "Ordinals must be positive.");
        m_errorHandler->localError(varnu::RuntimeError,
                                   ("Set contains less than " + std::to_string(ordinal) + " elements.").c_str());
    });
}

bool Element::check_setLabel(const char* label)
{
    LOG4CXX_TRACE(logger, "check_setLabel(" << textOf(label) << " )");
    return guardedCall(*m_errorHandler, false, [&] {
        m_ordinal = -1;
        m_elementNr = numberOfLabel(label);
        // A label missing from the root set or from this set gives false without a message. The
        // element still keeps the number found, even when it is outside the set.
        return m_elementNr != NoElementNr && inSetNamed();
    });
}

bool Element::check_setIntLabel(int)
{
    LOG4CXX_TRACE(logger, "check_setIntLabel()");
    // A plain element has no integer labels, so the answer is false, with no message and the
    // element unchanged.
    return false;
}

bool Element::check_setOrdinal(int ordinal)
{
    LOG4CXX_TRACE(logger, "check_setOrdinal(" << ordinal << " )");
    return guardedCall(*m_errorHandler, false, [&] {
        m_ordinal = ordinal;
        m_elementNr = m_set->ordToElNr(ordinal);
        m_ordinalOf = m_set->contentsGeneration();
        return m_elementNr != NoElementNr;
    });
}

void Element::nocheck_setLabel(const char* label)
{
    LOG4CXX_TRACE(logger, "nocheck_setLabel(" << textOf(label) << " )");
    guardedCall(*m_errorHandler, [&] {
        m_ordinal = -1;
        m_elementNr = numberOfLabel(label);
        // Only the root set is checked. The element may end up outside its own set, which
        // isElementInSet() can tell.
        if (m_elementNr == NoElementNr) {
            m_errorHandler->localError(
                varnu::RuntimeError,
                (std::string("The label '") + shownText(*m_set->getElementSpace()->getSession(), textOf(label)) +
                 "' does not exist in the root set.")
                    .c_str());
        }
    });
}

void Element::nocheck_setIntLabel(int value)
{
    LOG4CXX_TRACE(logger, "nocheck_setIntLabel()");
    direct(varnu::InvalidUse, "Setting " + std::to_string(value) + ": The set is not a subset of integers.");
}

void Element::add(const char* label)
{
    LOG4CXX_TRACE(logger, "add(char)");
    guardedCall(*m_errorHandler, [&] { internalAddLabel(label); });
}

void Element::add(int value)
{
    LOG4CXX_TRACE(logger, "add(int)");
    guardedCall(*m_errorHandler, [&] { internalAddLabel(value); });
}

void Element::internalAddLabel(const char* label)
{
    m_ordinal = -1;
    // If the set refuses the label by raising, the old number stays and only its cached ordinal is
    // gone. A label the host does not know yet can get a temporary number, which renumber()
    // replaces later.
    m_elementNr = m_set->internalAddLabel(label);
}

void Element::internalAddLabel(int value)
{
    m_errorHandler->localError(varnu::InvalidUse,
                               ("Adding " + std::to_string(value) + ": " + kNoIntegers).c_str());
}

void Element::setEmpty()
{
    LOG4CXX_TRACE(logger, "setEmpty");
    m_elementNr = 0;
    m_ordinal = -1;
}

bool Element::isEmpty() const
{
    LOG4CXX_TRACE(logger, "isEmpty");
    return m_elementNr == 0;
}

void Element::copy(const varnu::IElement* other)
{
    LOG4CXX_TRACE(logger, "copy");
    guardedCall(*m_errorHandler, [&] { assignOtherElement(other); });
}

void Element::assignOtherElement(const varnu::IElement* other)
{
    // An element of a session that shares no project with this one is
    // refused as the views refuse it; one that shares it passes as an
    // element of this session does (its root set's, a host number).
    const Element* source = of(other);
    // The session is checked first so that a foreign element gets the message about sessions. A
    // null or foreign implementation skips this and is refused by the compatibility test, so the
    // cast below it yields an element.
    if (source)
        source->requireSession(*m_errorHandler, m_set->getOwningSession());
    if (!m_set->elementCompatible(other))
        m_errorHandler->localError(varnu::InvalidUse, "The elements are not compatible.");
    const ElNr n = of(other)->getElementNr();
    if (n < LowestTemporaryElementNr)
        m_errorHandler->localError(varnu::InvalidUse, kInvalid);
    // Nothing is assigned until all checks have passed, so a failed copy leaves this element as it
    // was, unlike a failed setLabel().
    setElementNr(n);
}

// --- getters ---------------------------------------------------------------------------------

const char* Element::getLabel() const
{
    LOG4CXX_TRACE(logger, "getLabel");
    return guardedCall(*m_errorHandler, static_cast<const char*>(nullptr), [&] { return holdLabel().c_str(); });
}

Element::operator const char*() const
{
    LOG4CXX_TRACE(logger, "cast operator const char*");
    return getLabel();
}

void Element::getLabel(std::string& label) const
{
    LOG4CXX_TRACE(logger, "getLabel");
    guardedCall(*m_errorHandler, [&] {
        // Raising before the assignment leaves the caller's string untouched on failure. This form
        // copies straight from the element space and does not disturb a pointer handed out by the
        // other getLabel().
        requireValid();
        label = labelOfNumber();
    });
}

const std::string& Element::asString() const
{
    LOG4CXX_TRACE(logger, "asString");
    // A pointer goes through guardedCall because the function returns a reference: on failure it
    // refers to the constant kNoLabel, which outlives the call.
    const std::string* label = guardedCall(*m_errorHandler, &kNoLabel, [&] { return &holdLabel(); });
    return *label;
}

int Element::getIntLabel() const
{
    LOG4CXX_TRACE(logger, "getIntLabel()");
    direct(varnu::InvalidUse, kNoIntegers);
    return 0;
}

void Element::getIntLabel(int&) const
{
    LOG4CXX_TRACE(logger, "getIntLabel()");
    // The caller's variable is not written.
    direct(varnu::InvalidUse, kNoIntegers);
}

const int& Element::asInt() const
{
    LOG4CXX_TRACE(logger, "asInt");
    direct(varnu::InvalidUse, kNoIntegers);
    return kNoInteger;
}

std::string Element::shownElement() const
{
    return m_set->getElementSpace()->shownLabel(m_elementNr);
}

bool Element::labelCarried() const
{
    return m_set->getElementSpace()->labelCarried(m_elementNr);
}

void Element::printLabel(std::ostream& out) const
{
    LOG4CXX_TRACE(logger, "printLabel");
    const char* label = getLabel();
    // Null means that getLabel() failed and has already reported it, so nothing is printed.
    if (label)
        out << '\'' << label << '\'';
}

int Element::getOrdinal() const
{
    LOG4CXX_TRACE(logger, "getOrdinal");
    return guardedCall(*m_errorHandler, int(varnu::OrdinalUndefined), [&] {
        requireValid();
        // A load of the set's contents (another session's changes) may have
        // moved or taken the element.
        if (m_ordinal != -1 && (m_ordinalOf == kWalkOrdinal || m_ordinalOf == m_set->contentsGeneration()))
            return m_ordinal;
        // The set may flush on the way, which renumbers the stored element.
        ElementSpace::s_StackElementNr = m_elementNr;
        // elnrToOrd() takes no argument: it works on the number just put into the shared static,
        // so nothing else that uses that static may come between the two statements.
        m_ordinal = m_set->elnrToOrd();
        m_ordinalOf = m_set->contentsGeneration();
        return m_ordinal;
    });
}

void Element::getOrdinal(int& ordinal) const
{
    ordinal = getOrdinal();
}

// --- copies and the end ------------------------------------------------------------------------

varnu::IElement* Element::clone() const
{
    return guardedCall(*m_errorHandler, static_cast<varnu::IElement*>(nullptr), [&] {
        // An element that holds no usable number cannot be cloned; the caller gets null.
        requireValid();
        Element* copy = createHandedOut(m_set.get());
        // Only the number is copied, so the clone finds its own label and ordinal. It is
        // registered with the session and must be closed separately.
        copy->m_elementNr = m_elementNr;
        return static_cast<varnu::IElement*>(copy);
    });
}

void Element::close()
{
    LOG4CXX_TRACE(logger, "set " << (m_set ? m_set->getName() : "") << ": element close()");
    if (m_sessionIndex == -1)
        return;
    if (m_set->getOwningSession()->closeEnded(endedKey(this)))
        return;
    // The element leaves the session, and is deleted, before the set
    // reference goes: the last reference destroys the set, a failure of that
    // reaches the call-back, and the call-back may close the session, which
    // deletes every element still registered. Nothing of the element or the
    // session is touched once the set is let go.
    Common::SmartPtr<BaseSet> set(m_set);
    Session* session = set->getOwningSession();
    // This gives back the element's own reference while the local one keeps the set alive. The
    // destructor only forgets the set, so the count would otherwise never drop.
    releaseSet();
    session->closeElement(this);
    set = nullptr;
}

void Element::releaseSet()
{
    m_set = nullptr;
}

void Element::forgetSet()
{
    m_set.forget();
}

// --- what the library asks -----------------------------------------------------------------------

BaseSet* Element::getSet() const
{
    LOG4CXX_TRACE(logger, "getSet");
    return m_set.get();
}

void Element::requireSession(const ErrorHandler& handler, const Session* session) const
{
    // An element that has let go of its set has no session to compare, and passes.
    if (!m_set)
        return;
    const Session* own = m_set->getOwningSession();
    // Within its own session any number passes. In another session that shares the project, 12
    // passes but -3 is refused.
    if (own != session && (!session || !own->sharesProjectWith(*session) || !usableInOtherSession()))
        handler.localError(varnu::InvalidUse, "The element belongs to another session.");
}

bool Element::usableInOtherSession() const
{
    // Temporary numbers are given by the client, so the same one can stand for different labels in
    // two sessions.
    return !isTemporaryElNr(m_elementNr) && m_elementNr != DeletedElementNr;
}

bool Element::isElementInSet() const
{
    return m_set->inSet(m_elementNr);
}

void Element::renumber(const RenumberArray& map)
{
    if (isTemporaryElNr(m_elementNr)) {
        // The old number is kept because the refused label is looked up by it after m_elementNr
        // has been overwritten. For example -3 may become 41, or UnassignedElementNr when the
        // label was refused, and then the label is remembered for requireNotRefused().
        const ElNr temporary = m_elementNr;
        m_elementNr = map.map(temporary);
        m_ordinal = -1;
        const std::string* refused = m_elementNr == UnassignedElementNr ? map.refusedLabel(temporary) : nullptr;
        if (refused)
            m_refusedLabel = *refused;
        else
            m_refusedLabel.clear();
        return;
    }
    // Markers below zero name no element that could be deleted, and without a set there is no
    // element space to ask.
    if (m_elementNr < 0 || !m_set)
        return;
    ElementSpace* space = m_set->getElementSpace();
    if (space && space->rootSetDeleted(m_elementNr)) {
        // The marker makes later getters fail with "Invalid element." instead of answering for an
        // element that is gone.
        m_elementNr = DeletedElementNr;
        m_ordinal = -1;
    }
}

void Element::reset()
{
    m_elementNr = UnassignedElementNr;
    m_ordinal = -1;
    m_refusedLabel.clear();
}

const std::string* Element::refusedLabel() const
{
    // Every other road to UnassignedElementNr clears the label, and any
    // other number makes it stale.
    if (m_elementNr != UnassignedElementNr || m_refusedLabel.empty())
        return nullptr;
    return &m_refusedLabel;
}

void Element::requireNotRefused(const ErrorHandler& handler, const char* outcome) const
{
    // An element that was simply never assigned has no refused label and passes here;
    // requireValid() is what stops it.
    if (const std::string* label = refusedLabel())
        NewLabelWatch::refuse(handler, *m_set->getElementSpace()->getSession(), *label, outcome);
}

} // namespace duzo4rar

namespace varnu {

std::ostream& operator<<(std::ostream& out, const IElement* element)
{
    // A null pointer prints nothing. This overload also makes streaming an element pointer print
    // the quoted label, not the address.
    if (element)
        element->printLabel(out);
    return out;
}

} // namespace varnu
