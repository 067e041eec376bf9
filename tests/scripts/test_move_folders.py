"""The folder mover (scripts/reshape/move-folders) on a small tree of its own: the moves, the
references it rewrites in C++, CMake, QML modules and docs, the tests' mirror, a second run that
changes nothing, and the mappings it refuses before changing anything."""
import os
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "reshape", "move-folders")

TREE = {
    "CMakeLists.txt": "add_subdirectory(app)\nadd_subdirectory(tests)\n",
    "app/CMakeLists.txt": "add_subdirectory(features)\nadd_subdirectory(bloc)\n",
    "app/bloc/CMakeLists.txt": ("vennari_library(vennari_bloc\n  SOURCES app_bloc.cpp user_bloc.cpp)\n"
                                "add_subdirectory(call)\n"),
    "app/bloc/app_bloc.cpp": '#include "app/bloc/user_bloc.h"\n#include "app/bloc/app_bloc.h"\n',
    "app/bloc/app_bloc.h": "#pragma once\n",
    "app/bloc/user_bloc.cpp": '#include "app/bloc/user_bloc.h"\n',
    "app/bloc/user_bloc.h": "#pragma once\n",
    "app/bloc/call/CMakeLists.txt": "vennari_library(vennari_call_bloc SOURCES call_bloc.cpp)\n",
    "app/bloc/call/call_bloc.cpp": '#include "app/bloc/call/call_bloc.h"\n',
    "app/bloc/call/call_bloc.h": "#pragma once\n",
    "app/features/CMakeLists.txt": "add_subdirectory(home/presentation/bloc)\nadd_subdirectory(home/presentation)\n",
    "app/features/home/presentation/bloc/CMakeLists.txt": "vennari_library(vennari_home_bloc SOURCES home_bloc.cpp)\n",
    "app/features/home/presentation/bloc/home_bloc.cpp": '#include "app/features/home/presentation/bloc/home_bloc.h"\n',
    "app/features/home/presentation/bloc/home_bloc.h": "#pragma once\n",
    "app/features/home/presentation/CMakeLists.txt": (
        "vennari_library(vennari_home\n  SOURCES home_face.cpp page_face.cpp)\n"
        "qt_add_qml_module(vennari_home\n  URI Vennari.Home\n  QML_FILES Home.qml Page.qml\n)\n"),
    "app/features/home/presentation/home_face.cpp": '#include "app/features/home/presentation/bloc/home_bloc.h"\n',
    "app/features/home/presentation/page_face.cpp": '#include "app/features/home/presentation/page_face.h"\n',
    "app/features/home/presentation/page_face.h": "#pragma once\nclass PageFace {\n  QML_ELEMENT\n};\n",
    "app/features/home/presentation/Home.qml": "Item {}\n",
    "app/features/home/presentation/Page.qml": "Item {}\n",
    "tests/CMakeLists.txt": "add_subdirectory(app/features/home/presentation/bloc)\n",
    "tests/app/features/home/presentation/bloc/CMakeLists.txt": "vennari_test(home_bloc_test SOURCES home_bloc_test.cpp)\n",
    "tests/app/features/home/presentation/bloc/home_bloc_test.cpp": '#include "app/features/home/presentation/bloc/home_bloc.h"\n',
    "docs/notes.md": "The holder is in `app/features/home/presentation/bloc/home_bloc.h`; users in app/bloc/user_bloc.h.\n"
                     "Beside it: `.../presentation/bloc`, and `.../presentation/Home.qml`.\n",
}

MAPPING = """# a comment
app/features/home/presentation/bloc -> app/features/home/bloc
app/bloc/call -> app/features/dial/bloc/call
app/bloc/user_* -> app/features/auth/user/bloc/user_*
app/features/home/presentation/Page* -> app/features/pages/presentation/Page*
app/features/home/presentation/page_face* -> app/features/pages/presentation/page_face*
"""


def run(*args, cwd):
    return subprocess.run(list(args), cwd=cwd, capture_output=True, text=True)


class MoveFolders(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        self.maps = tempfile.TemporaryDirectory()
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(self.root, path)), exist_ok=True)
            with open(os.path.join(self.root, path), "w", encoding="utf-8") as f:
                f.write(text)
        run("git", "init", "-q", cwd=self.root)
        run("git", "add", ".", cwd=self.root)
        run("git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "tree", cwd=self.root)

    def tearDown(self):
        self.scratch.cleanup()
        self.maps.cleanup()

    def move(self, mapping):
        path = os.path.join(self.maps.name, "folders.map")
        with open(path, "w", encoding="utf-8") as f:
            f.write(mapping)
        return run(SCRIPT, "--root", self.root, "--mapping", path, cwd=self.root)

    def read(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8") as f:
            return f.read()

    def state(self):
        """The tree as git sees it, with the working tree's contents."""
        run("git", "add", "-A", cwd=self.root)
        return run("git", "diff", "--cached", "HEAD", cwd=self.root).stdout

    def test_moves_and_rewrites_every_kind_of_reference(self):
        result = self.move(MAPPING)
        self.assertEqual(result.returncode, 0, result.stderr)
        expectations = [
            # (file after the move, text it must hold)
            ("app/features/home/bloc/home_bloc.cpp", '#include "app/features/home/bloc/home_bloc.h"'),
            ("app/features/home/presentation/home_face.cpp", '"app/features/home/bloc/home_bloc.h"'),
            ("app/features/CMakeLists.txt", "add_subdirectory(home/bloc)\n"),
            # a folder's build that now lies outside the including folder keeps its build folder
            ("app/bloc/CMakeLists.txt", "add_subdirectory(../features/dial/bloc/call call)"),
            # a file of a target moved elsewhere, by a text prefix
            ("app/bloc/CMakeLists.txt", "SOURCES app_bloc.cpp ../features/auth/user/bloc/user_bloc.cpp)"),
            ("app/bloc/app_bloc.cpp", '#include "app/bloc/app_bloc.h"\n#include "app/features/auth/user/bloc/user_bloc.h"'),
            ("app/features/dial/bloc/call/call_bloc.cpp", '"app/features/dial/bloc/call/call_bloc.h"'),
            # a QML file out of its module's folder keeps its resource path
            ("app/features/home/presentation/CMakeLists.txt",
             "set_source_files_properties(../../pages/presentation/Page.qml PROPERTIES QT_RESOURCE_ALIAS Page.qml)\n"
             "qt_add_qml_module(vennari_home"),
            ("app/features/home/presentation/CMakeLists.txt", "QML_FILES Home.qml ../../pages/presentation/Page.qml"),
            # a header of QML types out of its target's folder stays on the registrations' path
            ("app/features/home/presentation/CMakeLists.txt",
             "target_include_directories(vennari_home PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../../pages/presentation)"),
            # the tests mirror the tree
            ("tests/app/features/home/bloc/home_bloc_test.cpp", '"app/features/home/bloc/home_bloc.h"'),
            ("tests/CMakeLists.txt", "add_subdirectory(app/features/home/bloc)"),
            ("docs/notes.md", "`app/features/home/bloc/home_bloc.h`; users in app/features/auth/user/bloc/user_bloc.h."),
        ]
        for path, text in expectations:
            with self.subTest(path=path, text=text):
                self.assertIn(text, self.read(path))
        # an abbreviation of a moved folder cannot be spelled out: it is named, and left
        self.assertIn("docs/notes.md:2: .../presentation/bloc names a moved path", result.stderr)
        self.assertNotIn("Home.qml", result.stderr)
        for gone in ("app/features/home/presentation/bloc", "app/bloc/call", "app/bloc/user_bloc.h",
                     "tests/app/features/home/presentation/bloc"):
            self.assertFalse(os.path.exists(os.path.join(self.root, gone)), gone)

        before = self.state()
        again = self.move(MAPPING)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(self.state(), before, "a second run changed the tree")

    def test_refuses_a_mapping_it_cannot_apply_and_changes_nothing(self):
        cases = [
            ("app/bloc/user_bloc.h -> app/bloc/app_bloc.h\n", "there already"),
            ("app/bloc/user_bloc.h -> app/x.h\napp/bloc/user_bloc.cpp -> app/x.h\n", "both move"),
            ("app/bloc -> app/bloc/inner\n", "second run"),
            ("app/bloc -> app/a\napp/bloc -> app/b\n", "mapped twice"),
            ("app/bloc/user_* -> app/user\n", "`*`"),
            ("app/bloc\n", "old -> new"),
        ]
        for mapping, message in cases:
            with self.subTest(mapping=mapping):
                result = self.move(mapping)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.state(), "")


if __name__ == "__main__":
    unittest.main()
