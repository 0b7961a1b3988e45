"""The system's own tools, found where Debian keeps them (/usr/sbin, /sbin)
also when PATH leaves those out, as an ordinary user's does."""
import os
import shutil

SYSTEM_DIRECTORIES = ("/usr/sbin", "/sbin")


def system_tool(name):
    """The path of the tool name, on PATH or in a system directory; name
    itself where there is none, so that running it fails naming it."""
    path = os.pathsep.join([os.environ.get("PATH", os.defpath), *SYSTEM_DIRECTORIES])
    return shutil.which(name, path=path) or name
