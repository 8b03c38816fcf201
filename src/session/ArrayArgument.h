#ifndef DUZO4RAR_ARRAYARGUMENT_H
#define DUZO4RAR_ARRAYARGUMENT_H

#include "session/ErrorHandler.h"

namespace duzo4rar {

// The first check of every public entry that takes an array and a count
// (whole-array writes, label and integer lists of sets): a null array with a
// count above 0 fails with code 4 "The array is a null pointer." through
// handler (the caller's, whose name prefixes it), before anything is read,
// reserved or sent. With a count of 0 or less nothing is read from the array,
// so a null one passes (an empty std::vector's data() may be null).
inline void requireArray(const ErrorHandler& handler, const void* values, int count)
{
    if (!values && count > 0)
        handler.localError(varnu::InvalidUse, "The array is a null pointer.");
}

} // namespace duzo4rar

#endif
