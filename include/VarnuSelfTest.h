#ifndef VARNU_SELFTEST_H
#define VARNU_SELFTEST_H

#include "VarnuExport.h"

// The library's self-test suite, for a CppUnit test runner that links the
// library: registerUnitTests files the suite of every self-test fixture in
// CppUnit's registry named after the fixture (for example "UnitBaseTest") and
// in the registry "All"; the runner then asks
// CppUnit::TestFactoryRegistry::getRegistry(name) for a registry and runs
// what it makes. Nothing is registered in CppUnit's default registry, and
// nothing before the first call.
//
// Any number of calls from any threads: each registration is made once, the
// later calls change nothing. When a registration fails (an exception from
// CppUnit, such as std::bad_alloc, leaves the call), those made before stay
// and the next call goes on with the one that failed.
extern "C" VARNU_API void registerUnitTests();

#endif
