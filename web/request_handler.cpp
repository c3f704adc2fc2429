#include "web/request_handler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "web/document_root.h"
#include "web/http_response.h"
#include "web/listing_pages.h"
#include "web/request_line.h"
#include "web/response_writer.h"
#include "web/send_file.h"

namespace gw::web {
namespace {

constexpr size_t kMaxFullPath = 1023;
constexpr const char* kClosingAfterSearch =
    "<h2> How about some more Binaries? </h2></html>\r\n\r\n";
constexpr const char* kClosingAfterMore = "<h2> How about some Binaries? </h2></html>\r\n\r\n";

// The number a ".more" name begins with, read as atoi reads it but held to the int range.
int PageStart(const std::string& name) {
    long value = std::strtol(name.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// The line as it goes to the log: without its line end, control characters shown as '?'.
std::string Printable(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return line;
}

class Request {
  public:
    Request(ResponseWriter& out, Site& site, RequestTarget target)
        : out_(out),
          site_(site),
          root_(site.root),
          target_(std::move(target)),
          pathText_(root_ + target_.directory) {}

    // Writes the answer into out_; returns the file body that follows it, if any.
    std::optional<FileBody> Answer();

  private:
    std::optional<FileBody> AnswerFile();
    // Opens the directory part; sends 404 and returns false when it leads out of the root.
    bool OpenDirectory();
    void ListingPage(std::string_view pattern, int start, const char* closing);

    ResponseWriter& out_;
    Site& site_;
    const std::string& root_;
    RequestTarget target_;
    std::string pathText_;  // root and directory part, for the length limits
    UniqueFd rootFd_;
    UniqueFd directoryFd_;
};

std::optional<FileBody> Request::Answer() {
    rootFd_ = OpenRoot(root_);
    if (!OpenDirectory()) return std::nullopt;
    const std::string& name = target_.name;
    if (name.find("directory") != std::string::npos) {
        SendPageHeader(out_);
        ListDirectories(out_, {directoryFd_.get(), pathText_});
    } else if (name.find(".more") != std::string::npos || name.find(".MORE") != std::string::npos) {
        ListingPage("", PageStart(name), kClosingAfterMore);
    } else if (IsTemporaryName(name)) {
        SendStatus(out_, 404);
    } else {
        return AnswerFile();
    }
    return std::nullopt;
}

bool Request::OpenDirectory() {
    if (!rootFd_.valid()) return true;
    OpenResult opened = OpenBeneath(rootFd_.get(), target_.directory, O_PATH | O_DIRECTORY);
    if (opened.status == OpenStatus::Outside) {
        SendStatus(out_, 404);
        return false;
    }
    directoryFd_ = std::move(opened.fd);
    return true;
}

std::optional<FileBody> Request::AnswerFile() {
    const std::string fullPath = pathText_ + target_.name;
    const std::string relative = target_.directory + target_.name;
    OpenResult found;
    if (directoryFd_.valid() && fullPath.size() <= kMaxFullPath && !target_.name.empty()) {
        found = OpenBeneath(rootFd_.get(), relative, O_PATH);
    }
    if (found.status == OpenStatus::Outside) {
        SendStatus(out_, 404);
        return std::nullopt;
    }
    struct stat info {};
    if (!found.fd.valid() || fstat(found.fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        ListingPage(target_.name, 0, kClosingAfterSearch);
        return std::nullopt;
    }
    // Only regular files: a pipe or a device could block the worker or never end.
    OpenResult file;
    if (S_ISREG(info.st_mode)) file = OpenBeneath(rootFd_.get(), relative, O_RDONLY | O_NONBLOCK);
    if (file.fd.valid()) return StartFile(out_, std::move(file.fd), fullPath);
    SendStatus(out_, 403);
    return std::nullopt;
}

void Request::ListingPage(std::string_view pattern, int start, const char* closing) {
    SendPageHeader(out_);
    ListPage(out_, {directoryFd_.get(), pathText_}, pattern, start, site_.subjects);
    out_.Append(closing);
}

}  // namespace

std::optional<FileBody> HandleRequest(const RequestStart& request, ResponseWriter& out,
                                      Site& site) {
    std::printf("%s\n", Printable(std::string(request.line())).c_str());
    RequestTarget target;
    if (request.tooLong() || ParseRequest(request.line(), target) != 0) {
        SendStatus(out, 400);
        return std::nullopt;
    }
    if (target.method.find("GET") == std::string::npos) {
        SendStatus(out, 401);
        return std::nullopt;
    }
    CleanPath(target.directory);
    RemoveDotDot(target.name);
    std::printf("Path: %s \n", target.directory.c_str());
    return Request(out, site, std::move(target)).Answer();
}

}  // namespace gw::web
