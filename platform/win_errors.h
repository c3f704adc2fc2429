// The Win32 and Winsock error codes that the libraries throw as plain ints, with their Windows
// values, so that callers and tests compare against names rather than numbers.
#pragma once

namespace gw {

inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_OUTOFMEMORY = 14;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_DISK_FULL = 112;
inline constexpr int ERROR_BUSY = 170;
inline constexpr int ERROR_MORE_DATA = 234;
inline constexpr int ERROR_NO_MORE_ITEMS = 259;
inline constexpr int ERROR_BADDB = 1009;
inline constexpr int ERROR_CANTOPEN = 1011;
inline constexpr int ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSANO_DATA = 11004;

}  // namespace gw
