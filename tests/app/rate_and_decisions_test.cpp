// The rate display's arithmetic and onFile's decision about one file.
#include <sys/stat.h>

#include "app/file_decision.h"
#include "app/rate_ring.h"
#include "app_fixture.h"

namespace gw::test {
namespace {

// Twelve ticks each add 200,000,000 bytes to the counter. The expected rate counts one tick's
// bytes as bits and doubles them: 200,000,000 × 8 × 2 = 3,200,000,000. That fits in 32 bits, but a
// sum of several ticks' bits does not, so the ring must add in 64 bits.
TEST(RateRing, SumsInSixtyFourBitsAboveWhatThirtyTwoBitsHold) {
    RateRing ring;
    const std::uint32_t perTick = 200'000'000;  // 400 MB/s: 32-bit sums of bits overflow
    std::uint32_t total = 0;
    std::uint64_t rate = 0;
    // Tick takes the running byte total, not the bytes of one tick. Here the total reaches
    // 2,400,000,000, which still fits a uint32.
    for (int tick = 0; tick < 12; ++tick) rate = ring.Tick(total += perTick);
    EXPECT_EQ(rate, std::uint64_t{perTick} * 8 * 2);
}

TEST(RateRing, AveragesOverTheFilledSamplesAcrossAByteCounterWrap) {
    RateRing ring;
    ring.Tick(0xFFFFFF00u);  // the first tick counts everything since zero
    // 0x100 − 0xFFFFFF00 taken modulo 2^32 is 0x200 bytes. The two filled samples are summed in
    // bits, divided by their count of 2, and doubled like every rate here.
    EXPECT_EQ(ring.Tick(0x00000100u), (std::uint64_t{0xFFFFFF00u} * 8 + 0x200 * 8) / 2 * 2);
}

// Each tick gives 50,000 bits, which is 100,000 bits a second. The maximum doubles once per tick
// rather than jumping to fit. At the fourth tick 80,000 is still below 100,000, so it becomes
// 160,000.
TEST(RateRing, GaugeMaximumDoublesOncePerTickWhileExceeded) {
    RateRing ring;
    std::vector<std::uint32_t> maxima;
    std::uint32_t total = 0;
    for (int tick = 0; tick < 4; ++tick) {
        // 100000 / 8 / 2 = 6250 bytes a tick.
        ring.Tick(total += 100000 / 8 / 2);  // 100000 bits per second
        maxima.push_back(ring.gaugeMaximum());
    }
    EXPECT_EQ(maxima, (std::vector<std::uint32_t>{20000, 40000, 80000, 160000}));
}

TEST(RateRing, DecodedBytesDoNotWrapAtAThirdOfTheCounter) {
    // The expected value is three quarters of the count. Multiplying a 32-bit count by 3 before
    // dividing would wrap once the count passed a third of 2^32, about 1.43e9.
    EXPECT_EQ(DecodedBytes(4000000000u), 3000000000u);
}

class FileDecisions : public AppTest {
  protected:
    FileDecisions() { std::filesystem::create_directory("DOWNLOAD"); }
    // Every decision uses the same subject, so the description file can be checked against
    // "SUBJECT (1/1)".
    FileDecision Decide(const std::string& group, const std::string& name, std::uint32_t lines) {
        return DecideFile(rules_, group, "SUBJECT (1/1)", name, 1, lines);
    }
    DownloadRules rules_;
};

TEST_F(FileDecisions, SizeLimitsAreInclusive) {
    rules_.minFileSize = 450;
    rules_.maxFileSize = 900;
    struct Case {
        std::uint32_t lines;
        bool fetch;
        const char* line;
    };
    // The shown sizes are 45 bytes a line. Nine lines give 405, below 450, and 21 lines give 945,
    // above 900. Both limits themselves are fetched.
    const Case cases[] = {
        {9, false, "small.bin                 Ignored - too small 405 Bytes "},
        {10, true, "small.bin                      450 Bytes  1 Part(s)"},
        {20, true, "small.bin                      900 Bytes  1 Part(s)"},
        {21, false, "small.bin                 Ignored - too big 0k "},
    };
    for (const Case& c : cases) {
        // Removing DOWNLOAD before each case keeps one case's leftovers from changing the next
        // decision.
        std::filesystem::remove_all("DOWNLOAD");
        const FileDecision decision = Decide("alt.one", "small.bin", c.lines);
        EXPECT_EQ(decision.fetch, c.fetch) << c.lines;
        ASSERT_FALSE(decision.lines.empty());
        EXPECT_EQ(decision.lines[0], std::make_pair(kFileList, std::string(c.line)));
    }
}

TEST_F(FileDecisions, NameIsCutToItsLastComponentAndLaidOutByGroup) {
    // The name is cut after its last backslash, slash or colon, which leaves "file.bin".
    const FileDecision decision = Decide("alt.one", "C:\\dir/sub:file.bin", 100);
    ASSERT_TRUE(decision.fetch);
    EXPECT_EQ(decision.fileName, "file.bin");
    EXPECT_EQ(decision.outputPath, "./DOWNLOAD/alt.one/file.bin");
    // The description file lives under the group's DSC directory and holds the subject followed by
    // one NUL byte.
    EXPECT_EQ(ReadFile("DOWNLOAD/alt.one/DSC/file.bin.DSC"), std::string("SUBJECT (1/1)") + '\0');
}

TEST_F(FileDecisions, AFileOnDiskIsRefusedWithoutADescription) {
    std::filesystem::create_directories("DOWNLOAD/alt.one");
    WriteFile("DOWNLOAD/alt.one/have.bin", "x");
    const FileDecision decision = Decide("alt.one", "have.bin", 100);
    EXPECT_FALSE(decision.fetch);
    // onPurpose marks a deliberate refusal, not a failure; no description is written for it.
    EXPECT_TRUE(decision.onPurpose);
    EXPECT_EQ(decision.lines[0].second, "File: have.bin Already on Disk");
    EXPECT_FALSE(std::filesystem::exists("DOWNLOAD/alt.one/DSC/have.bin.DSC"));
}

TEST_F(FileDecisions, NothingIsWrittenOutsideTheDownloadDirectory) {
    // Groups that climb out of DOWNLOAD, or that start with a dot, are refused as failures, not as
    // deliberate skips.
    for (const char* group : {"..", "../..", ".hidden", "a/../../b"}) {
        const FileDecision decision = Decide(group, "x.bin", 100);
        EXPECT_FALSE(decision.fetch) << group;
        EXPECT_FALSE(decision.onPurpose) << group;
    }
    for (const char* name : {"..", ".", "dir/"}) EXPECT_FALSE(Decide("alt.one", name, 100).fetch);
    EXPECT_FALSE(std::filesystem::exists("x.bin"));
}

TEST_F(FileDecisions, PathsThatDoNotFitAreRefusedNotCut) {
    // The download path is 483 characters before the group and the 40-character name are added, so
    // the full path is too long. Such a file is refused whole; the name is never shortened to make
    // it fit.
    rules_.downloadPath = "./" + std::string(480, 'd') + "/";
    const FileDecision decision = Decide("alt.one", std::string(40, 'n'), 100);
    EXPECT_FALSE(decision.fetch);
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(decision.lines[0].second.rfind("Path too long, file skipped: ", 0), 0u);
}

}  // namespace
}  // namespace gw::test
