// Translation of system error numbers into the Winsock codes that callers receive as an int.
#pragma once

namespace wirelib {

int WinsockError(int err);

}  // namespace wirelib
