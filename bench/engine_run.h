// The front end's part of an engine run in the download benchmarks: every subject accepted,
// files laid out by group under download_path, errors counted, the end awaited. One run at a
// time per process; the engine calls in from its own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "download/download_layout.h"
#include "engine/engine.h"
#include "engine_api/process_engine.h"

struct EngineRun {
    static inline std::mutex mutex;
    static inline std::condition_variable stopped_signal;
    static inline bool stopped = false;
    static inline int errors = 0;
    static inline std::string download_path;

    static int OnError(int code, const char* text) {
        // Which servers a file's articles came from is news, not a fault.
        if (code == kNzbArticleSources) return 0;
        std::fprintf(stderr, "engine error %d: %s\n", code, text ? text : "");
        std::lock_guard lock(mutex);
        ++errors;
        return 0;
    }
    static int OnFile(const char* group, const char*, const char* name, char* path, int, uint32_t,
                      int) {
        if (name[0] == '\0') return 0;
        const std::string directory = gw::OutputDirectory(download_path, group, true);
        gw::MakeOutputDirectories(directory);
        const std::string file = gw::JoinPath(directory, name);
        return std::snprintf(path, 512, "%s", file.c_str()) < 512 ? 0 : -1;
    }
    static int OnStopped() {
        std::lock_guard lock(mutex);
        stopped = true;
        stopped_signal.notify_all();
        return 0;
    }
    static int Accept(uint64_t, uint64_t, uint64_t, char*) { return 0; }

    // Starts a run with these event functions, download_path made first; false when the engine
    // refused.
    static bool Start() {
        std::filesystem::create_directories(download_path);
        stopped = false;
        EngineCallbacks callbacks{};
        callbacks.onError = OnError;
        callbacks.onEngineStopped = OnStopped;
        callbacks.onSubject = Accept;
        callbacks.onFile = OnFile;
        return DE_StartEngine(&callbacks) == 0;
    }
    // Waits for the end of the run and of the engine thread; false after `bound`.
    static bool WaitStopped(std::chrono::seconds bound) {
        {
            std::unique_lock lock(mutex);
            if (!stopped_signal.wait_for(lock, bound, [] { return stopped; })) return false;
        }
        gw::JoinEngineThread();
        return true;
    }
};
