// RegConfig: one open registry key with typed reads and writes of its values, the way every
// persisted setting is read and written.
//
// The object owns its key and closes it when destroyed; it cannot be copied, a move hands the
// key over. Every failure of a read or write is thrown as the plain Win32 code (an int from
// platform/win_errors.h), so a caller handles one setting with one try/catch: read, and on any
// int fall back to the default. Reads do not add a NUL: a text comes back as its bytes, and
// the caller ends it at the returned count. One object is used by one thread at a time;
// distinct objects may open the same key at once, from any threads or processes.
//
// The typed accessors are inline so that the program compiles them into itself; the
// constructors, ReadValue, WriteValue, Enumerate and Delete live in libpeekhall.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/registry_store.h"

namespace gw {

class RegConfig {
  public:
    // Holds no key; every accessor then throws ERROR_INVALID_HANDLE.
    RegConfig() = default;
    // Opens subKey under root (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER); when it does not exist
    // and create is nonzero, creates it. Throws the Win32 code when no key could be opened.
    RegConfig(const char* subKey, void* root, int create);
    // The same below parent's open key.
    RegConfig(const char* subKey, const RegConfig& parent, int create);
    ~RegConfig();

    RegConfig(const RegConfig&) = delete;
    RegConfig& operator=(const RegConfig&) = delete;
    RegConfig(RegConfig&& other) noexcept;
    RegConfig& operator=(RegConfig&& other) noexcept;

    void String(const char* name, char* buf, int* size) { ReadValue(name, REG_SZ, buf, size); }
    // Stored without the terminating NUL.
    void String(const char* name, const char* text) {
        WriteValue(name, REG_SZ, text, static_cast<int>(std::strlen(text)));
    }

    void MultiString(const char* name, char* buf, int* size) {
        ReadValue(name, REG_MULTI_SZ, buf, size);
    }
    // buf is the double-NUL-terminated list and size its full length.
    void MultiString(const char* name, const char* buf, int size) {
        WriteValue(name, REG_MULTI_SZ, buf, size);
    }

    void Long(const char* name, std::uint32_t* value) {
        int size = sizeof(*value);
        ReadValue(name, REG_DWORD, reinterpret_cast<char*>(value), &size);
    }
    void Long(const char* name, std::uint32_t value) {
        WriteValue(name, REG_DWORD, reinterpret_cast<const char*>(&value), sizeof(value));
    }

    void Binary(const char* name, char* buf, int* size) { ReadValue(name, REG_BINARY, buf, size); }
    void Binary(const char* name, const char* buf, int size) {
        WriteValue(name, REG_BINARY, buf, size);
    }

    // The sub-key at index (name order); nameSize and classSize are the capacities, NUL
    // included. Returns 0 for an entry and ERROR_NO_MORE_ITEMS past the last; never throws.
    int Enumerate(int index, char* name, std::uint32_t nameSize, char* className,
                  std::uint32_t classSize, FILETIME* lastWrite);

    // Deletes the value name; a missing value or any other failure is ignored.
    void Delete(const char* name);
    // The same operation as Delete: it deletes the value name, never a key, whatever its name
    // says; kept for callers written against that name, while new code calls Delete.
    void DeleteKey(const char* name) { Delete(name); }

  private:
    // *size: capacity on entry, stored byte count on return. The stored type is not compared
    // with type. Throws the Win32 code, or 0 for a null size.
    void ReadValue(const char* name, std::uint32_t type, char* data, int* size);
    // Throws the Win32 code of a refused write.
    void WriteValue(const char* name, std::uint32_t type, const char* data, int size);

    HKEY key_ = nullptr;
};

}  // namespace gw
