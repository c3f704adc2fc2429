/*
 * Builds real archives with 7zz, or zip files with Python's zipfile, in a temporary directory,
 * unpacks them through UnpackArchive into a target directory, and checks the outcome, the message,
 * the files written and the volumes used. Behaviour that no real archive here can produce comes
 * from ProgramsOnly. It is a directory of chosen /usr/bin links and shell scripts that ScopedEnv
 * sets as PATH, so UnpackArchive finds only those programs. Table-driven tests clear dir_ and the
 * target before each case, so one case's files cannot satisfy another's checks. The last two tests
 * call FindArchiveVolumes and IsContainedPath directly.
 */
#include "postproc/archive_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "postproc/archive_listing.h"
#include "postproc/archive_volumes.h"
#include "postproc/tool_process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_bytes.h"
#include "wait_until.h"

namespace gw {
namespace {

namespace fs = std::filesystem;

// A stop flag that no code sets. It is used where a run should go until the program ends by
// itself: in RunIn and as Unpack's default.
const std::atomic<bool> kNoStop{false};

// Runs a program in `dir`; the test stops when it fails.
void RunIn(const fs::path& dir, const std::vector<std::string>& argv) {
    // The program's lines are collected only so they can be printed when it exits with a nonzero
    // status.
    std::string output;
    const ToolResult made = RunTool(
        {argv, dir.string()}, [&](std::string_view line) { output += std::string(line) + "\n"; },
        kNoStop);
    // Endings other than a normal exit, such as a program that could not start or was killed,
    // print RunTool's error text; a nonzero status prints the collected output instead.
    ASSERT_EQ(made.ending, ToolResult::Ending::kExited) << made.error;
    ASSERT_EQ(made.exitStatus, 0) << output;
}

// Makes `archive` in `dir` with 7zz from the files of `source`, with these options.
void Make7zz(const fs::path& dir, const std::string& archive,
             const std::vector<std::string>& options, const fs::path& source) {
    // For 7-Zip, -snl stores symbolic links as links rather than as the files they point to, which
    // the link tests depend on. -bsp0 and -bso0 turn off the progress and standard output streams.
    // The options go after the command letter and before the archive name.
    std::vector<std::string> argv{"7zz", "a", "-snl", "-bsp0", "-bso0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((dir / archive).string());
    // Only bare names are passed, and 7zz runs with source as its directory, so entries are stored
    // as relative paths such as "a.bin" and "sub/b.txt"; the directory "sub" is added with all its
    // contents.
    for (const auto& file : fs::directory_iterator(source)) {
        argv.push_back(file.path().filename().string());
    }
    RunIn(source, argv);
}

// Writes a ZIP file with Python's zipfile, which stores any name it is given.
void MakeZipWithNames(const fs::path& zip, const std::vector<std::string>& names) {
    std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
    // Each name is written between single quotes in the generated script, and every entry holds
    // the four bytes "data"; the zip's own path reaches the script as sys.argv[1].
    for (const std::string& name : names) script += "    z.writestr('" + name + "', 'data')\n";
    RunIn(zip.parent_path(), {"python3", "-c", script, zip.string()});
}

// Replaces as many bytes as `bytes` holds, starting at `offset`, without changing the file's
// length. The tests change one byte at offset 5000 this way and expect a CRC error rather than an
// unreadable archive.
void Overwrite(const fs::path& file, size_t offset, const std::string& bytes) {
    std::string content = test::ReadFile(file);
    content.replace(offset, bytes.size(), bytes);
    test::WriteFile(file, content);
}

// Every file below `dir` by its path relative to it, with its length and a hash of its content
// (short enough to print).
using FileSummary = std::map<std::string, std::pair<size_t, size_t>>;

// Turns contents into (length, hash) pairs so that a failing EXPECT_EQ prints short numbers
// instead of 300000 bytes. originals_ and the files on disk both go through this function, so
// their summaries compare directly.
FileSummary Summary(const std::map<std::string, std::string>& files) {
    FileSummary summary;
    for (const auto& [name, bytes] : files) {
        summary[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
    }
    return summary;
}

// A directory that does not exist gives an empty summary instead of throwing. Links and
// directories are skipped, so a restored link is not counted as a file. Keys are relative paths
// such as "sub/b.txt", matching the names in originals_.
FileSummary FilesBelow(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (fs::exists(dir)) {
        for (const auto& file : fs::recursive_directory_iterator(dir)) {
            if (file.is_symlink() || !file.is_regular_file()) continue;
            files[fs::relative(file.path(), dir).string()] = test::ReadFile(file.path());
        }
    }
    return Summary(files);
}

// A directory holding links to the named programs of /usr/bin, for PATH: a test sees only them.
class ProgramsOnly {
  public:
    // Each pair is a name in this directory and the /usr/bin program it links to, so {"7z", "7zz"}
    // makes a program called 7z that runs 7zz. With PATH set to this directory alone, any program
    // that is neither linked nor scripted cannot be found.
    explicit ProgramsOnly(const std::vector<std::pair<std::string, std::string>>& links) {
        for (const auto& [name, program] : links) {
            fs::create_symlink("/usr/bin/" + program, bin_ / name);
        }
    }
    // A program made from a shell script.
    void Script(const std::string& name, const std::string& body) {
        // The body runs under /bin/sh with the program's arguments as $1 and on, so the scripts
        // below branch on the subcommand (l, x, lta). Without the 0755 mode the file could not be
        // executed.
        test::WriteFile(bin_ / name, "#!/bin/sh\n" + body + "\n");
        chmod((bin_ / name).c_str(), 0755);
    }
    const fs::path& path() const { return bin_.path(); }

  private:
    test::TempDir bin_;
};

// The password the encrypted archives are made with, and one that fits none of them. The failure
// tests check that no given password appears in a message.
constexpr const char* kRight = "Tr0ub4dor&3";
constexpr const char* kWrong = "hunter2-x";

// A set's data: a file big enough for three 100 KiB volumes, and one in a subdirectory.
class ArchiveTool : public ::testing::Test {
  protected:
    // With -mx0 (stored, not compressed), the 300000-byte a.bin needs three volumes of -v100k,
    // which is 102400 bytes each: two volumes hold 204800 bytes, three hold 307200. The
    // subdirectory must exist before its file is written.
    void SetUp() override {
        originals_ = {{"a.bin", test::TestBytes(300000, 1)}, {"sub/b.txt", "small file\n"}};
        fs::create_directories(source_ / "sub");
        for (const auto& [name, bytes] : originals_) test::WriteFile(source_ / name, bytes);
    }

    // The archive is named relative to dir_. The target is out_/target, which several tests remove
    // first so that UnpackArchive has to create it.
    UnpackResult Unpack(const std::string& archive, const std::vector<std::string>& passwords,
                        const std::atomic<bool>& stop = kNoStop) {
        return UnpackArchive({dir_.path(), archive, target_.string(), passwords}, stop);
    }

    test::TempDir source_;
    test::TempDir dir_;
    test::TempDir out_;
    // The target lies one level below out_, so anything written beside the target shows up as an
    // extra entry of out_.
    fs::path target_ = out_ / "target";
    std::map<std::string, std::string> originals_;
};

// Cases with passwords list the wrong one first, so unpacking has to move past a password that
// fails to reach the one that fits; a password given to an unencrypted archive must do no harm.
TEST_F(ArchiveTool, UnpacksEachKindWithTheFirstPasswordThatFits) {
    struct Case {
        const char* name;
        std::vector<std::string> options;  // for 7zz a
        const char* made;                  // the archive 7zz makes
        const char* first;                 // its first volume
        std::vector<std::string> passwords;
        std::vector<std::string> volumes;
    };
    const std::string right = std::string("-p") + kRight;
    const Case cases[] = {
        {"7z", {}, "set.7z", "set.7z", {}, {"set.7z"}},
        {"7z split",
         {"-v100k", "-mx0"},
         "set.7z",
         "set.7z.001",
         {},
         {"set.7z.001", "set.7z.002", "set.7z.003"}},
        {"zip", {"-tzip"}, "set.zip", "set.zip", {}, {"set.zip"}},
        {"7z with a password, given though not needed",
         {},
         "set.7z",
         "set.7z",
         {kWrong},
         {"set.7z"}},
        {"7z encrypted data", {right}, "set.7z", "set.7z", {kWrong, kRight}, {"set.7z"}},
        {"7z encrypted headers",
         {right, "-mhe=on"},
         "set.7z",
         "set.7z",
         {kWrong, kRight},
         {"set.7z"}},
        {"zip encrypted", {"-tzip", right}, "set.zip", "set.zip", {kWrong, kRight}, {"set.zip"}},
        {"zip AES",
         {"-tzip", "-mem=AES256", right},
         "set.zip",
         "set.zip",
         {kWrong, kRight},
         {"set.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 7zz a adds to an existing archive, so dir_ is emptied to make each case's archive from
        // scratch.
        fs::remove_all(dir_.path());
        fs::create_directory(dir_.path());
        fs::remove_all(target_);
        Make7zz(dir_.path(), c.made, c.options, source_.path());
        // A file of the same name from an earlier run is overwritten.
        fs::create_directories(target_);
        // The stale a.bin differs from the original, so the summary comparison below passes only
        // if the unpack replaced it.
        test::WriteFile(target_ / "a.bin", "left from a run that was killed");

        const UnpackResult result = Unpack(c.first, c.passwords);
        EXPECT_EQ(result.outcome, UnpackOutcome::kUnpacked) << result.message;
        EXPECT_EQ(FilesBelow(target_), Summary(originals_));
        // The written names are relative to the target, list files only and not the directory
        // "sub", and must come in this order.
        EXPECT_EQ(result.written, (std::vector<std::string>{"a.bin", "sub/b.txt"}));
        // For the split case the volumes run from .001 to .003; an unsplit archive is its own
        // single volume.
        EXPECT_EQ(result.volumes, c.volumes);
    }
}

// Each case builds an intact archive and then damages it or not. It expects a distinct outcome, a
// message containing `says`, nothing reported as written, and no password text in the message.
TEST_F(ArchiveTool, EachFailureHasItsOwnOutcome) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* first;
        std::function<void(const fs::path& dir)> damage;
        std::vector<std::string> passwords;
        UnpackOutcome outcome;
        const char* says;  // part of the message
    };
    const std::string right = std::string("-p") + kRight;
    // With .003 removed, .001 and .002 still form an unbroken run, so the message can only speak
    // of a volume after the last one found. With .001 removed, the first volume named is absent
    // from the directory.
    const Case cases[] = {
        {"middle volume missing",
         {"-v100k", "-mx0"},
         "set.7z.001",
         [](const fs::path& dir) { fs::remove(dir / "set.7z.002"); },
         {},
         UnpackOutcome::kMissingVolume,
         "volume set.7z.002 is missing"},
        {"last volume missing",
         {"-v100k", "-mx0"},
         "set.7z.001",
         [](const fs::path& dir) { fs::remove(dir / "set.7z.003"); },
         {},
         UnpackOutcome::kMissingVolume,
         "a volume after set.7z.002 is missing"},
        {"first volume missing",
         {"-v100k", "-mx0"},
         "set.7z.001",
         [](const fs::path& dir) { fs::remove(dir / "set.7z.001"); },
         {},
         UnpackOutcome::kMissingVolume,
         "set.7z.001 is not in "},
        {"a byte changed",
         {"-mx0"},
         "set.7z",
         [](const fs::path& dir) { Overwrite(dir / "set.7z", 5000, "X"); },
         {},
         UnpackOutcome::kCrcError,
         "set.7z is damaged (7zz: ERROR: CRC Failed : a.bin)"},
        {"a byte changed in a zip",
         {"-tzip", "-mx0"},
         "set.zip",
         [](const fs::path& dir) { Overwrite(dir / "set.zip", 5000, "X"); },
         {},
         UnpackOutcome::kCrcError,
         "set.zip is damaged"},
        {"no password given",
         {right},
         "set.7z",
         nullptr,
         {},
         UnpackOutcome::kWrongPassword,
         "set.7z needs a password, and none was given"},
        {"headers encrypted, no password given",
         {right, "-mhe=on"},
         "set.7z",
         nullptr,
         {},
         UnpackOutcome::kWrongPassword,
         "set.7z needs a password, and none was given"},
        {"no password fits",
         {right},
         "set.7z",
         nullptr,
         {kWrong, "hunter3"},
         UnpackOutcome::kWrongPassword,
         "set.7z: none of the 2 passwords given fits"},
        {"no password fits the headers",
         {right, "-mhe=on"},
         "set.7z",
         nullptr,
         {kWrong},
         UnpackOutcome::kWrongPassword,
         "set.7z: none of the 1 passwords given fits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.path());
        fs::create_directory(dir_.path());
        // The archive kind follows the name of the first volume. A split set is still made as
        // set.7z, which 7zz writes as set.7z.001 and on.
        const bool zip = std::string_view(c.first).ends_with(".zip");
        Make7zz(dir_.path(), zip ? "set.zip" : "set.7z", c.options, source_.path());
        // Password cases have no damage function: their archive is intact, and only the passwords
        // are wrong or absent.
        if (c.damage) c.damage(dir_.path());

        const UnpackResult result = Unpack(c.first, c.passwords);
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_TRUE(result.written.empty());
        // Wrong passwords are checked too, so no password that was tried may be echoed in the
        // message.
        for (const std::string& password : c.passwords) {
            EXPECT_EQ(result.message.find(password), std::string::npos) << result.message;
        }
    }
}

// Zip names with ".." or an absolute path, and 7z links pointing out of the target, must be
// refused before extraction starts, leaving the target empty and nothing beside it.
TEST_F(ArchiveTool, EntriesThatWouldLandOutsideTheTargetAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<void()> make;  // makes set.zip or set.7z in dir_
        const char* archive;
        const char* says;
    };
    // The returned maker copies `names`, because the vector passed to zipWith is gone by the time
    // the case runs.
    const auto zipWith = [&](std::vector<std::string> names) {
        return [this, names] { MakeZipWithNames(dir_ / "set.zip", names); };
    };
    // The link is made, archived (kept as a link because of -snl) and removed again, so the source
    // stays as SetUp made it for later cases.
    const auto linkTo = [&](const std::string& target) {
        return [this, target] {
            fs::create_symlink(target, source_ / "sub" / "link");
            Make7zz(dir_.path(), "set.7z", {}, source_.path());
            fs::remove(source_ / "sub" / "link");
        };
    };
    const Case cases[] = {
        {"name with ..", zipWith({"ok.txt", "../escape"}), "set.zip",
         "the entry \"../escape\" would be written outside "},
        {"name with .. deeper", zipWith({"ok.txt", "a/../../escape"}), "set.zip",
         "the entry \"a/../../escape\""},
        {"absolute name", zipWith({"ok.txt", "/tmp/escape"}), "set.zip",
         "the entry \"/tmp/escape\""},
        {"link to an absolute path", linkTo("/etc/passwd"), "set.7z",
         "the link \"sub/link\" points outside "},
        {"link up and out", linkTo("../../escape"), "set.7z", "the link \"sub/link\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.path());
        fs::create_directory(dir_.path());
        // out_ is emptied too, because the last check counts its entries.
        fs::remove_all(out_.path());
        fs::create_directory(out_.path());
        c.make();

        const UnpackResult result = Unpack(c.archive, {});
        EXPECT_EQ(result.outcome, UnpackOutcome::kUnsafeEntry) << result.message;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("nothing was extracted"), std::string::npos);
        // fs::is_empty throws for a path that does not exist, so this also requires the target to
        // exist after a refusal.
        EXPECT_TRUE(fs::is_empty(target_)) << "written inside the target";
        // The only entry of out_ must be the target itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1)
            << "written beside the target";
    }
}

TEST_F(ArchiveTool, LinksThatStayInsideAreUnpacked) {
    // The relative target "b.txt" resolves next to the link, to sub/b.txt, so it stays inside the
    // target.
    fs::create_symlink("b.txt", source_ / "sub" / "link");
    Make7zz(dir_.path(), "set.7z", {}, source_.path());

    const UnpackResult result = Unpack("set.7z", {});
    ASSERT_EQ(result.outcome, UnpackOutcome::kUnpacked) << result.message;
    // The link is reported as written, after the two files.
    EXPECT_EQ(result.written, (std::vector<std::string>{"a.bin", "sub/b.txt", "sub/link"}));
    // It is restored as a link with its target text unchanged, not as a copy of b.txt.
    EXPECT_EQ(fs::read_symlink(target_ / "sub" / "link"), "b.txt");
}

// unar unpacks RAR volumes; no free program makes RAR files, so it is given a ZIP file named
// as one, which it reads by its content.
TEST_F(ArchiveTool, UnarUnpacksWhenUnrarIsAbsent) {
    struct Case {
        const char* name;
        std::function<void()> make;  // makes set.rar in dir_
        std::vector<std::string> passwords;
        UnpackOutcome outcome;
        const char* says;
    };
    // Puts -tzip before the case's options; the rename gives the zip the .rar name, so it is
    // handed to the RAR programs.
    const auto zip = [&](std::vector<std::string> options) {
        return [this, options] {
            std::vector<std::string> zipOptions{"-tzip"};
            zipOptions.insert(zipOptions.end(), options.begin(), options.end());
            Make7zz(dir_.path(), "set.zip", zipOptions, source_.path());
            fs::rename(dir_ / "set.zip", dir_ / "set.rar");
        };
    };
    const std::string right = std::string("-p") + kRight;
    const Case cases[] = {
        {"plain", zip({}), {}, UnpackOutcome::kUnpacked, ""},
        {"encrypted", zip({right}), {kWrong, kRight}, UnpackOutcome::kUnpacked, ""},
        {"no password fits",
         zip({right}),
         {kWrong},
         UnpackOutcome::kWrongPassword,
         "set.rar: none of the 1 passwords given fits"},
        {"a byte changed",
         [&] {
             // The maker is built and called at once, so the byte is overwritten in the already
             // renamed file.
             zip({"-mx0"})();
             Overwrite(dir_ / "set.rar", 5000, "X");
         },
         {},
         UnpackOutcome::kCrcError,
         "set.rar is damaged (unar: "},
        {"name with ..",
         [&] {
             // Python makes the zip with a name containing "..", since 7zz is not used to store
             // such a name here.
             MakeZipWithNames(dir_ / "set.zip", {"ok.txt", "../escape"});
             fs::rename(dir_ / "set.zip", dir_ / "set.rar");
         },
         {},
         UnpackOutcome::kUnsafeEntry,
         "the entry \"../escape\""},
        {"link outside, its target read from the data",
         [&] {
             // A 7z archive holding a link to an absolute path, renamed to .rar, so unar meets a
             // link whose target is stored in the entry's data.
             fs::create_symlink("/etc/passwd", source_ / "sub" / "link");
             Make7zz(dir_.path(), "set.7z", {}, source_.path());
             fs::remove(source_ / "sub" / "link");
             fs::rename(dir_ / "set.7z", dir_ / "set.rar");
         },
         {},
         UnpackOutcome::kUnsafeEntry,
         "the link \"sub/link\" points outside "},
    };
    // Only unar and lsar are on PATH, so unrar and 7zz cannot be found and the unar route is
    // taken.
    ProgramsOnly programs({{"unar", "unar"}, {"lsar", "lsar"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_.path());
        fs::create_directory(dir_.path());
        fs::remove_all(target_);
        c.make();
        // PATH is narrowed only after c.make(), because making the archives needs 7zz and python3
        // from the normal PATH; ScopedEnv restores it when the iteration ends.
        test::ScopedEnv path("PATH", programs.path().c_str());

        const UnpackResult result = Unpack("set.rar", c.passwords);
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        // An empty `says` matches any message, since find("") returns 0.
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        // A single .rar file is its own only volume, whatever the outcome.
        EXPECT_EQ(result.volumes, std::vector<std::string>{"set.rar"});
        if (c.outcome == UnpackOutcome::kUnpacked) {
            EXPECT_EQ(FilesBelow(target_), Summary(originals_));
        } else if (c.outcome == UnpackOutcome::kUnsafeEntry) {
            EXPECT_TRUE(fs::is_empty(target_));
        }
    }
}

// The programs' words for what cannot be made here (a full disk needs a small file system,
// RAR files a non-free program), and programs that are missing, fail or say nothing known.
TEST_F(ArchiveTool, ProgramProblemsGiveAClearOutcome) {
    // A listing of one file, as 7zz, lsar and unrar write it.
    const std::string sevenZipListing = "echo '----------'; echo 'Path = a.bin'; exit 0";
    const std::string lsarListing =
        "echo '{'; echo '\"lsarContents\": [{\"XADFileName\": \"a.bin\"}]'; echo '}'";
    const std::string unrarListing = "echo '        Name: a.bin'; echo '        Type: File'";
    struct Case {
        const char* name;
        const char* archive;
        std::map<std::string, std::string> scripts;  // program name: script body
        std::vector<std::pair<std::string, std::string>> links;
        UnpackOutcome outcome;
        const char* says;  // the message's start
    };
    // Each case gets a PATH holding only its `scripts` and `links`. When both are empty, PATH
    // holds no programs at all, which is how the not-installed cases are made. `says` is matched
    // against the start of the message.
    const Case cases[] = {
        {"7zz absent", "set.7z", {}, {}, UnpackOutcome::kNotInstalled, kSevenZipNotInstalled},
        {"unrar and unar absent",
         "set.part01.rar",
         {},
         {},
         UnpackOutcome::kNotInstalled,
         kUnarNotInstalled},
        {"7z in place of 7zz", "set.7z", {}, {{"7z", "7zz"}}, UnpackOutcome::kUnpacked, ""},
        {"7zz's words for a full disk",
         "set.7z",
         {{"7zz", "case $1 in l) " + sevenZipListing +
                      ";; x) echo 'System ERROR:'; echo 'errno=28 : No space left on device';"
                      " exit 2;; esac"}},
         {},
         UnpackOutcome::kDiskFull,
         "no space left in "},
        {"unar's words for a full disk",
         "set.rar",
         {{"lsar", lsarListing},
          {"unar", "echo '  a.bin  (3 B)... Failed! (Failed to write to file)'; exit 1"}},
         {},
         UnpackOutcome::kDiskFull,
         "no space left in "},
        {"unrar's words for a full disk",
         "set.part01.rar",
         {{"unrar", "case $1 in lta) " + unrarListing +
                        ";; x) echo 'ERROR: Not enough disk space for a.bin.'; exit 5;; esac"}},
         {},
         UnpackOutcome::kDiskFull,
         "no space left in "},
        {"unrar unpacks",
         "set.part01.rar",
         {{"unrar", "case $1 in lta) " + unrarListing + ";; x) echo 'All OK';; esac"}},
         {},
         UnpackOutcome::kUnpacked,
         ""},
        {"unrar misses a volume",
         "set.part01.rar",
         {{"unrar", "case $1 in lta) " + unrarListing +
                        ";; x) echo 'Cannot find volume set.part02.rar'; exit 3;; esac"}},
         {},
         UnpackOutcome::kMissingVolume,
         "set.part01.rar: Cannot find volume set.part02.rar"},
        {"unrar's password is wrong",
         "set.part01.rar",
         {{"unrar", "case $1 in lta) echo 'The specified password is incorrect.'; exit 11;; esac"}},
         {},
         UnpackOutcome::kWrongPassword,
         "set.part01.rar needs a password"},
        {"success without its words",
         "set.7z",
         {{"7zz", "case $1 in l) " + sevenZipListing + ";; x) echo 'Nothing to see';; esac"}},
         {},
         UnpackOutcome::kUnexpectedOutput,
         "unexpected output from 7zz (exit status 0): Nothing to see"},
        {"a failure it does not explain",
         "set.7z",
         {{"7zz", "case $1 in l) " + sevenZipListing + ";; x) echo 'ERROR: odd'; exit 7;; esac"}},
         {},
         UnpackOutcome::kToolFailed,
         "7zz failed (exit status 7): ERROR: odd"},
        {"a listing it cannot read",
         "set.7z",
         {{"7zz", "echo '----------'; echo 'Path = a'; echo 'b/../../x'"}},
         {},
         UnpackOutcome::kUnexpectedOutput,
         "cannot read the listing of 7zz: line 3"},
        {"killed",
         "set.7z",
         {{"7zz", "kill -KILL $$"}},
         {},
         UnpackOutcome::kToolFailed,
         "7zz was killed by signal 9"},
    };
    // A real 7z archive is needed for the case that links 7z to the real 7zz. The .rar files can
    // be empty, because only scripts, which never read them, handle those names.
    Make7zz(dir_.path(), "set.7z", {}, source_.path());
    test::WriteFile(dir_ / "set.rar", "");
    test::WriteFile(dir_ / "set.part01.rar", "");
    // In the killed case the script sends SIGKILL to its own shell ($$), so the program ends by a
    // signal instead of an exit status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case, so one case's scripts never remain on the next case's PATH.
        ProgramsOnly programs(c.links);
        for (const auto& [name, script] : c.scripts) programs.Script(name, script);
        test::ScopedEnv path("PATH", programs.path().c_str());

        const UnpackResult result = Unpack(c.archive, {});
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        // An empty `says` is a prefix of any message, so those cases check only the outcome.
        EXPECT_TRUE(result.message.starts_with(c.says)) << result.message;
    }
}

TEST_F(ArchiveTool, StopEndsTheProgramPromptlyWithNoChildLeft) {
    test::TempDir marks;
    ProgramsOnly programs({});
    // The fake 7zz answers the listing, then on extraction leaves a mark and uses exec, so the
    // sleeping process is the child itself, which stop must end. Without the mark, the stop could
    // arrive before extraction began.
    programs.Script("7zz",
                    "case $1 in l) echo '----------'; echo 'Path = a.bin';;"
                    " x) /usr/bin/touch '" +
                        (marks / "extracting").string() + "'; exec /bin/sleep 60;; esac");
    // The archive is made with the real 7zz, before PATH is narrowed.
    Make7zz(dir_.path(), "set.7z", {}, source_.path());
    test::ScopedEnv path("PATH", programs.path().c_str());

    std::atomic<bool> stop{false};
    // The stopper sets stop only once the mark exists, waiting at most 20 seconds, so the stop
    // lands while sleep is running.
    std::thread stopper([&] {
        test::WaitUntil([&] { return fs::exists(marks / "extracting"); }, std::chrono::seconds(20));
        stop = true;
    });
    const UnpackResult result = Unpack("set.7z", {}, stop);
    // The thread is joined before the checks, since it refers to `stop` and `marks`.
    stopper.join();
    EXPECT_EQ(result.outcome, UnpackOutcome::kStopped);
    EXPECT_EQ(result.message, "7zz was stopped");
    // waitpid(-1, ..., WNOHANG) fails with ECHILD only when this process has no child at all, so
    // the stopped 7zz must have been waited for and not left behind.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "7zz was not reaped";
}

TEST(ArchiveVolumes, FollowOnFromTheFirstAndAGapIsNamed) {
    struct Case {
        std::vector<std::string> files;
        const char* first;
        std::vector<std::string> volumes;
        const char* missing;
    };
    const Case cases[] = {
        {{"x.7z", "x.7z.001"}, "x.7z", {"x.7z"}, ""},
        {{"x.7z.001", "x.7z.002", "x.7z.004", "y.7z.003"},
         "x.7z.001",
         {"x.7z.001", "x.7z.002"},
         "x.7z.003"},
        {{"x.part1.rar", "x.part2.rar", "x.part10.rar"},
         "x.part1.rar",
         {"x.part1.rar", "x.part2.rar"},
         "x.part3.rar"},
        {{"X.Part08.RAR", "X.Part09.RAR", "X.Part10.RAR"},
         "X.Part08.RAR",
         {"X.Part08.RAR", "X.Part09.RAR", "X.Part10.RAR"},
         ""},
        {{"x.rar", "x.r00", "x.r01", "x.r02"}, "x.rar", {"x.rar", "x.r00", "x.r01", "x.r02"}, ""},
        {{"x.r00", "x.r01", "x.r03"}, "x.r00", {"x.r00", "x.r01"}, "x.r02"},
        {{"x.zip", "x.z01", "x.z02"}, "x.zip", {"x.zip", "x.z01", "x.z02"}, ""},
        {{"x.rar", "X.R00"}, "x.rar", {"x.rar", "X.R00"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        test::TempDir dir;
        // Empty files suffice here, since only their names differ.
        for (const std::string& file : c.files) test::WriteFile(dir / file, "");
        const ArchiveVolumes volumes = FindArchiveVolumes(dir.path(), c.first);
        EXPECT_EQ(volumes.names, c.volumes);
        EXPECT_EQ(volumes.missing, c.missing);
    }
}

// ".." counts only as a whole component, so "a/..b", "..." and "a/.../b" are plain names. Any ".."
// component is refused, even where the path would end up below the start (a/../b). Empty and
// absolute paths are refused too, and a backslash acts as a separator or a leading root.
TEST(ArchiveListing, OnlyPathsThatStayBelowAreContained) {
    for (const char* path : {"a", "a/b", "./a", "a/..b", "...", "a..", "a/.../b"}) {
        EXPECT_TRUE(IsContainedPath(path)) << path;
    }
    for (const char* path : {"", "/a", "\\a", "..", "../a", "a/..", "a/../b", "a\\..\\b",
                             "a/b/../../..", "a//../.."}) {
        EXPECT_FALSE(IsContainedPath(path)) << path;
    }
}

}  // namespace
}  // namespace gw
