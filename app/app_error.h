// How the application fails: one error type, a code and the sentence that tells the user, with
// the sentences in one table (app_error.cpp). The registry library's int throws become
// AppErrors in one place, app/registry_access.h.
//
// Plain values; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/expected.h"

namespace gw {

enum class AppErrorKind {
    kKeyNotOpened,     // subject: the key path
    kValueNotRead,     // subject: the value name
    kValueNotStored,   // subject: the value name
    kServersNotSaved,  // subject: unused
    kServerListTooLong,
};

struct AppError {
    int code = 0;  // the registry's Win32 code; 0 when no registry call failed
    std::string text;
};

template <typename T>
using AppResult = Expected<T, AppError>;

// The error of `kind` about `subject`, with the registry's code and its reason.
AppError MakeAppError(AppErrorKind kind, int code, std::string_view subject = {});

}  // namespace gw
