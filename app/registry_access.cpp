#include "app/registry_access.h"

namespace gw {
namespace {

template <typename Open>
AppResult<RegConfig> OpenWith(const char* subject, Open&& open) {
    try {
        return open();
    } catch (int code) {
        return Failure(MakeAppError(AppErrorKind::kKeyNotOpened, code, subject));
    }
}

}  // namespace

AppResult<RegConfig> OpenKey(const char* keyPath, int create) {
    return OpenWith(keyPath, [&] { return RegConfig(keyPath, HKEY_LOCAL_MACHINE, create); });
}

AppResult<RegConfig> OpenSubKey(const char* name, const RegConfig& parent, int create) {
    return OpenWith(name, [&] { return RegConfig(name, parent, create); });
}

AppResult<RegConfig> OpenUserKey(const char* keyPath) {
    return OpenWith(keyPath, [&] { return RegConfig(keyPath, HKEY_CURRENT_USER, 0); });
}

}  // namespace gw
