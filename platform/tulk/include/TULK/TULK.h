#ifndef TULK_TULK_H
#define TULK_TULK_H

// The remote-method-invocation layer: cores, connections, packets, requests
// and served objects.
#include "TULK/Core.h"
#include "TULK/Exceptions.h"
#include "TULK/ExtractObject.h"
#include "TULK/Object.h"
#include "TULK/Packet.h"
#include "TULK/Remote.h"

#endif
