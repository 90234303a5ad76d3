"""What the tests of the tree tools share: a tool of tools/ loaded as a module, and a small tree of
C++ files in a folder of its own, removed after each case."""

import importlib.util
import os
import tempfile
import unittest

SOURCE = os.environ.get("KAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def load_tool(module, file_name):
    """tools/FILE_NAME as the module MODULE."""
    found = importlib.util.spec_from_file_location(module, os.path.join(SOURCE, "tools", file_name))
    tool = importlib.util.module_from_spec(found)
    found.loader.exec_module(tool)
    return tool


class SmallTreeTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.root = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, path, *includes):
        """A header-like file at PATH under the tree that includes each of INCLUDES."""
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("#pragma once\n#include <string>\n")
            for include in includes:
                f.write(f'#include "{include}"\n')
