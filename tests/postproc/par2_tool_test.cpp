/*
 * Exercises the par2 wrapper against the real par2 program and against shell scripts put in its
 * place. The fixture builds a small recovery set with MakeSet before each test. Each case copies
 * that set into a fresh temporary directory, damages the copy and runs Par2Verify or Par2Repair
 * there. It then checks the outcome, the block counts, the files reported as misnamed, the
 * progress callbacks and the restored bytes. Other cases point PATH at a directory holding a fake
 * par2 to see how tool failures map to outcomes, and one sets the stop flag from the progress
 * callback to check that the child is reaped.
 */
#include "postproc/par2_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "postproc/tool_process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_bytes.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// Runs par2 in `dir` to make a set; the test stops when it fails.
void MakeSet(const fs::path& dir, const std::vector<std::string>& options,
             const std::vector<std::string>& files) {
    // par2 takes the command and flags first, then the index name, then the data files; the
    // ToolCommand also carries dir as the working directory, so every file name is relative to it.
    ToolCommand create{{"par2", "c", "-q"}, dir.string()};
    create.argv.insert(create.argv.end(), options.begin(), options.end());
    create.argv.push_back("set.par2");
    create.argv.insert(create.argv.end(), files.begin(), files.end());
    std::string output;
    // Nothing sets this flag, so RunTool lets par2 run to its end.
    const std::atomic<bool> stop{false};
    const ToolResult made = RunTool(
        create, [&](std::string_view line) { output += line; }, stop);
    // The first check catches a program that could not be run, printing RunTool's error; the
    // second catches a non-zero exit, printing everything par2 wrote.
    ASSERT_EQ(made.ending, ToolResult::Ending::kExited) << made.error;
    ASSERT_EQ(made.exitStatus, 0) << output;
}

// Three data files of 20, 20 and 3 blocks of 1000 bytes; -r10 gives the set 4 recovery blocks.
class Par2SmallSet : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [name, size] : kFiles) {
            // The seed is the map's size before this insertion, so a.bin, b.bin and c.bin get
            // seeds 1, 2 and 3.
            originals_[name] = test::TestBytes(size, static_cast<uint32_t>(originals_.size() + 1));
            test::WriteFile(dir_ / name, originals_[name]);
        }
        // -s1000 makes 1000-byte blocks, so a.bin and b.bin hold 20 blocks each and c.bin 3, 43 in
        // all; -r10 asks for 10%, the 4 recovery blocks the cases below count on.
        MakeSet(dir_.path(), {"-s1000", "-r10"}, {"a.bin", "b.bin", "c.bin"});
    }

    static constexpr std::pair<const char*, size_t> kFiles[] = {
        {"a.bin", 20000}, {"b.bin", 20000}, {"c.bin", 3000}};
    test::TempDir dir_;
    std::map<std::string, std::string> originals_;
};

// Records what the progress callback saw: whether any verifying stage came, and the last repairing
// percent, left at -1 when no repairing stage came.
struct Progress {
    bool verified = false;
    int lastRepairing = -1;
};

// What a case does to its copy of the set before par2 runs.
enum class Damage { kNone, kBytes, kSmallFileDeleted, kBigFileDeleted, kObfuscatedName };

constexpr const char* kObfuscatedName = "x7Qz9.dat";

void Overwrite(const fs::path& file, size_t offset, const std::string& bytes) {
    std::string content = test::ReadFile(file);
    // The file keeps its length as long as offset + bytes.size() fits inside it; an offset past
    // the end throws.
    content.replace(offset, bytes.size(), bytes);
    test::WriteFile(file, content);
}

void Apply(Damage damage, const fs::path& dir) {
    switch (damage) {
        case Damage::kNone:
            break;
        case Damage::kBytes:
            // Bytes 5000 to 5003 lie in a.bin's sixth 1000-byte block, so one data block is
            // damaged, well within the 4 recovery blocks.
            Overwrite(dir / "a.bin", 5000, "XXXX");
            break;
        case Damage::kSmallFileDeleted:
            // c.bin is 3 blocks, fewer than the 4 recovery blocks, so losing it can be repaired.
            fs::remove(dir / "c.bin");
            break;
        case Damage::kBigFileDeleted:
            // a.bin is 20 blocks; with 4 recovery blocks, 16 stay missing.
            fs::remove(dir / "a.bin");
            break;
        case Damage::kObfuscatedName:
            // b.bin keeps its bytes under another name; the cases below hand this name to par2 as
            // an extra file.
            fs::rename(dir / "b.bin", dir / kObfuscatedName);
            break;
    }
}

struct SetCase {
    Damage damage;
    bool repair;
    Par2Outcome outcome;
    // Expected only where par2 reports a shortfall; empty otherwise.
    std::optional<uint32_t> blocksNeeded;
    bool blocksRebuilt;  // the repair computed blocks, its progress running to 100%
};

TEST_F(Par2SmallSet, OutcomesOfVerifyAndRepair) {
    const SetCase cases[] = {
        {Damage::kNone, false, Par2Outcome::kAllCorrect, {}, false},
        {Damage::kNone, true, Par2Outcome::kAllCorrect, {}, false},
        {Damage::kBytes, false, Par2Outcome::kRepairPossible, {}, false},
        {Damage::kBytes, true, Par2Outcome::kRepaired, {}, true},
        {Damage::kSmallFileDeleted, true, Par2Outcome::kRepaired, {}, true},
        // 20 blocks lost, 4 recovery blocks.
        {Damage::kBigFileDeleted, false, Par2Outcome::kNotRepairable, 16, false},
        {Damage::kBigFileDeleted, true, Par2Outcome::kNotRepairable, 16, false},
        {Damage::kObfuscatedName, false, Par2Outcome::kRepairPossible, {}, false},
        {Damage::kObfuscatedName, true, Par2Outcome::kRepaired, {}, false},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "damage " << static_cast<int>(c.damage)
                                        << (c.repair ? ", repair" : ", verify"));
        test::TempDir copy;
        // Each case works on its own copy, so one case's damage or repair never reaches the next.
        fs::copy(dir_.path(), copy.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        Apply(c.damage, copy.path());
        const bool obfuscated = c.damage == Damage::kObfuscatedName;
        const std::vector<std::string> extraFiles =
            obfuscated ? std::vector<std::string>{kObfuscatedName} : std::vector<std::string>{};
        const std::atomic<bool> stop{false};
        Progress progress;
        const auto onProgress = [&](Par2Stage stage, int percent) {
            if (stage == Par2Stage::kVerifying) progress.verified = true;
            if (stage == Par2Stage::kRepairing) progress.lastRepairing = percent;
        };
        const Par2Result result =
            c.repair ? Par2Repair(copy.path(), "set.par2", extraFiles, onProgress, stop)
                     : Par2Verify(copy.path(), "set.par2", extraFiles, onProgress, stop);
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        EXPECT_EQ(result.blocksNeeded, c.blocksNeeded);
        // Only the renamed case expects an entry, pairing the name on disk with the name the index
        // gives it.
        const std::vector<Par2Misnamed> misnamed =
            obfuscated ? std::vector<Par2Misnamed>{{kObfuscatedName, "b.bin"}}
                       : std::vector<Par2Misnamed>{};
        EXPECT_EQ(result.misnamed, misnamed);
        EXPECT_TRUE(progress.verified);
        // Only repairs that rebuilt blocks end their progress at 100; verifying, and the repair
        // that only renames b.bin back, report no repairing stage.
        EXPECT_EQ(progress.lastRepairing, c.blocksRebuilt ? 100 : -1);
        if (c.blocksNeeded) {
            // par2's own figures add up to what it says is missing.
            ASSERT_TRUE(result.dataBlocksTotal && result.dataBlocksAvailable &&
                        result.recoveryBlocksAvailable);
            // For the deleted a.bin: 43 data blocks in total, 23 available and 4 recovery blocks,
            // so 43 - 23 - 4 = 16.
            EXPECT_EQ(*c.blocksNeeded, *result.dataBlocksTotal - *result.dataBlocksAvailable -
                                           *result.recoveryBlocksAvailable);
        }
        if (c.outcome == Par2Outcome::kRepaired) {
            for (const auto& [name, bytes] : originals_) {
                EXPECT_EQ(test::ReadFile(copy / name), bytes) << name << " is not as it was";
            }
            // After a repair the renamed file must be gone, moved back to b.bin rather than left
            // beside a second copy.
            EXPECT_FALSE(fs::exists(copy / kObfuscatedName));
        }
    }
}

// A directory with a program named par2 in it, made from a shell script, to stand in for par2.
void WriteFakePar2(const fs::path& dir, const std::string& script) {
    test::WriteFile(dir / "par2", "#!/bin/sh\n" + script + "\n");
    // The script is found by name through PATH, so it must be executable.
    chmod((dir / "par2").c_str(), 0755);
}

TEST_F(Par2SmallSet, ToolProblemsGiveAClearOutcome) {
    struct Case {
        const char* name;
        std::string fakePar2;  // empty: no par2 in PATH at all
        const char* indexFile;
        Par2Outcome outcome;
        const char* message;
    };
    // 5000 bytes of seed-99 data under a .par2 name give par2 an index it cannot read.
    test::WriteFile(dir_ / "junk.par2", test::TestBytes(5000, 99));
    // The real par2 is reached by its absolute path, so it still runs while PATH holds only the
    // temporary directory; the other scripts exit with words the wrapper does not expect, or kill
    // their own shell with SIGKILL.
    const Case cases[] = {
        {"not installed", "", "set.par2", Par2Outcome::kNotInstalled, kPar2NotInstalled},
        {"index without a main packet", "exec /usr/bin/par2 \"$@\"", "junk.par2",
         Par2Outcome::kToolFailed, "par2 failed (exit status 4, insufficient critical data): "},
        {"success without its words", "echo 'Nothing to see'; exit 0", "set.par2",
         Par2Outcome::kUnexpectedOutput,
         "unexpected output from par2 (exit status 0): Nothing to see"},
        {"not possible without its words", "echo 'Repair complete.'; exit 2", "set.par2",
         Par2Outcome::kUnexpectedOutput, "unexpected output from par2 (exit status 2)"},
        {"killed", "kill -KILL $$", "set.par2", Par2Outcome::kToolFailed,
         "par2 was killed by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir bin;
        if (!c.fakePar2.empty()) WriteFakePar2(bin.path(), c.fakePar2);
        // PATH holds only this case's directory, so when no script was written there is no par2 to
        // find.
        test::ScopedEnv path("PATH", bin.path().c_str());
        const std::atomic<bool> stop{false};
        const Par2Result result = Par2Verify(dir_.path(), c.indexFile, {}, nullptr, stop);
        EXPECT_EQ(result.outcome, c.outcome);
        // Only the start is compared, because some messages go on with par2's own output, as the
        // text left open after the colon in the bad-index case shows.
        EXPECT_TRUE(result.message.starts_with(c.message)) << result.message;
    }
}

TEST(Par2Tool, StopDuringARepairEndsItPromptlyWithNoChildLeft) {
    test::TempDir dir;
    test::WriteFile(dir / "big1.bin", test::TestBytes(4000000, 1));
    test::WriteFile(dir / "big2.bin", test::TestBytes(4000000, 2));
    // 8192-byte blocks make about 489 data blocks per 4,000,000-byte file, and -c100 adds 100
    // recovery blocks.
    MakeSet(dir.path(), {"-s8192", "-c100"}, {"big1.bin", "big2.bin"});
    // Zeroing 80 blocks at the start of big1.bin stays within the 100 recovery blocks, so par2
    // gets as far as repairing, where the callback sets stop.
    Overwrite(dir / "big1.bin", 0, std::string(80 * 8192, '\0'));

    std::atomic<bool> stop{false};
    const Par2Result result = Par2Repair(
        dir.path(), "set.par2", {},
        [&](Par2Stage stage, int) {
            if (stage == Par2Stage::kRepairing) stop = true;
        },
        stop);
    EXPECT_EQ(result.outcome, Par2Outcome::kStopped);
    // -1 with ECHILD means this process has no child at all, running or zombie, so par2 was reaped
    // after the stop.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "par2 was not reaped";
}

}  // namespace
}  // namespace gw
