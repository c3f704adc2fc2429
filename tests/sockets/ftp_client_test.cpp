// FtpClient against real FTP servers on loopback: pyftpdlib with scripted faults, and vsftpd,
// so that two independent servers agree with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ftp_servers.h"
#include "loopback.h"
#include "sockets/ftp_client.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// Deterministic bytes of every value, NULs and line ends included.
std::string Binary(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

// Keeps the dialogue as FtpResults hands it over.
class RecordingClient : public FtpClient {
  public:
    using FtpClient::FtpClient;
    void FtpResults(const char* text) override { dialogue.emplace_back(text); }
    bool Saw(const std::string& text) const {
        return std::find(dialogue.begin(), dialogue.end(), text) != dialogue.end();
    }
    std::vector<std::string> dialogue;
};

// Files in dir other than the one expected: leftovers of a failed transfer.
std::vector<std::string> OtherFiles(const fs::path& dir, const std::string& expected) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != expected) names.push_back(entry.path().filename());
    }
    return names;
}

bool StartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

// The greeting holds a line without a code ("ok"): it must not end the greeting early.
TEST(FtpClientTest, LogsInPastAThreeLineGreetingAndFetchesABinaryFile) {
    PyFtpServer server({"--three-line-greeting"});
    const std::string bytes = Binary(300000);
    server.Offer("picture.bin", bytes);
    TempDir local;
    RecordingClient client("127.0.0.1", server.port());
    client.Get("picture.bin", (local / "picture.bin").c_str());

    EXPECT_TRUE(ReadFile(local / "picture.bin") == bytes);
    EXPECT_TRUE(OtherFiles(local.path(), "picture.bin").empty());
    const std::vector<std::string> commands = server.Commands();
    ASSERT_GE(commands.size(), 6u);
    EXPECT_EQ(commands[0], "USER anonymous");
    EXPECT_EQ(commands[1], "PASS gleanwire@");
    EXPECT_EQ(commands[2], "TYPE I");
    EXPECT_TRUE(commands[3].starts_with("PORT 127,0,0,1,")) << commands[3];
    EXPECT_EQ(commands[5], "RETR picture.bin");
    EXPECT_TRUE(client.Saw("RETR picture.bin"));
    EXPECT_TRUE(StartsWith(client.dialogue, "226 "));
}

TEST(FtpClientTest, ServerThatNeedsNoPasswordGetsNone) {
    PyFtpServer server({"--no-password"});
    server.Offer("a.txt", "text\r\n");
    TempDir local;
    FtpClient client("127.0.0.1", server.port());
    client.Get("a.txt", (local / "a.txt").c_str());
    EXPECT_EQ(ReadFile(local / "a.txt"), "text\r\n");
    EXPECT_FALSE(StartsWith(server.Commands(), "PASS"));
}

// Failed fetches throw and leave an older file of the same name, and nothing else, behind.
TEST(FtpClientTest, FailedFetchesKeepTheOldFile) {
    PyFtpServer server;
    server.Offer("cut.bin", Binary(200000));
    TempDir local;
    const fs::path target = local / "kept.bin";
    WriteFile(target, "old contents");
    FtpClient client("127.0.0.1", server.port());
    struct Case {
        const char* remote;
        int code;
    };
    for (const Case& c : {Case{"missing.bin", 550}, Case{"cut.bin", 426}}) {
        SCOPED_TRACE(c.remote);
        try {
            client.Get(c.remote, target.c_str());
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_TRUE(OtherFiles(local.path(), "kept.bin").empty());
    }
    // A name that would smuggle a second command in is refused before anything is sent.
    EXPECT_THROW(client.Get("x\r\nDELE cut.bin", target.c_str()), FtpClient::BadName);
    EXPECT_FALSE(StartsWith(server.Commands(), "DELE"));
    EXPECT_TRUE(OtherFiles(local.path(), "kept.bin").empty());
}

TEST(FtpClientTest, PortSpellsAddressAndPortBytes) {
    PyFtpServer server;
    FtpClient client("127.0.0.1", server.port());
    sockaddr_in foreign{};
    foreign.sin_family = AF_INET;
    foreign.sin_port = htons(1025);
    inet_pton(AF_INET, "10.0.0.1", &foreign.sin_addr);
    // The server will not connect elsewhere than to its client: the refusal is thrown.
    try {
        client.Port(&foreign);
        ADD_FAILURE() << "no exception";
    } catch (int code) {
        EXPECT_GT(code, 300);
    }
    EXPECT_TRUE(StartsWith(server.Commands(), "PORT 10,0,0,1,4,1"));
}

TEST(FtpClientTest, ControlConnectionClosedDuringLoginIsAnError) {
    PyFtpServer server({"--close-after-greeting"});
    EXPECT_THROW(FtpClient("127.0.0.1", server.port()), FtpClient::ControlClosed);
}

// One line from a scripted peer, without its line end; "" when the peer closed.
std::string ReadCommand(int fd) {
    std::string line;
    char byte;
    while (recv(fd, &byte, 1, 0) == 1 && byte != '\n') line += byte;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Connects from the given local address to 127.0.0.1:port, sends text and closes.
void SendFrom(const char* from, unsigned short port, const std::string& text) {
    UniqueFd data(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local = Loopback(0);
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in target = Loopback(port);
    if (bind(data.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(data.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        throw std::runtime_error("data connection failed");
    }
    SendAll(data.get(), text);
}

// A scripted server whose data port is first reached by a stranger: only the server's own
// data connection is taken.
TEST(FtpClientTest, DataConnectionFromAnotherAddressIsTurnedAway) {
    LoopbackListener listener;
    std::thread server([&listener] {
        UniqueFd control = listener.Accept();
        SendAll(control.get(), "220 stub\r\n");
        unsigned short dataPort = 0;
        for (std::string command; !(command = ReadCommand(control.get())).empty();) {
            unsigned a, b, c, d, high, low;
            if (std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &high,
                            &low) == 6) {
                dataPort = static_cast<unsigned short>(high << 8 | low);
            }
            if (command.starts_with("RETR")) {
                SendAll(control.get(), "150 sending\r\n");
                SendFrom("127.0.0.2", dataPort, "stranger's bytes");
                SendFrom("127.0.0.1", dataPort, "the server's bytes");
                SendAll(control.get(), "226 done\r\n");
            } else {
                SendAll(control.get(),
                        command.starts_with("USER") ? "331 go on\r\n" : "200 ok\r\n");
            }
        }
    });
    TempDir local;
    {
        FtpClient client("127.0.0.1", listener.port());
        client.Get("file", (local / "file").c_str());
    }
    server.join();
    EXPECT_EQ(ReadFile(local / "file"), "the server's bytes");
}

TEST(FtpClientTest, VsftpdAgrees) {
    Vsftpd server;
    const std::string bytes = Binary(100000);
    server.Offer("data.bin", bytes);
    TempDir local;
    FtpClient client("127.0.0.1", server.port());
    client.Get("data.bin", (local / "data.bin").c_str());
    EXPECT_TRUE(ReadFile(local / "data.bin") == bytes);
    EXPECT_THROW(client.Get("absent.bin", (local / "absent.bin").c_str()), int);
    EXPECT_FALSE(fs::exists(local / "absent.bin"));
}

}  // namespace
}  // namespace gw::test
