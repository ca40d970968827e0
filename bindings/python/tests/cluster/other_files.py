"""A local file system whose reads and writes take their time, so that a test can kill a worker
while its task is reading or writing: the protocol slowfile://, imported by the workers when they
unpickle the file system of a task."""

import time

import fsspec
from fsspec.implementations.local import LocalFileOpener, LocalFileSystem

# The pause of each read and write call, in seconds.
PAUSE = 0.1


class SlowFile(LocalFileOpener):
    def read(self, *arguments):
        time.sleep(PAUSE)
        return super().read(*arguments)

    def readinto(self, buffer):
        time.sleep(PAUSE)
        return self.f.readinto(buffer)

    def write(self, data):
        written = super().write(data)
        time.sleep(PAUSE)
        return written


class SlowFileSystem(LocalFileSystem):
    protocol = "slowfile"

    @classmethod
    def _strip_protocol(cls, path):
        path = fsspec.utils.stringify_path(path)
        if path.startswith("slowfile://"):
            path = path[len("slowfile://"):]
        return super()._strip_protocol(path)

    def unstrip_protocol(self, name):
        return "slowfile://" + self._strip_protocol(name)

    def _open(self, path, mode="rb", block_size=None, **kwargs):
        path = self._strip_protocol(path)
        if self.auto_mkdir and "w" in mode:
            self.makedirs(self._parent(path), exist_ok=True)
        return SlowFile(path, mode, fs=self, **kwargs)


fsspec.register_implementation("slowfile", SlowFileSystem, clobber=True)
