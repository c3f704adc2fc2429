// The process-wide cache of host names resolved through the name service. It only grows:
// a name, once resolved, is served from here for the life of the process.
#pragma once

#include "sockets/sockets.h"

namespace wirelib {

// Copies the newest entry for exactly host (case-sensitive) into address; false when absent.
bool FindCachedHost(const char* host, SockAddress& address);

// Adds host at the front unless another thread added it since the caller's look-up.
void CacheHost(const char* host, const SockAddress& address);

int CachedHostCount();

// Called by every resolution that missed the cache, before it asks the name service, so that a
// test can hold one there while another resolves. None is installed outside tests.
using NameLookupHook = void (*)(const char* host);
void SetNameLookupHook(NameLookupHook hook);  // null removes it
void BeforeNameLookup(const char* host);

}  // namespace wirelib
