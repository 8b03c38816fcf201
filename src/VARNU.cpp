// The library's entry points.
#include "Config.h"
#include "Varnu.h"

namespace varnu {

IConfig* createDefaultConfig()
{
    return new duzo4rar::Config();
}

} // namespace varnu
