// gwreg: query, set, delete and export values of the Gleanwire registry from the shell.
#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/setting_table.h"
#include "platform/registry_store.h"
#include "platform/win_errors.h"
#include "tools/regtool/value_text.h"

namespace {

using gw::HKEY;

// Exit statuses besides 0: kExitFailure for any refusal by the registry, and kExitUsage for
// arguments rejected before the registry is touched, as the help text states.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: gwreg COMMAND KEY [ARGUMENTS]\n"
    "Reads and changes the values kept in the Gleanwire registry.\n"
    "\n"
    "Commands:\n"
    "  query KEY                          show the values and sub-keys of KEY\n"
    "  set KEY NAME --dword NUMBER        store a REG_DWORD (decimal, 0x hex, or -1 for\n"
    "                                     4294967295); KEY is created when missing; the\n"
    "                                     program's ranged values (below) take only\n"
    "                                     numbers in their range\n"
    "  set KEY NAME --sz TEXT             store a REG_SZ (kept without a terminating NUL)\n"
    "  set KEY NAME --multi-sz [TEXT...]  store a REG_MULTI_SZ of the texts given\n"
    "  delete KEY NAME                    delete the value NAME of KEY\n"
    "  export KEY                         print KEY and every key below it as typed text\n"
    "  --help                             show this text\n"
    "\n"
    "KEY is ROOT\\PATH, ROOT one of HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER\n"
    "(HKLM when left out). Quote it for the shell:\n"
    "  gwreg query 'HKLM\\SOFTWARE\\GLEANWIRE\\PARAMETERS\\MODE'\n"
    "Key and value names compare without regard to case.\n"
    "\n"
    "Exit status: 0 done, 1 the registry refused or has no such key or value, 2 bad usage.\n";

// Lets unique_ptr close registry keys. unique_ptr calls it only for a non-null pointer, so an
// empty KeyHandle closes nothing.
struct KeyCloser {
    void operator()(HKEY key) const { gw::CloseRegistryKey(key); }
};
using KeyHandle = std::unique_ptr<gw::RegistryKey, KeyCloser>;

// A parsed KEY argument: the root handle, the root's long name used for display, and the path
// below the root, which is empty for the root itself.
struct KeyPath {
    HKEY root = gw::HKEY_LOCAL_MACHINE;
    std::string rootName = "HKEY_LOCAL_MACHINE";
    std::string path;

    // Path SOFTWARE under HKLM displays as HKEY_LOCAL_MACHINE\SOFTWARE, and an empty path displays
    // as the bare root name.
    std::string Display() const { return path.empty() ? rootName : rootName + "\\" + path; }
};

KeyPath ParseKeyPath(const std::string& argument) {
    struct RootName {
        const char* name;
        HKEY root;
        const char* fullName;
    };
    const RootName roots[] = {
        {"HKLM", gw::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {"HKEY_LOCAL_MACHINE", gw::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {"HKCU", gw::HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {"HKEY_CURRENT_USER", gw::HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    };
    // With no backslash, find returns npos and first is the whole argument.
    const std::string first = argument.substr(0, argument.find('\\'));
    for (const RootName& candidate : roots) {
        if (strcasecmp(first.c_str(), candidate.name) == 0) {
            const std::size_t rest = first.size() + 1;
            return {candidate.root, candidate.fullName,
                    rest < argument.size() ? argument.substr(rest) : ""};
        }
    }
    // No root name matched, so the whole argument is a path under HKEY_LOCAL_MACHINE: SOFTWARE\X
    // means HKEY_LOCAL_MACHINE\SOFTWARE\X.
    return {gw::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", argument};
}

// Prints one line to stderr with the error's text and number, and returns kExitFailure.
// ERROR_FILE_NOT_FOUND is reported against subject; every other code is reported against the path
// RegistryLocation gives.
int Fail(const std::string& subject, int code) {
    // Failures of the file itself name the file, the rest name the key or value.
    const std::string where = code == gw::ERROR_FILE_NOT_FOUND ? subject : gw::RegistryLocation();
    std::fprintf(stderr, "gwreg: %s: %s (error %d)\n", where.c_str(), gw::RegistryErrorText(code),
                 code);
    return kExitFailure;
}

// Every argument error ends here with kExitUsage, before any key is opened.
int Usage(const char* problem) {
    std::fprintf(stderr, "gwreg: %s\nTry 'gwreg --help'.\n", problem);
    return kExitUsage;
}

// Opens the key, or with create makes it, hands it to handle and returns the registry's code.
// Without create, a registry file that is absent, or whose existence cannot be checked, gives
// ERROR_CANTOPEN before any open is tried.
int OpenKey(const KeyPath& key, bool create, KeyHandle* handle) {
    // Reading a registry that does not exist reports the file, not a missing key.
    std::error_code error;
    if (!create && !std::filesystem::exists(gw::RegistryLocation(), error)) {
        return gw::ERROR_CANTOPEN;
    }
    HKEY opened = nullptr;
    const int rc = create ? gw::CreateRegistryKey(key.root, key.path.c_str(), &opened)
                          : gw::OpenRegistryKey(key.root, key.path.c_str(), &opened);
    // Reset runs even on failure, closing any key handle held before. If the call left opened
    // null, the handle stays empty.
    handle->reset(opened);
    return rc;
}

// Opens the key, lists its values, then lists its sub-keys, stopping at the first failing step; on
// failure nothing goes to stdout.
int Query(const KeyPath& path) {
    KeyHandle key;
    std::vector<gw::RegistryValue> values;
    std::vector<std::string> subKeys;
    int rc = OpenKey(path, false, &key);
    if (rc == gw::ERROR_SUCCESS) rc = gw::ListRegistryValues(key.get(), &values);
    if (rc == gw::ERROR_SUCCESS) rc = gw::ListRegistrySubKeys(key.get(), &subKeys);
    if (rc != gw::ERROR_SUCCESS) return Fail(path.Display(), rc);

    // The widest value name sets the width so the type column lines up. With no values it stays 0
    // and %-*s pads nothing.
    std::size_t nameWidth = 0;
    for (const auto& value : values) nameWidth = std::max(nameWidth, value.name.size());
    std::printf("%s\n", path.Display().c_str());
    for (const auto& value : values) {
        std::printf("    %-*s    %-12s    %s\n", static_cast<int>(nameWidth), value.name.c_str(),
                    gw::regtool::TypeName(value.type).c_str(),
                    gw::regtool::DisplayData(value).c_str());
    }
    // Sub-keys print as full paths, ready to pass back as KEY.
    for (const auto& name : subKeys) std::printf("%s\\%s\n", path.Display().c_str(), name.c_str());
    return 0;
}

// Writes key and its sub-keys, depth first, one "[path]" block each.
int ExportTree(HKEY key, const std::string& display, std::string* text) {
    std::vector<gw::RegistryValue> values;
    std::vector<std::string> subKeys;
    int rc = gw::ListRegistryValues(key, &values);
    if (rc == gw::ERROR_SUCCESS) rc = gw::ListRegistrySubKeys(key, &subKeys);
    // A listing failure returns before this key's header is written. Export then discards all text
    // gathered so far.
    if (rc != gw::ERROR_SUCCESS) return rc;
    *text += "[" + display + "]\n";
    for (const auto& value : values) *text += gw::regtool::ExportLine(value) + "\n";
    for (const auto& name : subKeys) {
        HKEY opened = nullptr;
        rc = gw::OpenRegistryKey(key, name.c_str(), &opened);
        // child closes each sub-key at the end of its iteration, so only one handle per level of
        // depth is open at a time.
        const KeyHandle child(opened);
        *text += "\n";
        // Each child block follows a blank line, and its header extends the parent's:
        // [HKEY_LOCAL_MACHINE\A] is followed by [HKEY_LOCAL_MACHINE\A\B].
        if (rc == gw::ERROR_SUCCESS) rc = ExportTree(child.get(), display + "\\" + name, text);
        if (rc != gw::ERROR_SUCCESS) return rc;
    }
    return gw::ERROR_SUCCESS;
}

// Builds the whole export in memory and writes it only when every key was read, so any failure
// prints nothing to stdout.
int Export(const KeyPath& path) {
    KeyHandle key;
    std::string text;
    int rc = OpenKey(path, false, &key);
    if (rc == gw::ERROR_SUCCESS) rc = ExportTree(key.get(), path.Display(), &text);
    if (rc != gw::ERROR_SUCCESS) return Fail(path.Display(), rc);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Accepts what strtoll reads with base 0 (decimal, 0x hex, a leading 0 for octal) within
// INT32_MIN..UINT32_MAX. Negative numbers wrap modulo 2^32, so -1 stores 4294967295 and
// -2147483648 stores 0x80000000.
bool ParseDword(const std::string& text, std::uint32_t* value) {
    constexpr long long kLowest = INT32_MIN;
    constexpr long long kHighest = UINT32_MAX;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text.c_str(), &end, 0);
    // The empty check is needed because strtoll on an empty string leaves end on the terminating
    // NUL. The *end test rejects trailing text such as 12x, and errno catches numbers beyond long
    // long.
    if (text.empty() || *end != '\0' || errno != 0 || number < kLowest || number > kHighest) {
        return false;
    }
    *value = static_cast<std::uint32_t>(number);
    return true;
}

// The program's range for this value, so that gwreg never stores what loading would refuse.
const gw::SettingRow* RangeOf(const KeyPath& path, const std::string& name) {
    // Only HKEY_LOCAL_MACHINE keys are looked up. Under HKCU, or when no row is found, every
    // 32-bit number passes.
    return path.root == gw::HKEY_LOCAL_MACHINE ? gw::FindSettingRange(path.path, name) : nullptr;
}

// args holds the words after NAME. The type and raw bytes are built from them and checked, and
// only then is the key created if needed and the value stored. Every argument error returns before
// the registry is opened.
int Set(const KeyPath& path, const std::string& name, const std::vector<std::string>& args) {
    if (args.empty()) return Usage("set needs --dword, --sz or --multi-sz");
    const std::string& kind = args[0];
    std::uint32_t type = 0;
    std::string data;
    if (kind == "--dword" && args.size() == 2) {
        std::uint32_t number = 0;
        if (!ParseDword(args[1], &number)) return Usage("--dword needs a 32-bit number");
        // row->Holds decides. A refused number is reported with the row's bounds and exits with
        // kExitUsage, with the key neither opened nor created.
        if (const gw::SettingRow* row = RangeOf(path, name); row && !row->Holds(number)) {
            return Usage((name + " takes " + std::to_string(row->range->lowest) + " to " +
                          std::to_string(row->range->highest) + "; nothing was stored")
                             .c_str());
        }
        type = gw::REG_DWORD;
        // The four bytes of number in host byte order.
        data.assign(reinterpret_cast<const char*>(&number), sizeof(number));
    } else if (kind == "--sz" && args.size() == 2) {
        type = gw::REG_SZ;
        data = args[1];
    } else if (kind == "--multi-sz") {
        type = gw::REG_MULTI_SZ;
        // Each text gets a NUL and the list gets one more: texts a and bc give a\0bc\0\0, 6 bytes,
        // and no texts give 0 bytes. An empty text would put a NUL right after a NUL and end the
        // list early.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i].empty()) return Usage("--multi-sz texts cannot be empty");
            data += args[i] + '\0';
        }
        if (!data.empty()) data += '\0';
    } else {
        return Usage("set needs --dword NUMBER, --sz TEXT or --multi-sz [TEXT...]");
    }
    KeyHandle key;
    // create makes OpenKey skip the registry file check and leaves a missing key to
    // CreateRegistryKey.
    int rc = OpenKey(path, true, &key);
    if (rc == gw::ERROR_SUCCESS) {
        rc = gw::SetRegistryValue(key.get(), name.c_str(), type, data.data(),
                                  static_cast<std::uint32_t>(data.size()));
    }
    return rc == gw::ERROR_SUCCESS ? 0 : Fail(path.Display(), rc);
}

int Delete(const KeyPath& path, const std::string& name) {
    KeyHandle key;
    int rc = OpenKey(path, false, &key);
    if (rc != gw::ERROR_SUCCESS) return Fail(path.Display(), rc);
    rc = gw::DeleteRegistryValue(key.get(), name.c_str());
    // When the error is ERROR_FILE_NOT_FOUND, the message names the value as well as the key.
    return rc == gw::ERROR_SUCCESS ? 0 : Fail(path.Display() + ": value \"" + name + "\"", rc);
}

// The ranged values of the settings table, one a line: "  THREADS under HKLM\...\MODE: 0 to 6".
std::string RangedValues() {
    std::string text = "Ranged values:\n";
    for (const gw::SettingRow& row : gw::kSettingTable) {
        if (!row.range) continue;
        // Per-server rows show a HOST component appended to their key.
        const std::string key = std::string("HKLM\\") + row.key + (row.perServer ? "\\HOST" : "");
        text += "  " + std::string(row.name) + " under " + key + ": " +
                std::to_string(row.range->lowest) + " to " + std::to_string(row.range->highest) +
                "\n";
    }
    return text;
}

int PrintHelp() {
    // Prints the usage text, then the ranged values of the settings table, then the registry file
    // in use.
    std::printf("%s\n%s\nRegistry file: %s\n(set GLEANWIRE_REGISTRY to use another file)\n", kUsage,
                RangedValues().c_str(), gw::RegistryLocation().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is dropped, so args[0] is the command and args[1] is KEY.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("missing command");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") return PrintHelp();
    if (args.size() < 2) return Usage("missing KEY");
    // KEY is parsed before the command is checked. ParseKeyPath accepts any text, so this step
    // cannot fail.
    const KeyPath key = ParseKeyPath(args[1]);
    if (command == "query" && args.size() == 2) return Query(key);
    if (command == "export" && args.size() == 2) return Export(key);
    if (command == "delete" && args.size() == 3) return Delete(key, args[2]);
    if (command == "set" && args.size() >= 3) {
        // Everything after NAME goes to Set, which may be nothing; Set reports that as bad usage.
        return Set(key, args[2], {args.begin() + 3, args.end()});
    }
    return Usage("unknown command or wrong number of arguments");
}
