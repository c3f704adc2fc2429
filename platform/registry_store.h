// The registry store: a tree of keys holding typed values, kept in one SQLite file, with the
// Win32 registry semantics that RegConfig and the gwreg tool rely on.
//
// Two roots, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, live side by side in the same file. Key
// paths use '\' between names; key and value names compare without regard to ASCII case and
// keep the case they were created with. Values are raw bytes with a type number, returned
// exactly as written. Every function returns a Win32 code from platform/win_errors.h
// (ERROR_SUCCESS on success).
//
// The file is the one named by GLEANWIRE_REGISTRY, else $XDG_CONFIG_HOME/gleanwire/registry.db
// (~/.config/gleanwire/registry.db when unset), looked up when a root is opened. Only creating
// a key creates a missing file, with mode 0600; a file that exists but is not a registry (an
// empty one too) gives ERROR_BADDB and is left as it is. A registry file of this user that
// others may read is narrowed to its owner when opened. Each write is one transaction; several
// processes may read and write the file at once. The first write of a process to a file waits
// for SQLite's quick check: a damaged file gives ERROR_BADDB and is never written to.
//
// Handles: an opened key belongs to its opener, who closes it once with CloseRegistryKey. Every
// opened key has its own database connection, so distinct keys may be used on distinct threads
// at the same time; one key must not be used by two threads at once. The two roots are fixed
// values that only serve as parents for opening keys; the value and enumeration functions take
// an opened key and return ERROR_INVALID_HANDLE for anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw {

struct RegistryKey;
using HKEY = RegistryKey*;

// Predefined roots, with their Windows handle values; they are markers, never dereferenced.
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves as on Windows.
struct FILETIME {
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};

// Opens the existing key subKey below parent (a root or an open key); "" opens parent again.
// ERROR_FILE_NOT_FOUND when a name on the path does not exist.
int OpenRegistryKey(HKEY parent, const char* subKey, HKEY* result);

// Opens subKey below parent, creating every missing key on the path in one transaction.
int CreateRegistryKey(HKEY parent, const char* subKey, HKEY* result);

// Win32 query semantics: *size holds the capacity of data on entry and the stored byte count
// on return. A null data asks for the size only; a capacity that is too small gives
// ERROR_MORE_DATA with the needed count in *size and data left undefined. type may be null.
int QueryRegistryValue(HKEY key, const char* name, std::uint32_t* type, void* data,
                       std::uint32_t* size);

// Stores size bytes of data as the value name with the given type, replacing any value of that
// name; a new value keeps the case of name, a replaced one keeps its stored name.
int SetRegistryValue(HKEY key, const char* name, std::uint32_t type, const void* data,
                     std::uint32_t size);

// ERROR_FILE_NOT_FOUND when there is no such value.
int DeleteRegistryValue(HKEY key, const char* name);

// The sub-key at index in name order (ASCII case ignored). *nameSize is the capacity of name,
// NUL included, on entry and the length without the NUL on return; ERROR_MORE_DATA when it is
// too small, ERROR_NO_MORE_ITEMS past the last sub-key. lastWrite may be null.
int EnumRegistrySubKey(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameSize,
                       FILETIME* lastWrite);

struct RegistryValue {
    std::string name;
    std::uint32_t type = 0;
    std::vector<unsigned char> data;
};

// Every value of key, in name order.
int ListRegistryValues(HKEY key, std::vector<RegistryValue>* values);

// The names of key's sub-keys, in name order.
int ListRegistrySubKeys(HKEY key, std::vector<std::string>* names);

// Closes an opened key; closing a root or a null handle does nothing.
int CloseRegistryKey(HKEY key);

// The file the roots open now.
std::string RegistryLocation();

// A short English description of a code these functions return.
const char* RegistryErrorText(int code);

}  // namespace gw
