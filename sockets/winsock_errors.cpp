/*
 * Translates a system error number into a Winsock code by a linear search of a fixed table of
 * pairs. Any number without an entry, including 0, gives one catch-all code. Most Winsock values
 * are written out as numbers, and three come from named constants in platform/win_errors.h.
 */
#include "sockets/winsock_errors.h"

#include <cerrno>

#include "platform/win_errors.h"

namespace wirelib {

namespace {

// One row of the table: a system error number and its Winsock code.
struct ErrorPair {
    int err;
    int winsock;
};

// Winsock values of the socket errors a Linux call can report.
constexpr ErrorPair kErrors[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, gw::WSAENOTCONN},
    {ESHUTDOWN, 10058},
    {ETIMEDOUT, gw::WSAETIMEDOUT},
    {ECONNREFUSED, gw::WSAECONNREFUSED},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

// WSASYSCALLFAILURE: an error without a Winsock counterpart.
constexpr int kOtherError = 10107;

}  // namespace

int WinsockError(int err) {
    // The first matching row wins. On Linux, EAGAIN equals EWOULDBLOCK, so it finds that row too.
    for (const ErrorPair& pair : kErrors) {
        if (pair.err == err) return pair.winsock;
    }
    return kOtherError;
}

}  // namespace wirelib
