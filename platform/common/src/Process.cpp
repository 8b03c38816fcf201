/*
 * Gives the calling process's id from getpid() as a long.
 */
#include "Common/Process.h"

#include <unistd.h>

namespace Common {

long CurrentProcessId()
{
    return static_cast<long>(::getpid());
}

} // namespace Common
