// The engine's files go through its Env: a write that fails mid-file or a rename that fails
// leaves no file under a final name and no temporary file, and is reported as code 6.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/engine.h"
#include "engine/env.h"
#include "engine_harness.h"
#include "sockets/sockets.h"

namespace gw::test {
namespace {

constexpr char kGroup[] = "alt.binaries.files";

// The system, except for the one file operation a test makes fail.
class FailingEnv final : public Env {
  public:
    enum class Fault { kWriteMidFile, kRename };

    explicit FailingEnv(Fault fault) : fault_(fault) {}

    int CreateNewFile(const std::string& path) override { return system_.CreateNewFile(path); }
    int OpenResumableFile(const std::string& path) override {
        return system_.OpenResumableFile(path);
    }
    int SetFileSize(int fd, uint64_t size) override { return system_.SetFileSize(fd, size); }
    ssize_t WriteAt(int fd, const void* bytes, size_t count, uint64_t offset) override {
        if (fault_ == Fault::kWriteMidFile && offset > 0) return Fail(ENOSPC);
        return system_.WriteAt(fd, bytes, count, offset);
    }
    int CloseFile(int fd) override { return system_.CloseFile(fd); }
    bool RenameWithoutReplacing(const std::string& from, const std::string& to) override {
        if (fault_ == Fault::kRename) return Fail(EXDEV) == 0;
        return system_.RenameWithoutReplacing(from, to);
    }
    void RemoveFile(const std::string& path) override { system_.RemoveFile(path); }
    void SleepFor(std::chrono::milliseconds pause) override { system_.SleepFor(pause); }
    SockAddress Resolve(const std::string& host, uint16_t port) override {
        return system_.Resolve(host, port);
    }

    int failures() const { return failures_.load(); }

  private:
    int Fail(int error) {
        ++failures_;
        errno = error;
        return -1;
    }

    const Fault fault_;
    Env& system_ = Env::System();
    std::atomic<int> failures_{0};
};

TEST(FileFaults, FailedWriteOrRenameLeavesNoFileAndIsReported) {
    struct Case {
        const char* name;
        FailingEnv::Fault fault;
    };
    const Case cases[] = {
        {"write mid-file", FailingEnv::Fault::kWriteMidFile},
        {"rename", FailingEnv::Fault::kRename},
    };
    for (const Case& c : cases) {
        FailingEnv env(c.fault);
        EngineHarness h(&env);
        // Small write blocks: the file is written in several writes.
        DE_SetWriteBlockSize(kMinWriteBlockBytes);
        h.PostUuencoded(kGroup, "f.bin", EngineHarness::Bytes(40000, 500), 2);
        ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));

        EXPECT_GT(env.failures(), 0) << c.name;
        EXPECT_EQ(h.ErrorTexts(kErrorOutputFile), std::vector<std::string>{""}) << c.name;
        EXPECT_TRUE(h.FilesIn(kGroup).empty()) << c.name;
        ASSERT_EQ(h.events().Summary().ends.size(), 1u) << c.name;
        EXPECT_EQ(h.events().Summary().ends[0].lines, uint32_t{kPostIncomplete}) << c.name;
    }
}

}  // namespace
}  // namespace gw::test
