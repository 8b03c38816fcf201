/*
 * Assembles a child's environment as a list of NAME=value strings. build starts from the parent's
 * entries if merging is asked for, applies the description's variables one by one, and sets the
 * descriptor variable last, so that nothing before it can override it. Lookups and changes work on
 * the same growing list, so a name given twice builds on its earlier result.
 */
#include "ProcessEnvironment.h"

#include "TULK/Exceptions.h"

#include <cstring>

namespace TULK {
namespace impl {

const char* const ProcessEnvironment::kParentFdVariable = "TULK_PARENT_FD";

namespace {

// The separator depends on out, so a second call continues the list of the first. For "a::b",
// start goes 0, 2, 3 and 5: "a" is added, the empty entry skipped, then "b" added.
void appendEntries(const std::string& list, std::string& out)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos)
            colon = list.size();
        if (colon > start) {
            if (!out.empty())
                out += ':';
            out.append(list, start, colon - start);
        }
        start = colon + 1;
    }
}

// The index of the entry for name, or -1.
long findVariable(const std::vector<std::string>& env, const std::string& name)
{
    // The size test keeps the index in range, and the '=' right after the name keeps PATH from
    // matching PATHEXT=x.
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i].size() > name.size() && env[i][name.size()] == '=' && env[i].compare(0, name.size(), name) == 0)
            return static_cast<long>(i);
    return -1;
}

void setVariable(std::vector<std::string>& env, const std::string& name, const std::string& value)
{
    long i = findVariable(env, name);
    if (i < 0)
        env.push_back(name + "=" + value);
    else
        env[static_cast<size_t>(i)] = name + "=" + value;
}

} // namespace

std::string ProcessEnvironment::joinPaths(const std::string& first, const std::string& second)
{
    std::string out;
    appendEntries(first, out);
    appendEntries(second, out);
    return out;
}

std::vector<std::string> ProcessEnvironment::build(const IProcessStartInfo& info, const char* const* parent,
                                                   int parentFd)
{
    std::vector<std::string> env;
    if (info.getMergeEnvironment() && parent) {
        // The parent array ends with a null pointer. Entries without '=' are dropped.
        for (const char* const* e = parent; *e; ++e)
            if (std::strchr(*e, '='))
                env.push_back(*e);
    }
    size_t count = info.getNumberOfEnvVars();
    for (size_t i = 0; i < count; ++i) {
        const char* key = info.getEnvVarsKey(i);
        const char* value = info.getEnvVarsVal(i);
        if (!key || !*key || std::strchr(key, '='))
            throw InvalidUseException("environment variable " + std::to_string(i) + " has no valid name");
        if (!value)
            throw InvalidUseException(std::string("environment variable ") + key + " has no value");
        std::string name(key);
        long at = findVariable(env, name);
        // An unset variable counts as empty, and joinPaths then adds no stray ':'. Prepending "x"
        // to "a:b" gives "x:a:b", and to an unset variable just "x".
        std::string current = at < 0 ? std::string() : env[static_cast<size_t>(at)].substr(name.size() + 1);
        switch (info.getEnvVarsMode(i)) {
        case IProcessStartInfo::EnvVarMode_Replace:
            setVariable(env, name, value);
            break;
        case IProcessStartInfo::EnvVarMode_Prepend:
            setVariable(env, name, joinPaths(value, current));
            break;
        case IProcessStartInfo::EnvVarMode_Append:
            setVariable(env, name, joinPaths(current, value));
            break;
        default:
            throw InvalidUseException(std::string("environment variable ") + key + " has an unknown mode");
        }
    }
    setVariable(env, kParentFdVariable, std::to_string(parentFd));
    return env;
}

} // namespace impl
} // namespace TULK
