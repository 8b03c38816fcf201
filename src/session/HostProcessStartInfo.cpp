/*
 * Works out how to start the host process: which executable to run, with which arguments, and
 * which folders its library search path gains. The constructor copies the configuration's texts;
 * prepareAndValidate then checks the product folders on disk, settles on the executable and fills
 * the argument list and library path that the getters hand out. Until it has run, the argument
 * count is 0 and the library path is empty, so it must be called first. A failed check ends it
 * with an exception.
 */
#include "session/HostProcessStartInfo.h"

#include "session/Config.h"

#include <log4cxx/logger.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.HostProcessStartInfo"));

const char* const kHostExecutable = "varnusdk_e8host";
const char* const kProductLibrary = "libvarnu3.so";
const char* const kSdkHomeVariable = "VARNU_SDK_HOME";

// Turns null into an empty text, since building a std::string from null is undefined.
const char* textOf(const char* text)
{
    return text ? text : "";
}

// One trailing separator ('/' or '\') goes.
void sanitizePath(std::string& path)
{
    // "/opt/host//" becomes "/opt/host/", and "/" becomes empty, which still gives a rooted path
    // once "/" and a name are appended.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
}

// The folder as an absolute path without a trailing separator; the empty
// folder is the root (it names the root's files, "/" followed by the name).
std::string absoluteFolder(const std::string& folder)
{
    // A host folder of "/" arrives here empty, because sanitizePath took its only character.
    if (folder.empty())
        return "/";
    if (folder[0] == '/')
        return folder;
    std::string cwd;
    std::vector<char> buffer(256);
    // getcwd reports ERANGE when the buffer is too small, so 256 bytes grow to 512, 1024 and so on
    // until the path fits; more room cures no other error, so those are thrown.
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            throw std::runtime_error("Unable to determine the current folder.");
        buffer.resize(buffer.size() * 2);
    }
    cwd = buffer.data();
    // With the working folder "/work", "." gives "/work", and both "./Lib" and "Lib" give
    // "/work/Lib".
    if (folder == ".")
        return cwd;
    if (folder.compare(0, 2, "./") == 0)
        return cwd + "/" + folder.substr(2);
    return cwd + "/" + folder;
}

// The leading decimal number of text from position pos (0 when none),
// capped so that a long run of digits cannot overflow.
int leadingNumber(const std::string& text, std::string::size_type pos)
{
    int value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // Once the value has six digits, further ones are skipped: "1234567" gives 123456, and the
        // result never passes 999999.
        if (value < 100000)
            value = value * 10 + (text[pos] - '0');
    }
    return value;
}

// A part must not be a null pointer, which is why callers pass uncertain names through textOf.
std::string joined(std::initializer_list<std::string> parts)
{
    std::string result;
    for (const std::string& part : parts)
        result += part;
    return result;
}

// Why the host executable was not found: the first place looked at, every
// place searched, and how the application names the right one (the SDK
// installation only where the search went on to it).
std::string hostNotFound(const std::string& firstCandidate, const std::string& searched, bool sdkSearched)
{
    return joined({firstCandidate, " not found: searched ", searched, ". Name the folder that holds ", kHostExecutable,
                   " with setHostFolder",
                   sdkSearched ? joined({", or the SDK installation with ", kSdkHomeVariable}) : std::string(), "."});
}

} // namespace

const char* const HostProcessStartInfo::g_strFilePathSeparator = "/";
const char* const HostProcessStartInfo::g_strSearchPathSeparator = ":";

// config is read at once and must not be null. Its texts are copied, but the pointer is kept for
// prepareAndValidate, which may ask whether the host folder was set, so config must live until
// that call ends.
HostProcessStartInfo::HostProcessStartInfo(const char* location, varnu::IConfig* config)
    : m_location(location ? location : "./"),
      m_config(config),
      m_hostFolder(textOf(config->getHostFolder())),
      m_hostLogConfigFile(textOf(config->getHostLogConfigFileName())),
      m_executable(),
      m_hostCommandLine(textOf(config->getHostCommandLine())),
      m_libraryPath(),
      m_libraryPathValue(),
      m_arguments()
{
}

HostProcessStartInfo::~HostProcessStartInfo() {}

size_t HostProcessStartInfo::getNumberOfArguments() const
{
    LOG4CXX_TRACE(logger, "getNumberOfArguments");
    return m_arguments.size();
}

// The pointer refers to the stored string, so it holds only until the list changes or the object
// goes; past the end the answer is null.
const char* HostProcessStartInfo::getArgument(size_t i) const
{
    LOG4CXX_TRACE(logger, "getArgument(" << i << ")");
    return i < m_arguments.size() ? m_arguments[i].c_str() : nullptr;
}

bool HostProcessStartInfo::getMergeEnvironment() const
{
    return true;
}

size_t HostProcessStartInfo::getNumberOfEnvVars() const
{
    return 1;
}

const char* HostProcessStartInfo::getEnvVarsKey(size_t i) const
{
    LOG4CXX_TRACE(logger, "getEnvVarsKey(" << i << ")");
    return i == 0 ? "LD_LIBRARY_PATH" : nullptr;
}

const char* HostProcessStartInfo::getEnvVarsVal(size_t i) const
{
    LOG4CXX_TRACE(logger, "getEnvVarsVal(" << i << ")");
    return i == 0 ? m_libraryPathValue.c_str() : nullptr;
}

TULK::IProcessStartInfo::EnvVarMode HostProcessStartInfo::getEnvVarsMode(size_t i) const
{
    LOG4CXX_TRACE(logger, "getEnvVarsMode(" << i << ")");
    // Asks for the folders to go before an LD_LIBRARY_PATH value that is already there instead of
    // replacing it.
    return i == 0 ? EnvVarMode_Prepend : EnvVarMode_Replace;
}

bool HostProcessStartInfo::pathExists(const char* path, bool isFile)
{
    LOG4CXX_TRACE(logger, "pathExists('" << textOf(path) << "', '" << (isFile ? 1 : 0) << "')");
    if (!path || access(path, F_OK) != 0)
        return false;
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    // stat follows links, so a link to a folder counts as a folder; a link whose target is gone
    // has already failed at access.
    return S_ISDIR(info.st_mode) ? !isFile : isFile;
}

std::string HostProcessStartInfo::getDllPath()
{
    LOG4CXX_TRACE(logger, "getDllPath");
    Dl_info info;
    // dladdr finds the loaded image that contains this function's own address.
    if (dladdr(reinterpret_cast<void*>(&HostProcessStartInfo::getDllPath), &info) == 0 || !info.dli_fname)
        return "./";
    std::string image(info.dli_fname);
    LOG4CXX_TRACE(logger, "imagePath='" << image << "'");
    std::string::size_type slash = image.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return image.substr(0, slash);
}

namespace {

// The places next to the library: its own folder, then, for a folder inside
// a "target" tree, the "deps" tree's sibling folder (bin or lib).
bool searchNextToLibrary(const char* name, const char* sibling, std::string& path)
{
    const std::string folder = HostProcessStartInfo::getDllPath();
    std::string candidate = folder + "/" + textOf(name);
    if (HostProcessStartInfo::pathExists(candidate.c_str(), true)) {
        path = candidate;
        return true;
    }
    // For a library in "/b/target/lib" and the sibling "bin", the candidate is
    // "/b/deps/lib/../bin/" plus the name. The 6 is the length of "target", whose first occurrence
    // is the one replaced.
    std::string::size_type target = folder.find("target");
    if (target != std::string::npos) {
        std::string deps = folder;
        deps.replace(target, 6, "deps");
        candidate = joined({deps, "/", "..", "/", sibling, "/", textOf(name)});
        if (HostProcessStartInfo::pathExists(candidate.c_str(), true)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

bool HostProcessStartInfo::searchExe(const char* name, std::string& path)
{
    LOG4CXX_TRACE(logger, "searchExe('" << textOf(name) << "', '" << path << "')");
    // The nearer places win, so a copy next to the library hides one in the SDK. path is written
    // only on success.
    if (searchNextToLibrary(name, "bin", path))
        return true;
    const char* sdk = std::getenv(kSdkHomeVariable);
    if (!sdk) {
        LOG4CXX_WARN(logger, "Environment variable 'VARNU_SDK_HOME' was not found.");
        return false;
    }
    std::string candidate = joined({sdk, "/", "cpp", "/", "bin", "/", textOf(name)});
    if (pathExists(candidate.c_str(), true)) {
        path = candidate;
        return true;
    }
    return false;
}

bool HostProcessStartInfo::searchDll(const char* name, std::string& path)
{
    return searchNextToLibrary(name, "lib", path);
}

bool HostProcessStartInfo::isUnicode(const char*)
{
    throw std::runtime_error("Internal error: HostProcessStartInfo::isUnicode should not be called on linux platform.");
}

std::string HostProcessStartInfo::getVersionInfo(const char*)
{
    throw std::runtime_error(
        "Internal error: HostProcessStartInfo::getVersionInfo should not be called on linux platform.");
}

int HostProcessStartInfo::determineLibArchitecture(const char*)
{
    return 1;
}

bool HostProcessStartInfo::needsGcc61Compiler() const
{
    const std::string file = joined({m_location, g_strFilePathSeparator, "Bin", g_strFilePathSeparator, "SuiteVersion.txt"});
    if (!pathExists(file.c_str(), true))
        return false;
    std::ifstream in(file.c_str());
    // The buffer starts zeroed and getline stores at most 31 characters, so a file that is empty
    // or cannot be opened gives an empty line, major 0 and the answer false.
    char buffer[32] = {0};
    in.getline(buffer, sizeof buffer);
    const std::string line(buffer);
    const int major = leadingNumber(line, 0);
    if (major <= 3)
        return false;
    if (major >= 5)
        return true;
    // 4.x: above 4.28; a line without "." reads as 4.0.
    const std::string::size_type dot = line.find('.');
    // The minor part is compared as a number: "4.9" and "4.28" give false, "4.30" gives true.
    const int minor = dot == std::string::npos ? 0 : leadingNumber(line, dot + 1);
    return minor > 28;
}

void HostProcessStartInfo::prepareAndValidate()
{
    LOG4CXX_TRACE(logger, "prepareAndValidate");
    const char* sep = g_strFilePathSeparator;
    // The default location "./" becomes ".", so the folders below read "./Lib" and "./Solvers".
    sanitizePath(m_location);
    if (!pathExists(m_location.c_str(), false))
        throw std::runtime_error(joined({"Unable to access VARNU folder '", m_location, "'."}));

    const std::string lib = joined({m_location, sep, "Lib"});
    if (!pathExists(lib.c_str(), false))
        throw std::runtime_error(joined({"Unable to access VARNU lib folder '", lib, "'."}));
    LOG4CXX_INFO(logger, "using VARNU Lib Folder '" << lib << "'");
    // The order of this list is the order of the library search: Lib, then Solvers, then the
    // folder that goes with the chosen host.
    std::vector<std::string> folders{lib};

    const std::string solvers = joined({m_location, sep, "Solvers"});
    if (!pathExists(solvers.c_str(), false))
        throw std::runtime_error(joined({"Unable to access VARNU solver folder '", solvers, "'."}));
    LOG4CXX_INFO(logger, "Using VARNU Solver Folder '" << solvers << "'.");
    folders.push_back(solvers);

    const std::string library = joined({lib, sep, kProductLibrary});
    if (!pathExists(library.c_str(), true))
        throw std::runtime_error(joined({"Unable to access '", library, "'."}));

    sanitizePath(m_hostFolder);
    m_executable = joined({m_hostFolder, sep, kHostExecutable});
    // Kept because m_executable is overwritten by the SDK candidate below, while the error texts
    // begin with the place looked at first.
    const std::string firstCandidate = m_executable;
    if (pathExists(m_executable.c_str(), true)) {
        folders.push_back(m_hostFolder);
    } else {
        // Reached only when the host folder lacks the executable. Whether that folder was set is
        // asked of Config itself, so a configuration of another class fails here.
        const Config* config = dynamic_cast<const Config*>(m_config);
        if (!config)
            throw std::runtime_error("Could not handle the configuration.");
        if (config->getHostFolderWasSet()) {
            LOG4CXX_ERROR(logger, m_executable << " does not exist.");
            throw std::runtime_error(hostNotFound(
                firstCandidate,
                joined({"only the host folder '", m_hostFolder,
                        "', which setHostFolder named (an explicit host folder is never searched beyond)"}),
                false));
        }
        const std::string hostFolder =
            joined({"the host folder '", m_hostFolder, "' (the default, as setHostFolder was not called)"});
        const char* home = std::getenv(kSdkHomeVariable);
        if (!home) {
            LOG4CXX_WARN(logger, "VARNU_SDK_HOME environment variable is not set.");
            throw std::runtime_error(
                hostNotFound(firstCandidate, joined({hostFolder, "; ", kSdkHomeVariable, " is not set"}), true));
        }
        std::string sdk(home);
        sanitizePath(sdk);
        if (!pathExists(sdk.c_str(), false)) {
            LOG4CXX_WARN(logger, sdk << " (VARNU_SDK_HOME) does not exist.");
            throw std::runtime_error(hostNotFound(
                firstCandidate, joined({hostFolder, "; ", kSdkHomeVariable, " names '", sdk, "', which is not a folder"}),
                true));
        }
        // Decided by the product installation at m_location, not by the SDK. The one answer picks
        // the gcc61 subfolder for both the executable and its libraries, so the two stay a pair.
        const bool newer = needsGcc61Compiler();
        std::string sdkBin = joined({sdk, sep, "cpp", sep, "bin"});
        if (newer)
            sdkBin += joined({sep, "gcc61"});
        m_executable = joined({sdkBin, sep, kHostExecutable});
        const std::string bothFolders = joined({hostFolder, " and '", sdkBin, "' (from ", kSdkHomeVariable, ")"});
        if (!pathExists(m_executable.c_str(), true)) {
            LOG4CXX_WARN(logger, m_executable << " does not exist.");
            throw std::runtime_error(hostNotFound(firstCandidate, bothFolders, true));
        }
        std::string sdkLib = joined({sdk, sep, "cpp", sep, "lib"});
        if (newer)
            sdkLib += joined({sep, "gcc61"});
        if (!pathExists(sdkLib.c_str(), false)) {
            LOG4CXX_WARN(logger, sdkLib << " does not exist.");
            throw std::runtime_error(hostNotFound(
                firstCandidate,
                joined({bothFolders, ", which holds ", kHostExecutable, " but not its library folder '", sdkLib, "'"}),
                true));
        }
        folders.push_back(sdkLib);
    }

    m_libraryPath.clear();
    m_libraryPathValue.clear();
    // With the working folder "/work", the folders "./Lib", "./Solvers" and "/opt/host" give
    // m_libraryPath "./Lib:./Solvers:/opt/host:" and m_libraryPathValue
    // "/work/Lib:/work/Solvers:/opt/host".
    for (const std::string& folder : folders) {
        m_libraryPath += folder + g_strSearchPathSeparator;
        if (!m_libraryPathValue.empty())
            m_libraryPathValue += g_strSearchPathSeparator;
        m_libraryPathValue += absoluteFolder(folder);
    }

    LOG4CXX_INFO(logger, "Using e8host '" << m_executable << "'.");
    // assign drops the arguments of an earlier call, so a repeated call does not pile them up.
    m_arguments.assign({m_executable, "--service"});

    // An empty name means no log configuration and adds no option; a name that is given must
    // exist.
    if (!m_hostLogConfigFile.empty()) {
        if (!pathExists(m_hostLogConfigFile.c_str(), true))
            throw std::runtime_error(joined({"Unable to access host log file config '", m_hostLogConfigFile, "'."}));
        LOG4CXX_INFO(logger, "Using HostLogFile '" << m_hostLogConfigFile << "'.");
        m_arguments.push_back("--logcfg");
        m_arguments.push_back(m_hostLogConfigFile);
    }

    // Words at white space, each its own argument: no shell ever reads them.
    std::istringstream words(m_hostCommandLine);
    std::string word;
    // Quotes have no meaning here: --name "a b" becomes three arguments, --name, "a and b". A
    // blank command line adds none.
    while (words >> word)
        m_arguments.push_back(word);
}

} // namespace duzo4rar
