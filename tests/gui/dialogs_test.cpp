// The dialogs of the Setup menu and the way out, offscreen, pressed by control id, against a
// registry file and a credential file in a temporary directory and the test news server. Each
// test function runs in a process of its own (the firewall setting is process-wide). With
// GW_SCREENSHOT_DIR set, `screenshots` saves every dialog as a PNG.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/control_secrets.h"
#include "app/dialog_tables.h"
#include "app/main_dialog.h"
#include "app/purge_dialog.h"
#include "app/settings.h"
#include "dialog_driver.h"
#include "engine/engine.h"
#include "engine/engine_state.h"
#include "free_port.h"
#include "nzb/nzb_queue.h"
#include "nzb_text.h"
#include "platform/credential_store.h"
#include "regconfig/regconfig.h"
#include "temp_dir.h"
#include "test_bytes.h"
#include "tools/newsserver/fault_plan.h"
#include "tools/newsserver/news_server.h"
#include "window_test_bed.h"

namespace gw::test {
namespace {

// Each wait for reply bytes in StatusLine gives up after this long. poll takes its timeout as an
// int of milliseconds, so the count is cast where it is used.
constexpr std::chrono::milliseconds kReplyBound{5000};
// The dialog's lists count two more rows than this: the groups test expects kGeneratedGroups + 2,
// which is 100002 rows, and as many lines in GROUPS.LST.
constexpr size_t kGeneratedGroups = 100000;

// Text and multi-string values as their stored bytes.
std::optional<std::string> Bytes(const std::string& key, const char* name) {
    // Any int thrown while opening the key or reading the value lands in the catch below and
    // becomes nullopt. The tests read nullopt as "nothing stored under that name".
    try {
        char buffer[2048];
        // size goes in as the buffer's capacity and comes back as the number of bytes stored.
        // Building the string from that count keeps the embedded NULs of a multi-string value,
        // which a C-string read would cut at the first one.
        int size = sizeof buffer;
        RegConfig(key.c_str(), HKEY_LOCAL_MACHINE, 0).String(name, buffer, &size);
        return std::string(buffer, static_cast<size_t>(size));
    } catch (int) {
        return std::nullopt;
    }
}

// Builds the stored form of a multi-string: each string ends with a NUL, and one more NUL closes
// the list. Multi({"a", "b"}) is the five bytes a, NUL, b, NUL, NUL; an empty list gives a single
// NUL.
std::string Multi(std::initializer_list<const char*> strings) {
    std::string bytes;
    // The NUL is appended as a char to a std::string. A char pointer holding it would end the text
    // before it.
    for (const char* text : strings) bytes += std::string(text) + '\0';
    return bytes + '\0';
}

// The status line a web server on the port answers a GET with; empty when none answers.
std::string StatusLine(uint16_t port) {
    // Only the loopback interface on the given port is tried. A refused connect skips straight to
    // close and returns an empty string, which the tests use to see that a server has stopped.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        pollfd readable{fd, POLLIN, 0};
        char buffer[256];
        // Reads until a newline has arrived, the peer closes (recv returns 0 or less), or no byte
        // comes within kReplyBound. Each poll restarts the bound, so a slow but steady reply is
        // still read.
        while (reply.find('\n') == std::string::npos &&
               ::poll(&readable, 1, static_cast<int>(kReplyBound.count())) > 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            reply.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    // Keeps the text before the first CRLF. A reply "HTTP/1.0 200 OK\r\nServer: x" gives "HTTP/1.0
    // 200 OK". Without a CRLF, find returns npos and substr keeps the whole reply, so an empty
    // reply stays empty.
    return reply.substr(0, reply.find("\r\n"));
}

// The same text is passed to AskYesNo and compared with the box's text in the stop-repair test, so
// the two cannot drift apart.
constexpr char kStopRepairQuestion[] = "Repair in progress: stop it?";

// Each entry in turn makes OK refuse with a message, the dialog staying open; the field then gets
// its text back.
void ExpectOkRefused(TableDialog& d, std::initializer_list<std::pair<int, const char*>> entries) {
    // Each entry starts from the field's current text, breaks only that field, and restores it
    // afterwards. Each refusal is therefore caused by its own entry alone. On a failed check,
    // QVERIFY2 returns from this helper only; the calling drive goes on, and the driver ends the
    // dialog once the test has failed.
    for (const auto& [field, bad] : entries) {
        const std::string kept = d.Text(field);
        d.SetText(field, bad);
        d.controls().Press(kOkId);
        // The refused text doubles as the failure message, so the log names the entry that was
        // taken when it should have been refused.
        QVERIFY2(d.message() && d.isVisible(), bad);
        // Closing the message box before the next press leaves the next press to raise a fresh
        // box.
        d.message()->close();
        d.SetText(field, kept);
    }
}

// Asks the window the question Close asks while a repair runs, and runs `answer` on its box
// inside the box's modal loop; the answer the window gives.
bool AskToStopRepair(MainWindow& window, const std::function<void(QMessageBox&)>& answer) {
    // The timer keeps firing for as long as the box is up, and again before poll goes out of
    // scope. The flag makes `answer` run only once, on the first box seen.
    bool answered = false;
    QTimer poll;
    // AskYesNo blocks in the box's modal loop. Timers still fire in that loop, so this handler is
    // where the box gets answered.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks that come before the box is on screen find no modal widget and simply wait for the
        // next tick.
        if (box == nullptr || answered) return;
        answered = true;
        answer(*box);
    });
    // poll is local, so it stops and is destroyed when this function returns. No stray timer
    // outlives one question.
    poll.start(DialogDriver::kPollMilliseconds);
    // Returns only after `answer` has closed the box; the result is whatever the window made of
    // that click or key.
    return window.AskYesNo(kStopRepairQuestion, "Gleanwire");
}

}  // namespace

// QtTest finds the test functions among the private slots below. Configure, Open, Post, Trigger,
// Press, server and window are used without qualification, so they come from the privately
// inherited WindowTestBed.
class DialogsTest : public QObject, private WindowTestBed {
    Q_OBJECT

  private slots:
    // The registry stays empty until a test calls Configure(): the first start needs it so.
    void init() {
        // Each test function gets a fresh driver. Drives queued by one test, or left pending after
        // its failure, can never fire in the next test.
        SetUp();
        driver_ = std::make_unique<DialogDriver>();
    }
    void cleanup() {
        // The bed is torn down first, then the driver goes away, and its polling timer stops with
        // it.
        TearDown();
        driver_.reset();
    }
    // QtTest runs each of these slots as a test function, calling init before it and cleanup after
    // it.
    void serversAddReorderEditDelete();
    void serverSettingsRefusesWhatCannotBeStored();
    void serversRefusedDuringRun();
    void groupsFromAServerWith100000Groups();
    void settingsConvertAndTheDownloadPathMoves();
    void settingsTakeRetriesInRangeAndTheHopelessPause();
    void socksTakesWholeAddressesOnly();
    void passwordsTheStoreRefusesAreReported();
    void webServerStartsMovesAndStops();
    void controlServerShowsTheKeyAndRestarts();
    void purgeRunsAtExitWithItsDialog();
    void stopRepairIsAnsweredNoUnlessYesIsPicked();
    void firstStartSetsUpFromTheWindow();
    void screenshots();

  private:
    // Opens the credential file afresh on every call, so the result is what the dialogs last wrote
    // to disk. nullopt means there is no entry under `key`.
    std::optional<std::string> Credential(const std::string& key) const {
        return OpenCredentialFile(credentialPath())->Lookup(key);
    }
    void RunToEnd();

    // Held by pointer so init and cleanup can replace it as a whole for each test function.
    std::unique_ptr<DialogDriver> driver_;
};

// Start clears the status log, so its end line can only be this run's. Waiting to see the run
// running first would miss a run that ends before the next look, as a short one may on a busy
// machine.
void DialogsTest::RunToEnd() {
    Press(kStartButtonId);
    // Scans every line of the status log, not just the last one, because later lines may follow
    // the engine's stop line.
    const auto ended = [&] {
        const ControlMap& controls = window().controls();
        for (int i = 0; i < controls.ListCount(kStatusLog); ++i) {
            if (controls.ListText(kStatusLog, i) == "Stopping Download Engine") return true;
        }
        return false;
    };
    // All three conditions must hold at once: the stop line is present, the application no longer
    // counts as running, and no engine threads remain. The next step of a test then starts with
    // the engine idle.
    QTRY_VERIFY_WITH_TIMEOUT(ended() && !window().application().running() && DE_GetThreads() == 0,
                             kBound);
}

// Fills "SERVERSETTINGS" and presses OK.
DialogDriver::Drive EnterServer(std::string host, std::string port, std::string user = "",
                                std::string password = "") {
    // Captures the four strings by copy. The drive is stored in the driver and runs later, inside
    // the dialog's modal loop, after EnterServer's parameters are gone.
    return [=](TableDialog& d) {
        namespace ids = server_settings_ids;
        d.SetText(ids::kHost, host);
        d.SetText(ids::kPort, port);
        d.SetText(ids::kUser, user);
        d.SetText(ids::kPassword, password);
        d.controls().Press(kOkId);
        // A dialog that is still visible after OK has refused some field, so this check fails at
        // the entry that was at fault.
        QVERIFY(!d.isVisible());
    };
}

void DialogsTest::serversAddReorderEditDelete() {
    // Configure leaves one server in the registry: the test news server. That is why the list
    // starts with a single row.
    Configure();
    Open();
    const std::string port = std::to_string(server().port());
    namespace ids = servers_ids;
    driver_->When("SERVERS", [&](TableDialog& d) {
        QCOMPARE(d.ListCount(ids::kList), 1);
        // Queued before Add is pressed. Add opens SERVERSETTINGS in a nested modal loop, and the
        // driver must already hold the drive when that dialog appears.
        driver_->When("SERVERSETTINGS", [](TableDialog& s) {
            // A new server's port field starts at 119.
            QCOMPARE(s.Text(server_settings_ids::kPort), std::string("119"));
            EnterServer("news.example.net", "8119", "reader", "secret")(s);
        });
        d.controls().Press(ids::kAdd);
        QCOMPARE(d.ListText(ids::kList, 1), std::string("news.example.net"));
        // The password goes to the credential file only. The user name goes to the registry, and
        // no "Pass" value is written there.
        QCOMPARE(Credential(ServerCredential("news.example.net")), std::string("secret"));
        QCOMPARE(Bytes(ServerKey("news.example.net"), "Userid"), std::string("reader"));
        QVERIFY(!Bytes(ServerKey("news.example.net"), "Pass"));

        // A second entry for the same host; deleting it leaves the first one.
        driver_->When("SERVERSETTINGS", EnterServer("127.0.0.1", "9"));
        d.controls().Press(ids::kAdd);
        // The list is now the test server, the added host, and a second loopback entry with port
        // 9. Deleting row 2 removes the port-9 entry.
        QCOMPARE(ServerCount(), 3);
        d.ListSelect(ids::kList, 2);
        d.controls().Press(ids::kDelete);
        QCOMPARE(ServerCount(), 2);
        ServerEntry* first = nullptr;
        // The engine's first entry still has the test server's port, so the delete took the later
        // duplicate and not the first one.
        DE_GetServer(0, &first);
        QCOMPARE(int(first->port), int(server().port()));

        // The selection follows Up and Down; every move is stored at once.
        d.ListSelect(ids::kList, 1);
        // The list is [test server, added host]. Up on row 1 swaps the two rows, and the selection
        // follows to row 0. The new order is written to "Servers" straight away.
        d.controls().Press(ids::kUp);
        QCOMPARE(d.ListCurrent(ids::kList), 0);
        QCOMPARE(Bytes(kServersKey, "Servers"), Multi({"news.example.net", "127.0.0.1"}));
        // Up on the top row changes nothing, and the row stays in place.
        d.controls().Press(ids::kUp);
        QCOMPARE(d.ListText(ids::kList, 0), std::string("news.example.net"));
        // The first Down moves the host back to row 1. The second Down, on the last row, leaves
        // the host there and keeps the selection at 1; the stored order is back to the original.
        d.controls().Press(ids::kDown);
        d.controls().Press(ids::kDown);
        QCOMPARE(d.ListCurrent(ids::kList), 1);
        QCOMPARE(Bytes(kServersKey, "Servers"), Multi({"127.0.0.1", "news.example.net"}));

        // Renaming and clearing the password leave nothing of the old host behind.
        driver_->When("SERVERSETTINGS", [](TableDialog& s) {
            QCOMPARE(s.Text(server_settings_ids::kUser), std::string("reader"));
            QCOMPARE(s.Text(server_settings_ids::kPassword), std::string("secret"));
            EnterServer("news2.example.net", "8119", "reader", "")(s);
        });
        d.controls().Press(ids::kEdit);
        QCOMPARE(d.ListText(ids::kList, 1), std::string("news2.example.net"));
        // Renaming removes the old host's credential and registry values. The emptied password
        // means the new name gets no credential at all.
        QVERIFY(!Credential(ServerCredential("news.example.net")));
        QVERIFY(!Credential(ServerCredential("news2.example.net")));
        QVERIFY(!Bytes(ServerKey("news.example.net"), "Userid"));
        QVERIFY(!Dword(ServerKey("news.example.net"), "Port"));
        QCOMPARE(Bytes(ServerKey("news2.example.net"), "Userid"), std::string("reader"));
        QCOMPARE(Dword(ServerKey("news2.example.net"), "Port"), std::optional<std::uint32_t>(8119));

        d.ListSelect(ids::kList, 1);
        // Deleting the last row leaves nothing selected, so ListCurrent gives -1.
        d.controls().Press(ids::kDelete);
        QVERIFY(!Bytes(ServerKey("news2.example.net"), "Userid"));
        QCOMPARE(d.ListCurrent(ids::kList), -1);
        d.controls().Press(kOkId);
    });
    // Trigger returns once SERVERS has closed. Done then confirms that every drive ran, the nested
    // ones included.
    Trigger(command::kServers);
    QVERIFY(driver_->Done());
    QCOMPARE(Bytes(kServersKey, "Servers"), Multi({"127.0.0.1"}));
    QCOMPARE(Dword(ServerKey("127.0.0.1"), "Port"), std::optional<std::uint32_t>(server().port()));
}

void DialogsTest::serverSettingsRefusesWhatCannotBeStored() {
    Configure();
    Open();
    namespace ids = server_settings_ids;
    // One refusal: the field to break, the text to type, and a piece of text the resulting message
    // must contain.
    struct Case {
        int id;
        std::string text;
        const char* message;
    };
    // 64 hex digits, the length a pin needs. Case pin.substr(1) + "g" keeps the 64 characters but
    // makes the last one not hex.
    const std::string pin(64, 'a');
    // The user and password cases sit one past the longest accepted lengths. The loop below fills
    // 127 and 188 characters as valid values.
    const Case cases[] = {
        {ids::kHost, "", "Enter the address"},
        {ids::kHost, "news example", "no blank"},
        {ids::kHost, "news\\example", "no blank"},
        {ids::kPort, "65536", "1 to 65535"},
        {ids::kPort, "0", "1 to 65535"},
        {ids::kPort, "12ab", "1 to 65535"},
        {ids::kUser, std::string(128, 'u'), "at most 127"},
        {ids::kPassword, std::string(189, 'p'), "at most 188"},
        {ids::kTlsPin, "abcdef", "64 hex digits"},
        {ids::kTlsPin, pin.substr(1) + "g", "64 hex digits"},
        {ids::kLevel, "10", "0 to 9"},
        {ids::kLevel, "", "0 to 9"},
        {ids::kConnections, "0", "1 to 6"},
        {ids::kConnections, "7", "1 to 6"},
        {ids::kPipeline, "0", "1 to 64"},
        {ids::kPipeline, "65", "1 to 64"},
    };
    driver_->When("SERVERS", [&](TableDialog& d) {
        driver_->When("SERVERSETTINGS", [&](TableDialog& s) {
            QCOMPARE(s.Text(ids::kPipeline), std::string("8"));  // a new server's default
            // Every case starts from a fully valid form and breaks one field. The message that
            // appears can then only come from that field.
            for (const Case& each : cases) {
                s.SetText(ids::kHost, "news.example.net");
                s.SetText(ids::kPort, "119");
                s.SetText(ids::kUser, std::string(127, 'u'));
                s.SetText(ids::kPassword, std::string(188, 'p'));
                s.SetText(ids::kTlsPin, "");
                s.SetText(ids::kLevel, "0");
                s.SetText(ids::kConnections, "6");
                s.SetText(ids::kPipeline, "8");
                s.SetText(each.id, each.text);
                s.controls().Press(kOkId);
                // On failure the offending text is reported. An empty host prints as nothing.
                QVERIFY2(s.message() && s.message()->text().contains(each.message),
                         each.text.c_str());
                QVERIFY(s.isVisible());
                s.message()->close();
            }
            // TLS moves the usual port along; a pin with ':' between the bytes is taken.
            s.SetText(ids::kTlsPin, "");
            // TLS flips the port between 119 and 563. The third press leaves TLS on at 563, and
            // that is what gets stored.
            s.controls().Press(ids::kTls);
            QCOMPARE(s.Text(ids::kPort), std::string("563"));
            s.controls().Press(ids::kTls);
            QCOMPARE(s.Text(ids::kPort), std::string("119"));
            s.controls().Press(ids::kTls);
            std::string colons;
            // Joins the 64 digits in 32 pairs with 31 colons between them, giving a 95-character
            // pin.
            for (size_t at = 0; at < pin.size(); at += 2)
                colons += (at ? ":" : "") + pin.substr(at, 2);
            s.SetText(ids::kTlsPin, colons);
            // A backup server, two connections at most without pipelining, switched off for now.
            s.SetText(ids::kLevel, "1");
            s.SetText(ids::kConnections, "2");
            s.SetText(ids::kPipeline, "1");
            // A new server starts enabled, so this press turns it off. The checks after Trigger
            // expect Enabled to be 0.
            s.controls().Press(ids::kEnabled);
            s.controls().Press(kOkId);
            QVERIFY(!s.isVisible());
        });
        d.controls().Press(servers_ids::kAdd);
        d.controls().Press(kOkId);
    });
    Trigger(command::kServers);
    QVERIFY(driver_->Done());
    ServerEntry* added = nullptr;
    // Index 1 is the added server, placed after the configured one; 0 is the success return.
    QCOMPARE(DE_GetServer(1, &added), 0);
    QCOMPARE(added->user, std::string(127, 'u'));
    QCOMPARE(added->password, std::string(188, 'p'));
    QCOMPARE(Dword(ServerKey("news.example.net"), "Port"), std::optional<std::uint32_t>(563));
    QCOMPARE(Dword(ServerKey("news.example.net"), "TLS"), std::optional<std::uint32_t>(1));
    // Only the start of the stored pin is checked, and it keeps the colon form that was typed.
    QVERIFY(Bytes(ServerKey("news.example.net"), "TlsPin").value_or("").starts_with("aa:aa:"));
    QCOMPARE(added->level, 1u);
    QCOMPARE(added->connections, 2u);
    QVERIFY(!added->enabled);
    QCOMPARE(added->pipeline, 1u);
    for (const auto& [name, value] :
         {std::pair{"Level", 1u}, {"Connections", 2u}, {"Enabled", 0u}, {"Pipeline", 1u}}) {
        QCOMPARE(Dword(ServerKey("news.example.net"), name), std::optional<std::uint32_t>(value));
    }
    // The password is found in the credential file only, at full length.
    QCOMPARE(Credential(ServerCredential("news.example.net")), std::string(188, 'p'));
}

void DialogsTest::serversRefusedDuringRun() {
    Configure();
    // The run has to outlast the Trigger below. The server delaying every line keeps it going
    // while the dialog is asked for.
    Post("slow.bin", 60000, 3, 1);
    server().DelayEveryLine(std::chrono::milliseconds(3));
    Open();
    Press(kStartButtonId);
    // Checked without waiting: the application already counts as running once Press returns.
    QVERIFY(window().application().running());
    Trigger(command::kServers);
    QVERIFY(window().message());
    QCOMPARE(window().message()->text(), QString("Can't edit Servers while processing"));
    // The refusal comes instead of the dialog. No SERVERS window exists, and the server count is
    // unchanged.
    QVERIFY(!DialogDriver::Find("SERVERS"));
    QCOMPARE(ServerCount(), 1);
    window().message()->close();
    // Removing the delay lets the run end, so the test finishes with the engine idle.
    server().ClearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!window().application().running(), kBound);
}

void DialogsTest::groupsFromAServerWith100000Groups() {
    Configure();
    Post("one.bin", 2000, 1, 2);
    server().GenerateGroups(kGeneratedGroups);
    // A name with escape sequences (a new window title, a cleared screen), as a server may list.
    std::filesystem::create_directory("spool/zz.\x1b]0;owned\x07\x1b[2J");
    Open();
    namespace ids = groups_ids;
    // The generated groups, plus the configured group and the spool directory's name.
    const int all = static_cast<int>(kGeneratedGroups) + 2;
    // The filter "group04242" below must leave ten rows, with this name first among them.
    const std::string picked = testnews::GeneratedGroupName(42420);
    driver_->When("GROUPS", [&](TableDialog& d) {
        // No GROUPS.LST yet: the list comes from the server, then sorted through the filter.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists("GROUPS.LST"), kBound);
        // Each check is retried, because the list fills while the dialog is already open.
        QTRY_COMPARE_WITH_TIMEOUT(d.ListCount(ids::kAvailable), all, kBound);
        QTRY_COMPARE_WITH_TIMEOUT(d.ListText(ids::kAvailable, 0), std::string(kGroup), kBound);
        QCOMPARE(d.Text(ids::kCount), std::to_string(all));
        // Sorted once the whole list is in (the server sends it in another order).
        QTRY_COMPARE_WITH_TIMEOUT(d.ListText(ids::kAvailable, all - 1),
                                  std::string("zz._]0;owned__[2J"), kBound);

        d.SetText(ids::kFilter, "GW.");  // exact case
        QTRY_COMPARE_WITH_TIMEOUT(d.ListCount(ids::kAvailable), 0, kBound);
        // The test expects a filter beginning with '*' to bring every row back.
        d.SetText(ids::kFilter, "*whatever");
        QTRY_COMPARE_WITH_TIMEOUT(d.ListCount(ids::kAvailable), all, kBound);
        d.SetText(ids::kFilter, "group04242");
        QTRY_COMPARE_WITH_TIMEOUT(d.ListCount(ids::kAvailable), 10, kBound);
        QCOMPARE(d.ListText(ids::kAvailable, 0), picked);

        d.ListSelect(ids::kAvailable, 0);
        d.controls().Press(ids::kAdd);
        // A second Add of a group already subscribed leaves the subscribed list as it was.
        d.controls().Press(ids::kAdd);  // already subscribed: nothing
        d.SetText(ids::kManualName, "alt.test.manual");
        d.controls().Press(ids::kSubmit);
        d.SetText(ids::kManualName, "bad name");
        d.controls().Press(ids::kSubmit);
        QVERIFY(d.message());
        d.message()->close();
        // The list is [configured group, picked, manual]; the refused "bad name" was not added.
        QCOMPARE(d.ListCount(ids::kSubscribed), 3);

        d.ListSelect(ids::kSubscribed, 2);
        // Up moves the manual group from row 2 to row 1, giving [configured group, manual,
        // picked].
        d.controls().Press(ids::kUp);
        QCOMPARE(d.ListCurrent(ids::kSubscribed), 1);
        QCOMPARE(d.ListText(ids::kSubscribed, 1), std::string("alt.test.manual"));
        d.ListSelect(ids::kSubscribed, 2);
        // Down on the last row keeps the order but clears the selection, unlike the servers list.
        d.controls().Press(ids::kDown);  // the last line: order kept, nothing selected
        QCOMPARE(d.ListText(ids::kSubscribed, 2), picked);
        QCOMPARE(d.ListCurrent(ids::kSubscribed), -1);
        d.ListSelect(ids::kSubscribed, 0);
        // Deleting row 0 removes the configured group, so Groups.dat gets the manual group and
        // then the picked one.
        d.controls().Press(ids::kDelete);
        d.controls().Press(ids::kDone);
    });
    Trigger(command::kGroups);
    QVERIFY(driver_->Done());
    QCOMPARE(ReadFile("Groups.dat"), "alt.test.manual\n" + picked + "\n");
    // The list as it stood before Done is kept in Groups.bak.
    QCOMPARE(ReadFile("Groups.bak"), std::string(kGroup) + "\n");
    const std::string list = ReadFile("GROUPS.LST");
    // One line per group, the same count as the dialog showed.
    QCOMPARE(std::count(list.begin(), list.end(), '\n'), static_cast<long>(all));
    // The engine scans the new list: the first group is the one added by hand.
    QCOMPARE(DE_DelGroup(kGroup), -1);
    QCOMPARE(DE_DelGroup("alt.test.manual"), 0);
}

void DialogsTest::settingsConvertAndTheDownloadPathMoves() {
    Configure();
    RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1).Long("DIRECTORY", std::uint32_t{0});
    Open();
    namespace ids = settings_ids;
    driver_->When("SETTINGS", [](TableDialog& d) {
        // Shows the largest 32-bit value. The second round of this test shows it as the value
        // meaning no limit.
        QCOMPARE(d.Text(ids::kMaxFileSize), std::string("4294967295"));
        QCOMPARE(d.Text(ids::kBackTrack), std::string("400"));
        QCOMPARE(d.Text(ids::kNzbDirectory), std::string("./NZB/"));
        QCOMPARE(d.Text(ids::kUnpackDirectory), std::string());
        QCOMPARE(d.Text(ids::kPasswordFile), std::string());
        d.SetText(ids::kDownloadPath, "fresh");
        d.SetText(ids::kNzbDirectory, " watched ");
        d.SetText(ids::kUnpackDirectory, " .\\unpacked ");
        d.SetText(ids::kPasswordFile, " keys\\passwords.txt ");
        d.SetText(ids::kMaxFileSize, "1000");
        // Text that is not a number stores 0. " 250 posts" stores 250, and an emptied database age
        // stores 14.
        d.SetText(ids::kMinFileSize, "abc");
        d.SetText(ids::kBackTrack, " 250 posts");
        d.SetText(ids::kMaxSpammer, "");
        d.SetText(ids::kDatabaseAge, "");
        d.controls().Press(kOkId);
    });
    Trigger(command::kSettings);
    QCOMPARE(Bytes(kModeKey, "DOWNLOADPATH"), std::string("fresh/"));
    QCOMPARE(Bytes(kModeKey, "NZBDIR"), std::string("watched/"));
    QCOMPARE(window().application().settings().nzbDirectory, std::string("watched/"));
    // A file keeps its name as typed; only a directory gains a '/'.
    QCOMPARE(Bytes(kModeKey, "UNPACKDIR"), std::string("./unpacked/"));
    QCOMPARE(Bytes(kModeKey, "PASSWORDFILE"), std::string("keys/passwords.txt"));
    QCOMPARE(window().application().settings().unpackDirectory, std::string("./unpacked/"));
    QCOMPARE(window().application().settings().passwordFile, std::string("keys/passwords.txt"));
    QCOMPARE(Dword(kModeKey, "MAXFILESIZE"), std::optional<std::uint32_t>(1000));
    // The engine's limit changes on OK, without a restart.
    QCOMPARE(ProcessEngine()->state().maxFileBytes.load(),
             1000u);  // a file growing past it is abandoned
    QCOMPARE(Dword(kModeKey, "MINFILESIZE"), std::optional<std::uint32_t>(0));
    QCOMPARE(Dword(kModeKey, "MAXRECORDS"), std::optional<std::uint32_t>(250));
    QCOMPARE(Dword(kModeKey, "DBASEPURGE"), std::optional<std::uint32_t>(14));

    // The size limit applies to the next file: this one is too big.
    Post("big.bin", 20000, 2, 3);
    RunToEnd();
    QVERIFY(!std::filesystem::exists("fresh/big.bin"));

    driver_->When("SETTINGS", [](TableDialog& d) {
        QCOMPARE(d.Text(ids::kDownloadPath), std::string("fresh/"));
        QCOMPARE(d.Text(ids::kNzbDirectory), std::string("watched/"));
        QCOMPARE(d.Text(ids::kUnpackDirectory), std::string("./unpacked/"));
        QCOMPARE(d.Text(ids::kPasswordFile), std::string("keys/passwords.txt"));
        // "-1" is stored as 0xFFFFFFFF, which the engine reads as kNoFileSizeLimit.
        d.SetText(ids::kMaxFileSize, "-1");
        // Unlike the download path, these go back to none when emptied.
        d.SetText(ids::kUnpackDirectory, "");
        // Spaces only count as empty.
        d.SetText(ids::kPasswordFile, "  ");
        d.controls().Press(kOkId);
    });
    Trigger(command::kSettings);
    QCOMPARE(Dword(kModeKey, "MAXFILESIZE"), std::optional<std::uint32_t>(0xFFFFFFFFu));
    QCOMPARE(Bytes(kModeKey, "UNPACKDIR"), std::string());
    QCOMPARE(Bytes(kModeKey, "PASSWORDFILE"), std::string());
    QCOMPARE(window().application().settings().unpackDirectory, std::string());
    QCOMPARE(window().application().settings().passwordFile, std::string());
    QCOMPARE(ProcessEngine()->state().maxFileBytes.load(), kNoFileSizeLimit);
    driver_->When("SETTINGS", [](TableDialog& d) {
        QCOMPARE(d.Text(ids::kMaxFileSize), std::string("4294967295"));
        // Cancel leaves the values just checked as stored, and the dialog's last drive is used up.
        d.controls().Press(kCancelId);
    });
    Trigger(command::kSettings);
    QVERIFY(driver_->Done());

    // No limit now; the next file goes into the new download path.
    Post("later.bin", 20000, 2, 6);
    RunToEnd();
    // The whole file arrives, now under the new path.
    QCOMPARE(ReadFile("fresh/later.bin"), TestBytes(20000, 6));
}

namespace {

// An archive whose first article the NZB does not list: hopeless from the start. The status of
// its job as queued.
std::string QueueDamagedArchive(NzbQueue& queue, const std::string& name) {
    // The NZB lists only segment 2 of a two-part archive, so the first article is missing from the
    // start.
    WriteFile(name + ".nzb", Nzb(File("subject=\"" + name + ".rar (1/2)\"",
                                      Segment(2, "1000", name + ".2@example.invalid"))));
    // Without an id, or without a job carrying it, the result is "not queued", which fails the
    // comparison.
    const auto id = queue.Add(name + ".nzb", "DOWNLOAD/");
    for (const NzbJobStatus& job : queue.Jobs()) {
        if (id && job.id == *id) return NzbJobStatusText(job);
    }
    return "not queued";
}

}  // namespace

void DialogsTest::settingsTakeRetriesInRangeAndTheHopelessPause() {
    Configure();
    Open();
    NzbQueue& queue = *window().application().nzbQueue();
    // Pausing hopeless jobs is on by default, so the damaged archive is paused when queued.
    QCOMPARE(QueueDamagedArchive(queue, "before"),
             std::string("Paused: 1 articles missing, 0 recovery blocks available"));
    namespace ids = settings_ids;
    driver_->When("SETTINGS", [](TableDialog& d) {
        QCOMPARE(d.Text(ids::kRetries), std::string("3"));
        QVERIFY(d.controls().Check(ids::kPauseHopeless));
        QVERIFY(!d.controls().Check(ids::kFullVerify));
        QVERIFY(!d.controls().Check(ids::kKeepSetFiles));
        // These are refused, while a value padded with spaces is taken. An empty field is treated
        // differently again: it keeps the stored number, as the last part of this test shows.
        for (const char* refused : {"11", "-1", "2 retries", " "}) {
            d.SetText(ids::kRetries, refused);
            d.controls().Press(kOkId);
            QVERIFY2(d.message() && d.message()->text() ==
                                        "The number of retries must be a number from 0 to 10.",
                     refused);
            QVERIFY(d.isVisible());
            d.message()->close();
        }
        d.SetText(ids::kRetries, " 7 ");
        // Each press toggles its box: pause-hopeless from on to off, and the other two from off to
        // on.
        d.controls().Press(ids::kPauseHopeless);
        d.controls().Press(ids::kFullVerify);
        d.controls().Press(ids::kKeepSetFiles);
        d.controls().Press(kOkId);
    });
    Trigger(command::kSettings);
    QCOMPARE(Dword(kModeKey, "RETRIES"), std::optional<std::uint32_t>(7));
    QCOMPARE(Dword(kModeKey, "PAUSEHOPELESS"), std::optional<std::uint32_t>(0));
    QCOMPARE(Dword(kModeKey, "FULLVERIFY"), std::optional<std::uint32_t>(1));
    QCOMPARE(Dword(kModeKey, "KEEPSETFILES"), std::optional<std::uint32_t>(1));
    QCOMPARE(window().application().settings().fullVerify, 1u);
    QCOMPARE(window().application().settings().keepSetFiles, 1u);
    // The engine takes the new retry count without a restart.
    QCOMPARE(ProcessEngine()->state().transferRetries.load(), 7);
    // With pausing off, the same kind of damaged archive is simply queued.
    QCOMPARE(QueueDamagedArchive(queue, "after"), std::string("Queued"));

    // An emptied field keeps the number.
    driver_->When("SETTINGS", [](TableDialog& d) {
        QCOMPARE(d.Text(ids::kRetries), std::string("7"));
        QVERIFY(!d.controls().Check(ids::kPauseHopeless));
        QVERIFY(d.controls().Check(ids::kFullVerify));
        QVERIFY(d.controls().Check(ids::kKeepSetFiles));
        d.SetText(ids::kRetries, "");
        d.controls().Press(kOkId);
    });
    Trigger(command::kSettings);
    QVERIFY(driver_->Done());
    QCOMPARE(Dword(kModeKey, "RETRIES"), std::optional<std::uint32_t>(7));
}

void DialogsTest::socksTakesWholeAddressesOnly() {
    Configure();
    RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1).String("SOCKS", "old.example.net");
    Open();
    namespace ids = socks_ids;
    driver_->When("SOCKS", [](TableDialog& d) {
        QCOMPARE(d.Text(ids::kServer), std::string("old.example.net"));
        // Refused: a three-part address, an octet over 255, a name starting with '-', an empty
        // label, and a blank inside.
        for (const char* bad : {"10.0.0", "10.0.0.256", "-fw.example", "fw..example", "a b"}) {
            d.SetText(ids::kServer, bad);
            d.controls().Press(kOkId);
            QVERIFY2(d.message() && d.isVisible(), bad);
            d.message()->close();
        }
        d.SetText(ids::kServer, "10.0.0.1");
        d.SetText(ids::kUser, "me");
        d.SetText(ids::kPassword, "pw");
        d.controls().Press(kOkId);
    });
    Trigger(command::kSocks);
    QCOMPARE(Bytes(kModeKey, "SOCKS"), std::string("10.0.0.1"));
    QCOMPARE(Bytes(kModeKey, "SOCKSID"), std::string("me"));
    // The SOCKS password goes to the credential file only, never to the registry.
    QVERIFY(!Bytes(kModeKey, "PASSWD"));
    QCOMPARE(Credential(kSocksCredential), std::string("pw"));

    // An emptied server field leaves the stored value; the field shows empty next time.
    driver_->When("SOCKS", [](TableDialog& d) {
        // An empty server field passes OK but stores nothing, so the old value remains in the
        // registry.
        d.SetText(ids::kServer, "");
        d.controls().Press(kOkId);
    });
    Trigger(command::kSocks);
    driver_->When("SOCKS", [](TableDialog& d) {
        // The field shows empty even though the registry still holds the address, as the last
        // check confirms.
        QCOMPARE(d.Text(ids::kServer), std::string());
        d.controls().Press(kCancelId);
    });
    Trigger(command::kSocks);
    QVERIFY(driver_->Done());
    QCOMPARE(Bytes(kModeKey, "SOCKS"), std::string("10.0.0.1"));
}

// A credential store that refuses (a directory where its file belongs): a password typed into
// the server or the Socks dialog is used for this run, and the status log says that it was not
// stored, where and why.
void DialogsTest::passwordsTheStoreRefusesAreReported() {
    Configure();
    // A directory at the file's path makes every store attempt fail.
    std::filesystem::create_directory(credentialPath());
    Open();
    driver_->When("SERVERS", [&](TableDialog& d) {
        driver_->When("SERVERSETTINGS", EnterServer("news.example.net", "119", "reader", "secret"));
        d.controls().Press(servers_ids::kAdd);
        d.controls().Press(kOkId);
    });
    Trigger(command::kServers);
    driver_->When("SOCKS", [](TableDialog& d) {
        d.SetText(socks_ids::kUser, "me");
        d.SetText(socks_ids::kPassword, "pw");
        d.controls().Press(kOkId);
    });
    Trigger(command::kSocks);
    QVERIFY(driver_->Done());

    ServerEntry* added = nullptr;
    QCOMPARE(DE_GetServer(1, &added), 0);
    // The refused password is still in the engine's entry for this run.
    QCOMPARE(added->password, std::string("secret"));
    QVERIFY(!Bytes(ServerKey("news.example.net"), "Pass"));
    QCOMPARE(Bytes(kModeKey, "SOCKSID"), std::string("me"));
    QVERIFY(!Bytes(kModeKey, "PASSWD"));
    // Builds the exact line the log must hold and looks for it anywhere in the status log.
    const auto logged = [&](const std::string& start) {
        const QString line = QString::fromStdString(
            start + " in " + credentialPath() +
            ", so it is used only until the program ends: it is a directory, not a file");
        for (int i = 0; i < window().controls().ListCount(kStatusLog); ++i) {
            if (window().controls().ListText(kStatusLog, i) == line) return true;
        }
        return false;
    };
    // Retried, because the lines may be logged after the dialogs have closed.
    QTRY_VERIFY_WITH_TIMEOUT(logged("Could not store the password for news.example.net") &&
                                 logged("Could not store the SOCKS password"),
                             kBound);
}

void DialogsTest::webServerStartsMovesAndStops() {
    Configure();
    Open();
    namespace ids = web_ids;
    const uint16_t first = FreePort();
    driver_->When("PEEKHALL", [&](TableDialog& d) {
        QCOMPARE(d.Text(ids::kAddress), std::string("The web server is not running."));
        QCOMPARE(d.Check(ids::kEnabled), false);
        // The web server starts disabled, so this press turns it on before the refusals are tried.
        d.controls().Press(ids::kEnabled);
        // The same ranges as loading and gwreg: refused with a message, the dialog stays.
        ExpectOkRefused(d, {{ids::kPort, "0"},
                            {ids::kPort, "70000"},
                            {ids::kPort, "-1"},
                            {ids::kThreads, "0"},
                            {ids::kThreads, "3000"}});
        d.SetText(ids::kPort, std::to_string(first));
        // The test expects only the first word of each line to be kept. The stored multi-string
        // has two addresses, and the dialog later shows one per line.
        d.SetText(ids::kAccessList, "10.0.0.1 bogus\n10.0.0.2\n");
        d.controls().Press(kOkId);
    });
    Trigger(command::kWebServer);
    // The start follows the dialog's OK through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(StatusLine(first).starts_with("HTTP/1."), kBound);
    QCOMPARE(Dword(kPeekhallKey, "WEBENABLED"), std::optional<std::uint32_t>(1));
    QCOMPARE(Bytes(kPeekhallKey, "WEBACCESSLIST"), Multi({"10.0.0.1", "10.0.0.2"}));
    const std::string address = ":" + std::to_string(first) + "/";
    // The last status line must name the new port.
    QTRY_VERIFY_WITH_TIMEOUT(
        window().controls().ListCount(kStatusLog) > 0 &&
            window()
                .controls()
                .ListText(kStatusLog, window().controls().ListCount(kStatusLog) - 1)
                .contains(QString::fromStdString(address)),
        kBound);

    // Moving it: opening the dialog stops it; OK starts it on the new port. An emptied access
    // list is stored empty.
    const uint16_t second = FreePort();
    driver_->When("PEEKHALL", [&](TableDialog& d) {
        QVERIFY(d.Text(ids::kAddress).find(address) != std::string::npos);
        // While the dialog is open, nothing answers on the old port.
        QCOMPARE(StatusLine(first), std::string());
        QCOMPARE(d.Text(ids::kAccessList), std::string("10.0.0.1\n10.0.0.2\n"));
        d.SetText(ids::kPort, std::to_string(second));
        d.SetText(ids::kAccessList, "");
        d.controls().Press(kOkId);
    });
    Trigger(command::kWebServer);
    QTRY_VERIFY_WITH_TIMEOUT(StatusLine(second).starts_with("HTTP/1."), kBound);
    QCOMPARE(StatusLine(first), std::string());
    // An emptied list is stored as an empty value, not as a single NUL.
    QCOMPARE(Bytes(kPeekhallKey, "WEBACCESSLIST"), std::string());

    driver_->When("PEEKHALL", [&](TableDialog& d) {
        d.controls().Press(ids::kEnabled);
        d.controls().Press(kOkId);
    });
    Trigger(command::kWebServer);
    QVERIFY(driver_->Done());
    // Turning the server off stops it on OK, and WEBENABLED goes to 0.
    QCOMPARE(StatusLine(second), std::string());
    QCOMPARE(Dword(kPeekhallKey, "WEBENABLED"), std::optional<std::uint32_t>(0));
}

void DialogsTest::controlServerShowsTheKeyAndRestarts() {
    Configure();
    Open();
    namespace ids = control_ids;
    const uint16_t port = FreePort();
    std::string key;
    driver_->When("CONTROL", [&](TableDialog& d) {
        QCOMPARE(d.Check(ids::kEnabled), false);
        // The defaults of a control server that has never been set up.
        QCOMPARE(d.Text(ids::kAddress), std::string("127.0.0.1"));
        QCOMPARE(d.Text(ids::kPort), std::string("6790"));
        QCOMPARE(d.Text(ids::kPage), std::string("Not running"));
        key = d.Text(ids::kApiKey);
        auto* shown = qobject_cast<QLineEdit*>(d.controls().Find(ids::kApiKey));
        // The key field is read-only but can still take focus.
        QVERIFY(shown && shown->isReadOnly() && shown->focusPolicy() != Qt::NoFocus);
        d.controls().Press(ids::kEnabled);
        // Refused: port 0, a port over 65535, an empty port, a host name, a three-part address and
        // an IPv6 address.
        ExpectOkRefused(d, {{ids::kPort, "0"},
                            {ids::kPort, "65536"},
                            {ids::kPort, ""},
                            {ids::kAddress, "localhost"},
                            {ids::kAddress, "10.0.0"},
                            {ids::kAddress, "::1"}});
        d.SetText(ids::kPort, std::to_string(port));
        d.controls().Press(kOkId);
    });
    Trigger(command::kControlServer);
    QVERIFY(driver_->Done());
    // The key shown is 32 characters long and is also stored in the credential file.
    QCOMPARE(key.size(), size_t{32});
    QCOMPARE(Credential(kApiKeyCredential), std::optional<std::string>(key));
    QCOMPARE(Dword(kControlKey, "Enabled"), std::optional<std::uint32_t>(1));
    QCOMPARE(Dword(kControlKey, "Port"), std::optional<std::uint32_t>(port));
    QCOMPARE(Bytes(kControlKey, "Address"), std::string("127.0.0.1"));
    // Checked without waiting: unlike the web server, the control server answers as soon as
    // Trigger returns.
    QVERIFY(StatusLine(port).starts_with("HTTP/1."));

    // Cancel keeps what is stored and the server running, whatever was typed.
    const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/";
    driver_->When("CONTROL", [&](TableDialog& d) {
        QCOMPARE(d.Check(ids::kEnabled), true);
        QCOMPARE(d.Text(ids::kPort), std::to_string(port));
        QCOMPARE(d.Text(ids::kApiKey), key);
        QCOMPARE(d.Text(ids::kPage), page);
        d.SetText(ids::kPort, "6791");
        d.controls().Press(ids::kEnabled);
        // The typed port and the cleared box are dropped by Cancel, and the checks below find the
        // old port still served.
        d.controls().Press(kCancelId);
    });
    Trigger(command::kControlServer);
    QVERIFY(driver_->Done());
    QCOMPARE(Dword(kControlKey, "Port"), std::optional<std::uint32_t>(port));
    QVERIFY(StatusLine(port).starts_with("HTTP/1."));

    // OK restarts it on the new port; turned off, it stops.
    const uint16_t moved = FreePort();
    driver_->When("CONTROL", [&](TableDialog& d) {
        d.SetText(ids::kPort, std::to_string(moved));
        d.controls().Press(kOkId);
    });
    Trigger(command::kControlServer);
    QVERIFY(driver_->Done());
    // OK with a new port stops the old listener and starts the new one before Trigger returns.
    QCOMPARE(StatusLine(port), std::string());
    QVERIFY(StatusLine(moved).starts_with("HTTP/1."));
    driver_->When("CONTROL", [&](TableDialog& d) {
        d.controls().Press(ids::kEnabled);
        d.controls().Press(kOkId);
    });
    Trigger(command::kControlServer);
    QVERIFY(driver_->Done());
    QCOMPARE(StatusLine(moved), std::string());
    QCOMPARE(Dword(kControlKey, "Enabled"), std::optional<std::uint32_t>(0));
    // Turning the server off keeps the key in the credential file.
    QCOMPARE(Credential(kApiKeyCredential), std::optional<std::string>(key));
}

void DialogsTest::purgeRunsAtExitWithItsDialog() {
    Configure();
    RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1).Long("DBASEPURGE", 1);
    const std::string fresh =
        std::to_string(static_cast<std::uint32_t>(std::time(nullptr))) + " FRESH SUBJECT\n";
    WriteFile("cache", "1000 OLD SUBJECT\n" + fresh);
    Open();
    bool shown = false;
    // The drive only records that the dialog was seen. It presses nothing, and the purge dialog
    // ends on its own.
    driver_->When("PURGE", [&](TableDialog& d) {
        shown = true;
        QCOMPARE(d.windowTitle(), QString("Database Purge"));
    });
    Press(command::kClose);
    // Retried, because the purge runs while the application closes.
    QTRY_VERIFY_WITH_TIMEOUT(window().application().Finished(), kBound);
    QVERIFY(shown);
    QVERIFY(!DialogDriver::Find("PURGE"));
    QCOMPARE(ReadFile("cache"), fresh);
}

void DialogsTest::stopRepairIsAnsweredNoUnlessYesIsPicked() {
    Configure();
    Open();
    struct Case {
        const char* how;
        std::function<void(QMessageBox&)> press;
        bool yes;
    };
    // Only an explicit Yes answers true. Enter and Escape must also end as No.
    const Case cases[] = {
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, false},
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
    };
    for (const Case& each : cases) {
        QString text;
        QString caption;
        QMessageBox::StandardButtons buttons;
        QAbstractButton* preset = nullptr;
        QAbstractButton* no = nullptr;
        // Everything is read before the press, because the click or key closes the box.
        const bool yes = AskToStopRepair(window(), [&](QMessageBox& box) {
            text = box.text();
            caption = box.windowTitle();
            buttons = box.standardButtons();
            preset = box.defaultButton();
            no = box.button(QMessageBox::No);
            each.press(box);
        });
        QVERIFY2(yes == each.yes, each.how);
        QCOMPARE(text, QString(kStopRepairQuestion));
        QCOMPARE(caption, QString("Gleanwire"));
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, which is why Enter answers No.
        QCOMPARE(preset, no);
    }
}

void DialogsTest::firstStartSetsUpFromTheWindow() {
    // No Configure call here: the registry stays empty, so Open runs the first start, which opens
    // SERVERS and then GROUPS.
    Post("welcome.bin", 30000, 3, 4);
    const std::string port = std::to_string(server().port());
    // Both drives are queued before Open, because Open itself opens the dialogs and waits in them.
    driver_->When("SERVERS", [&](TableDialog& d) {
        QCOMPARE(d.ListCount(servers_ids::kList), 0);
        driver_->When("SERVERSETTINGS", EnterServer("127.0.0.1", port));
        d.controls().Press(servers_ids::kAdd);
        d.controls().Press(kOkId);
    });
    driver_->When("GROUPS", [](TableDialog& d) {
        namespace ids = groups_ids;
        // The list comes from the server once SERVERS is done, so the check waits for its first
        // row.
        QTRY_COMPARE_WITH_TIMEOUT(d.ListText(ids::kAvailable, 0), std::string(kGroup), kBound);
        d.ListSelect(ids::kAvailable, 0);
        d.controls().Press(ids::kAdd);
        d.controls().Press(ids::kDone);
    });
    Open();
    QVERIFY(driver_->Done());
    // The test expects a load result of 1 after this first start.
    QCOMPARE(window().application().loadResult(), 1);
    QCOMPARE(ReadFile("Groups.dat"), std::string(kGroup) + "\n");
    QCOMPARE(Bytes(kServersKey, "Servers"), Multi({"127.0.0.1"}));
    RunToEnd();
    // The download lands in a directory named after the group.
    QCOMPARE(ReadFile(std::string("DOWNLOAD/") + kGroup + "/welcome.bin"), TestBytes(30000, 4));
}

void DialogsTest::screenshots() {
    if (qgetenv("GW_SCREENSHOT_DIR").isEmpty()) QSKIP("set GW_SCREENSHOT_DIR to take the pictures");
    Configure();
    Post("one.bin", 2000, 1, 5);
    // 500 generated groups, so the filter "group0004" below leaves 100 rows.
    server().GenerateGroups(500);
    Open();
    driver_->When("SERVERS", [&](TableDialog& d) {
        driver_->When("SERVERSETTINGS", [&](TableDialog& s) {
            // TLS is pressed first, so the port typed next, 563, matches the box being on.
            s.controls().Press(server_settings_ids::kTls);
            EnterServer("news.example.net", "563", "reader", "secret")(s);
        });
        d.controls().Press(servers_ids::kAdd);
        d.ListSelect(servers_ids::kList, 1);
        Save(d, "dialog-servers.png");
        // Queued before Edit, which opens the settings of the selected row.
        driver_->When("SERVERSETTINGS", [&](TableDialog& s) {
            Save(s, "dialog-server-settings.png");
            s.controls().Press(kCancelId);
        });
        d.controls().Press(servers_ids::kEdit);
        d.controls().Press(kOkId);
    });
    Trigger(command::kServers);
    driver_->When("GROUPS", [&](TableDialog& d) {
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists("GROUPS.LST"), kBound);
        d.SetText(groups_ids::kFilter, "group0004");
        QTRY_COMPARE_WITH_TIMEOUT(d.ListCount(groups_ids::kAvailable), 100, kBound);
        d.ListSelect(groups_ids::kAvailable, 7);
        d.controls().Press(groups_ids::kAdd);
        Save(d, "dialog-groups.png");
        d.controls().Press(groups_ids::kDone);
    });
    Trigger(command::kGroups);
    // Each pass queues a drive and triggers its dialog. Within one pass, the drive runs before
    // Trigger returns.
    for (auto [command, name, file] :
         {std::tuple{command::kSocks, "SOCKS", "dialog-socks.png"},
          {command::kSettings, "SETTINGS", "dialog-settings.png"},
          {command::kWebServer, "PEEKHALL", "dialog-web-server.png"},
          {command::kControlServer, "CONTROL", "dialog-control-server.png"}}) {
        // The file name is copied into the drive so each one saves under its own name.
        driver_->When(name, [&, file = file](TableDialog& d) {
            if (d.objectName() == "PEEKHALL") d.SetText(web_ids::kAccessList, "192.168.1.20\n");
            if (d.objectName() == "SOCKS") {
                d.SetText(socks_ids::kServer, "firewall.example.net");
                d.SetText(socks_ids::kUser, "reader");
            }
            Save(d, file);
            d.controls().Press(kCancelId);
        });
        Trigger(command);
    }
    QVERIFY(driver_->Done());
    // The purge dialog as it looks while the purge runs.
    struct Halfway : DialogLogic {
        void Open(DialogControls& controls) override {
            controls.SetProgressRange(purge_ids::kProgress, 0, PurgeDialog::kProgressMaximum);
            controls.SetProgress(purge_ids::kProgress, PurgeDialog::kProgressMaximum / 2);
        }
        void Command(int) override {}
    } halfway;
    // Built from the PURGE table with the window as parent; the table is not opened through a menu
    // command.
    TableDialog purge(*FindDialog("PURGE"), halfway, &window());
    // Called by hand so the bar is already at half when the dialog is shown.
    halfway.Open(purge);
    purge.show();
    // Waits until the dialog is exposed, so the picture shows a painted window.
    QVERIFY(QTest::qWaitForWindowExposed(&purge));
    Save(purge, "dialog-purge.png");
    purge.End(0);
    // Saves the box from inside its modal loop, then answers No.
    AskToStopRepair(window(), [](QMessageBox& box) {
        Save(box, "dialog-stop-repair.png");
        box.button(QMessageBox::No)->click();
    });
}

}  // namespace gw::test

int main(int argc, char** argv) {
    // Runs DialogsTest with the command-line arguments; the return value becomes the process's
    // exit status.
    return gw::test::RunWindowTests<gw::test::DialogsTest>(argc, argv);
}

#include "dialogs_test.moc"
