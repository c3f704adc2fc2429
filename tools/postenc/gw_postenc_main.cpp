// gw-postenc: turns files into posts in a news spool.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/newsserver/command_args.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace {

using gw::postenc::Attachment;
using gw::postenc::SubjectStyle;

constexpr const char* kUsage =
    "Usage: gw-postenc --spool DIR --group G [--parts N] [--style paren|bracket|of]\n"
    "                  [--mime | --yenc] [--groups-count K] [--first N] [--title TEXT]\n"
    "                  [--from TEXT] FILE...\n"
    "Every FILE becomes a uuencoded post of N parts (1 by default), or with --yenc a yEnc\n"
    "post of N parts; with --mime all FILEs become one base64 MIME article.\n";

constexpr uint64_t kMaxCount = 100000;  // parts or groups: far beyond any real post

struct Options {
    std::filesystem::path spool;
    gw::postenc::PostOptions post;
    int parts = 1;
    bool mime = false;
    bool yenc = false;
    std::optional<uint64_t> first;
    std::vector<std::filesystem::path> files;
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
        } else if (args.IsFlag()) {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            options.files.emplace_back(arg);
        }
    }
    if (options.spool.empty() || options.post.group.empty() || options.files.empty())
        throw std::invalid_argument("--spool, --group and at least one FILE are required");
    if (options.mime && options.yenc)
        throw std::invalid_argument("--mime and --yenc exclude each other");
    return options;
}

Attachment ReadAttachment(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {path.filename().string(),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

void Report(const std::string& group, const std::vector<uint64_t>& numbers,
            const std::string& what) {
    std::cout << group << " " << numbers.front();
    if (numbers.size() > 1) std::cout << "-" << numbers.back();
    std::cout << " " << what << "\n";
}

void Run(const Options& options) {
    gw::postenc::Spool spool(options.spool);
    if (options.first) spool.SetFirstNumber(options.post.group, *options.first);
    std::vector<Attachment> files;
    for (const auto& path : options.files) files.push_back(ReadAttachment(path));
    const std::string& group = options.post.group;
    if (options.mime) {
        gw::postenc::Article article = gw::postenc::MimePost(files, options.post);
        Report(group, gw::postenc::AddToSpool(spool, group, {article}), "MIME");
        return;
    }
    for (const Attachment& file : files) {
        auto articles = options.yenc
                            ? gw::postenc::YencPost(file, options.parts, options.post)
                            : gw::postenc::UuencodedPost(file, options.parts, options.post);
        Report(group, gw::postenc::AddToSpool(spool, group, articles), file.name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return gw::testnews::RunCommand("gw-postenc", kUsage, [&] {
        Run(ParseArguments(argc, argv));
        return 0;
    });
}
