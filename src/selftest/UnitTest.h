#ifndef DUZO4RAR_UNITTEST_H
#define DUZO4RAR_UNITTEST_H

namespace duzo4rar {

// The registration of the self-test fixtures (registerUnitTests). Never
// instantiated.
class UnitTest {
public:
    // Registers the suite factory of every fixture, in the fixtures' order,
    // in the registry of the fixture's name and then in "All". Each
    // registration is a function-local static: made once, by one thread
    // while others reaching it wait; one that throws is tried again by the
    // next call. The registrations withdraw their factories when the library
    // goes away (only while CppUnit's registries still exist).
    static void Register();

    UnitTest() = delete;
};

} // namespace duzo4rar

#endif
