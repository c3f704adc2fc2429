// A document root in a temporary directory and a cWebd serving it on 127.0.0.1 at a port the
// system picks.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http_client.h"
#include "temp_dir.h"
#include "web/webd.h"

namespace gw::test {

inline uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

class WebFixture : public ::testing::Test {
  protected:
    // A server on the fixture's root; the root given to cWebd ends in '/', so it is served.
    std::unique_ptr<cWebd> Serve(int threads = 2, int accessEnabled = 0,
                                 std::vector<uint32_t> accessList = {}) {
        auto server = std::make_unique<cWebd>(RootArgument().c_str(), 0, threads, accessEnabled,
                                              accessList, Ip("127.0.0.1"));
        EXPECT_TRUE(server->IsListening()) << "error " << server->ListenError();
        return server;
    }
    std::string RootArgument() const { return root_.path().string() + "/"; }

    std::filesystem::path Add(const std::string& relative, const std::string& bytes = "x") {
        std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path, bytes);
        return path;
    }
    // A description file as the download path writes it: the subject and a NUL.
    void Describe(const std::string& directory, const std::string& name, const std::string& subject,
                  const std::string& extension = ".DSC") {
        Add(directory + "DSC/" + name + extension, subject + std::string(1, '\0'));
    }

    TempDir root_;
};

}  // namespace gw::test
