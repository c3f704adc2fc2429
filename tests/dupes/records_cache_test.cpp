// The records cache and its purge on real files in a temporary working directory.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "dupes/records_cache.h"
#include "temp_dir.h"

namespace gw {
namespace {

constexpr std::uint32_t kDay = 86400;
// A fixed "now" for the purge: 2023-11-14 22:13:20 UTC.
constexpr std::uint32_t kNow = 1700000000;

class RecordsCacheTest : public ::testing::Test {
  protected:
    std::string Cache() const { return test::ReadFile(dir_ / "cache"); }
    void WriteCache(const std::string& bytes) const { test::WriteFile(dir_ / "cache", bytes); }

    test::TempDir dir_;
    test::ScopedWorkingDir inDir_{dir_.path()};
};

std::string Line(std::uint32_t time, const std::string& subject) {
    return std::to_string(time) + " " + subject + "\n";
}

TEST_F(RecordsCacheTest, ASubjectAcceptedInOneRunIsRejectedInTheNext) {
    {
        RecordsCache cache;
        EXPECT_TRUE(cache.IsNew("HOLIDAY.JPG (1/2)"));
        cache.Add("HOLIDAY.JPG (1/2)", 1000);
        cache.Add("HOLIDAY.JPG (2/2)", 1001);
        // Met again in another group of the same run: held already, nothing appended.
        cache.Add("HOLIDAY.JPG (1/2)", 2000);
        EXPECT_FALSE(cache.IsNew("HOLIDAY.JPG (1/2)"));
    }
    EXPECT_EQ(Cache(), Line(1000, "HOLIDAY.JPG (1/2)") + Line(1001, "HOLIDAY.JPG (2/2)"));

    RecordsCache next(kRecordsCacheFile);
    EXPECT_FALSE(next.IsNew("HOLIDAY.JPG (1/2)"));
    EXPECT_FALSE(next.IsNew("HOLIDAY.JPG (2/2)"));
    EXPECT_TRUE(next.IsNew("holiday.jpg (1/2)"));
    EXPECT_EQ(next.AcceptedAt("HOLIDAY.JPG (1/2)"), 1000u);
}

TEST_F(RecordsCacheTest, TimeZeroMeansNow) {
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    RecordsCache cache;
    cache.Add("NOW", 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t stamped = cache.AcceptedAt("NOW").value_or(0);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    EXPECT_EQ(Cache(), Line(stamped, "NOW"));
}

TEST_F(RecordsCacheTest, LoadingReadsTimeAndSubjectOfEveryWholeLine) {
    struct Case {
        const char* label;
        std::string file;
        std::map<std::string, std::uint32_t> held;
    };
    const Case cases[] = {
        {"first line of a subject counts", "5 A\n7 B\n9 A\n", {{"A", 5}, {"B", 7}}},
        {"subject starts after the first blank", "12 two words \n", {{"two words ", 12}}},
        {"non-numeric time reads as 0", "soon X\n", {{"X", 0}}},
        {"leading blanks before the time", "  42 Y\n", {{" 42 Y", 42}}},
        {"digits then junk", "77abc Z\n", {{"Z", 77}}},
        {"line without a blank is skipped", "12345\n6 K\n", {{"K", 6}}},
        {"CR stays part of the subject", "3 DOS\r\n", {{"DOS\r", 3}}},
        {"empty subject", "4 \n", {{"", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteCache(c.file);
        RecordsCache cache;
        EXPECT_EQ(cache.size(), c.held.size());
        for (const auto& [subject, time] : c.held) EXPECT_EQ(cache.AcceptedAt(subject), time);
    }
}

TEST_F(RecordsCacheTest, APieceLeftByAnInterruptedAppendDoesNotSwallowTheNextRecord) {
    WriteCache(Line(100, "WHOLE") + "200 CUT SHO");
    {
        RecordsCache cache;
        EXPECT_TRUE(cache.IsNew("CUT SHO"));
        cache.Add("NEXT", 300);
    }
    EXPECT_EQ(Cache(), Line(100, "WHOLE") + Line(300, "NEXT"));
    RecordsCache reloaded;
    EXPECT_FALSE(reloaded.IsNew("WHOLE"));
    EXPECT_FALSE(reloaded.IsNew("NEXT"));
}

TEST_F(RecordsCacheTest, BadFilesLoadWhatIsWholeAndNeverCrash) {
    const std::string huge(1 << 20, 'H');
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 % 256);
    struct Case {
        const char* label;
        std::string file;
        std::map<std::string, std::uint32_t> held;
    };
    const Case cases[] = {
        {"1 MB line", "5 " + huge + "\n6 after\n", {{huge, 5}, {"after", 6}}},
        {"1 MB without LF", huge, {}},
        {"binary with NUL bytes",
         std::string("9 a\0b\n", 6) + binary,
         {{std::string("a\0b", 3), 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteCache(c.file);
        RecordsCache cache;
        for (const auto& [subject, time] : c.held) EXPECT_EQ(cache.AcceptedAt(subject), time);
        cache.Add("APPENDED", 1);
        cache.Close();
        // The appended record is a line of its own.
        const std::string after = Cache();
        const std::string appended = "1 APPENDED\n";
        ASSERT_GE(after.size(), appended.size());
        EXPECT_EQ(after.substr(after.size() - appended.size()), appended);
        if (after.size() > appended.size()) {
            EXPECT_EQ(after[after.size() - appended.size() - 1], '\n');
        }
    }
}

TEST_F(RecordsCacheTest, AnUnopenableFileLeavesTheCacheInMemory) {
    std::filesystem::create_directory(dir_ / "cache");
    RecordsCache cache;
    cache.Add("ONLY IN MEMORY", 1);
    EXPECT_FALSE(cache.IsNew("ONLY IN MEMORY"));
    cache.Close();
    EXPECT_TRUE(cache.IsNew("ONLY IN MEMORY"));
}

TEST_F(RecordsCacheTest, PurgeKeepsRecordsYoungerThanTheAge) {
    struct Case {
        const char* label;
        std::uint32_t age;
        std::string file;
        std::string kept;
    };
    const std::string young = Line(kNow - 13 * kDay - 23 * 3600, "13 DAYS 23 HOURS");
    const std::string lastSecond = Line(kNow - 14 * kDay + 1, "ONE SECOND SHORT");
    const std::string old = Line(kNow - 14 * kDay, "EXACTLY 14 DAYS");
    const std::string everyKind =
        "junk time\n" + Line(1, "1970") + old + young + Line(4294967295u, "WRAPPED");
    const Case cases[] = {
        {"age 14", 14, young + old + lastSecond, young + lastSecond},
        {"age 0 drops the past", 0,
         Line(kNow - 1, "PAST") + Line(kNow, "NOW") + Line(kNow + 60, "FUTURE"),
         Line(kNow + 60, "FUTURE")},
        {"non-numeric time reads as 0", 14, "later X\n" + young, young},
        {"a line without a blank goes by its time", 14, std::to_string(kNow) + "\n",
         std::to_string(kNow) + "\n"},
        {"a time past 2^31 is negative", 14, Line(4294967295u, "WRAPPED"), ""},
        {"the last piece without an LF is dropped", 14, young + std::to_string(kNow) + " CUT",
         young},
        // kNow lies between 19675 and 19676 days after 1970-01-01.
        {"an age reaching back to 1970 drops time 0", 19675, "junk time\n" + young, young},
        {"an age reaching back before 1970 keeps time 0", 19676, "junk time\n", "junk time\n"},
        {"no limit (-1) keeps every record", 4294967295u, everyKind, everyKind},
        {"the most days that fit in 32-bit seconds keep every record", 49710, everyKind, everyKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteCache(c.file);
        PurgeCache(kRecordsCacheFile, c.age, kNow);
        EXPECT_EQ(Cache(), c.kept);
        EXPECT_EQ(test::ReadFile(dir_ / "cache.old"), c.file);
    }
}

TEST_F(RecordsCacheTest, PurgeUsesTheClock) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    WriteCache(Line(now - 3600, "FRESH") + Line(now - 14 * kDay - 3600, "STALE"));
    PurgeCache(kRecordsCacheFile, 14);
    EXPECT_EQ(Cache(), Line(now - 3600, "FRESH"));
}

TEST_F(RecordsCacheTest, PurgeWithoutTheCacheReadsTheOldCopy) {
    test::WriteFile(dir_ / "cache.old", Line(kNow - kDay, "KEPT") + Line(kNow - 20 * kDay, "GONE"));
    PurgeCache(kRecordsCacheFile, 14, kNow);
    EXPECT_EQ(Cache(), Line(kNow - kDay, "KEPT"));
}

TEST_F(RecordsCacheTest, PurgeThatCannotRenameLeavesTheCacheAlone) {
    const std::string records = Line(kNow - kDay, "KEPT") + Line(kNow - 20 * kDay, "OLD");
    WriteCache(records);
    std::filesystem::create_directories(dir_ / "cache.old" / "in-the-way");
    PurgeCache(kRecordsCacheFile, 14, kNow);
    EXPECT_EQ(Cache(), records);
}

}  // namespace
}  // namespace gw
