#!/usr/bin/python3
"""A slow, or hung, drive for the end-to-end test: a read-only passthrough FUSE file system.

    slowfs.py [--rate BYTES_PER_SECOND] [--hang NAME]... [--release PATH] SOURCE MOUNTPOINT

Mounts SOURCE at MOUNTPOINT and stays in the foreground until the mount is unmounted
(fusermount3 -u MOUNTPOINT). The drive delivers RATE bytes a second in all (default 1000000): a
read takes its length divided by the rate, after the reads before it, as on one slow cable. (The
kernel asks in pieces of at most 128 KiB, and reads ahead with several at once: each sleeping on
its own would deliver a file three to four times faster.) Reads of a file whose last path component is a NAME given to --hang never return until
the file system is unmounted or the file PATH (default SOURCE/.release) appears; then they fail
with EIO, as a drive that went away. Each request runs on its own thread, so a hung read holds
up no other file. Names are passed on byte for byte (also those that are not UTF-8).

The kernel keeps a process whose read hangs in userspace waiting, even when it is killed, until
the read is answered: the script that mounts this releases the hang (PATH) or ends this process
(which aborts the connection and fails every waiting read) before it ends the viewer.
"""
import argparse
import errno
import os
import stat
import sys
import threading
import time

try:
    from fuse import FUSE, FuseOSError, Operations  # fusepy from PyPI
except ImportError:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy

# Latin-1 maps every byte to one character and back, so paths reach the source unchanged.
ENCODING = "latin-1"


def native(path):
    return path.encode(ENCODING)


class SlowFs(Operations):
    # The attributes' names begin with an underscore: fusepy calls any attribute that is named
    # like a FUSE operation (lock, release, ...) as that operation.
    def __init__(self, source, rate, hang, release):
        self._source = os.fsencode(os.path.realpath(source))
        self._rate = float(rate)
        self._hang = {os.fsencode(name) for name in hang}
        self._release_file = release
        self._released = threading.Event()
        # When the drive has delivered what was asked of it so far.
        self._lock = threading.Lock()
        self._busy_until = 0.0

    def _real(self, path):
        return self._source + native(path)

    # --- metadata ---------------------------------------------------------------------------

    def getattr(self, path, fh=None):
        try:
            info = os.lstat(self._real(path))
        except OSError as error:
            raise FuseOSError(error.errno) from None
        attrs = {key: getattr(info, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
            "st_ctime")}
        # Read-only: no write bits.
        attrs["st_mode"] &= ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH)
        return attrs

    def readdir(self, path, fh):
        entries = [(".", None, 0), ("..", None, 0)]
        try:
            with os.scandir(self._real(path)) as it:
                for entry in it:
                    try:
                        mode = entry.stat(follow_symlinks=False).st_mode
                    except OSError:
                        continue
                    # The mode gives the entry's type in the listing (d_type).
                    entries.append((entry.name.decode(ENCODING), {"st_mode": mode}, 0))
        except OSError as error:
            raise FuseOSError(error.errno) from None
        return entries

    def readlink(self, path):
        try:
            return os.readlink(self._real(path)).decode(ENCODING)
        except OSError as error:
            raise FuseOSError(error.errno) from None

    def statfs(self, path):
        info = os.statvfs(self._real(path))
        return {key: getattr(info, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree",
            "f_favail", "f_flag", "f_namemax")}

    # --- files --------------------------------------------------------------------------------

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_TRUNC | os.O_APPEND):
            raise FuseOSError(errno.EROFS)
        try:
            return os.open(self._real(path), os.O_RDONLY | os.O_CLOEXEC)
        except OSError as error:
            raise FuseOSError(error.errno) from None

    def read(self, path, size, offset, fh):
        if os.path.basename(native(path)) in self._hang:
            self._wait_for_release()
            raise FuseOSError(errno.EIO)
        try:
            data = os.pread(fh, size, offset)
        except OSError as error:
            raise FuseOSError(error.errno) from None
        if data:
            with self._lock:
                start = max(time.monotonic(), self._busy_until)
                self._busy_until = start + len(data) / self._rate
                done = self._busy_until
            time.sleep(max(0.0, done - time.monotonic()))
        return data

    def release(self, path, fh):
        os.close(fh)
        return 0

    def destroy(self, path):
        self._released.set()

    def _wait_for_release(self):
        while not self._released.wait(0.1):
            if os.path.exists(self._release_file):
                self._released.set()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rate", type=float, default=1000000,
                        help="bytes per second (default 1000000)")
    parser.add_argument("--hang", action="append", default=[], metavar="NAME",
                        help="reads of files with this last path component never return")
    parser.add_argument("--release", metavar="PATH",
                        help="hung reads fail once this file exists (default SOURCE/.release)")
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    args = parser.parse_args()
    if args.rate <= 0:
        parser.error("--rate must be positive")
    if not os.path.isdir(args.source):
        parser.error(f"{args.source}: no folder")
    release = args.release or os.path.join(args.source, ".release")
    operations = SlowFs(args.source, args.rate, args.hang, release)
    # The kernel checks permissions from the modes (default_permissions); the page cache is
    # dropped at each open, so every display reads through the slow reads again.
    FUSE(operations, args.mountpoint, encoding=ENCODING, foreground=True, nothreads=False,
         ro=True, default_permissions=True, fsname="slowfs", subtype="slowfs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
