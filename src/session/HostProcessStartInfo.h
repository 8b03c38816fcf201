#ifndef DUZO4RAR_HOSTPROCESSSTARTINFO_H
#define DUZO4RAR_HOSTPROCESSSTARTINFO_H

#include "Varnu.h"

#include "TULK/Core.h"

#include <string>
#include <vector>

namespace duzo4rar {

// The host process that the start road of openSession asks the transport to
// start: argument vector (the executable first, then "--service", the host
// log configuration and the configured host arguments, each a separate
// argument: no shell ever reads them) and the LD_LIBRARY_PATH additions.
// prepareAndValidate() checks the product installation and finds the host
// executable first; every problem is a std::runtime_error.
//
// The library path handed to the transport holds the absolute installation
// folders joined by ':' with no empty entry: an empty entry would put the
// child's working folder on its library search path.
//
// Counted through Common::IRefCnt; held by the opening code in a
// Common::SmartPtr. Immutable after prepareAndValidate(), so the transport
// may read it from any thread.
class HostProcessStartInfo : public TULK::IProcessStartInfo {
public:
    // location null means "./"; config is the application's (not owned).
    HostProcessStartInfo(const char* location, varnu::IConfig* config);
    ~HostProcessStartInfo() override;

    size_t getNumberOfArguments() const override;
    const char* getArgument(size_t i) const override;
    bool getMergeEnvironment() const override;
    size_t getNumberOfEnvVars() const override;
    const char* getEnvVarsKey(size_t i) const override;
    const char* getEnvVarsVal(size_t i) const override;
    EnvVarMode getEnvVarsMode(size_t i) const override;

    void prepareAndValidate();
    // Whether the installation needs the host built with the newer compiler
    // (Bin/SuiteVersion.txt above 4.28).
    bool needsGcc61Compiler() const;

    // Whether path can be accessed and is a folder (isFile false) or anything
    // but a folder (isFile true).
    static bool pathExists(const char* path, bool isFile);

    // The folder of the image (shared object or executable) that contains
    // this library; "./" when it cannot be told.
    static std::string getDllPath();
    // Looks for an executable: next to the library, then (when the library's
    // folder contains "target") in the sibling "deps" tree's bin folder, then
    // in $VARNU_SDK_HOME/cpp/bin. The first existing file is left in path.
    static bool searchExe(const char* name, std::string& path);
    // The same first two places, with "lib" for "bin"; no further fallback.
    static bool searchDll(const char* name, std::string& path);
    // Not meaningful on this platform: they throw std::runtime_error.
    static bool isUnicode(const char* path);
    static std::string getVersionInfo(const char* path);
    // Always 1 (64-bit x86).
    static int determineLibArchitecture(const char* path);

    static const char* const g_strFilePathSeparator;
    static const char* const g_strSearchPathSeparator;

private:
    friend class HostProcessStartInfoTestAccess;

    std::string m_location;
    varnu::IConfig* m_config;
    std::string m_hostFolder;
    std::string m_hostLogConfigFile;
    std::string m_executable;
    std::string m_hostCommandLine;
    // Each folder followed by ':' as the installation describes it.
    std::string m_libraryPath;
    // The same folders made absolute and joined by ':', no empty entry: what
    // the host gets.
    std::string m_libraryPathValue;
    std::vector<std::string> m_arguments;
};

} // namespace duzo4rar

#endif
