// A ControlBackend in memory for the control server's tests: it answers from the views the
// test gives it and records every steering call, so a test can tell that a refused request
// never reached the program.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "control/control_backend.h"
#include "platform/thread_annotations.h"

namespace gw::test {

class RecordingBackend : public control::ControlBackend {
  public:
    // Seeds one fixed picture. There are six idle worker slots, with slot 2 busy on one file. Job
    // 7 sits in the queue at 25 percent. Failed job 5 in the history is built from the same
    // JobView after reassigning a few fields, so it keeps job 7's category, sizes, storage and
    // file count.
    RecordingBackend() {
        status_.state = "downloading";
        status_.bytesPerSecond = 1500;
        status_.bytesReceived = 123456789012ull;
        status_.freeDiskBytes = 5000000000ull;
        for (int slot = 0; slot < 6; ++slot) status_.workers.push_back({slot, "", 0});
        status_.workers[2] = {2, "holiday.part01.rar", 437};
        control::JobView job;
        job.id = 7;
        job.name = "holiday";
        job.category = "*";
        job.stage = control::JobStage::kDownloading;
        job.stageText = "downloading";
        job.totalBytes = 1000;
        job.doneBytes = 250;
        job.percent = 25;
        job.storage = "/srv/down/holiday";
        job.files = 3;
        queue_.push_back(job);
        job.id = 5;
        job.name = "old";
        job.stage = control::JobStage::kFailed;
        job.failure = "3 articles missing";
        job.secondsLeft = 0;
        history_.push_back(job);
        categories_.push_back({"films", "/srv/down/films"});
    }

    void AddLogLine(const std::string& text) {
        MutexLock lock(mutex_);
        // Lines are numbered from 1 in the order added. The last line's number is therefore the
        // count, and LogLines with after 0 sees every line.
        log_.push_back({log_.size() + 1, text});
    }
    // Replacing the queue also changes which ids SteerJob reports as known.
    void SetQueue(std::vector<control::JobView> jobs) {
        MutexLock lock(mutex_);
        queue_ = std::move(jobs);
    }
    // The steering calls so far, as "PauseAll(1)", "SteerJob(7,0)", "AddNzb(a.nzb,films)".
    std::vector<std::string> Calls() {
        MutexLock lock(mutex_);
        return calls_;
    }
    std::string LastDocument() {
        MutexLock lock(mutex_);
        return lastDocument_;
    }

    control::StatusView Status() override {
        MutexLock lock(mutex_);
        return status_;
    }
    std::vector<control::JobView> Queue() override {
        MutexLock lock(mutex_);
        return queue_;
    }
    std::vector<control::JobView> History() override {
        MutexLock lock(mutex_);
        return history_;
    }
    std::vector<control::Category> Categories() override {
        MutexLock lock(mutex_);
        return categories_;
    }
    Expected<std::int64_t, std::string> AddNzb(const std::string& fileName,
                                               const std::string& document,
                                               const std::string& category) override {
        MutexLock lock(mutex_);
        // Records only the file name and category; the document itself is kept apart in
        // lastDocument_, and only the latest one.
        calls_.push_back("AddNzb(" + fileName + "," + category + ")");
        lastDocument_ = document;
        // The answer is always id 100, whatever the input.
        return std::int64_t{100};
    }
    bool SteerJob(std::int64_t id, control::JobAction action) override {
        MutexLock lock(mutex_);
        calls_.push_back("SteerJob(" + std::to_string(id) + "," +
                         std::to_string(static_cast<int>(action)) + ")");
        // The call is recorded before the lookup, so an unknown id still shows in Calls(). The
        // result is true only for an id in the queue or the history, such as 7 or 5 with the
        // seeded views.
        auto known = [&](const control::JobView& job) { return job.id == id; };
        return std::ranges::any_of(queue_, known) || std::ranges::any_of(history_, known);
    }
    void PauseAll(bool paused) override {
        MutexLock lock(mutex_);
        // A bool passed to std::to_string is promoted to int, so the record reads "PauseAll(1)" or
        // "PauseAll(0)".
        calls_.push_back("PauseAll(" + std::to_string(paused) + ")");
    }
    bool AbortWorker(int slot) override {
        MutexLock lock(mutex_);
        calls_.push_back("AbortWorker(" + std::to_string(slot) + ")");
        // Recorded even when refused. Slots 0 to 5 are accepted, the six the constructor made.
        return slot >= 0 && slot < 6;
    }
    void SetSpeedLimit(std::uint64_t bytesPerSecond) override {
        MutexLock lock(mutex_);
        calls_.push_back("SetSpeedLimit(" + std::to_string(bytesPerSecond) + ")");
        // Unlike the other steering calls, this one changes what Status() answers afterwards.
        status_.speedLimit = bytesPerSecond;
    }
    std::vector<control::LogLine> LogLines(std::uint64_t after, std::size_t count) override {
        MutexLock lock(mutex_);
        std::vector<control::LogLine> lines;
        for (const control::LogLine& line : log_) {
            if (line.number > after) lines.push_back(line);
        }
        if (lines.size() > count) lines.erase(lines.begin(), lines.end() - count);
        return lines;
    }

  private:
    // One mutex guards all state, so server threads and the test may call in at once. Each
    // accessor returns a copy taken under the lock.
    Mutex mutex_;
    control::StatusView status_ GUARDED_BY(mutex_);
    std::vector<control::JobView> queue_ GUARDED_BY(mutex_);
    std::vector<control::JobView> history_ GUARDED_BY(mutex_);
    std::vector<control::Category> categories_ GUARDED_BY(mutex_);
    std::vector<control::LogLine> log_ GUARDED_BY(mutex_);
    std::vector<std::string> calls_ GUARDED_BY(mutex_);
    std::string lastDocument_ GUARDED_BY(mutex_);
};

}  // namespace gw::test
