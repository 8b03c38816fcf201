/*
 * Checks how HostProcessStartInfo validates an installation, locates the host executable and
 * builds the arguments and environment for starting it. The tests lay out small fake installations
 * from dummy files, configure a Config, run prepareAndValidate and then compare either the getters
 * or the exact text of the thrown error. Current folder and VARNU_SDK_HOME are process-wide state
 * that steers the search, so setUp saves and replaces both and tearDown puts them back.
 * Table-driven tests call that pair themselves to give each row a fresh folder.
 */
#include "session/Config.h"
#include "session/HostProcessStartInfo.h"

#include "Common/SmartPtr.h"

#include <cppunit/extensions/HelperMacros.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using duzo4rar::HostProcessStartInfo;

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, because an ofstream does not create them and would
// fail silently. Callers rely on this: touching inst/Lib/libvarnu3.so also brings inst and
// inst/Lib into being.
void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be searched for right away. It gets no execute permission.
    std::ofstream(path) << "x\n";
}

// Fills in the current test folder for each $T, so that expected messages can be written before
// that folder exists. With root /tmp/a, '$T/inst' becomes '/tmp/a/inst'.
std::string replaced(std::string text, const std::string& root)
{
    // The search resumes at the start of the inserted text, so root must not contain $T itself or
    // the loop would never end.
    for (std::string::size_type at = text.find("$T"); at != std::string::npos; at = text.find("$T", at))
        text.replace(at, 2, root);
    return text;
}

} // namespace

// Every test works in a temporary folder $T: the installation is $T/inst,
// the current folder $T/work (empty unless a test puts the host there), and
// VARNU_SDK_HOME is unset unless a test sets it.
class HostProcessStartInfoTest : public CppUnit::TestFixture {
    // A test method runs only if it is listed here. CppUnit wraps setUp and tearDown around each
    // one.
    CPPUNIT_TEST_SUITE(HostProcessStartInfoTest);
    CPPUNIT_TEST(testInstallationChecks);
    CPPUNIT_TEST(testHostInCurrentFolder);
    CPPUNIT_TEST(testRelativeInstallation);
    CPPUNIT_TEST(testSdkSearch);
    CPPUNIT_TEST(testArguments);
    CPPUNIT_TEST(testEnvironmentEntries);
    CPPUNIT_TEST(testLibraryFolderSearch);
    CPPUNIT_TEST(testPlatformQueries);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/varnu-start-XXXXXX";
        CPPUNIT_ASSERT(mkdtemp(pattern));
        m_root = pattern;
        // With a null buffer, glibc allocates the result, which is why it is freed once copied. It
        // must be read before the chdir below.
        char* cwd = getcwd(nullptr, 0);
        m_savedCwd = cwd;
        free(cwd);
        const char* home = std::getenv("VARNU_SDK_HOME");
        // Kept apart from the saved text so that tearDown can tell a variable set to an empty
        // string from one that was not set.
        m_hadHome = home != nullptr;
        // Copied before unsetenv, since the pointer from getenv may not stay valid once the
        // environment changes.
        m_savedHome = home ? home : "";
        unsetenv("VARNU_SDK_HOME");
        fs::create_directories(m_root + "/work");
        CPPUNIT_ASSERT_EQUAL(0, chdir((m_root + "/work").c_str()));
        // A new Config for each setUp keeps a host folder or log file name set by one table row
        // from reaching the next.
        m_config.reset(new duzo4rar::Config());
    }

    void tearDown() override
    {
        // Leaves the temporary folder before it is deleted; the saved path is absolute, so this
        // works from wherever the test ended up.
        CPPUNIT_ASSERT_EQUAL(0, chdir(m_savedCwd.c_str()));
        if (m_hadHome)
            setenv("VARNU_SDK_HOME", m_savedHome.c_str(), 1);
        else
            unsetenv("VARNU_SDK_HOME");
        // The error_code overload reports problems here instead of throwing, so a failed cleanup
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The search next to the library (here: the test program, which links
    // the library statically) and the SDK fallback for executables.
    void testLibraryFolderSearch()
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink does not add a terminating null, so the string below is built from the returned
        // length.
        CPPUNIT_ASSERT(n > 0);
        const std::string image(self, static_cast<size_t>(n));
        const std::string folder = image.substr(0, image.rfind('/'));
        // The image's name as the loader knows it (for a program, possibly
        // relative to the folder it was started from).
        const std::string dllPath = HostProcessStartInfo::getDllPath();
        // The loader's name may be relative to the start folder, so it only resolves from there.
        // The comparison result is stored and the work folder restored before anything is
        // asserted.
        CPPUNIT_ASSERT_EQUAL(0, chdir(m_savedCwd.c_str()));
        const bool same = fs::equivalent(folder, dllPath);
        CPPUNIT_ASSERT_EQUAL(0, chdir((m_root + "/work").c_str()));
        CPPUNIT_ASSERT_MESSAGE(dllPath, same);

        // The process id makes it unlikely that a file of this name already lies beside the
        // program or that parallel runs collide.
        const std::string name = "varnu-search-" + std::to_string(getpid());
        std::string path = "untouched";
        CPPUNIT_ASSERT(!HostProcessStartInfo::searchExe(name.c_str(), path));
        CPPUNIT_ASSERT(!HostProcessStartInfo::searchDll(name.c_str(), path));
        // A failed search must leave the output argument as it was.
        CPPUNIT_ASSERT_EQUAL(std::string("untouched"), path);

        // Found in $VARNU_SDK_HOME/cpp/bin, executables only.
        fs::create_directories(m_root + "/sdk/cpp/bin");
        touch(m_root + "/sdk/cpp/bin/" + name);
        setenv("VARNU_SDK_HOME", (m_root + "/sdk").c_str(), 1);
        CPPUNIT_ASSERT(HostProcessStartInfo::searchExe(name.c_str(), path));
        CPPUNIT_ASSERT_EQUAL(m_root + "/sdk/cpp/bin/" + name, path);
        // The same file that searchExe has just found in the SDK must stay invisible to searchDll.
        CPPUNIT_ASSERT(!HostProcessStartInfo::searchDll(name.c_str(), path));

        // Next to the library wins over the SDK (the search uses the
        // loader's name of the folder).
        CPPUNIT_ASSERT_EQUAL(0, chdir(m_savedCwd.c_str()));
        const std::string local = dllPath + "/" + name;
        touch(local);
        // The SDK copy still exists and VARNU_SDK_HOME is still set, so this result shows
        // precedence and not merely that the local file can be found.
        bool exe = HostProcessStartInfo::searchExe(name.c_str(), path);
        std::string exePath = path;
        bool dll = HostProcessStartInfo::searchDll(name.c_str(), path);
        std::string foundDll = path;
        // This file lies outside the temporary folder, where tearDown would not remove it. Both
        // results are therefore collected first and asserted only after the removal, as a failing
        // assertion would skip it.
        std::remove(local.c_str());
        CPPUNIT_ASSERT_EQUAL(0, chdir((m_root + "/work").c_str()));
        CPPUNIT_ASSERT(exe && dll);
        CPPUNIT_ASSERT_EQUAL(local, exePath);
        CPPUNIT_ASSERT_EQUAL(local, foundDll);
    }

    void testPlatformQueries()
    {
        // No file x exists in the work folder, so the answer cannot depend on reading one.
        CPPUNIT_ASSERT_EQUAL(1, HostProcessStartInfo::determineLibArchitecture("x"));
        try {
            HostProcessStartInfo::isUnicode("x");
            // CPPUNIT_FAIL throws CppUnit's own exception, which is not a runtime_error, so the
            // handler below does not swallow it.
            CPPUNIT_FAIL("isUnicode answered");
        } catch (const std::runtime_error& e) {
            CPPUNIT_ASSERT_EQUAL(
                std::string("Internal error: HostProcessStartInfo::isUnicode should not be called on linux platform."),
                std::string(e.what()));
        }
        try {
            HostProcessStartInfo::getVersionInfo("x");
            CPPUNIT_FAIL("getVersionInfo answered");
        } catch (const std::runtime_error& e) {
            CPPUNIT_ASSERT_EQUAL(std::string("Internal error: HostProcessStartInfo::getVersionInfo should not be "
                                             "called on linux platform."),
                                 std::string(e.what()));
        }
    }

    // A complete installation without a host executable.
    void makeInstallation()
    {
        fs::create_directories(m_root + "/inst/Lib");
        fs::create_directories(m_root + "/inst/Solvers");
        touch(m_root + "/inst/Lib/libvarnu3.so");
    }

    // Returns the message of the runtime_error that preparation throws. Any other exception type
    // passes through and fails the test, as does a preparation that succeeds. Tests set up files,
    // environment and m_config before calling it.
    std::string prepareFailure(const std::string& location)
    {
        Common::SmartPtr<HostProcessStartInfo> info(new HostProcessStartInfo(location.c_str(), m_config.get()));
        try {
            info->prepareAndValidate();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        CPPUNIT_FAIL("prepareAndValidate accepted " + location);
        // Not reached, because CPPUNIT_FAIL throws; it gives the function a return value on every
        // path.
        return {};
    }

    // Counterpart of prepareFailure for layouts that must be accepted: an exception is not caught
    // here and fails the calling test. The getters are read only from objects that have been
    // through this step.
    Common::SmartPtr<HostProcessStartInfo> prepared(const std::string& location)
    {
        Common::SmartPtr<HostProcessStartInfo> info(new HostProcessStartInfo(location.c_str(), m_config.get()));
        info->prepareAndValidate();
        return info;
    }

    // Gathers the argument list in index order, with the host executable at index 0, so that a
    // test can compare order and count in one go.
    static std::vector<std::string> arguments(const HostProcessStartInfo& info)
    {
        std::vector<std::string> result;
        for (size_t i = 0; i < info.getNumberOfArguments(); ++i)
            result.push_back(info.getArgument(i));
        return result;
    }

    void testInstallationChecks()
    {
        typedef std::function<void(HostProcessStartInfoTest&)> Setup;
        // A host that is not found: where the search went and how to name
        // the right place.
        const std::string notFound = "./varnusdk_e8host not found: searched ";
        const std::string byDefault = "the host folder '.' (the default, as setHostFolder was not called)";
        const std::string sdkHint =
            ". Name the folder that holds varnusdk_e8host with setHostFolder, or the SDK installation with "
            "VARNU_SDK_HOME.";
        // Each row builds a layout with one decisive thing missing and gives the full error
        // expected. The first four rows have no host either, yet must report the installation
        // problem, so the installation is checked before the host is searched for.
        const struct {
            const char* missing;
            Setup setup;
            std::string message;
        } cases[] = {
            {"installation folder", [](HostProcessStartInfoTest&) {}, "Unable to access VARNU folder '$T/inst'."},
            {"Lib folder",
             [](HostProcessStartInfoTest& t) { fs::create_directories(t.m_root + "/inst/Solvers"); },
             "Unable to access VARNU lib folder '$T/inst/Lib'."},
            {"Solvers folder",
             [](HostProcessStartInfoTest& t) { touch(t.m_root + "/inst/Lib/libvarnu3.so"); },
             "Unable to access VARNU solver folder '$T/inst/Solvers'."},
            {"product library",
             [](HostProcessStartInfoTest& t) {
                 fs::create_directories(t.m_root + "/inst/Lib");
                 fs::create_directories(t.m_root + "/inst/Solvers");
             },
             "Unable to access '$T/inst/Lib/libvarnu3.so'."},
            {"host in an explicit host folder",
             [](HostProcessStartInfoTest& t) {
                 t.makeInstallation();
                 // Names the same folder as the default, but the message must differ: what counts
                 // is that setHostFolder was called, not which value it got.
                 t.m_config->setHostFolder(".");
                 touch(t.m_root + "/sdk/cpp/bin/varnusdk_e8host"); // never consulted
                 fs::create_directories(t.m_root + "/sdk/cpp/lib");
                 setenv("VARNU_SDK_HOME", (t.m_root + "/sdk").c_str(), 1);
             },
             notFound +
                 "only the host folder '.', which setHostFolder named (an explicit host folder is never searched "
                 "beyond). Name the folder that holds varnusdk_e8host with setHostFolder."},
            {"VARNU_SDK_HOME", [](HostProcessStartInfoTest& t) { t.makeInstallation(); },
             notFound + byDefault + "; VARNU_SDK_HOME is not set" + sdkHint},
            {"SDK folder",
             [](HostProcessStartInfoTest& t) {
                 t.makeInstallation();
                 // The trailing slash must not show up in the message, which names '$T/nosdk'.
                 setenv("VARNU_SDK_HOME", (t.m_root + "/nosdk/").c_str(), 1);
             },
             notFound + byDefault + "; VARNU_SDK_HOME names '$T/nosdk', which is not a folder" + sdkHint},
            {"host in the SDK",
             [](HostProcessStartInfoTest& t) {
                 t.makeInstallation();
                 fs::create_directories(t.m_root + "/sdk/cpp/lib");
                 setenv("VARNU_SDK_HOME", (t.m_root + "/sdk").c_str(), 1);
             },
             notFound + byDefault + " and '$T/sdk/cpp/bin' (from VARNU_SDK_HOME)" + sdkHint},
            {"SDK library folder",
             [](HostProcessStartInfoTest& t) {
                 t.makeInstallation();
                 // The host is present but sdk/cpp/lib is not. An SDK counts only with both, so
                 // the search fails and the message names the missing half.
                 touch(t.m_root + "/sdk/cpp/bin/varnusdk_e8host");
                 setenv("VARNU_SDK_HOME", (t.m_root + "/sdk").c_str(), 1);
             },
             notFound + byDefault +
                 " and '$T/sdk/cpp/bin' (from VARNU_SDK_HOME), which holds varnusdk_e8host but not its library "
                 "folder '$T/sdk/cpp/lib'" +
                 sdkHint},
            {"host log configuration",
             [](HostProcessStartInfoTest& t) {
                 t.makeInstallation();
                 // The host has to be found here, or the search would fail before the log
                 // configuration is looked at.
                 touch(t.m_root + "/work/varnusdk_e8host");
                 t.m_config->setHostLogConfigFileName((t.m_root + "/nolog.xml").c_str());
             },
             "Unable to access host log file config '$T/nolog.xml'."},
        };
        for (const auto& c : cases) {
            // Undoes the setUp of the previous row, or the framework's own for the first row. The
            // framework's final tearDown cleans up after the last row.
            tearDown();
            setUp();
            c.setup(*this);
            // The placeholder is replaced only now because m_root changes with every setUp.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.missing, replaced(c.message, m_root), prepareFailure(m_root + "/inst"));
        }
    }

    void testHostInCurrentFolder()
    {
        makeInstallation();
        touch(m_root + "/work/varnusdk_e8host");
        // One trailing separator of the location is dropped.
        Common::SmartPtr<HostProcessStartInfo> info = prepared(m_root + "/inst/");
        // The host path keeps its relative ./ form, whereas the library path checked below has to
        // be absolute.
        CPPUNIT_ASSERT(arguments(*info) == (std::vector<std::string>{"./varnusdk_e8host", "--service"}));
        // Absolute folders, no empty entry (which would add the child's
        // current folder to its search path).
        CPPUNIT_ASSERT_EQUAL(m_root + "/inst/Lib:" + m_root + "/inst/Solvers:" + m_root + "/work",
                             std::string(info->getEnvVarsVal(0)));
    }

    void testRelativeInstallation()
    {
        makeInstallation();
        // The trailing slash is deliberate: the expected host path has a single separator, and the
        // library path entry has none at the end.
        m_config->setHostFolder((m_root + "/host/").c_str());
        touch(m_root + "/host/varnusdk_e8host");
        // Makes the relative name inst resolve to $T/inst. The library path must still come out
        // absolute.
        CPPUNIT_ASSERT_EQUAL(0, chdir(m_root.c_str()));
        Common::SmartPtr<HostProcessStartInfo> info = prepared("inst");
        CPPUNIT_ASSERT_EQUAL(m_root + "/host/varnusdk_e8host", std::string(info->getArgument(0)));
        CPPUNIT_ASSERT_EQUAL(m_root + "/inst/Lib:" + m_root + "/inst/Solvers:" + m_root + "/host",
                             std::string(info->getEnvVarsVal(0)));
    }

    void testSdkSearch()
    {
        const struct {
            const char* suiteVersion; // null: no SuiteVersion.txt
            // Whether the gcc61 subfolders are expected. The rows pin a threshold of 4.29 compared
            // by major number first: 5.0 passes although 0 is below 29, and 3.99 does not although
            // 99 is above it. A bare 4 and a missing file both count as older.
            bool gcc61;
        } cases[] = {{nullptr, false}, {"4.28", false}, {"4.29", true}, {"5.0", true}, {"3.99", false}, {"4", false}};
        for (const auto& c : cases) {
            tearDown();
            setUp();
            makeInstallation();
            if (c.suiteVersion) {
                fs::create_directories(m_root + "/inst/Bin");
                // The second line checks that extra text after the version does not disturb the
                // reading.
                std::ofstream(m_root + "/inst/Bin/SuiteVersion.txt") << c.suiteVersion << "\nsecond line\n";
            }
            const std::string sub = c.gcc61 ? "/gcc61" : "";
            // Only the matching variant of the folders is created, so picking the wrong one makes
            // the preparation fail.
            touch(m_root + "/sdk/cpp/bin" + sub + "/varnusdk_e8host");
            fs::create_directories(m_root + "/sdk/cpp/lib" + sub);
            setenv("VARNU_SDK_HOME", (m_root + "/sdk/").c_str(), 1);
            const std::string label = c.suiteVersion ? c.suiteVersion : "none";
            Common::SmartPtr<HostProcessStartInfo> info = prepared(m_root + "/inst");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(label, c.gcc61, info->needsGcc61Compiler());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(label, m_root + "/sdk/cpp/bin" + sub + "/varnusdk_e8host",
                                         std::string(info->getArgument(0)));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(label,
                                         m_root + "/inst/Lib:" + m_root + "/inst/Solvers:" + m_root + "/sdk/cpp/lib" + sub,
                                         std::string(info->getEnvVarsVal(0)));
        }
    }

    void testArguments()
    {
        makeInstallation();
        touch(m_root + "/work/varnusdk_e8host");
        touch(m_root + "/host log.xml");
        m_config->setHostLogConfigFileName((m_root + "/host log.xml").c_str());
        // Covers a double space, a tab followed by a space, and shell syntax. Runs of blanks
        // separate arguments without producing empty ones, while the semicolon and $HOME must
        // arrive literally, because no shell interprets the text.
        m_config->setHostCommandLine("-a  b\t c; rm -rf $HOME");
        Common::SmartPtr<HostProcessStartInfo> info = prepared(m_root + "/inst");
        // The log file path contains a space and must stay one argument. The configured command
        // line comes last, after the host's own options.
        const std::vector<std::string> expected{"./varnusdk_e8host", "--service", "--logcfg", m_root + "/host log.xml",
                                                "-a", "b", "c;", "rm", "-rf", "$HOME"};
        CPPUNIT_ASSERT(arguments(*info) == expected);
    }

    void testEnvironmentEntries()
    {
        makeInstallation();
        touch(m_root + "/work/varnusdk_e8host");
        Common::SmartPtr<HostProcessStartInfo> info = prepared(m_root + "/inst");
        CPPUNIT_ASSERT(info->getMergeEnvironment());
        CPPUNIT_ASSERT_EQUAL(size_t(1), info->getNumberOfEnvVars());
        CPPUNIT_ASSERT_EQUAL(std::string("LD_LIBRARY_PATH"), std::string(info->getEnvVarsKey(0)));
        CPPUNIT_ASSERT_EQUAL(TULK::IProcessStartInfo::EnvVarMode_Prepend, info->getEnvVarsMode(0));
        // Index 1 is one past the only entry. Out-of-range reads must give null for key and value,
        // and Replace as the mode.
        CPPUNIT_ASSERT(!info->getEnvVarsKey(1));
        CPPUNIT_ASSERT(!info->getEnvVarsVal(1));
        CPPUNIT_ASSERT_EQUAL(TULK::IProcessStartInfo::EnvVarMode_Replace, info->getEnvVarsMode(1));
    }

private:
    // Absolute path that stands for $T. It is different after every setUp, so expected paths must
    // be built afterwards.
    std::string m_root;
    std::string m_savedCwd;
    std::string m_savedHome;
    bool m_hadHome = false;
    std::unique_ptr<duzo4rar::Config> m_config;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostProcessStartInfoTest);
