// A test news server over a spool of its own, with articles that carry only the headers the
// scan looks at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/spool.h"

namespace gw::test {

class NewsSite {
  public:
    NewsSite() : spool_(dir_.path()), server_(dir_.path()) {}

    // One article per subject, numbered from the group's next number.
    void Post(const std::string& group, const std::vector<std::string>& subjects) {
        for (const std::string& subject : subjects) {
            spool_.AddArticle(
                group,
                {{"From", "poster@example.invalid"}, {"Newsgroups", group}, {"Subject", subject}},
                "a line of the body\n");
        }
    }
    void SetFirstNumber(const std::string& group, uint64_t first) {
        spool_.SetFirstNumber(group, first);
    }

    testnews::NewsServer& server() { return server_; }
    uint16_t Start() {
        server_.Start();
        return server_.port();
    }

    // The commands of each connection, in order.
    std::vector<std::vector<std::string>> Commands() const {
        std::vector<std::vector<std::string>> all;
        for (const auto& connection : server_.Connections()) all.push_back(connection.commands);
        return all;
    }

  private:
    TempDir dir_;
    postenc::Spool spool_;
    testnews::NewsServer server_;
};

}  // namespace gw::test
