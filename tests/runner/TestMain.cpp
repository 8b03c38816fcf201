// The one test runner: runs every fixture registered in CppUnit's default
// registry, or only the named tests given on the command line
// (e.g. "RefCountTest" or "RefCountTest::testHammer").
#include <cppunit/BriefTestProgressListener.h>
#include <cppunit/CompilerOutputter.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <cppunit/TestRunner.h>
#include <cppunit/extensions/TestFactoryRegistry.h>

#include <iostream>

int main(int argc, char** argv)
{
    CppUnit::Test* all = CppUnit::TestFactoryRegistry::getRegistry().makeTest();

    CppUnit::TestResult controller;
    CppUnit::TestResultCollector result;
    controller.addListener(&result);
    CppUnit::BriefTestProgressListener progress;
    controller.addListener(&progress);

    CppUnit::TestRunner runner;
    runner.addTest(all);
    try {
        if (argc <= 1) {
            runner.run(controller);
        } else {
            for (int i = 1; i < argc; ++i)
                runner.run(controller, argv[i]);
        }
    } catch (std::invalid_argument& e) {
        std::cerr << "unknown test: " << e.what() << "\n";
        return 2;
    }

    CppUnit::CompilerOutputter outputter(&result, std::cerr);
    outputter.write();
    return result.wasSuccessful() ? 0 : 1;
}
