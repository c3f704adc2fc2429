// The records cache and its purge on real files in a temporary working directory, with the
// purge killed at each of its steps and run on a full disk.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "dupes/records_cache.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace gw {
namespace {

constexpr std::uint32_t kDay = 86400;
// A fixed "now" for the purge: 2023-11-14 22:13:20 UTC.
constexpr std::uint32_t kNow = 1700000000;

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kTraceBound{30};

// The traced child's next stop or end; false when none came within the bound.
// It stops at every system call the child makes, so the looks come often.
bool WaitForTracee(pid_t pid, int* status, Clock::time_point deadline) {
    pid_t got = 0;
    // waitpid with WNOHANG returns 0 while the child has nothing new to report, so the poll goes
    // on every 50 µs; an error returns -1, which ends the wait but fails the got == pid check, so
    // the caller treats it like a timeout.
    return test::WaitUntil([&] { return (got = waitpid(pid, status, WNOHANG)) != 0; },
                           deadline - Clock::now(), std::chrono::microseconds(50)) &&
           got == pid;
}

// Runs work() in a forked child that is killed with SIGKILL as it enters its killAt-th system
// call, counted from 1 (0: never), so that exactly the calls before that one took effect.
// Returns the number of system calls the child entered, or -1 when it cannot be traced.
int RunKilledAtSystemCall(int killAt, const std::function<void()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The parent becomes the tracer; if that fails the child exits at once, and the parent,
        // seeing an exit instead of a stop, gives up with -1.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
        // The child stops itself before work() runs, so the parent can set its options before any
        // system call of the purge is counted.
        raise(SIGSTOP);
        work();
        // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent, so
        // the child leaves nothing behind but what work() did.
        _exit(0);
    }
    // One deadline covers the whole trace, not each single stop.
    const Clock::time_point deadline = Clock::now() + kTraceBound;
    // Kills and reaps the child so that no stopped or zombie process is left, and returns -1,
    // which the caller reads as "cannot be traced".
    const auto giveUp = [pid] {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    };
    int status = 0;
    // The first report must be the SIGSTOP from the child; an exit here means PTRACE_TRACEME
    // failed.
    if (!WaitForTracee(pid, &status, deadline) || !WIFSTOPPED(status)) return giveUp();
    // TRACESYSGOOD sets bit 0x80 in the stop signal of system-call stops, which tells them apart
    // from a real SIGTRAP; EXITKILL kills the child if the tracer dies first.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int entered = 0;
    // The signal of a signal-delivery stop is handed back on the next resume, so the child gets it
    // as it would untraced.
    int pendingSignal = 0;
    for (;;) {
        // Runs the child to its next system-call entry or exit, or to its next signal.
        ptrace(PTRACE_SYSCALL, pid, nullptr, pendingSignal);
        if (!WaitForTracee(pid, &status, deadline)) return giveUp();
        // The child exited on its own: the count so far is the total, which is how killAt 0 learns
        // how many calls a whole run makes.
        if (!WIFSTOPPED(status)) return entered;
        pendingSignal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pendingSignal = WSTOPSIG(status);
            continue;
        }
        // Every system call gives one entry stop and one exit stop; only entries are counted, so
        // ++entered is reached only for an entry because of the short-circuit.
        __ptrace_syscall_info info{};
        ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
        // With killAt 0, entered is at least 1 when compared, so the kill never happens.
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || ++entered != killAt) continue;
        kill(pid, SIGKILL);
        // Reaps the killed child, so the files it left are final when the caller reads them.
        WaitForTracee(pid, &status, deadline);
        return entered;
    }
}

// A directory without room for a second copy of the cache: a 1 MiB tmpfs when the test may
// mount one (in a mount namespace of the process's own, so that no mount outlives it), else a
// file-size limit below the cache's size, with SIGXFSZ ignored.
class FullDisk {
  public:
    // Mounting needs privilege; if unshare or either mount fails, mounted_ stays false and Fill
    // falls back to the file-size limit. Making "/" private first keeps the tmpfs mount from
    // spreading to other mount namespaces.
    explicit FullDisk(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directory(dir_);
        mounted_ = unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    // MNT_DETACH lets the unmount go through even while files in it are still open; the file-size
    // limit is restored only if Fill lowered it.
    ~FullDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        if (limited_) setrlimit(RLIMIT_FSIZE, &previous_);
    }
    // Copying is removed so that two objects never both undo the same mount or limit.
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Writes the file, which takes most of the room.
    void Fill(const std::filesystem::path& file, const std::string& bytes) {
        // The file is written before any limit is set, so it always gets its full size.
        test::WriteFile(file, bytes);
        ASSERT_EQ(std::filesystem::file_size(file), bytes.size());
        // On tmpfs the 1 MiB size is the limit itself.
        if (mounted_) return;
        // Above RLIMIT_FSIZE a write raises SIGXFSZ, which by default ends the process; ignored,
        // the write fails with "File too large" instead.
        std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous_), 0);
        rlimit limited = previous_;
        // Half the file's size: the file already there is left alone, but a new copy stops
        // halfway. For example, 780000 bytes of cache give a limit of 390000.
        limited.rlim_cur = bytes.size() / 2;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        limited_ = true;
    }
    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path dir_;
    // True only when unshare and both mounts succeeded.
    bool mounted_ = false;
    // Set only after setrlimit succeeded, so the destructor restores only a limit that really was
    // changed.
    bool limited_ = false;
    // The limit as it was before Fill, restored by the destructor.
    rlimit previous_{};
};

// Each test runs in a fresh temporary directory that is also the working directory, so a
// RecordsCache built without a file name uses the "cache" file that Cache() reads there.
class RecordsCacheTest : public ::testing::Test {
  protected:
    std::string Cache() const { return test::ReadFile(dir_ / "cache"); }
    void WriteCache(const std::string& bytes) const { test::WriteFile(dir_ / "cache", bytes); }
    // Every entry in the directory, used to check that a purge leaves no temporary file behind.
    std::set<std::string> FileNames() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir dir_;
    // Declared after dir_, so the directory exists before the working directory moves into it, and
    // the working directory is restored before the directory is removed.
    test::ScopedWorkingDir inDir_{dir_.path()};
};

// One record as the cache writes and loads it: decimal time, one blank, the subject, LF.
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
    // Only the first Add of a subject is written, and in the order of the calls, so the 2000 never
    // reaches the file.
    EXPECT_EQ(Cache(), Line(1000, "HOLIDAY.JPG (1/2)") + Line(1001, "HOLIDAY.JPG (2/2)"));

    RecordsCache next(kRecordsCacheFile);
    EXPECT_FALSE(next.IsNew("HOLIDAY.JPG (1/2)"));
    EXPECT_FALSE(next.IsNew("HOLIDAY.JPG (2/2)"));
    // Subjects compare case-sensitively.
    EXPECT_TRUE(next.IsNew("holiday.jpg (1/2)"));
    EXPECT_EQ(next.AcceptedAt("HOLIDAY.JPG (1/2)"), 1000u);
}

TEST_F(RecordsCacheTest, TimeZeroMeansNow) {
    // The stamp is bracketed by clock reads before and after, so the check holds even when a
    // second ticks during Add.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    RecordsCache cache;
    cache.Add("NOW", 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t stamped = cache.AcceptedAt("NOW").value_or(0);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    // The file holds the real stamp, not the 0 that was passed.
    EXPECT_EQ(Cache(), Line(stamped, "NOW"));
}

TEST_F(RecordsCacheTest, LoadingReadsTimeAndSubjectOfEveryWholeLine) {
    struct Case {
        const char* label;
        std::string file;
        std::map<std::string, std::uint32_t> held;
    };
    // Each case gives a file and every subject the load must hold with its time; size() is checked
    // too, so any subject not listed must not be held. For "  42 Y", the first blank is the very
    // first character, so the subject is " 42 Y", while the time is still read as 42 once the
    // leading blanks are skipped.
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
    // The same file is rewritten for each case and a fresh cache loads it, so cases share no
    // records.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteCache(c.file);
        RecordsCache cache;
        EXPECT_EQ(cache.size(), c.held.size());
        for (const auto& [subject, time] : c.held) EXPECT_EQ(cache.AcceptedAt(subject), time);
    }
}

TEST_F(RecordsCacheTest, APieceLeftByAnInterruptedAppendDoesNotSwallowTheNextRecord) {
    // The last record has no LF, as if an append stopped partway.
    WriteCache(Line(100, "WHOLE") + "200 CUT SHO");
    {
        RecordsCache cache;
        // The piece without an LF is not loaded as a record.
        EXPECT_TRUE(cache.IsNew("CUT SHO"));
        cache.Add("NEXT", 300);
    }
    // The piece is gone from the file rather than followed by the new line, so the append starts
    // at the end of the last whole line.
    EXPECT_EQ(Cache(), Line(100, "WHOLE") + Line(300, "NEXT"));
    RecordsCache reloaded;
    EXPECT_FALSE(reloaded.IsNew("WHOLE"));
    EXPECT_FALSE(reloaded.IsNew("NEXT"));
}

TEST_F(RecordsCacheTest, BadFilesLoadWhatIsWholeAndNeverCrash) {
    const std::string huge(1 << 20, 'H');
    std::string binary;
    // 37 is odd, so each run of 256 values of i yields every byte once, NUL and LF among them,
    // sixteen times over.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 37 % 256);
    struct Case {
        const char* label;
        std::string file;
        std::map<std::string, std::uint32_t> held;
    };
    // Only the listed subjects are checked, not size(), because LFs in the binary tail form lines
    // of their own.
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
        // Close ends the file before it is read back.
        cache.Close();
        // The appended record is a line of its own.
        const std::string after = Cache();
        const std::string appended = "1 APPENDED\n";
        ASSERT_GE(after.size(), appended.size());
        EXPECT_EQ(after.substr(after.size() - appended.size()), appended);
        // When the file holds only the appended line, there is no character before it to check.
        if (after.size() > appended.size()) {
            EXPECT_EQ(after[after.size() - appended.size() - 1], '\n');
        }
    }
}

TEST_F(RecordsCacheTest, AnUnopenableFileLeavesTheCacheInMemoryAndSaysWhy) {
    std::filesystem::create_directory(dir_ / "cache");
    RecordsCache cache;
    // Opening fails, and the reason stays readable in fileProblem() instead of ending the run.
    EXPECT_EQ(cache.fileProblem(),
              "Records cache ./cache cannot be opened: Is a directory; records are kept for this "
              "run only");
    cache.Add("ONLY IN MEMORY", 1);
    EXPECT_FALSE(cache.IsNew("ONLY IN MEMORY"));
    cache.Close();
    // After Close the records held only in memory are gone, so the subject is new again.
    EXPECT_TRUE(cache.IsNew("ONLY IN MEMORY"));
}

TEST_F(RecordsCacheTest, PurgeKeepsRecordsYoungerThanTheAge) {
    struct Case {
        const char* label;
        std::uint32_t age;
        std::string file;
        std::string kept;
    };
    // A record is kept only when its time is later than kNow minus age days: this one, 13 days and
    // 23 hours old, is kept at age 14, while a record exactly 14 days old is dropped.
    const std::string young = Line(kNow - 13 * kDay - 23 * 3600, "13 DAYS 23 HOURS");
    const std::string lastSecond = Line(kNow - 14 * kDay + 1, "ONE SECOND SHORT");
    const std::string old = Line(kNow - 14 * kDay, "EXACTLY 14 DAYS");
    // Every kind of line at once: unreadable time, time 1, old, young, and the largest 32-bit
    // time.
    const std::string everyKind =
        "junk time\n" + Line(1, "1970") + old + young + Line(4294967295u, "WRAPPED");
    // Traced by that rule: at age 19675 the cut-off is 1700000000 - 1699920000 = 80000, and time 0
    // is not later, so it goes; at 19676 the cut-off is 1700000000 - 1700006400 = -6400, and time
    // 0 stays. 49710 days are 4294944000 seconds, just under 2^32, while 4294967295 reads as
    // 4294967295 read as -1.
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
        // An empty string means the purge succeeded.
        EXPECT_EQ(PurgeCache(kRecordsCacheFile, c.age, kNow), "");
        EXPECT_EQ(Cache(), c.kept);
        // Each purge keeps the file it read, unchanged, as cache.old.
        EXPECT_EQ(test::ReadFile(dir_ / "cache.old"), c.file);
    }
}

TEST_F(RecordsCacheTest, PurgeUsesTheClock) {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    // An hour's margin on each side keeps the outcome the same even if the clock ticks between
    // time() here and the purge's own reading.
    WriteCache(Line(now - 3600, "FRESH") + Line(now - 14 * kDay - 3600, "STALE"));
    EXPECT_EQ(PurgeCache(kRecordsCacheFile, 14), "");
    EXPECT_EQ(Cache(), Line(now - 3600, "FRESH"));
}

TEST_F(RecordsCacheTest, PurgeWithoutTheCacheReadsTheOldCopy) {
    test::WriteFile(dir_ / "cache.old", Line(kNow - kDay, "KEPT") + Line(kNow - 20 * kDay, "GONE"));
    EXPECT_EQ(PurgeCache(kRecordsCacheFile, 14, kNow), "");
    // With no cache, the records come from the backup, filtered by the same age.
    EXPECT_EQ(Cache(), Line(kNow - kDay, "KEPT"));
}

TEST_F(RecordsCacheTest, APurgeThatFailsLeavesTheFilesAsTheyWereAndSaysWhy) {
    const std::string records = Line(kNow - kDay, "KEPT") + Line(kNow - 20 * kDay, "OLD");
    const std::string earlier = Line(kNow - 30 * kDay, "EARLIER BACKUP");
    struct Case {
        const char* inTheWay;  // a directory that stands where the purge needs a file
        const char* failure;
    };
    const Case cases[] = {
        {"cache.new", "./cache.new: Is a directory"},
        {"cache.old", "./cache.old: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inTheWay);
        WriteCache(records);
        test::WriteFile(dir_ / "cache.old", earlier);
        std::filesystem::remove_all(dir_ / c.inTheWay);
        // A directory that holds an entry stands at the name, so that the name cannot be used as a
        // file and the directory is not empty either.
        std::filesystem::create_directories(dir_ / c.inTheWay / "in-the-way");
        EXPECT_EQ(PurgeCache(kRecordsCacheFile, 14, kNow),
                  std::string("Records cache ./cache cannot be purged: ") + c.failure +
                      "; the cache is left as it was");
        EXPECT_EQ(Cache(), records);
        // When cache.old is the directory in the way, there is no earlier backup to compare.
        if (std::filesystem::is_regular_file(dir_ / "cache.old")) {
            EXPECT_EQ(test::ReadFile(dir_ / "cache.old"), earlier);
        }
        // No temporary file may be left behind after a failure.
        EXPECT_FALSE(std::filesystem::is_regular_file(dir_ / "cache.new"));
        EXPECT_FALSE(std::filesystem::exists(dir_ / "cache.old.new"));
        // Clears the obstacle so that the next case starts from the same files.
        std::filesystem::remove_all(dir_ / c.inTheWay);
    }
    // A cache that cannot be read is no reason to fall back on the backup.
    test::WriteFile(dir_ / "cache.old", earlier);
    std::filesystem::remove(dir_ / "cache");
    // The cache exists but cannot be read; unlike a missing cache, this must fail without reading
    // cache.old.
    std::filesystem::create_directory(dir_ / "cache");
    EXPECT_EQ(PurgeCache(kRecordsCacheFile, 14, kNow),
              "Records cache ./cache cannot be purged: ./cache: Is a directory; the cache is left "
              "as it was");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "cache"));
    EXPECT_EQ(test::ReadFile(dir_ / "cache.old"), earlier);
}

TEST_F(RecordsCacheTest, AKillAtAnyStepOfThePurgeLosesNoRecord) {
    std::string original;
    std::string young;
    // Young and old records alternate, so that a finished purge changes the file all through;
    // young holds what it keeps.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::string kept = Line(kNow - i * kDay, "YOUNG " + std::to_string(i));
        original += kept + Line(kNow - (20 + i) * kDay, "OLD " + std::to_string(i));
        young += kept;
    }
    const std::string earlier = Line(kNow - 40 * kDay, "EARLIER BACKUP");
    // Clears the directory entirely, so that leftovers of a killed run never reach the next one.
    const auto setUp = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            std::filesystem::remove_all(entry.path());
        }
        WriteCache(original);
        test::WriteFile(dir_ / "cache.old", earlier);
    };
    // Only the files matter: the child's return value is lost with the child.
    const auto purge = [] { (void)PurgeCache(kRecordsCacheFile, 14, kNow); };

    setUp();
    // A run that is never killed, to count the system calls of a whole purge.
    const int calls = RunKilledAtSystemCall(0, purge);
    if (calls < 0) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_EQ(Cache(), young) << "the purge runs to its end when not killed";
    // Kills on entering each call in turn, so that every prefix of the purge's system calls is
    // tried.
    for (int killAt = 1; killAt <= calls; ++killAt) {
        SCOPED_TRACE("killed entering system call " + std::to_string(killAt) + " of " +
                     std::to_string(calls));
        setUp();
        RunKilledAtSystemCall(killAt, purge);
        const std::string cache = Cache();
        // Whatever the step, the cache is either all of the old file or the finished result, never
        // a mix.
        EXPECT_TRUE(cache == original || cache == young) << cache;
        const std::string backup = test::ReadFile(dir_ / "cache.old");
        EXPECT_TRUE(backup == earlier || backup == original) << backup;

        // The next run starts with every record, adds one and purges to the end.
        {
            // The next run loads whatever the kill left, finds every young record, and appends one
            // more.
            RecordsCache next;
            for (std::uint32_t i = 0; i < 4; ++i) {
                EXPECT_FALSE(next.IsNew("YOUNG " + std::to_string(i)));
            }
            next.Add("NEXT RUN", kNow);
        }
        EXPECT_EQ(PurgeCache(kRecordsCacheFile, 14, kNow), "");
        EXPECT_EQ(Cache(), young + Line(kNow, "NEXT RUN"));
        // No temporary file outlives the kill and the following purge.
        EXPECT_EQ(FileNames(), (std::set<std::string>{"cache", "cache.old"}));
    }
}

TEST_F(RecordsCacheTest, APurgeOnAFullDiskLeavesTheCacheWhole) {
    std::string original;
    // Each line is 10 + 1 + 15 + 6 + 6 + 1 = 39 bytes, so 780000 bytes in all; every time lies
    // within 20000 seconds of kNow, so a purge keeps them all and needs room for a whole second
    // copy, which neither 1048576 - 780000 bytes of tmpfs nor a 390000-byte limit gives.
    for (std::uint32_t i = 0; i < 20000; ++i) {
        original += Line(kNow - i, "SUBJECT NUMBER " + std::to_string(100000 + i) + " (1/1)");
    }
    const std::string earlier = Line(kNow - 40 * kDay, "EARLIER BACKUP");
    FullDisk disk(dir_ / "disk");
    // Relative names now land in the full directory.
    test::ScopedWorkingDir onDisk(dir_ / "disk");
    test::WriteFile("cache.old", earlier);
    disk.Fill("cache", original);
    SCOPED_TRACE(disk.mounted() ? "tmpfs" : "file-size limit");

    // Twice: a second purge on the same full disk must not lose what the first one kept.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The purge fails while writing cache.new.
        const std::string failure = PurgeCache(kRecordsCacheFile, 14, kNow);
        EXPECT_TRUE(failure.starts_with("Records cache ./cache cannot be purged: ./cache.new: "))
            << failure;
        // tmpfs reports a full device, while the file-size limit reports a file that is too large.
        EXPECT_TRUE(failure.ends_with(": No space left on device; the cache is left as it was") ||
                    failure.ends_with(": File too large; the cache is left as it was"))
            << failure;
        EXPECT_TRUE(test::ReadFile("cache") == original);
        EXPECT_TRUE(test::ReadFile("cache.old") == earlier);
        EXPECT_FALSE(std::filesystem::exists("cache.new"));
    }
    RecordsCache next;
    // All 20000 records still load after both failed purges.
    EXPECT_EQ(next.size(), 20000u);
}

}  // namespace
}  // namespace gw
