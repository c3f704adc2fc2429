// The "GROUPS" dialog: the server's group list (fetched in the background, filtered on a thread
// of its own), the subscribed groups, adding by hand, removing and reordering. The lists reach
// the list box in batches on the dialog's timer, so a list of 100,000 groups never holds up the
// window. "Done" saves the subscriptions, installs them in the engine, and stops and joins both
// threads before the dialog goes away.
//
// GUI thread, while no engine run and no download is in progress.
#pragma once

#include <deque>
#include <string>

#include "app/dialog_controls.h"
#include "app/group_filter.h"
#include "app/group_list_download.h"

namespace gw {

class SubscribedGroups;

// Lines added to the list of available groups per timer tick.
inline constexpr size_t kGroupLinesPerTick = 10000;

class GroupsDialog : public DialogLogic {
  public:
    GroupsDialog(SubscribedGroups& groups, std::string listPath = kGroupListFile);

    void Open(DialogControls& controls) override;
    void Command(int id) override;
    void TextChanged(int id) override;
    void Tick() override;
    void Closing() override;

  private:
    void StartDownload();
    void ShowDownload();
    void ShowFilter();
    void AddLines();
    void Subscribe(const std::string& name);
    void Unsubscribe();
    void Move(bool up);
    void FillSubscribed();
    void Done();

    SubscribedGroups& groups_;
    const std::string listPath_;
    GroupListDownload download_;
    GroupFilter filter_;
    DialogControls* controls_ = nullptr;
    std::deque<std::string> waiting_;  // lines not in the list box yet
};

}  // namespace gw
