// The application's edge to the registry library: RegConfig throws the Win32 code of a failure
// as an int, and this is the one place in the application that catches it and gives it back as
// an AppError that tells the user what was not done.
//
// Any thread, one RegConfig per thread.
#pragma once

#include <utility>

#include "app/app_error.h"
#include "regconfig/regconfig.h"

namespace gw {

// The key below HKEY_LOCAL_MACHINE, created when missing and `create` is nonzero.
AppResult<RegConfig> OpenKey(const char* keyPath, int create = 1);
// The key below an open one.
AppResult<RegConfig> OpenSubKey(const char* name, const RegConfig& parent, int create);
// The key below HKEY_CURRENT_USER, never created.
AppResult<RegConfig> OpenUserKey(const char* keyPath);

// Runs one registry operation; a Win32 code it throws becomes the error of `kind` about
// `subject`.
template <typename Operation>
AppResult<void> Attempt(AppErrorKind kind, std::string_view subject, Operation&& operation) {
    try {
        std::forward<Operation>(operation)();
        return {};
    } catch (int code) {
        return Failure(MakeAppError(kind, code, subject));
    }
}

}  // namespace gw
