#ifndef DUZO4RAR_ARRAYARGUMENT_H
#define DUZO4RAR_ARRAYARGUMENT_H

#include "session/ErrorHandler.h"

#include <string>

namespace duzo4rar {

// The first check of every public entry that takes an array and a count
// (whole-array writes, label and integer lists of sets), through handler
// (the caller's, whose name prefixes it), before anything is read, reserved
// or sent: a negative count fails with code 4 "The count <count> is
// negative.", a null array with a count above 0 with code 4 "The array is a
// null pointer.". With a count of 0 nothing is read from the array, so a
// null one passes (an empty std::vector's data() may be null).
inline void requireArray(const ErrorHandler& handler, const void* values, int count)
{
    if (count < 0)
        handler.localError(varnu::InvalidUse, ("The count " + std::to_string(count) + " is negative.").c_str());
    if (!values && count > 0)
        handler.localError(varnu::InvalidUse, "The array is a null pointer.");
}

} // namespace duzo4rar

#endif
