// Start-up loading of every setting: the servers, the firewall, the modes and engine switches,
// the download directory, the thread count, the subscribed groups and the web server's values.
// Every value that cannot be read takes its default, and most defaults are written back at
// once, so after the first run the registry holds a complete set.
//
// GUI thread, once, before the first engine run.
#pragma once

#include "app/groups.h"
#include "app/listing_server.h"
#include "app/settings.h"
#include "platform/credential_store.h"

namespace gw {

class CredentialNotices;
class StatusBoard;
class View;

struct Configuration {
    AppSettings& settings;
    SubscribedGroups& groups;
    CredentialStore& credentials;
    CredentialNotices& notices;
    StatusBoard& board;
    View& view;
    ListingServer& webServer;
    // Without a subscribed group a run can still download NZB jobs.
    bool groupsNeeded = true;
};

// -1 when no server, or no group while one is needed, could be installed; a positive number
// otherwise.
int LoadConfiguration(const Configuration& configuration);

// The web access list as stored: dotted IPv4 addresses that do not parse are dropped.
std::vector<std::uint32_t> ParseAccessList(const std::vector<std::string>& texts);

}  // namespace gw
