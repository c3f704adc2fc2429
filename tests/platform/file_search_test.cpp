// The file search: Windows pattern rules and a stable listing order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_search.h"
#include "temp_dir.h"

namespace gw {
namespace {

TEST(MatchesPattern, FollowsTheWindowsRules) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // Matching ignores case. '*.*' also matches names with no dot, and 'abc.*' matches 'abc'
    // itself, so the '.*' may match nothing.
    const Case cases[] = {
        {"README", "*.*", true},
        {"a.b.c", "*.*", true},
        {".", "*.*", true},
        {"photo.JPG", "*.jpg", true},
        {"photo.jpeg", "*.jpg", false},
        {"Pictures", "pictures", true},
        {"pictures2", "pictures", false},
        {"a1.txt", "a?.txt", true},
        {"a.txt", "a?.txt", false},
        {"abc", "abc.*", true},
        {"abcd", "abc.*", false},
        {"x", "*", true},
        {"", "*", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

TEST(FindFiles, DotEntriesFirstThenNamesWithoutRegardToCase) {
    test::TempDir dir;
    // Both 'Alpha' and 'alpha' exist, so the listing must order names that are equal without case;
    // the expected list puts 'Alpha' first.
    for (const char* name : {"beta", "Alpha", "gamma.jpg", "alpha", "_x"}) {
        test::WriteFile(dir / name, "x");
    }
    std::filesystem::create_directory(dir / "Delta");
    // O_PATH gives a directory handle for FindFiles to search from; the test closes it at the end.
    int fd = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    std::vector<std::string> names;
    std::vector<bool> directories;
    for (const FoundEntry& entry : FindFiles(fd, "*.*")) {
        names.push_back(entry.name);
        directories.push_back(entry.directory);
    }
    // '.' and '..' lead as directories, '_x' sorts ahead of the letters, and 'Delta' is flagged as
    // the only other directory.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "_x", "Alpha", "alpha", "beta", "Delta",
                                               "gamma.jpg"}));
    EXPECT_EQ(directories,
              (std::vector<bool>{true, true, false, false, false, false, true, false}));

    // '*.JPG' finds 'gamma.jpg' because matching ignores case.
    ASSERT_EQ(FindFiles(fd, "*.JPG").size(), 1u);
    EXPECT_TRUE(FindFiles(fd, "nothing*").empty());
    close(fd);
}

TEST(FindFiles, UnreadableDirectoryGivesNothing) {
    // -1 is no directory, so the search returns an empty list instead of failing.
    EXPECT_TRUE(FindFiles(-1, "*.*").empty());
}

}  // namespace
}  // namespace gw
