// The runner of the library's self-tests: loads the shared object, has it
// register its suites, and runs the registry given with --registry ("All"
// when none is given; see RunTests.h for the command line).
#include "RunTests.h"

#include "VarnuSelfTest.h"

int main(int argc, char** argv)
{
    registerUnitTests();
    return TestSupport::runTests(argc, argv, "All");
}
