/*
 * Moves low descriptors up by duplicating them and closing the original, with errno carried past
 * each close.
 */
#include "Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace TULK {
namespace impl {

int Descriptor::aboveStandard(int fd)
{
    if (fd < 0 || fd >= kLowest)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kLowest);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

bool Descriptor::pairAboveStandard(int (&ends)[2])
{
    ends[0] = aboveStandard(ends[0]);
    const int error = errno;
    ends[1] = aboveStandard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0)
        return true;
    // The second move may overwrite errno, so the first end's error was saved before it and wins
    // when both fail.
    const int failure = ends[0] < 0 ? error : errno;
    for (int& end : ends) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    errno = failure;
    return false;
}

} // namespace impl
} // namespace TULK
