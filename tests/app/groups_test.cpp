// The subscription file and the names that may become directories.
#include <sys/stat.h>

#include "app/groups.h"
#include "app_fixture.h"

namespace gw::test {
namespace {

// Refused: empty, "." and "..", a leading dot, any slash or backslash, tab, newline, space and DEL
// (0x7f). Dots inside a name and '+' are allowed.
TEST(GroupNames, OnlyPlainDirectoryNamesAreSafe) {
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"alt.binaries.test", true},
        {"comp.lang.c++", true},
        {"a", true},
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"alt/../..", false},
        {"..\\up", false},
        {"alt\\x", false},
        {"alt/x", false},
        {std::string("a\tb"), false},
        {"alt\nx", false},
        {"two words", false},
        {std::string("a\x7f"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafeGroupName(c.name), c.safe) << c.name;
}

TEST(SubscriptionFile, BackupTakesTheExtensionFromTheLastDotOfTheName) {
    // Only the extension after the last dot of the file name is replaced. "./dir.d/subs" has its
    // dot in the directory part, so ".bak" is appended instead. For "a.b.c", only ".c" is
    // replaced.
    EXPECT_EQ(BackupPath("./Groups.dat"), "./Groups.bak");
    EXPECT_EQ(BackupPath("subs"), "subs.bak");
    EXPECT_EQ(BackupPath("./dir.d/subs"), "./dir.d/subs.bak");
    EXPECT_EQ(BackupPath("a.b.c"), "a.b.bak");
}

class Subscriptions : public AppTest {};

TEST_F(Subscriptions, SavingKeepsTheOldListAsBackupAndReplacesItWhole) {
    WriteFile("Groups.dat", "alt.old\n");
    ASSERT_TRUE(WriteSubscriptionFile("./Groups.dat", {"alt.one", "alt.two"}));
    EXPECT_EQ(ReadFile("Groups.dat"), "alt.one\nalt.two\n");
    EXPECT_EQ(ReadFile("Groups.bak"), "alt.old\n");
    // The temporary Groups.dat.new used while saving does not remain afterwards.
    EXPECT_FALSE(std::filesystem::exists("Groups.dat.new"));

    ASSERT_TRUE(WriteSubscriptionFile("./Groups.dat", {"alt.three"}));
    EXPECT_EQ(ReadFile("Groups.bak"), "alt.one\nalt.two\n") << "an older backup is replaced";
}

TEST_F(Subscriptions, FirstSaveMakesNoBackup) {
    ASSERT_TRUE(WriteSubscriptionFile("./Groups.dat", {"alt.one"}));
    EXPECT_FALSE(std::filesystem::exists("Groups.bak"));
}

TEST_F(Subscriptions, AFailedSaveLeavesTheOldListInPlace) {
    WriteFile("Groups.dat", "alt.old\n");
    // A directory at the temporary path makes the save fail before the old list is touched.
    std::filesystem::create_directory("Groups.dat.new");  // the temporary file cannot be made
    EXPECT_FALSE(WriteSubscriptionFile("./Groups.dat", {"alt.new"}));
    EXPECT_EQ(ReadFile("Groups.dat"), "alt.old\n");
}

TEST_F(Subscriptions, UnsafeNamesAreRefusedWhenLoadedAndWhenAdded) {
    WriteFile("Groups.dat", "alt.good\n..\n.hidden\nalt.other\n");
    SubscribedGroups groups;
    // Load returns how many names it kept: 2 of the 4, with ".." and ".hidden" dropped.
    EXPECT_EQ(groups.Load(view_), 2);
    EXPECT_EQ(groups.names(), (std::vector<std::string>{"alt.good", "alt.other"}));
    EXPECT_FALSE(groups.Add("../escape"));
    EXPECT_FALSE(groups.Add("alt.good")) << "already subscribed";
    EXPECT_TRUE(groups.Add("alt.new"));
    EXPECT_EQ(groups.names().size(), 3u);
}

TEST_F(Subscriptions, MovesStopAtTheEnds) {
    SubscribedGroups groups;
    groups.Add("a");
    groups.Add("b");
    // Moving the first entry up or the last entry down returns false and changes nothing.
    EXPECT_FALSE(groups.MoveUp(0));
    EXPECT_FALSE(groups.MoveDown(1));
    EXPECT_TRUE(groups.MoveDown(0));
    EXPECT_EQ(groups.names(), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(groups.Remove(1));
    // After the first removal only index 0 exists, so Remove(1) is out of range and fails.
    EXPECT_FALSE(groups.Remove(1));
    EXPECT_EQ(groups.names(), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace gw::test
