// The main of our test programs: each registers its fixtures in CppUnit's
// default registry and runs them (see RunTests.h for the command line).
#include "RunTests.h"

int main(int argc, char** argv)
{
    return TestSupport::runTests(argc, argv);
}
