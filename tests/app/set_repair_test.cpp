// Downloaded sets from their last article to their unpacked files, end to end: sets made by par2
// and 7zz themselves (and by Python's zipfile for a hostile archive), posted as yEnc to the test
// news server, fetched by gleanwire --headless, checked, repaired, unpacked and cleaned up.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "app_run_fixture.h"
#include "child_process.h"
#include "postproc/repair_set.h"
#include "scoped_env.h"
#include "tools/postenc/nzb_writer.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kProgramBound{120};
constexpr uint64_t kSliceBytes = 4096;
constexpr size_t kArticleBytes = 10000;

ProgramResult RunGleanwire(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{GLEANWIRE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv, kProgramBound);
}

// Runs a shell line of the test's own making in `directory`.
void Shell(const fs::path& directory, const std::string& line) {
    std::string output;
    ASSERT_EQ(RunToEnd({"/bin/sh", "-c", "cd '" + directory.string() + "' && " + line},
                       kProgramBound, &output),
              0)
        << line << "\n"
        << output;
}

enum class Content {
    kSplit7z,     // payload.bin in four 7z volumes
    kPlainFiles,  // a.bin and b.bin as they are
    kSecret7z,    // payload.bin in a 7z with the password "s3cret" and its names hidden
    kEscapeZip,   // a zip whose second entry is "../escape"
};

struct PostedArticle {
    std::string id;  // without angle brackets
    uint64_t begin = 0;  // its bytes in the file, from "=ypart": [begin, end)
    uint64_t end = 0;
};

struct PostedSetFile {
    std::string name;  // the real one
    bool par2 = false;
    std::vector<PostedArticle> articles;
};

class SetRepair : public AppRun {
  protected:
    SetRepair() {
        fs::create_directory("src");
        std::filesystem::remove("Groups.dat");
    }

    // The set's files in src/, made by the tools themselves, with 10% recovery.
    void MakeSet(Content content) {
        WriteFile("src/payload.bin", Bytes(360000, 7));
        switch (content) {
            case Content::kSplit7z:
                Shell("src", "7zz a -v100k -mx=0 set.7z payload.bin >/dev/null && rm payload.bin");
                break;
            case Content::kPlainFiles:
                fs::remove("src/payload.bin");
                WriteFile("src/a.bin", Bytes(200000, 8));
                WriteFile("src/b.bin", Bytes(150000, 9));
                break;
            case Content::kSecret7z:
                Shell("src",
                      "7zz a -mx=0 -ps3cret -mhe=on set.7z payload.bin >/dev/null && rm payload.bin");
                break;
            case Content::kEscapeZip:
                Shell("src",
                      "python3 -c \"import zipfile; z = zipfile.ZipFile('set.zip', 'w'); "
                      "z.writestr('ok.txt', 'fine'); z.writestr('../escape', 'out'); z.close()\" "
                      "&& rm payload.bin");
                break;
        }
        Shell("src", "par2 create -q -q -s" + std::to_string(kSliceBytes) +
                         " -r10 set.par2 $(ls | sort) >/dev/null");
    }

    // Posts every file of src/ as yEnc (the data files under hex names and subjects when
    // `obfuscate`), and writes set.nzb.
    void PostSet(bool obfuscate, const std::string& password = {}) {
        postenc::PostOptions options;
        options.group = kGroup;
        postenc::NzbContents nzb;
        nzb.password = password;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("src")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        int hidden = 0;
        for (const std::string& name : names) {
            const std::string bytes = ReadFile(fs::path("src") / name);
            PostedSetFile& file = files_.emplace_back();
            file.name = name;
            file.par2 = name.ends_with(".par2");
            const bool hide = obfuscate && !file.par2;
            const std::string postedName = hide ? "f" + std::to_string(++hidden) + "c0ffee" : name;
            const int parts = static_cast<int>((bytes.size() + kArticleBytes - 1) / kArticleBytes);
            std::vector<postenc::Article> articles =
                postenc::YencPost({postedName, bytes}, parts, options);
            if (hide) postenc::ObfuscateSubjects(articles);
            std::vector<uint64_t> numbers;
            nzb.files.push_back(
                postenc::AddPostToSpool(spool_, kGroup, articles, 1700000000, {}, numbers));
            for (size_t part = 0; part < articles.size(); ++part) {
                PostedArticle& article = file.articles.emplace_back();
                article.id = nzb.files.back().segments[part].message_id;
                const std::string& body = articles[part].body;
                const size_t ypart = body.find("=ypart begin=");
                if (ypart == std::string::npos) {
                    article.end = bytes.size();
                } else {
                    article.begin = std::stoull(body.substr(ypart + 13)) - 1;
                    article.end = std::stoull(body.substr(body.find(" end=", ypart) + 5));
                }
            }
        }
        postenc::WriteNzbFile("set.nzb", nzb);
    }

    // Takes `count` articles of the data files off the server, spread over them evenly, and
    // returns the slices they damage.
    uint64_t DropArticles(int count) {
        std::vector<std::pair<const PostedSetFile*, const PostedArticle*>> data;
        for (const PostedSetFile& file : files_) {
            if (file.par2) continue;
            for (const PostedArticle& article : file.articles) data.emplace_back(&file, &article);
        }
        std::set<std::pair<std::string, uint64_t>> slices;
        for (int at = 0; at < count; ++at) {
            const auto [file, article] = data[data.size() * at / count + 1];
            server_.MissingMessageId("<" + article->id + ">");
            for (uint64_t slice = article->begin / kSliceBytes;
                 slice <= (article->end - 1) / kSliceBytes; ++slice) {
                slices.insert({file->name, slice});
            }
        }
        return slices.size();
    }

    // The recovery volumes of the set, as their names say.
    std::vector<Par2Volume> Volumes() const {
        std::vector<std::string> names;
        for (const PostedSetFile& file : files_) names.push_back(file.name);
        return ClassifySet(names).volumes;
    }

    // The set's files whose articles were asked for.
    std::set<std::string> Fetched() const {
        std::map<std::string, std::string> byCommand;
        for (const PostedSetFile& file : files_) {
            for (const PostedArticle& article : file.articles) {
                byCommand["BODY <" + article.id + ">"] = file.name;
            }
        }
        std::set<std::string> fetched;
        for (const auto& connection : server_.Connections()) {
            for (const std::string& command : connection.commands) {
                if (const auto found = byCommand.find(command); found != byCommand.end()) {
                    fetched.insert(found->second);
                }
            }
        }
        return fetched;
    }

    std::set<std::string> VolumesFetched() const {
        std::set<std::string> fetched;
        for (const std::string& name : Fetched()) {
            if (name.find(".vol") != std::string::npos) fetched.insert(name);
        }
        return fetched;
    }

    static std::set<std::string> FilesIn(const fs::path& directory) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.is_regular_file()) names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::vector<PostedSetFile> files_;
};

constexpr const char* kShortfall = "failed: Repair failed: ";

struct SetCase {
    const char* label;
    Content content;
    int missing = 0;  // articles of the data files taken off the server
    bool obfuscate = false;
    std::string password = {};  // in the NZB's meta
    bool pauseHopeless = true;
    // What the run must end with.
    int status = 0;
    std::string stage = "done";  // the set's last stage, or how its failure text begins
};

void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.label;
}

class SetCases : public SetRepair, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetCases, EndAsTheirDamageAllows) {
    const SetCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeSet(c.content));
    PostSet(c.obfuscate, c.password);
    const uint64_t damaged = DropArticles(c.missing);
    uint64_t recoveryBlocks = 0;
    for (const Par2Volume& volume : Volumes()) recoveryBlocks += volume.blocks;
    // Without par2 at hand, only the quick check can pass an undamaged set.
    fs::create_directory("bin");
    fs::create_symlink("/usr/bin/7zz", "bin/7zz");
    const std::string path = fs::absolute("bin").string();
    ScopedEnv onlyUnpacker("PATH", c.missing == 0 ? path.c_str() : std::getenv("PATH"));
    // Else the job would be paused before its end, with fewer articles missing than these.
    SetDword(kModeKey, "PAUSEHOPELESS", c.pauseHopeless ? 1 : 0);

    const ProgramResult result = RunGleanwire({"--headless", "--nzb", "set.nzb"});

    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    std::string said = "Set set: " + c.stage;
    if (c.stage == kShortfall) {
        said += std::to_string(damaged - recoveryBlocks) + " more recovery blocks needed\n";
    }
    EXPECT_NE(result.out.find(said), std::string::npos) << said << "\n" << result.out;
    const fs::path job = fs::path("DOWNLOAD") / "set";
    const std::set<std::string> left = FilesIn(job);
    if (c.status != 0) {
        for (const PostedSetFile& file : files_) {
            if (!file.par2 || file.name.find(".vol") == std::string::npos) {
                EXPECT_EQ(left.count(file.name), 1u) << "kept after the failure: " << file.name;
            }
        }
        EXPECT_FALSE(fs::exists("DOWNLOAD/escape"));
        return;
    }
    // Only as many recovery volumes as the damage needs, and none when nothing is damaged.
    std::set<std::string> wanted;
    for (const Par2Volume& volume : FewestVolumes(Volumes(), damaged).volumes) {
        wanted.insert(volume.name);
    }
    if (!c.obfuscate) {
        EXPECT_EQ(VolumesFetched(), wanted) << damaged << " blocks damaged";
    }
    if (damaged > 0) {
        EXPECT_NE(result.out.find("Set set: fetching "), std::string::npos) << result.out;
        EXPECT_LE(damaged, recoveryBlocks);
    }
    if (c.content == Content::kPlainFiles) {
        EXPECT_EQ(left, (std::set<std::string>{"a.bin", "b.bin"}));
        EXPECT_TRUE(ReadFile(job / "a.bin") == Bytes(200000, 8));
        EXPECT_TRUE(ReadFile(job / "b.bin") == Bytes(150000, 9));
    } else {
        EXPECT_EQ(left, std::set<std::string>{"payload.bin"}) << "archives and PAR2 files go";
        EXPECT_TRUE(ReadFile(job / "payload.bin") == Bytes(360000, 7)) << "unpacked byte-exact";
    }
}

// Posts found by the scan make a set by their names; it is checked, unpacked and cleaned in the
// group's directory as an NZB job's is in its own.
TEST_F(SetRepair, ScannedPostsWithPar2FilesAreASet) {
    ASSERT_NO_FATAL_FAILURE(MakeSet(Content::kSplit7z));
    PostSet(false);
    WriteFile("Groups.dat", std::string(kGroup) + "\n");

    const ProgramResult result = RunGleanwire({"--headless"});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Set set: done"), std::string::npos) << result.out;
    EXPECT_EQ(FilesIn(GroupDirectory()), std::set<std::string>{"payload.bin"});
    EXPECT_TRUE(ReadFile(GroupDirectory() / "payload.bin") == Bytes(360000, 7));
}

bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t state = line.rfind(')');
    return state != std::string::npos && line.compare(state + 2, 1, "Z") == 0;
}

// The process is killed while par2 repairs (a par2 that hangs in its first repair stands for a
// long one): par2 dies with it, and the next start repairs the set again, to the end.
TEST_F(SetRepair, AKilledRepairIsDoneAgainAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(MakeSet(Content::kSplit7z));
    PostSet(false);
    DropArticles(2);
    const std::string started = fs::absolute("repair-started").string();
    fs::create_directory("bin");
    WriteFile("bin/par2", "#!/bin/sh\nif [ \"$1\" = r ] && [ ! -e '" + started +
                              "' ]; then echo $$ > '" + started +
                              "'; exec sleep 300; fi\nexec /usr/bin/par2 \"$@\"\n");
    fs::permissions("bin/par2", fs::perms::owner_all);
    const std::string path = fs::absolute("bin").string() + ":" + std::getenv("PATH");
    ScopedEnv hangingPar2("PATH", path.c_str());
    {
        ChildProcess first({GLEANWIRE_PATH, "--headless", "--nzb", "set.nzb"});
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile(started).empty(); }, kProgramBound));
        first.Signal(SIGKILL);
        ASSERT_TRUE(first.Wait(kProgramBound).has_value());
    }
    const auto par2 = static_cast<pid_t>(std::stol(ReadFile(started)));
    EXPECT_TRUE(WaitUntil([&] { return Gone(par2); }, kProgramBound)) << "par2 outlived the kill";
    // Another group to scan, so that the run needs nothing of the set's.
    postenc::PostOptions options;
    options.group = "alt.binaries.other";
    postenc::AddToSpool(spool_, options.group,
                        postenc::UuencodedPost({"other.bin", Bytes(2000, 3)}, 1, options));
    WriteFile("Groups.dat", options.group + "\n");

    const ProgramResult second = RunGleanwire({"--headless"});

    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Set set: done"), std::string::npos) << second.out;
    const fs::path job = fs::path("DOWNLOAD") / "set";
    EXPECT_EQ(FilesIn(job), std::set<std::string>{"payload.bin"});
    EXPECT_TRUE(ReadFile(job / "payload.bin") == Bytes(360000, 7));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, SetCases,
    ::testing::Values(
        SetCase{.label = "Whole", .content = Content::kSplit7z},
        SetCase{.label = "ThreePercentMissing", .content = Content::kSplit7z, .missing = 2},
        SetCase{.label = "PlainFilesRepaired", .content = Content::kPlainFiles, .missing = 2},
        SetCase{.label = "MoreMissingThanTheVolumesCover",
                .content = Content::kSplit7z,
                .missing = 12,
                .pauseHopeless = false,
                .status = 5,
                .stage = kShortfall},
        SetCase{.label = "ObfuscatedNamesRenamedFromTheIndex",
                .content = Content::kSplit7z,
                .missing = 1,
                .obfuscate = true},
        SetCase{.label = "PasswordFromTheNzb",
                .content = Content::kSecret7z,
                .password = "s3cret"},
        SetCase{.label = "WrongPassword",
                .content = Content::kSecret7z,
                .password = "guess",
                .status = 5,
                .stage = "failed: "},
        SetCase{.label = "EntryOutsideTheDirectoryRefused",
                .content = Content::kEscapeZip,
                .status = 5,
                .stage = "failed: "}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.label; });

}  // namespace
}  // namespace gw::test
