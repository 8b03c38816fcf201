#ifndef VARNU_RUNTESTS_H
#define VARNU_RUNTESTS_H

namespace CppUnit {
class Protector;
}

namespace TestSupport {

// The one test runner of our test programs and of the library's self-tests.
//
//   <program> [--registry NAME] [--list] [--log[=LEVEL]] [TEST ...]
//
// Runs the tests of CppUnit's registry NAME (without --registry:
// defaultRegistry, or CppUnit's default registry when that is null), all of
// them or only the named ones ("Fixture" or "Fixture::testMethod", as
// --list prints them). --list prints the registry's suites and tests and runs
// nothing. Logging is off unless asked for, with --log or the environment
// variable VARNU_TEST_LOG (a log4cxx level name, DEBUG when none is given):
// then every event of that level and above goes to the console.
//
// Reports each test as it ends, the failures, and last the line
// "<n> passed, <n> failed" (counting tests, not failure events). Returns 0
// when every test passed, 1 when one failed, 2 for a wrong command line, an
// unknown test or a registry without tests.
int runTests(int argc, char** argv, const char* defaultRegistry = nullptr);

// Adds a protector to every later runTests, for exceptions of a type CppUnit
// does not know, so that a test such an exception ends reports what it
// carries instead of "uncaught exception of unknown type". makeProtector is
// called once per run; the run owns and deletes what it returns. Meant for a
// program's static initialisation (see InternalExceptionProtector.cpp).
void addProtector(CppUnit::Protector* (*makeProtector)());

} // namespace TestSupport

#endif
