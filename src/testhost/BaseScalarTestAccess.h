#ifndef DUZO4RAR_BASESCALARTESTACCESS_H
#define DUZO4RAR_BASESCALARTESTACCESS_H

#include "data/BaseScalar.h"

namespace duzo4rar {

// The way into a scalar's cache for the self-tests and our own tests: read
// without the fetch a public read would make. The scalar's (the test's)
// thread only.
class BaseScalarTestAccess {
public:
    // -1 while the value is unknown, else 0 (the default) or 1.
    static int cardinality(const BaseScalar& s) { return s.m_cardinality; }
    // The cached value record as the scalar holds it (tag included).
    static const DUVE::Value& value(const BaseScalar& s) { return s.m_value; }
};

} // namespace duzo4rar

#endif
