"""The state of a directory, for the end-to-end tests that compare what a run
leaves with what was there before or what it must write: hidden entries are
included, and a link is recorded as a link, never followed."""

import os
import stat

from runner import read_file


def entry_content(path, dir_fd=None):
    """A regular file's bytes, or the kind of anything else: "fifo",
    "socket", "device", "dir", or ("link", target). path is relative to the
    directory dir_fd where that is given."""
    return _content(path, os.lstat(path, dir_fd=dir_fd), dir_fd)


def _content(path, st, dir_fd=None):
    if stat.S_ISREG(st.st_mode):
        if dir_fd is None:
            return read_file(path)
        fd = os.open(path, os.O_RDONLY, dir_fd=dir_fd)
        with open(fd, "rb") as f:
            return f.read()
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path, dir_fd=dir_fd))
    if stat.S_ISFIFO(st.st_mode):
        return "fifo"
    if stat.S_ISSOCK(st.st_mode):
        return "socket"
    if stat.S_ISDIR(st.st_mode):
        return "dir"
    return "device"


def directory_files(path):
    """name -> entry_content for every entry of path."""
    return {name: entry_content(os.path.join(path, name)) for name in sorted(os.listdir(path))}


def directory_state(path):
    """name -> (content, mode, uid, gid, links) for every entry of path:
    content as entry_content gives it; mode holds the permission, set-id and
    sticky bits."""
    state = {}
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        st = os.lstat(full)
        state[name] = (_content(full, st), oct(stat.S_IMODE(st.st_mode)), st.st_uid, st.st_gid,
                       st.st_nlink)
    return state


def tree_files(root):
    """path -> entry_content for every entry under root, at any depth; each
    path is relative to root. Each directory is read through a descriptor of
    its own, so that a path longer than the system takes is no obstacle."""
    files = {}
    for top, dirs, names, top_fd in os.fwalk(root):
        for name in dirs + names:
            files[os.path.relpath(os.path.join(top, name), root)] = entry_content(name, top_fd)
    return files
