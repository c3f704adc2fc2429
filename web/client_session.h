// One connection with a complete request line, from the worker's side: the access check (denied
// clients get the denial page), the answer, and its end as far as the client allows without
// waiting. Used by one worker for one connection.
#pragma once

#include <optional>

#include "web/answer_tail.h"
#include "web/connection_queue.h"
#include "web/site.h"

namespace gw::web {

class AccessList;

// Serves the connection, which stays the caller's. Returns the end of the answer when it waits
// on the client (for the sender), nothing when the connection may be closed. Never throws.
std::optional<AnswerTail> ServeClient(const WaitingConnection& connection, const AccessList& access,
                                      Site& site);

}  // namespace gw::web
