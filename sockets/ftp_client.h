// FtpClient: a minimal FTP client that logs in anonymously on construction and fetches files
// in binary mode over active (PORT) data connections.
//
// Construction connects (through the SOCKS firewall when one is enabled) and logs in; Get
// fetches one file. Failures are thrown: the socket library's exceptions, ControlClosed when
// the server ends the control connection, an FTP reply code of 400 or more (300 or more
// where noted) as an int, a system error (errno) as an unsigned long for the local file.
// FtpResults sees every command sent and every reply line received, so that a derived class
// can show the dialogue. An object is used by one thread at a time.
#pragma once

#include <netinet/in.h>

#include "sockets/sockets.h"

class FtpClient {
  public:
    class ControlClosed {};  // the server closed the control connection
    class BadName {};        // a remote name that would end the command line early

    static constexpr int kReplyLineLength = 511;
    static constexpr int kCommandLength = 1023;
    static constexpr int kTransferBlock = 5120;
    static constexpr int kDataBacklog = 200;
    static constexpr int kDataConnectWaitSeconds = 30;
    static constexpr int kTypeLength = 31;

    // Connects to host:port, reads the greeting and logs in as anonymous.
    FtpClient(const char* host, unsigned short port);
    virtual ~FtpClient();
    FtpClient& operator=(FtpClient& other);  // takes the control connection from other

    virtual void FtpResults(const char* text);

    // Fetches remote into the file local. The file is written under a temporary name beside
    // it and takes its name only once the server reports the transfer complete, so a failed
    // transfer leaves an existing file as it was. A reply above 300 to RETR, or a completion
    // reply that is not 2xx, is thrown as an int; no data connection within
    // kDataConnectWaitSeconds throws WSAETIMEDOUT as an int.
    void Get(const char* remote, const char* local);
    // Announces a in a PORT command; a reply above 300 is thrown as an int.
    void Port(const sockaddr_in* a);
    void Directory(char*, char*, int) {}
    void Put(char*, char*) {}

  private:
    // One command and its reply: 0 for a code below 400, else -1 (code untouched when the
    // last line has no number). Throws ControlClosed.
    int SendCommand(int* code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // A whole reply, multi-line ones included; its last line is left in line.
    void ReadReply(char (&line)[kReplyLineLength + 1]);
    void ReadLine(char (&line)[kReplyLineLength + 1]);
    void LogIn();
    void DrainWelcome();
    // PORT, TYPE, RETR and the data, copied into file.
    void Fetch(const char* remote, int file);
    void ListenForData(InterSocket& listener);
    unsigned int AcceptDataConnection(InterSocket& listener);

    BufferSocket control_;
    char type_[kTypeLength + 1] = {};
    sockaddr_in local_{};
};
