/*
 * Turns a command line into one CppUnit run and a process exit code. runTests parses the arguments
 * into Options, sets the root logger, builds the test tree of the chosen registry, and then prints
 * that tree or runs it. Two listeners hang on the same controller: one shows progress, the other
 * collects the results from which the report, the summary and the exit code are made. The
 * protector makers live in a process-wide list, so addProtector must be called before the runTests
 * it is meant for.
 */
#include "RunTests.h"

#include <cppunit/BriefTestProgressListener.h>
#include <cppunit/CompilerOutputter.h>
#include <cppunit/Protector.h>
#include <cppunit/Test.h>
#include <cppunit/TestFailure.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <cppunit/TestRunner.h>
#include <cppunit/extensions/TestFactoryRegistry.h>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TestSupport {

namespace {

struct Options {
    std::string registry;
    bool useDefaultRegistry = true;
    bool list = false;
    // Empty: logging off.
    std::string logLevel;
    std::vector<std::string> tests;
};

void usage(const char* program)
{
    std::cerr << "usage: " << program << " [--registry NAME] [--list] [--log[=LEVEL]] [TEST ...]\n";
}

// Later sources overwrite earlier ones: first defaultRegistry and the environment, then the
// arguments from left to right, so the last --registry or --log wins. On false, options may be
// partly filled.
bool parse(int argc, char** argv, const char* defaultRegistry, Options& options)
{
    if (defaultRegistry) {
        options.registry = defaultRegistry;
        options.useDefaultRegistry = false;
    }
    if (const char* level = std::getenv("VARNU_TEST_LOG"))
        options.logLevel = *level ? level : "DEBUG";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--registry") == 0) {
            // The increment also moves the loop past the name, which would otherwise be taken for
            // a test. With nothing after --registry, i reaches argc.
            if (++i == argc)
                return false;
            options.registry = argv[i];
            options.useDefaultRegistry = false;
        } else if (std::strcmp(arg, "--list") == 0) {
            options.list = true;
        } else if (std::strcmp(arg, "--log") == 0) {
            options.logLevel = "DEBUG";
        } else if (std::strncmp(arg, "--log=", 6) == 0) {
            // Skips the six characters of the prefix: "--log=WARN" gives "WARN". A bare "--log="
            // gives an empty level and so turns off logging that the environment asked for.
            options.logLevel = arg + 6;
        } else if (std::strncmp(arg, "--", 2) == 0) {
            return false;
        } else {
            options.tests.push_back(arg);
        }
    }
    return true;
}

void setUpLogging(const std::string& level)
{
    log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    if (level.empty()) {
        root->setLevel(log4cxx::Level::getOff());
        return;
    }
    log4cxx::BasicConfigurator::configure();
    // A name log4cxx does not know falls back to DEBUG instead of failing.
    root->setLevel(log4cxx::Level::toLevel(level, log4cxx::Level::getDebug()));
}

void list(CppUnit::Test* test, int depth)
{
    std::cout << std::string(2 * depth, ' ') << test->getName();
    // Only a leaf with exactly one test case goes without a count; a suite holding a single test
    // has a child and prints "(1 test)".
    if (test->getChildTestCount() > 0 || test->countTestCases() != 1)
        std::cout << " (" << test->countTestCases() << (test->countTestCases() == 1 ? " test)" : " tests)");
    std::cout << "\n";
    for (int i = 0; i < test->getChildTestCount(); ++i)
        list(test->getChildTestAt(i), depth + 1);
}

// The protector makers given to addProtector; built on first use, since
// they are added during static initialisation.
std::vector<CppUnit::Protector* (*)()>& protectorMakers()
{
    static std::vector<CppUnit::Protector* (*)()> added;
    return added;
}

// The tests with at least one failure or error.
int failedTests(const CppUnit::TestResultCollector& result)
{
    // One test can fail twice, in its body and again in tearDown; as a set of tests it counts
    // once.
    std::set<CppUnit::Test*> failed;
    for (const CppUnit::TestFailure* failure : result.failures())
        failed.insert(failure->failedTest());
    return static_cast<int>(failed.size());
}

} // namespace

int runTests(int argc, char** argv, const char* defaultRegistry)
{
    Options options;
    if (!parse(argc, argv, defaultRegistry, options)) {
        usage(argv[0]);
        return 2;
    }
    setUpLogging(options.logLevel);

    CppUnit::TestFactoryRegistry& registry = options.useDefaultRegistry
                                                 ? CppUnit::TestFactoryRegistry::getRegistry()
                                                 : CppUnit::TestFactoryRegistry::getRegistry(options.registry);
    std::unique_ptr<CppUnit::Test> all(registry.makeTest());
    // An empty registry counts as an error, so that a misspelt name does not look like a
    // successful run.
    if (all->countTestCases() == 0) {
        std::cerr << "no tests in registry \"" << (options.useDefaultRegistry ? "" : options.registry) << "\"\n";
        return 2;
    }
    if (options.list) {
        list(all.get(), 0);
        return 0;
    }

    CppUnit::TestResult controller;
    // The result owns and deletes the protectors pushed on it.
    for (CppUnit::Protector* (*makeProtector)() : protectorMakers())
        controller.pushProtector(makeProtector());
    CppUnit::TestResultCollector result;
    controller.addListener(&result);
    CppUnit::BriefTestProgressListener progress;
    controller.addListener(&progress);

    CppUnit::TestRunner runner;
    // The runner deletes its tests. It lives until the return, so the test pointers in the
    // collected failures stay valid for the report below.
    runner.addTest(all.release());
    try {
        if (options.tests.empty()) {
            runner.run(controller);
        } else {
            // Names are looked up one by one: an unknown second name returns 2 after the first has
            // already run, without the failure report or the summary.
            for (const std::string& test : options.tests)
                runner.run(controller, test);
        }
    } catch (std::invalid_argument& e) {
        std::cerr << "unknown test: " << e.what() << "\n";
        return 2;
    }

    CppUnit::CompilerOutputter outputter(&result, std::cerr);
    outputter.write();
    const int failed = failedTests(result);
    // Ten tests run, with three failures spread over two of them, print "8 passed, 2 failed".
    std::cout << (result.runTests() - failed) << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}

void addProtector(CppUnit::Protector* (*makeProtector)())
{
    protectorMakers().push_back(makeProtector);
}

} // namespace TestSupport
