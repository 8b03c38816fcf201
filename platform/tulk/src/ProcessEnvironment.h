#ifndef TULK_IMPL_PROCESSENVIRONMENT_H
#define TULK_IMPL_PROCESSENVIRONMENT_H

#include "TULK/Core.h"

#include <string>
#include <vector>

namespace TULK {
namespace impl {

// The environment of a child process, built from a start description.
class ProcessEnvironment {
public:
    // The variable through which a child learns the descriptor of its
    // connection to the parent.
    static const char* const kParentFdVariable;

    // parent: this process's environment (NAME=value entries), used when the
    // description merges. Each variable of the description is then applied
    // in order: Replace sets it; Prepend and Append join the value before or
    // after the current one with ':' and drop empty entries. Finally
    // kParentFdVariable is set to parentFd. Throws InvalidUseException for a
    // null or malformed name, a null value or an unknown mode.
    static std::vector<std::string> build(const IProcessStartInfo& info, const char* const* parent, int parentFd);

    // Joins the ':'-separated entries of first and then second, without
    // empty entries.
    static std::string joinPaths(const std::string& first, const std::string& second);

    ProcessEnvironment() = delete;
};

} // namespace impl
} // namespace TULK

#endif
