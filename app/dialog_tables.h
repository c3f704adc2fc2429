// The control tables of the dialogs behind the Setup menu and the way out: "SERVERS",
// "SERVERSETTINGS", "GROUPS", "SOCKS", "SETTINGS", "PEEKHALL", "CONTROL" and "PURGE", with the
// ids their logic and the tests use. Plain constant data; any thread.
#pragma once

#include <string>

#include "app/dialog_table.h"

namespace gw {

inline constexpr int kOkId = 500;
inline constexpr int kCancelId = 501;

namespace servers_ids {
inline constexpr int kList = 1003;
inline constexpr int kAdd = 305;
inline constexpr int kDelete = 301;
inline constexpr int kEdit = 302;
inline constexpr int kUp = 1004;
inline constexpr int kDown = 1001;
}  // namespace servers_ids

namespace server_settings_ids {
inline constexpr int kHost = 101;
inline constexpr int kPort = 102;
inline constexpr int kUser = 103;
inline constexpr int kPassword = 104;
inline constexpr int kTls = 105;
inline constexpr int kTlsPin = 106;
inline constexpr int kLevel = 107;
inline constexpr int kConnections = 108;
inline constexpr int kEnabled = 109;
inline constexpr int kPipeline = 110;
}  // namespace server_settings_ids

namespace groups_ids {
inline constexpr int kFilter = 101;
inline constexpr int kAvailable = 1002;
inline constexpr int kSubscribed = 1003;
inline constexpr int kAdd = 1001;
inline constexpr int kDelete = 1004;
inline constexpr int kUp = 1005;
inline constexpr int kDown = 1006;
inline constexpr int kManualName = 102;
inline constexpr int kSubmit = 1034;
inline constexpr int kCount = 1007;
inline constexpr int kUpdate = 3;
inline constexpr int kDone = 1;
}  // namespace groups_ids

namespace socks_ids {
inline constexpr int kUser = 101;
inline constexpr int kPassword = 102;
inline constexpr int kServer = 103;
}  // namespace socks_ids

namespace settings_ids {
inline constexpr int kDownloadPath = 102;
inline constexpr int kMaxSpammer = 103;
inline constexpr int kBackTrack = 104;
inline constexpr int kMaxFileSize = 105;
inline constexpr int kMinFileSize = 106;
inline constexpr int kDatabaseAge = 107;
inline constexpr int kNzbDirectory = 108;
inline constexpr int kRetries = 109;
inline constexpr int kPauseHopeless = 110;
inline constexpr int kFullVerify = 111;
inline constexpr int kKeepSetFiles = 112;
inline constexpr int kUnpackDirectory = 113;
inline constexpr int kPasswordFile = 114;
}  // namespace settings_ids

namespace web_ids {
inline constexpr int kEnabled = 1026;
inline constexpr int kAccessEnabled = 1027;
inline constexpr int kPort = 101;
inline constexpr int kThreads = 103;
inline constexpr int kAccessList = 102;
inline constexpr int kAddress = 1028;
}  // namespace web_ids

namespace control_ids {
inline constexpr int kEnabled = 101;
inline constexpr int kAddress = 102;
inline constexpr int kPort = 103;
inline constexpr int kApiKey = 104;
inline constexpr int kPage = 105;
}  // namespace control_ids

namespace purge_ids {
inline constexpr int kProgress = 1020;
}

// The dialog named like its template; null for an unknown name.
const DialogSpec* FindDialog(const std::string& name);

}  // namespace gw
