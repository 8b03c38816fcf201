/*
 * Answers questions about the product's version and build from values fixed at compile time,
 * through one shared object that holds no changing state.
 */
#include "ProductVersion/Info.h"

#include "BuildInfo.h"  // generated when the build is configured
#include "BuildStamp.h" // generated when the library is built

namespace ProductVersion {

const Info& Info::instance()
{
    // Built on the first call, which C++ makes safe between threads; the reference stays valid
    // until the program's static objects are destroyed.
    static const Info info;
    return info;
}

int Info::getMajor() const { return VARNU_VERSION_MAJOR; }
int Info::getMinor() const { return VARNU_VERSION_MINOR; }
int Info::getRelease() const { return VARNU_VERSION_RELEASE; }
int Info::getPatch() const { return VARNU_VERSION_PATCH; }
const char* Info::getHash() const { return VARNU_BUILD_HASH; }
const char* Info::getBuildDate() const { return VARNU_BUILD_DATE; }
const char* Info::getArchitecture() const { return "x64"; }
const char* Info::getBuildConfig() const { return VARNU_BUILD_CONFIG; }
Info::Platform Info::getPlatform() const { return Platform_Linux; }

} // namespace ProductVersion
