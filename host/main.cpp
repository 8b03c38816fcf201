// The stand-in for the product's host process: see Host and HostOptions.
#include "Host.h"
#include "HostOptions.h"

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <unistd.h>

namespace {

// The host's large buffers (a flush's lists, the frames they arrive in, an
// iterator's blocks) are freed after every call and asked for again by the
// next one. By default the allocator maps each of them fresh and unmaps it
// on free, or trims the heap behind it, so every call faults the same
// megabytes in again, one page at a time. Up to 32 MiB a buffer (the
// allocator's limit for this threshold) they come from the heap instead,
// and up to 256 MiB freed at the heap's top stay for the next call. Only
// the first calls fault their buffers in.
void keepFreedBuffers()
{
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// A standard descriptor the host was started without (closed, as some
// supervisors start programs) becomes /dev/null: the host serves as with
// any other, what it would write there goes nowhere, and no file or socket
// it opens later takes that number (a log line or a URL written into a
// client's socket). Without standard error nothing could even say why it
// did not serve. Returns false when one cannot be opened.
bool openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: fd itself, those below it being open.
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null != fd) {
            if (null >= 0)
                ::close(null);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A write to a pipe whose reader has gone (standard output read by a
    // launcher that took the first URL and left, standard error piped to a
    // reader that died) fails with EPIPE instead of ending the host: it says
    // so where it can and serves on (see Host::run). The transport's sends
    // say MSG_NOSIGNAL anyway; the host starts no programs, which would
    // inherit the ignored signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (!openClosedStandardDescriptors())
        return e8host::Host::kExitFailure;
    keepFreedBuffers();
    e8host::HostOptions options;
    try {
        options = e8host::HostOptions::parse(argc, argv);
    } catch (const e8host::HostOptions::Error& e) {
        std::cerr << "varnusdk_e8host: " << e.what() << "\n" << e8host::HostOptions::usage();
        return 2;
    }
    if (options.help) {
        std::cout << e8host::HostOptions::usage();
        return 0;
    }

    // Standard output carries the URLs listened on and nothing else: a client
    // reads the first line as the URL. It is kept on a descriptor of its own,
    // and whatever else would write to standard output (a console appender of
    // the log configuration, say) writes to standard error instead.
    std::cout.flush();
    const int urlDescriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (urlDescriptor < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "varnusdk_e8host: cannot set up standard output: " << std::strerror(errno) << "\n";
        return e8host::Host::kExitFailure;
    }
    __gnu_cxx::stdio_filebuf<char> urlBuffer(urlDescriptor, std::ios::out); // closes the descriptor
    std::ostream urls(&urlBuffer);

    try {
        return e8host::Host::run(options, urls, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "varnusdk_e8host: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "varnusdk_e8host: unknown failure\n";
    }
    return e8host::Host::kExitFailure;
}
