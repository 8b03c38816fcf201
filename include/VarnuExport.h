#ifndef VARNU_EXPORT_H
#define VARNU_EXPORT_H

// The library is built with hidden visibility; only declarations marked
// VARNU_API are exported from the shared object.
#define VARNU_API __attribute__((visibility("default")))

#endif
