"""A fresh temporary folder for each test of the tool, removed after it, and whole-file helpers.

The tool's Python tests run from this folder, which Python puts first on the module path.
"""

import os
import tempfile
import unittest


class FolderTest(unittest.TestCase):
    """Gives each test `self.dir`; `prefix` starts the folder's name."""

    prefix = "flatcsv-"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix=self.prefix)
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()
