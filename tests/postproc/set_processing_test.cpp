#include "postproc/set_processing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "postproc/tool_process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_bytes.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = 3'000'000;

uint32_t Crc32Of(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Two plain files with 10% recovery in slices of 16 KiB, made by par2, and the set as the queue
// would hand it over: every file complete, with the CRC-32 its articles made up.
class SetProcessingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.bin", "b.bin"}) {
            originals_.push_back(test::TestBytes(kFileBytes, static_cast<uint32_t>(originals_.size() + 3)));
            test::WriteFile(dir_ / name, originals_.back());
        }
        ToolCommand create{{"par2", "c", "-q", "-q", "-s16384", "-r10", "set.par2", "a.bin", "b.bin"},
                           dir_.path().string()};
        const std::atomic<bool> noStop{false};
        const ToolResult made = RunTool(create, nullptr, noStop);
        ASSERT_EQ(made.ending, ToolResult::Ending::kExited);
        ASSERT_EQ(made.exitStatus, 0);
        set_.name = "set";
        set_.directory = dir_.path().string();
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            NzbSetFile& file = set_.files.emplace_back();
            file.index = static_cast<uint32_t>(set_.files.size() - 1);
            file.name = entry.path().filename().string();
            file.kind = NzbFileKindOf(file.name);
            file.size = entry.file_size();
            file.complete = true;
            file.crc32 = Crc32Of(test::ReadFile(entry.path()));
        }
    }

    NzbSetFile& File(const std::string& name) {
        for (NzbSetFile& file : set_.files) {
            if (file.name == name) return file;
        }
        throw std::logic_error(name);
    }

    SetEnding Process(const std::atomic<bool>& stop) {
        SetProcessingHooks hooks;
        hooks.stage = [this](SetStage stage, const std::string& text) {
            stages_.push_back(stage);
            lastText_ = text;
        };
        std::atomic<bool> toolRunning{false};
        return ProcessSet(set_, {}, hooks, stop, toolRunning);
    }

    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir dir_;
    std::vector<std::string> originals_;
    NzbSet set_;
    std::vector<SetStage> stages_;
    std::string lastText_;
};

// The articles' CRCs decide whether par2 must run: with par2 out of reach, a set whose CRCs match
// the index is done, and one whose CRC does not is not passed unchecked.
TEST_F(SetProcessingTest, TheQuickCheckPassesOnlyASetWhoseCrcsMatchTheIndex) {
    const std::atomic<bool> noStop{false};
    const fs::path empty = dir_ / "no-tools";
    fs::create_directory(empty);
    const test::ScopedEnv noPar2("PATH", empty.c_str());
    std::vector<NzbSetFile> files = set_.files;

    File("a.bin").crc32 = *File("a.bin").crc32 ^ 1;
    EXPECT_EQ(Process(noStop), SetEnding::kFailed);
    EXPECT_EQ(lastText_, "failed: par2 is not installed (Debian package par2)");

    set_.files = files;
    EXPECT_EQ(Process(noStop), SetEnding::kDone);
    EXPECT_EQ(Files(), (std::set<std::string>{"a.bin", "b.bin", "no-tools"}))
        << "the PAR2 files go once the set is done";
}

// A repair stopped halfway leaves the damaged original as a.bin.1 and a.bin partly written;
// the next try finds the blocks in both, repairs the file byte-exact, and clears both away.
TEST_F(SetProcessingTest, ARepairStoppedHalfwayIsDoneAgainFromWhatItLeft) {
    std::string damaged = originals_[0];
    std::fill_n(damaged.begin() + 100000, 200000, '\0');
    test::WriteFile(dir_ / "a.bin", damaged);
    File("a.bin").complete = false;
    File("a.bin").crc32.reset();

    std::atomic<bool> stop{false};
    SetProcessingHooks hooks;
    hooks.stage = [&](SetStage stage, const std::string&) {
        if (stage == SetStage::kRepairing) stop.store(true);
    };
    std::atomic<bool> toolRunning{false};
    ASSERT_EQ(ProcessSet(set_, {}, hooks, stop, toolRunning), SetEnding::kStopped);
    EXPECT_FALSE(toolRunning.load());

    const std::atomic<bool> noStop{false};
    EXPECT_EQ(Process(noStop), SetEnding::kDone) << lastText_;
    EXPECT_TRUE(test::ReadFile(dir_ / "a.bin") == originals_[0]);
    EXPECT_EQ(Files(), (std::set<std::string>{"a.bin", "b.bin"}));
    EXPECT_NE(std::find(stages_.begin(), stages_.end(), SetStage::kRepairing), stages_.end());
}

}  // namespace
}  // namespace gw
