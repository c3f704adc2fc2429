#include "app/registry_values.h"

#include <cstring>

#include "app/registry_access.h"

namespace gw {

std::uint32_t ReadDword(RegConfig& key, const char* name, std::uint32_t fallback,
                        WriteBack writeBack) {
    char bytes[sizeof(std::uint32_t)] = {};
    int size = sizeof bytes;
    // A value that cannot be read (missing, of another size) takes the default.
    const bool read = Attempt(AppErrorKind::kValueNotRead, name, [&] {
                          key.Binary(name, bytes, &size);
                      }).has_value();
    if (read && size == sizeof bytes) {
        std::uint32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // A default that cannot be written back is used all the same.
    if (writeBack == WriteBack::kYes) static_cast<void>(WriteDword(key, name, fallback));
    return fallback;
}

std::uint32_t ReadDword(RegConfig& key, const SettingRow& row) {
    return ReadDword(key, row.name, row.fallback, row.writeBack);
}

std::uint32_t ReadDwordInRange(RegConfig& key, const SettingRow& row, std::string* outOfRange,
                               std::string_view owner) {
    const std::uint32_t value = ReadDword(key, row);
    if (row.Holds(value)) return value;
    *outOfRange = OutOfRangeText(row, value, owner);
    // The default is used all the same; the next start says it again.
    static_cast<void>(WriteDword(key, row.name, row.fallback));
    return row.fallback;
}

namespace {

// The stored bytes of `name`, at most `capacity` of them, read with one of RegConfig's typed
// readers; none when the value cannot be read or is longer.
std::optional<std::string> ReadBytes(RegConfig& key, const char* name, int capacity,
                                     void (RegConfig::*read)(const char*, char*, int*)) {
    std::string buffer(static_cast<size_t>(capacity), '\0');
    int size = capacity;
    // A value that cannot be read counts as missing.
    if (!Attempt(AppErrorKind::kValueNotRead, name,
                 [&] { (key.*read)(name, buffer.data(), &size); })) {
        return std::nullopt;
    }
    if (size < 0 || size > capacity) return std::nullopt;
    buffer.resize(static_cast<size_t>(size));
    return buffer;
}

}  // namespace

std::optional<std::string> ReadText(RegConfig& key, const char* name, int capacity) {
    auto text = ReadBytes(key, name, capacity, &RegConfig::String);
    // A text stored with its NUL, as older versions did, ends there.
    if (text) text->resize(std::strlen(text->c_str()));
    return text;
}

std::string ReadTextOrDefault(RegConfig& key, const SettingRow& row, int capacity) {
    if (auto text = ReadText(key, row.name, capacity)) return *text;
    // A default that cannot be written back is used all the same.
    if (row.writeBack == WriteBack::kYes)
        static_cast<void>(WriteText(key, row.name, row.textFallback));
    return row.textFallback;
}

std::optional<std::vector<std::string>> ReadMultiString(RegConfig& key, const char* name,
                                                        int capacity) {
    auto bytes = ReadBytes(key, name, capacity, &RegConfig::MultiString);
    if (!bytes) return std::nullopt;
    std::vector<std::string> strings;
    size_t at = 0;
    while (at < bytes->size()) {
        const size_t nul = bytes->find('\0', at);
        const size_t stop = nul == std::string::npos ? bytes->size() : nul;
        if (stop == at) break;
        strings.push_back(bytes->substr(at, stop - at));
        at = stop + 1;
    }
    return strings;
}

std::string MultiStringBytes(const std::vector<std::string>& strings) {
    if (strings.empty()) return {};
    std::string bytes;
    for (const std::string& text : strings) {
        bytes += text;
        bytes += '\0';
    }
    bytes += '\0';
    return bytes;
}

AppResult<void> WriteDword(RegConfig& key, const char* name, std::uint32_t value) {
    return Attempt(AppErrorKind::kValueNotStored, name, [&] { key.Long(name, value); });
}

AppResult<void> WriteText(RegConfig& key, const char* name, const std::string& text) {
    return Attempt(AppErrorKind::kValueNotStored, name, [&] { key.String(name, text.c_str()); });
}

AppResult<void> WriteMultiString(RegConfig& key, const char* name, const std::string& bytes) {
    return Attempt(AppErrorKind::kValueNotStored, name,
                   [&] { key.MultiString(name, bytes.data(), static_cast<int>(bytes.size())); });
}

AppResult<void> StoreDword(const char* keyPath, const char* name, std::uint32_t value) {
    AppResult<RegConfig> key = OpenKey(keyPath);
    if (!key) return Failure(MakeAppError(AppErrorKind::kValueNotStored, key.error().code, name));
    return WriteDword(*key, name, value);
}

void DeleteValue(RegConfig& key, const char* name) {
    key.Delete(name);
}

}  // namespace gw
