/*
 * Runs the subscription dialog from control events and the dialog timer. Open fills the subscribed
 * list from SubscribedGroups, starts the filter thread, and fetches the server's list only when
 * the list file is missing. Each Tick moves download progress, then filter results, into waiting_,
 * then passes at most kGroupLinesPerTick of those lines to the available list box. Subscribe,
 * Unsubscribe and Move change SubscribedGroups first and change the list box only when that
 * succeeds, so the box row numbers stay the same as the positions in names(). Done stops both
 * workers, saves, installs and ends the dialog with 1.
 */
#include "app/groups_dialog.h"

#include <filesystem>

#include "app/dialog_tables.h"
#include "app/groups.h"
#include "platform/shown_text.h"

namespace gw {
namespace {

namespace ids = groups_ids;

// A typed name is cut to this length before it is checked, so a 2000-character entry is judged and
// subscribed as its first 1023 characters.
constexpr size_t kMaxManualName = 1023;

}  // namespace

// Members are set up in declaration order, so listPath is copied into listPath_ and download_
// before the last use moves it into filter_.
GroupsDialog::GroupsDialog(SubscribedGroups& groups, std::string listPath)
    : groups_(groups), listPath_(listPath), download_(listPath), filter_(std::move(listPath)) {}

void GroupsDialog::Open(DialogControls& controls) {
    controls_ = &controls;
    FillSubscribed();
    filter_.Start();
    // An existing list file is left to the filter; only a missing one starts a fetch, and "Update"
    // fetches again.
    if (!std::filesystem::exists(listPath_)) StartDownload();
}

void GroupsDialog::Command(int id) {
    switch (id) {
        case ids::kAdd:
        // A command from the available list acts like Add on its current row; with no current row
        // (-1) nothing happens. The name subscribed is the row's text, which has already passed
        // through ShownText.
        case ids::kAvailable: {
            const int current = controls_->ListCurrent(ids::kAvailable);
            if (current >= 0) Subscribe(controls_->ListText(ids::kAvailable, current));
            return;
        }
        case ids::kDelete:
        case ids::kSubscribed:
            return Unsubscribe();
        case ids::kUp:
            return Move(true);
        case ids::kDown:
            return Move(false);
        case ids::kSubmit: {
            const std::string name = controls_->Text(ids::kManualName).substr(0, kMaxManualName);
            if (name.empty()) return;
            if (!IsSafeGroupName(name)) {
                return controls_->ShowMessage(
                    "A group name has no blank, '/', '\\' or control character and does not "
                    "start with '.'.",
                    "Error");
            }
            return Subscribe(name);
        }
        case ids::kUpdate:
            return StartDownload();
        case ids::kDone:
            return Done();
        default:
            return;  // closes only through "Done"
    }
}

void GroupsDialog::TextChanged(int id) {
    if (id == ids::kFilter) filter_.SetFilter(controls_->Text(ids::kFilter));
}

void GroupsDialog::StartDownload() {
    // When the download does not start, the list box is left alone. The two notice lines below are
    // cleared by the ListReset that comes with listStarted.
    if (!download_.Start()) return;
    controls_->ListAdd(ids::kAvailable, "Getting NewsGroup List from Server!");
    controls_->ListAdd(ids::kAvailable, "Connecting to Server!");
}

void GroupsDialog::Tick() {
    ShowDownload();
    ShowFilter();
    AddLines();
}

void GroupsDialog::ShowDownload() {
    // On listStarted, the box and the pending lines are cleared together, so neither the notices
    // nor the old list stay in front of the new names.
    GroupListDownload::Progress progress = download_.Take();
    if (progress.listStarted) {
        controls_->ListReset(ids::kAvailable);
        waiting_.clear();
    }
    for (std::string& name : progress.names) waiting_.push_back(std::move(name));
    if (progress.listStarted || !progress.names.empty()) {
        controls_->SetText(ids::kCount, std::to_string(progress.count));
    }
    if (!progress.finished) return;
    // Only a complete download reloads the filter, and ShowFilter then puts that result in place
    // of the streamed names.
    if (progress.complete) filter_.Reload();
    if (!progress.error.empty()) controls_->ShowMessage(ShownText(progress.error), "Error!");
}

// While a download runs its names are shown as they come; the filtered list follows it.
void GroupsDialog::ShowFilter() {
    auto matches = filter_.Take();
    // A result that arrives while a download runs is taken and dropped, so the streamed names stay
    // in the box.
    if (!matches || download_.running()) return;
    controls_->ListReset(ids::kAvailable);
    waiting_.assign(std::make_move_iterator(matches->begin()),
                    std::make_move_iterator(matches->end()));
    controls_->SetText(ids::kCount, std::to_string(filter_.loaded()));
}

void GroupsDialog::AddLines() {
    if (waiting_.empty()) return;
    // For example, 25,000 waiting lines reach the box over three ticks: 10,000, then 10,000, then
    // 5,000.
    const size_t count = std::min(waiting_.size(), kGroupLinesPerTick);
    // The names are the server's: none of its control characters may reach the list.
    std::vector<std::string> batch;
    batch.reserve(count);
    for (size_t at = 0; at < count; ++at) batch.push_back(ShownText(waiting_[at]));
    waiting_.erase(waiting_.begin(), waiting_.begin() + count);
    controls_->ListAddAll(ids::kAvailable, batch);
}

void GroupsDialog::Subscribe(const std::string& name) {
    // Add refuses duplicates and unsafe names. The box changes only when Add accepts the name,
    // which keeps it matched to names().
    if (!groups_.Add(name)) return;
    controls_->ListAdd(ids::kSubscribed, name);
    controls_->ListSelect(ids::kSubscribed, controls_->ListCount(ids::kSubscribed) - 1);
}

void GroupsDialog::Unsubscribe() {
    const int current = controls_->ListCurrent(ids::kSubscribed);
    // The box row is used as the index into names(), which is valid only because the two lists
    // stay matched.
    if (current < 0 || !groups_.Remove(static_cast<size_t>(current))) return;
    controls_->ListDelete(ids::kSubscribed, current);
    controls_->SetFocus(ids::kSubscribed);
}

void GroupsDialog::Move(bool up) {
    const int current = controls_->ListCurrent(ids::kSubscribed);
    // Up on the first row does nothing. Down is passed on for every row.
    if (current < 0 || (up && current == 0)) return;
    const auto index = static_cast<size_t>(current);
    if (up) {
        groups_.MoveUp(index);
    } else {
        groups_.MoveDown(index);
    }
    // The whole list is rebuilt from names() instead of swapping two rows.
    FillSubscribed();
    // Down on the last line leaves no line selected.
    controls_->ListSelect(ids::kSubscribed, up ? current - 1 : current + 1);
}

void GroupsDialog::FillSubscribed() {
    controls_->ListReset(ids::kSubscribed);
    controls_->ListAddAll(ids::kSubscribed, groups_.names());
}

void GroupsDialog::Done() {
    // Both threads are stopped before saving. A failed save is reported, but the names are still
    // installed and the dialog still closes.
    Closing();
    if (!groups_.Save()) {
        controls_->ShowMessage("The subscriptions could not be written to " + groups_.path(),
                               "Error");
    }
    groups_.Install();
    controls_->End(1);
}

void GroupsDialog::Closing() {
    download_.Stop();
    filter_.Stop();
}

}  // namespace gw
