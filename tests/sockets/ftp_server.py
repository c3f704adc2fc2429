#!/usr/bin/python3
"""An anonymous read-only FTP server (pyftpdlib) on 127.0.0.1 for the FtpClient tests.

Every command line received is appended to --commands. --three-line-greeting sends a greeting
of three lines with a short text line inside it; --no-password answers USER with 230;
--close-after-greeting drops the control connection after the greeting. A file named cut.bin
is sent only halfway, and its transfer ends with 426.
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

CUT_NAME = "cut.bin"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--commands", required=True)
    parser.add_argument("--three-line-greeting", action="store_true")
    parser.add_argument("--no-password", action="store_true")
    parser.add_argument("--close-after-greeting", action="store_true")
    args = parser.parse_args()

    class Handler(FTPHandler):
        def handle(self):
            self.on_connect()
            if args.three_line_greeting:
                self.push("220-Welcome to the test server\r\nok\r\n220-second line\r\n")
            self.respond("220 ready")
            if args.close_after_greeting:
                self.close_when_done()

        def pre_process_command(self, line, cmd, arg):
            with open(args.commands, "a") as log:
                log.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_USER(self, line):
            if not args.no_password:
                return super().ftp_USER(line)
            self.username = line
            self.handle_auth_success(
                self.authorizer.get_home_dir("anonymous"), "", "no password needed")

        def ftp_RETR(self, file):
            if os.path.basename(file) != CUT_NAME:
                return super().ftp_RETR(file)
            with open(file, "rb") as f:
                data = f.read()
            self.respond("150 sending half")
            self.data_channel.push(data[: len(data) // 2])
            self.data_channel.close_when_done()
            self.respond("426 Connection closed; transfer aborted.")

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root)
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.serve_forever()


main()
