/*
 * Implements RegConfig's out-of-line members over the platform registry functions, throwing each
 * nonzero return code as an int. A move hands the key handle over and leaves the source empty.
 */
#include "regconfig/regconfig.h"

#include <utility>

#include "platform/win_errors.h"

namespace gw {

namespace {

HKEY OpenOrCreate(const char* subKey, HKEY root, int create) {
    HKEY key = nullptr;
    int rc = OpenRegistryKey(root, subKey, &key);
    // A missing key is created only when create is nonzero; any other failure, or a failed create,
    // is thrown.
    if (rc == ERROR_FILE_NOT_FOUND && create != 0) rc = CreateRegistryKey(root, subKey, &key);
    if (rc != ERROR_SUCCESS) throw rc;
    return key;
}

}  // namespace

RegConfig::RegConfig(const char* subKey, void* root, int create)
    : key_(OpenOrCreate(subKey, static_cast<HKEY>(root), create)) {}

// A parent that holds no key throws ERROR_INVALID_HANDLE before anything is opened.
RegConfig::RegConfig(const char* subKey, const RegConfig& parent, int create)
    : key_(parent.key_ != nullptr ? OpenOrCreate(subKey, parent.key_, create)
                                  : throw ERROR_INVALID_HANDLE) {}

RegConfig::~RegConfig() {
    CloseRegistryKey(key_);
}

// The moved-from object holds null, just as a default-constructed one does.
RegConfig::RegConfig(RegConfig&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}

RegConfig& RegConfig::operator=(RegConfig&& other) noexcept {
    if (this != &other) {
        CloseRegistryKey(key_);
        key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
}

void RegConfig::ReadValue(const char* name, [[maybe_unused]] std::uint32_t type, char* data,
                          int* size) {
    if (size == nullptr) throw 0;
    // A negative capacity is no room at all, never a huge one.
    std::uint32_t count = *size > 0 ? static_cast<std::uint32_t>(*size) : 0;
    const int rc = QueryRegistryValue(key_, name, nullptr, data, &count);
    *size = static_cast<int>(count);
    if (rc != ERROR_SUCCESS) throw rc;
}

void RegConfig::WriteValue(const char* name, std::uint32_t type, const char* data, int size) {
    if (size < 0) throw ERROR_INVALID_PARAMETER;
    const int rc = SetRegistryValue(key_, name, type, data, static_cast<std::uint32_t>(size));
    if (rc != ERROR_SUCCESS) throw rc;
}

int RegConfig::Enumerate(int index, char* name, std::uint32_t nameSize, char* className,
                         std::uint32_t classSize, FILETIME* lastWrite) {
    // Keys carry no class name.
    if (className != nullptr && classSize > 0) className[0] = '\0';
    // nameSize goes by address to a local copy, so any length written back never reaches the
    // caller.
    return EnumRegistrySubKey(key_, static_cast<std::uint32_t>(index), name, &nameSize, lastWrite);
}

void RegConfig::Delete(const char* name) {
    DeleteRegistryValue(key_, name);
}

}  // namespace gw
