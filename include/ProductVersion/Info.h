#ifndef PRODUCTVERSION_INFO_H
#define PRODUCTVERSION_INFO_H

#include "VarnuExport.h"

namespace ProductVersion {

// The record of this build: constants fixed when the library was built.
class VARNU_API Info {
public:
    enum Platform { Platform_Windows = 0, Platform_Linux = 1 };

    // The one record of the process.
    static const Info& instance();

    int getMajor() const;
    int getMinor() const;
    int getRelease() const;
    int getPatch() const;
    // The source revision, 40 hexadecimal digits.
    const char* getHash() const;
    // "YYYY-MM-DD hh:mm:ss (UTC)".
    const char* getBuildDate() const;
    const char* getArchitecture() const;
    const char* getBuildConfig() const;
    Platform getPlatform() const;
};

} // namespace ProductVersion

#endif
