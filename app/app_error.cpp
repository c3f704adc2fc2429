/*
 * Turns an error kind, a registry code and a subject into the sentence the user sees: it looks the
 * kind up in a table of sentence pieces and, for rows that ask for it, adds the registry file's
 * location and the registry's reason for the code.
 */
#include "app/app_error.h"

#include "platform/registry_store.h"

namespace gw {
namespace {

struct ErrorText {
    AppErrorKind kind;
    // Followed by the subject, then " in the registry file FILE: REASON" unless noted.
    const char* before;
    const char* after;
    bool withReason;
};

constexpr ErrorText kTexts[] = {
    {AppErrorKind::kKeyNotOpened, "The registry key ", " was not opened", true},
    {AppErrorKind::kValueNotRead, "", " was not read", true},
    {AppErrorKind::kValueNotStored, "", " was not stored", true},
    {AppErrorKind::kServersNotSaved, "The server list", " was not stored", true},
    {AppErrorKind::kServerListTooLong,
     "The server list was not stored: together the host names may have at most 510 characters.", "",
     false},
};

}  // namespace

AppError MakeAppError(AppErrorKind kind, int code, std::string_view subject) {
    for (const ErrorText& text : kTexts) {
        if (text.kind != kind) continue;
        std::string sentence = text.before + std::string(subject) + text.after;
        if (text.withReason) {
            sentence +=
                " in the registry file " + RegistryLocation() + ": " + RegistryErrorText(code);
        }
        return {code, sentence};
    }
    // A kind missing from the table still yields an error, worded only by the registry's reason
    // for the code.
    return {code, RegistryErrorText(code)};
}

}  // namespace gw
