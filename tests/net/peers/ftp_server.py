#!/usr/bin/python3
"""pyftpdlib on 127.0.0.1 with an ephemeral port, printed on the first line.

usage: ftp_server.py ROOT USER PASSWORD [FULL_AFTER [UPLOAD_BYTES_PER_SECOND [STALL [LOGIN_FOLDER]]]]

With FULL_AFTER, the disk is full once that many files have been stored: every later
upload fails while it writes, as on a full disk ("-": never full). With a rate, uploads
are read no faster than that (a slow line), so that a test can catch one in flight ("-":
no limit). With STALL ("PASS" or "STOR"), the first such command is never answered, so
that a test can stop a client there ("stalled PASS" is printed then); a STOR first opens
its file (emptying it), as servers do before they answer. Later connections are served
as usual ("-": no stall).
With LOGIN_FOLDER (a folder under ROOT, "/home/cam"), a login starts there rather than at
the root, as on servers whose users log in to their home folder.
"""
import errno
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class FullFile:
    def __init__(self, f):
        self._f = f
        self.name = f.name
        self.closed = False

    def write(self, data):
        raise OSError(errno.ENOSPC, "No space left on device")

    def close(self):
        self.closed = True
        self._f.close()


class FillingFS(AbstractedFS):
    room = None  # files that still fit; None: no limit

    def open(self, filename, mode):
        f = super().open(filename, mode)
        if "w" not in mode or FillingFS.room is None:
            return f
        if FillingFS.room > 0:
            FillingFS.room -= 1
            return f
        return FullFile(f)


class FullDiskDTP(DTPHandler):
    """Answers a failed write as vsftpd does on a full disk."""

    def handle_error(self):
        if isinstance(sys.exc_info()[1], OSError):
            self._resp = ("451 Failure writing to local file.", logging.getLogger().warning)
            self.close()
        else:
            super().handle_error()


class StallingHandler(FTPHandler):
    stall = None  # the command left unanswered once
    login_folder = None

    def on_login(self, username):
        if StallingHandler.login_folder:
            self.fs.cwd = StallingHandler.login_folder

    def ftp_PASS(self, line):
        if StallingHandler.stall == "PASS":
            StallingHandler.stall = None
            print("stalled PASS", flush=True)
            return
        return super().ftp_PASS(line)

    def ftp_STOR(self, file, mode="w"):
        if StallingHandler.stall == "STOR":
            StallingHandler.stall = None
            self._stalled = self.run_as_current_user(self.fs.open, file, mode + "b")
            print("stalled STOR", flush=True)
            return
        return super().ftp_STOR(file, mode)


def main():
    root, user, password = sys.argv[1:4]
    if len(sys.argv) > 4 and sys.argv[4] != "-":
        FillingFS.room = int(sys.argv[4])
    logging.basicConfig(level=logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = StallingHandler
    if len(sys.argv) > 6 and sys.argv[6] != "-":
        StallingHandler.stall = sys.argv[6]
    if len(sys.argv) > 7 and sys.argv[7] != "-":
        StallingHandler.login_folder = sys.argv[7]
    handler.authorizer = authorizer
    handler.abstracted_fs = FillingFS
    handler.dtp_handler = FullDiskDTP
    if len(sys.argv) > 5 and sys.argv[5] != "-":
        ThrottledDTPHandler.read_limit = int(sys.argv[5])
        handler.dtp_handler = ThrottledDTPHandler
    handler.auth_failed_timeout = 0.1  # a refused login answers at once
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 256
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
