/*
 * Treats the element numbers of integers as pure arithmetic: a range check decides validity, and
 * label lookups and change hooks have nothing to do.
 */
#include "sets/IntegerElementSpace.h"

namespace duzo4rar {

IntegerElementSpace::IntegerElementSpace(Session* session) : ElementSpace(session, "Integers") {}

IntegerElementSpace::~IntegerElementSpace() {}

void IntegerElementSpace::resetError() {}

const std::string& IntegerElementSpace::getLabel(ElNr)
{
    // The return type is a reference, so the empty text has to outlive the call; one static string
    // serves each request.
    static const std::string none;
    return none;
}

bool IntegerElementSpace::obtainElement(const char*)
{
    return false;
}

ElNr IntegerElementSpace::getElement(const char*)
{
    return NoElementNr;
}

bool IntegerElementSpace::validElnr(ElNr n)
{
    return n >= MinIntegerElNr && n <= MaxIntegerElNr;
}

void IntegerElementSpace::onChanged() {}

bool IntegerElementSpace::isInteger()
{
    return true;
}

void IntegerElementSpace::realizeLabels(int) {}

bool IntegerElementSpace::rootSetDeleted(ElNr)
{
    return false;
}

} // namespace duzo4rar
