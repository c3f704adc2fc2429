/*
 * Sets up and tears down the offscreen main window against the local test news server for the
 * QtTest programs. SetUp builds a temporary working directory, points the registry at a file
 * inside it and starts a news server over a shared spool. Configure, Post and PostNzb then fill
 * the registry and the spool. Open shows the window, and TearDown closes it before releasing
 * everything else.
 */
#include "window_test_bed.h"

#include <QtTest>

#include <filesystem>

#include "app/settings.h"
#include "engine/engine.h"
#include "platform/credential_store.h"
#include "regconfig/regconfig.h"
#include "test_bytes.h"
#include "tools/postenc/nzb_writer.h"
#include "tools/postenc/posts.h"

namespace gw::test {

constexpr char kServersPath[] = "SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\";
constexpr char kServerHost[] = "127.0.0.1";
constexpr std::uint32_t kThreads = 6;

std::string ServerKey(const std::string& host) {
    return kServersPath + host;
}

// A failed read throws an int, which is turned into no value here; a key or value that does not
// exist gives nullopt instead of failing the test.
std::optional<std::uint32_t> Dword(const std::string& key, const char* name) {
    try {
        std::uint32_t value = 0;
        RegConfig(key.c_str(), HKEY_LOCAL_MACHINE, 0).Long(name, &value);
        return value;
    } catch (int) {
        return std::nullopt;
    }
}

void WindowTestBed::SetUp() {
    dir_ = std::make_unique<TempDir>();
    cwd_ = std::make_unique<ScopedWorkingDir>(dir_->path());
    credentialPath_ = (dir_->path() / "credentials").string();
    // Set before any registry access, so every RegConfig in this test goes to a file that is new
    // for each test.
    qputenv("GLEANWIRE_REGISTRY", (dir_->path() / "registry.db").c_str());
    // The Spool and the NewsServer are built over the same directory, so articles that Post and
    // PostNzb spool are what the server offers.
    std::filesystem::create_directories(dir_->path() / "spool");
    spool_ = std::make_unique<postenc::Spool>(dir_->path() / "spool");
    server_ = std::make_unique<testnews::NewsServer>(dir_->path() / "spool");
    server_->Start();
    engine_ = std::make_unique<TestEngine>();
}

void WindowTestBed::TearDown() {
    // The window goes first, while the engine and the server are still up; the rest is released in
    // the reverse of the order SetUp made it.
    if (window_) {
        Press(command::kClose);
        QTRY_VERIFY_WITH_TIMEOUT(window_->application().Finished(), kBound);
    }
    window_.reset();
    engine_.reset();
    server_.reset();
    spool_.reset();
    cwd_.reset();
    dir_.reset();
}

void WindowTestBed::Configure() {
    // A multi-string list of one host, ended by two NULs; the size passed includes both of them.
    const std::string list = std::string(kServerHost) + '\0' + '\0';
    RegConfig(kServersKey, HKEY_LOCAL_MACHINE, 1)
        .MultiString("Servers", list.data(), static_cast<int>(list.size()));
    // The port is read from the running server, so Configure must follow SetUp.
    RegConfig(ServerKey(kServerHost).c_str(), HKEY_LOCAL_MACHINE, 1).Long("Port", server_->port());
    RegConfig(kModeKey, HKEY_LOCAL_MACHINE, 1).Long("THREADS", kThreads);
    WriteFile("Groups.dat", std::string(kGroup) + "\n");
}

void WindowTestBed::Post(const std::string& name, std::size_t size, int parts, std::uint32_t seed,
                         const std::string& title) {
    postenc::PostOptions options;
    options.group = kGroup;
    options.title = title;
    postenc::AddToSpool(*spool_, kGroup,
                        postenc::UuencodedPost({name, TestBytes(size, seed)}, parts, options));
}

void WindowTestBed::PostNzb(const std::string& nzbPath, const std::vector<std::string>& names,
                            std::size_t size, int parts, std::uint32_t seed) {
    constexpr char kNzbGroup[] = "alt.binaries.pictures.nzb";
    postenc::PostOptions options;
    options.group = kNzbGroup;
    postenc::NzbContents nzb;
    for (const std::string& name : names) {
        std::vector<postenc::Article> articles =
            postenc::YencPost({name, TestBytes(size, seed++)}, parts, options);
        // Each name takes the next seed, so with seed 5 the files get bytes from seeds 5, 6, 7 and
        // differ from one another.
        postenc::ObfuscateSubjects(articles);
        std::vector<uint64_t> numbers;
        nzb.files.push_back(
            postenc::AddPostToSpool(*spool_, kNzbGroup, articles, 1700000000, {}, numbers));
    }
    postenc::WriteNzbFile(nzbPath, nzb);
}

void WindowTestBed::Open() {
    window_ = std::make_unique<MainWindow>(OpenCredentialFile(credentialPath_));
    window_->show();
    window_->StartUp();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void WindowTestBed::Save(const QPixmap& picture, const char* name) {
    const QByteArray directory = qgetenv("GW_SCREENSHOT_DIR");
    // Without the variable, screenshots are skipped and the test still passes.
    if (directory.isEmpty()) return;
    QVERIFY(picture.save(QString::fromUtf8(directory) + "/" + name));
}

}  // namespace gw::test
