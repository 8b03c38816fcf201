#ifndef COMMON_SANITIZERS_H
#define COMMON_SANITIZERS_H

// COMMON_ADDRESS_SANITIZER and COMMON_THREAD_SANITIZER are 1 in a build
// instrumented by the address or the thread sanitizer, whichever compiler
// made it (GCC says so with __SANITIZE_*__, Clang through __has_feature),
// and 0 otherwise.

#if defined(__SANITIZE_ADDRESS__)
#define COMMON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COMMON_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef COMMON_ADDRESS_SANITIZER
#define COMMON_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define COMMON_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define COMMON_THREAD_SANITIZER 1
#endif
#endif
#ifndef COMMON_THREAD_SANITIZER
#define COMMON_THREAD_SANITIZER 0
#endif

#endif
