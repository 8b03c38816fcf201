#ifndef DUZO4RAR_ARRAYARGUMENT_H
#define DUZO4RAR_ARRAYARGUMENT_H

#include "session/ErrorHandler.h"

#include <string>

namespace duzo4rar {

// The first checks of the public entries that take an array and a count,
// through handler (the caller's, whose name prefixes it), before anything
// is read, reserved or sent.
//
// requireArray (label and integer lists of sets): a negative count fails
// with code 4 "The count <count> is negative.", then requireArrayPointer.
inline void requireArray(const ErrorHandler& handler, const void* values, int count);
// requireArrayPointer (whole-array writes, whose count is checked against
// their domain, a negative one too): a null array with a count above 0
// fails with code 4 "The array is a null pointer.". With a count of 0 or
// less nothing is read from the array, so a null one passes (an empty
// std::vector's data() may be null).
inline void requireArrayPointer(const ErrorHandler& handler, const void* values, int count)
{
    if (!values && count > 0)
        handler.localError(varnu::InvalidUse, "The array is a null pointer.");
}

inline void requireArray(const ErrorHandler& handler, const void* values, int count)
{
    if (count < 0)
        handler.localError(varnu::InvalidUse, ("The count " + std::to_string(count) + " is negative.").c_str());
    requireArrayPointer(handler, values, count);
}

} // namespace duzo4rar

#endif
