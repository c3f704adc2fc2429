// gw-postenc: turns files into posts in a news spool.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/newsserver/command_args.h"
#include "tools/postenc/nzb_writer.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"
#include "tools/postenc/unique_message_ids.h"

namespace {

using gw::postenc::Attachment;
using gw::postenc::SubjectStyle;

// Kept in step with the options ParseArguments accepts; --nzb-drop and --nzb-repeat may be given
// more than once, each adding one segment number.
constexpr const char* kUsage =
    "Usage: gw-postenc --spool DIR --group G [--parts N] [--style paren|bracket|of]\n"
    "                  [--mime | --yenc] [--groups-count K] [--first N] [--title TEXT]\n"
    "                  [--from TEXT] [--obfuscate] [--nzb FILE [--nzb-drop K]...\n"
    "                  [--nzb-repeat K]... [--nzb-password TEXT]] FILE...\n"
    "Every FILE becomes a uuencoded post of N parts (1 by default), or with --yenc a yEnc\n"
    "post of N parts; with --mime all FILEs become one base64 MIME article.\n"
    "--nzb writes the NZB file of the posts: --nzb-drop leaves segment K of every file out,\n"
    "--nzb-repeat lists it twice. --obfuscate gives every article a hex subject.\n";

// Far below the largest int, so the casts to int of parts, group counts and segment numbers keep
// their values.
constexpr uint64_t kMaxCount = 100000;  // parts or groups: far beyond any real post

// Filled by ParseArguments; post carries group, style, groups_count, title and from to the post
// builders.
struct Options {
    std::filesystem::path spool;
    gw::postenc::PostOptions post;
    int parts = 1;
    bool mime = false;
    bool yenc = false;
    std::optional<uint64_t> first;
    std::vector<std::filesystem::path> files;
    bool obfuscate = false;
    std::filesystem::path nzb;
    gw::postenc::NzbQuirks nzb_quirks;
    std::string nzb_password;
};

SubjectStyle ParseStyle(const std::string& text) {
    if (text == "paren") return SubjectStyle::kParen;
    if (text == "bracket") return SubjectStyle::kBracket;
    if (text == "of") return SubjectStyle::kOf;
    throw std::invalid_argument("--style takes paren, bracket or of, not '" + text + "'");
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    gw::testnews::CommandArgs args(argc, argv);
    // Options and files may come in any order; anything that is not a flag is taken as a file.
    while (args.Next()) {
        std::string arg = args.current();
        if (arg == "--spool") {
            options.spool = args.Value();
        } else if (arg == "--group") {
            options.post.group = args.Value();
        } else if (arg == "--parts") {
            options.parts = static_cast<int>(args.Number(1, kMaxCount));
        } else if (arg == "--style") {
            options.post.style = ParseStyle(args.Value());
        } else if (arg == "--mime") {
            options.mime = true;
        } else if (arg == "--yenc") {
            options.yenc = true;
        } else if (arg == "--groups-count") {
            options.post.groups_count = static_cast<int>(args.Number(1, kMaxCount));
        } else if (arg == "--first") {
            options.first = args.Number(1, UINT64_MAX - 1);
        } else if (arg == "--title") {
            options.post.title = args.Value();
        } else if (arg == "--from") {
            options.post.from = args.Value();
        } else if (arg == "--obfuscate") {
            options.obfuscate = true;
        } else if (arg == "--nzb") {
            options.nzb = args.Value();
        } else if (arg == "--nzb-drop") {
            options.nzb_quirks.dropped.insert(static_cast<int>(args.Number(1, kMaxCount)));
        } else if (arg == "--nzb-repeat") {
            options.nzb_quirks.repeated.insert(static_cast<int>(args.Number(1, kMaxCount)));
        } else if (arg == "--nzb-password") {
            options.nzb_password = args.Value();
        } else if (args.IsFlag()) {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            options.files.emplace_back(arg);
        }
    }
    // Checked after the loop because options may come in any order.
    if (options.spool.empty() || options.post.group.empty() || options.files.empty())
        throw std::invalid_argument("--spool, --group and at least one FILE are required");
    if (options.mime && options.yenc)
        throw std::invalid_argument("--mime and --yenc exclude each other");
    const bool nzb_details = !options.nzb_quirks.dropped.empty() ||
                             !options.nzb_quirks.repeated.empty() || !options.nzb_password.empty();
    // NZB details without --nzb are refused rather than silently dropped.
    if (options.nzb.empty() && nzb_details)
        throw std::invalid_argument("--nzb-drop, --nzb-repeat and --nzb-password need --nzb");
    return options;
}

// Reads the whole file in binary; the attachment is named by the file name alone, without its
// directories. A file that cannot be opened throws.
Attachment ReadAttachment(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {path.filename().string(),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// Prints "group first-last what", or one number for a single article: 5, 6 and 7 give "G 5-7
// what". numbers must not be empty.
void Report(const std::string& group, const std::vector<uint64_t>& numbers,
            const std::string& what) {
    std::cout << group << " " << numbers.front();
    if (numbers.size() > 1) std::cout << "-" << numbers.back();
    std::cout << " " << what << "\n";
}

// Every post gets Message-IDs new to the spool, and its entry in the NZB when one is wanted.
class Poster {
  public:
    // The first number is set before any post is added; the NZB title defaults to the name of the
    // first file.
    explicit Poster(const Options& options)
        : options_(options), spool_(options.spool), ids_(options.spool) {
        if (options.first) spool_.SetFirstNumber(options.post.group, *options.first);
        nzb_.title = options.post.title.empty() ? options.files.front().filename().string()
                                                : options.post.title;
        nzb_.password = options.nzb_password;
    }

    void Post(std::vector<gw::postenc::Article> articles, const std::string& what) {
        for (gw::postenc::Article& article : articles) ids_.Claim(article);
        if (options_.obfuscate) gw::postenc::ObfuscateSubjects(articles);
        const std::string& group = options_.post.group;
        std::vector<uint64_t> numbers;
        nzb_.files.push_back(gw::postenc::AddPostToSpool(spool_, group, articles,
                                                         static_cast<uint64_t>(std::time(nullptr)),
                                                         options_.nzb_quirks, numbers));
        Report(group, numbers, what);
    }

    // Written once after all posts, so the NZB lists every file; without --nzb nothing is written.
    void WriteNzb() const {
        if (!options_.nzb.empty()) gw::postenc::WriteNzbFile(options_.nzb, nzb_);
    }

  private:
    // Held by reference, so the Options must outlive the Poster.
    const Options& options_;
    gw::postenc::Spool spool_;
    gw::postenc::UniqueMessageIds ids_;
    gw::postenc::NzbContents nzb_;
};

void Run(const Options& options) {
    Poster poster(options);
    std::vector<Attachment> files;
    // Every file is read before anything is posted, so an unreadable file stops the run before the
    // spool changes.
    for (const auto& path : options.files) files.push_back(ReadAttachment(path));
    // With --mime all files go into one article; otherwise each file becomes its own post of the
    // given number of parts, yEnc or uuencoded.
    if (options.mime) {
        poster.Post({gw::postenc::MimePost(files, options.post)}, "MIME");
    } else {
        for (const Attachment& file : files) {
            poster.Post(options.yenc
                            ? gw::postenc::YencPost(file, options.parts, options.post)
                            : gw::postenc::UuencodedPost(file, options.parts, options.post),
                        file.name);
        }
    }
    poster.WriteNzb();
}

}  // namespace

int main(int argc, char** argv) {
    return gw::testnews::RunCommand("gw-postenc", kUsage, [&] {
        Run(ParseArguments(argc, argv));
        return 0;
    });
}
