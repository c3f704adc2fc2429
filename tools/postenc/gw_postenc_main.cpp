// gw-postenc: turns files into posts in a news spool.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace {

using gw::postenc::Attachment;
using gw::postenc::SubjectStyle;

constexpr const char* kUsage =
    "Usage: gw-postenc --spool DIR --group G [--parts N] [--style paren|bracket|of] [--mime]\n"
    "                  [--groups-count K] [--first N] [--title TEXT] [--from TEXT] FILE...\n"
    "Without --mime every FILE becomes a uuencoded post of N parts (1 by default); with\n"
    "--mime all FILEs become one base64 MIME article.\n";

struct Options {
    std::filesystem::path spool;
    gw::postenc::PostOptions post;
    int parts = 1;
    bool mime = false;
    std::optional<uint64_t> first;
    std::vector<std::filesystem::path> files;
};

uint64_t ParseNumber(const std::string& flag, const std::string& text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 1000000000)
        throw std::invalid_argument(flag + " needs a positive number, not '" + text + "'");
    return value;
}

SubjectStyle ParseStyle(const std::string& text) {
    if (text == "paren") return SubjectStyle::kParen;
    if (text == "bracket") return SubjectStyle::kBracket;
    if (text == "of") return SubjectStyle::kOf;
    throw std::invalid_argument("--style takes paren, bracket or of, not '" + text + "'");
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--spool") {
            options.spool = value();
        } else if (arg == "--group") {
            options.post.group = value();
        } else if (arg == "--parts") {
            options.parts = static_cast<int>(ParseNumber(arg, value()));
        } else if (arg == "--style") {
            options.post.style = ParseStyle(value());
        } else if (arg == "--mime") {
            options.mime = true;
        } else if (arg == "--groups-count") {
            options.post.groups_count = static_cast<int>(ParseNumber(arg, value()));
        } else if (arg == "--first") {
            options.first = ParseNumber(arg, value());
        } else if (arg == "--title") {
            options.post.title = value();
        } else if (arg == "--from") {
            options.post.from = value();
        } else if (arg.starts_with("--")) {
            throw std::invalid_argument("unknown option " + arg);
        } else {
            options.files.emplace_back(arg);
        }
    }
    if (options.spool.empty() || options.post.group.empty() || options.files.empty())
        throw std::invalid_argument("--spool, --group and at least one FILE are required");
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
        auto articles = gw::postenc::UuencodedPost(file, options.parts, options.post);
        Report(group, gw::postenc::AddToSpool(spool, group, articles), file.name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Run(ParseArguments(argc, argv));
        return 0;
    } catch (const std::invalid_argument& error) {
        std::cerr << "gw-postenc: " << error.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "gw-postenc: " << error.what() << "\n";
        return 1;
    }
}
