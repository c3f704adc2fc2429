// NZB downloads against the test news server: posts made into its spool with the NZB that lists
// them, the queue run by the engine's workers alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_api/process_engine.h"
#include "engine_harness.h"
#include "nzb/nzb_queue.h"
#include "tools/postenc/nzb_writer.h"

namespace gw::test {

namespace fs = std::filesystem;

inline constexpr char kGroup[] = "alt.binaries.nzb";
inline constexpr int kWorkers = 6;

struct PostedFile {
    std::string name;
    std::string bytes;
    int parts = 1;
    std::vector<std::string> ids{};   // the Message-ID of each part, without angle brackets
    std::vector<uint64_t> numbers{};  // each part's number in the group
};

inline bool IsBody(const std::string& command) {
    return command.starts_with("BODY <");
}

class NzbDownload : public ::testing::Test {
  protected:
    // Posts each file as yEnc, with hex subjects unless the scan is to find them, and writes
    // the NZB of the posts.
    std::string PostNzb(const std::string& nzbName, std::vector<PostedFile>& files,
                        const postenc::NzbQuirks& quirks = {}, bool obfuscate = true) {
        postenc::PostOptions options;
        options.group = kGroup;
        postenc::NzbContents nzb;
        for (PostedFile& file : files) {
            std::vector<postenc::Article> articles =
                postenc::YencPost({file.name, file.bytes}, file.parts, options);
            if (obfuscate) postenc::ObfuscateSubjects(articles);
            nzb.files.push_back(postenc::AddPostToSpool(h.spool(), kGroup, articles, 1700000000,
                                                        quirks, file.numbers));
            for (const postenc::NzbSegmentEntry& segment : nzb.files.back().segments) {
                file.ids.push_back(segment.message_id);
            }
        }
        const fs::path path = h.dir() / nzbName;
        postenc::WriteNzbFile(path, nzb);
        return path.string();
    }

    // Queues the NZB file and runs the engine over the queue alone.
    NzbJobStatus Download(const std::string& nzbFile) {
        OpenQueue();
        auto added = queue_->Add(nzbFile, (h.dir() / "DOWNLOAD").string());
        EXPECT_TRUE(added) << (added ? "" : added.error().text);
        RunQueue();
        for (const NzbJobStatus& job : queue_->Jobs()) {
            if (added && job.id == added.value()) return job;
        }
        return {};
    }

    void OpenQueue() {
        if (queue_) return;
        auto opened = NzbQueue::Open((h.dir() / kNzbQueueFile).string());
        ASSERT_TRUE(opened);
        queue_ = opened.value();
    }

    void RunQueue() {
        ProcessEngine()->SetPostSource(queue_.get());
        ASSERT_NO_FATAL_FAILURE(h.Run({}));
        ProcessEngine()->SetPostSource(nullptr);
    }

    std::vector<std::string> BodyCommands() {
        std::vector<std::string> commands;
        for (const auto& connection : h.server().Connections()) {
            for (const std::string& command : connection.commands) {
                if (IsBody(command)) commands.push_back(command);
            }
        }
        return commands;
    }

    EngineHarness h;
    std::shared_ptr<NzbQueue> queue_;
};

}  // namespace gw::test
