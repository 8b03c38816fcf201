#ifndef DUZO4RAR_ELNR_H
#define DUZO4RAR_ELNR_H

#include <cstdint>

namespace duzo4rar {

// An element number: 0 the empty element, 1 and up a label's index in its
// root set's label table on the host, -1 down to -0x20000000 temporary client
// numbers of labels not yet known to the host, anything lower no element.
typedef int32_t ElNr;

// Marks a free (unrestricted) position of a filter; it is no element.
const ElNr FreeElementNr = static_cast<ElNr>(0xBAC4E102u);

// The lowest temporary number; anything below it is no element.
const ElNr LowestTemporaryElementNr = -0x20000000;
// An element object that was never assigned, or was reset.
const ElNr UnassignedElementNr = static_cast<ElNr>(0xCDCDCDCDu);
// An element deleted from its root set while an element object held it.
const ElNr DeletedElementNr = static_cast<ElNr>(0xDEADDEADu);
// A label, integer or ordinal that does not exist.
const ElNr NoElementNr = static_cast<ElNr>(0xDFDFDFDFu);

// The element number of integer value v is v + IntegerElNrOffset. Valid
// integer element numbers run from MinIntegerElNr to MaxIntegerElNr, the
// values -1073741820 to 1073741819.
const ElNr IntegerElNrOffset = 0x3FFFFFFE;
const ElNr MinIntegerElNr = 2;
const ElNr MaxIntegerElNr = 0x7FFFFFF9;

// Whether n is a temporary number (-1 down to LowestTemporaryElementNr).
inline bool isTemporaryElNr(ElNr n)
{
    return n < 0 && n >= LowestTemporaryElementNr;
}

// The element number of integer value v, or NoElementNr when v has none.
// Computed in 64 bits: values near the ends of int must not wrap into the
// valid range.
inline ElNr integerElNr(int64_t value)
{
    const int64_t n = value + IntegerElNrOffset;
    if (n < MinIntegerElNr || n > MaxIntegerElNr)
        return NoElementNr;
    return static_cast<ElNr>(n);
}

} // namespace duzo4rar

#endif
