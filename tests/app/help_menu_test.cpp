// The Help menu: About names the program and its version; How to Use hands the bundled text to
// the desktop's opener, and says so when there is none.
#include <sys/stat.h>

#include <chrono>

#include "app/application.h"
#include "app_fixture.h"
#include "wait_until.h"

namespace gw::test {
namespace {

constexpr std::chrono::seconds kOpenerBound{20};

class HelpMenu : public AppTest {
  protected:
    // Puts an "xdg-open" first on PATH that writes its arguments into opened.txt, whole.
    void InstallOpener() {
        const auto bin = dir_ / "bin";
        std::filesystem::create_directories(bin);
        const auto opener = bin / "xdg-open";
        const std::string record = (dir_ / "opened.txt").string();
        WriteFile(opener, "#!/bin/sh\necho \"$@\" > \"" + record + ".new\" && mv \"" + record +
                              ".new\" \"" + record + "\"\n");
        ::chmod(opener.c_str(), 0755);
        path_.emplace("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    }

    Application app_{view_, Credentials()};
    std::optional<ScopedEnv> path_;
};

TEST_F(HelpMenu, AboutNamesTheProgramAndItsVersion) {
    app_.Command(command::kAbout);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].first, std::string("Gleanwire\nVersion ") + GLEANWIRE_VERSION);
    EXPECT_EQ(view_.messages[0].second, "About Gleanwire");
}

TEST_F(HelpMenu, HowToUseHandsTheBundledTextToTheOpener) {
    InstallOpener();
    app_.Command(command::kHowToUse);
    WaitUntil([&] { return std::filesystem::exists(dir_ / "opened.txt"); }, kOpenerBound);
    EXPECT_EQ(ReadFile(dir_ / "opened.txt"), std::string(kDocumentationFile) + "\n");
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(HelpMenu, HowToUseWithoutAnOpenerSaysSo) {
    const auto empty = dir_ / "empty";
    std::filesystem::create_directories(empty);
    ScopedEnv path("PATH", empty.c_str());
    app_.Command(command::kHowToUse);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].first, "Can't create Notepad to read docs");
    EXPECT_EQ(view_.messages[0].second, "Error!");
    app_.board().DrainInto(view_);
    EXPECT_TRUE(view_.Logged(kStatusLog, std::string("xdg-open could not be started to open ") +
                                             kDocumentationFile + ": No such file or directory"));
}

}  // namespace
}  // namespace gw::test
