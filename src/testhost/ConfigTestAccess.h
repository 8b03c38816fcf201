#ifndef DUZO4RAR_CONFIGTESTACCESS_H
#define DUZO4RAR_CONFIGTESTACCESS_H

#include "session/Config.h"

namespace duzo4rar {

// The one way past the checks of a Config's setters, for the self-tests
// that need a value no setter accepts (a buffer size of 0) or a value set
// without the setter's order rules. Writes the field directly, takes no
// lock; the configuration's (the test's) thread only.
class ConfigTestAccess {
public:
    static void setMaxBufferSize(Config& c, int bytes) { c.m_maxBufferSize = bytes; }
    static void setMaxFlush(Config& c, int count) { c.m_maxFlush = count; }
};

} // namespace duzo4rar

#endif
