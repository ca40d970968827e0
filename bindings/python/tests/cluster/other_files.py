"""File systems for the tests that are not the machine's own as fsspec sees them, imported by the
workers when they unpickle a task's file system:
- streamfile:// is the local disk read and written through fsspec's file objects, as any other
  file system (s3://, hdfs://) is: flatcsv.dask then reads the bytes and feeds them to the
  library's conversion object;
- slowfile:// is the same with a pause in each read and write, so that a test can kill a worker
  while its task reads or writes."""

import time

import fsspec
from fsspec.implementations.local import LocalFileOpener, LocalFileSystem

# The pause of each read and write call of slowfile://, in seconds.
PAUSE = 0.1


class StreamFileSystem(LocalFileSystem):
    protocol = "streamfile"

    @classmethod
    def _strip_protocol(cls, path):
        path = fsspec.utils.stringify_path(path)
        if path.startswith(cls.protocol + "://"):
            path = path[len(cls.protocol + "://"):]
        return super()._strip_protocol(path)

    def unstrip_protocol(self, name):
        return self.protocol + "://" + self._strip_protocol(name)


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


class SlowFileSystem(StreamFileSystem):
    protocol = "slowfile"

    def _open(self, path, mode="rb", block_size=None, **kwargs):
        path = self._strip_protocol(path)
        if self.auto_mkdir and "w" in mode:
            self.makedirs(self._parent(path), exist_ok=True)
        return SlowFile(path, mode, fs=self, **kwargs)


for _system in (StreamFileSystem, SlowFileSystem):
    fsspec.register_implementation(_system.protocol, _system, clobber=True)
