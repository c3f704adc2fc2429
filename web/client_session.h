// One accepted connection from start to end: the access check (denied clients get the denial
// page), the request, and a close that lets the client read the whole answer. Used by one
// worker for one connection.
#pragma once

#include "web/connection_io.h"
#include "web/site.h"

namespace gw::web {

class AccessList;

// Serves the connection on handle, which stays the caller's. Never throws.
void ServeClient(unsigned int handle, Clock::time_point deadline, const AccessList& access,
                 Site& site);

}  // namespace gw::web
