/*
 * Keeps one process-wide record behind both accessors, with no lock around it.
 */
#include "TestHooks.h"

namespace e8host {

namespace {

TestHooks& hooks()
{
    // Built on first use, with an empty set name.
    static TestHooks instance;
    return instance;
}

} // namespace

const TestHooks& testHooks()
{
    return hooks();
}

void setTestHooks(const TestHooks& given)
{
    hooks() = given;
}

} // namespace e8host
