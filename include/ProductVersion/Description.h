#ifndef PRODUCTVERSION_DESCRIPTION_H
#define PRODUCTVERSION_DESCRIPTION_H

#include "ProductVersion/Info.h"
#include "VarnuExport.h"

#include <ostream>
#include <string>

namespace ProductVersion {

// Turns a build record into one line: " <major>.<minor>.<release>.<patch>",
// "-debug" in a debug build, the platform and the architecture.
class VARNU_API Description {
public:
    virtual ~Description();

    void getDescription(const Info& info, std::ostream& out) const;
    // The returned text stays valid until the next call on this object or its
    // destruction.
    const char* getDescription(const Info& info);
    bool isDebug() const;

private:
    std::string m_strDescription;
};

} // namespace ProductVersion

#endif
