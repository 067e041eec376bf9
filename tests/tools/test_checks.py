"""Tests of the tree checks in scripts/checks: each fails on a planted violation, passes on a
clean tree. Each case builds a small repository in a temporary folder. The checks of this tree
itself are steps of scripts/test, not repeated here."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LAYERS = os.path.join(ROOT, "scripts", "checks", "layers")
FORMAT = os.path.join(ROOT, "scripts", "checks", "format")

TABLE = """# Notes

## Layers

| rank | areas | what |
|---|---|---|
| 0 | `platform` | bottom |
| 10 | `app/utils` | leaves |
| 20 | `app/entities`, `app/features/**/domain` | entities |
| 30 | `app/sip/syntax`, `app/app_storage` | storage |
| 31 | `app/sip` | the rest of sip |
| 50 | `app/features/**/bloc` | state holders |
| 60 | `app/features/**/presentation` | views |

## Feature families

| family | domain | data | state holders | views | binding |
|---|---|---|---|---|---|
| `app/features/auth` | | | sign-in | Vennari.Auth | |
| `app/features/auth/user` | the user | | | | |

## Next section

| 99 | `app/entities` | not part of the table |
| `app/features/notes` | not a family: another section |
"""


class TreeCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vennari-checks-")
        os.makedirs(os.path.join(self.root, "docs"))
        with open(os.path.join(self.root, "docs", "architecture.md"), "w") as doc:
            doc.write(TABLE)
        subprocess.run(["git", "init", "-q", self.root], check=True)

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def run_check(self, script):
        return subprocess.run([script, "--root", self.root], capture_output=True, text=True)


class LayersTest(TreeCase):
    def test_clean_tree_passes(self):
        self.write("platform/clock.h", "#pragma once\n#include <chrono>\n")
        self.write("app/utils/text.h", '#include "platform/clock.h"\n')
        self.write("app/entities/call.h", '#include "app/utils/text.h"\n#include "app/entities/x.h"\n')
        self.write("app/features/auth/user/domain/user.h", '#include "app/entities/call.h"\n')
        self.write("app/sip/ua.h", '#include "app/sip/syntax/uri.h"\n#include "app/sip/dialog/d.h"\n')
        self.write("app/sip/dialog/d.h", '#include "app/sip/ua.h"\n')  # inside one area: allowed
        self.write("app/sip/syntax/uri.h", '#include "app/utils/text.h"\n')
        self.write("app/features/CMakeLists.txt", "")
        self.write("app/features/auth/bloc/login.h", '#include "app/features/auth/user/domain/user.h"\n')
        self.write("app/features/auth/presentation/pages/login_face.h", '#include "app/features/auth/bloc/login.h"\n')
        result = self.run_check(LAYERS)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("every feature family keeps its parts", result.stdout)

    def test_violations_fail(self):
        cases = [
            ("upward include", {"app/utils/text.h": '#include "app/entities/call.h"\n',
                                "app/entities/call.h": ""},
             "app/utils/text.h: includes app/entities/call.h upward"),
            ("syntax reaches the user agent", {"app/sip/syntax/uri.h": '#include "app/sip/ua.h"\n',
                                               "app/sip/ua.h": ""},
             "(app/sip/syntax, rank 30 -> app/sip, rank 31)"),
            ("cycle at one rank", {"app/entities/call.h": '#include "app/features/auth/user/domain/user.h"\n',
                                   "app/features/auth/user/domain/user.h": '#include "app/entities/call.h"\n'},
             "cycle between areas app/entities, app/features/auth/user/domain"),
            ("two domains in a cycle", {"app/features/a/domain/a.h": '#include "app/features/b/domain/b.h"\n',
                                        "app/features/b/domain/b.h": '#include "app/features/a/domain/a.h"\n'},
             "cycle between areas app/features/a/domain, app/features/b/domain"),
            ("file in no area", {"app/newthing/x.cpp": ""}, "app/newthing/x.cpp: in no area"),
            ("include of a file in no area", {"app/utils/t.h": '#include "app/other/y.h"\n'},
             "includes app/other/y.h, which is in no area"),
            ("a folder beside a family's parts", {"app/features/auth/blocs/login.h": ""},
             "app/features/auth/blocs: not a part of its family"),
            ("a feature folder that is no family", {"app/features/notes/bloc/notes.h": ""},
             "app/features/notes: a folder under app/features that is no family"),
            ("a source beside a family's parts", {"app/features/auth/login.cpp": ""},
             "app/features/auth/login.cpp: a source beside the family's parts"),
            ("a family of the table with no folder", {"app/features/auth/bloc/login.h": ""},
             "app/features/auth/user: a family of the table with no folder"),
            ("a state holder reaches a view", {"app/features/auth/bloc/login.h": '#include "app/features/auth/presentation/f.h"\n',
                                               "app/features/auth/presentation/f.h": ""},
             "(app/features/auth/bloc, rank 50 -> app/features/auth/presentation, rank 60)"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                for path, text in files.items():
                    self.write(path, text)
                result = self.run_check(LAYERS)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)


    def test_families_table_is_read_and_checked(self):
        self.write("app/features/auth/user/domain/user.h", "")
        cases = [
            ("| `app/features/auth/user` |", "| `app/features/login/user` |", "a family under no family"),
            ("## Feature families", "## Families", "no '## Feature families' table"),
        ]
        for old, new, expected in cases:
            with self.subTest(expected):
                with open(os.path.join(self.root, "docs", "architecture.md"), "w") as doc:
                    doc.write(TABLE.replace(old, new))
                result = self.run_check(LAYERS)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(expected, result.stdout + result.stderr)


@unittest.skipUnless(shutil.which("clang-format-14") or shutil.which("clang-format"), "no clang-format")
class FormatTest(TreeCase):
    def setUp(self):
        super().setUp()
        shutil.copy(os.path.join(ROOT, ".clang-format"), self.root)

    def test_formatted_file_passes_and_planted_violation_fails(self):
        self.write("app/a.cpp", "int answer() {\n    return 42;\n}\n")
        self.assertEqual(self.run_check(FORMAT).returncode, 0)
        self.write("app/b.h", "int  planted ;\n")
        result = self.run_check(FORMAT)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("app/b.h", result.stdout)
        self.assertNotIn("app/a.cpp", result.stdout)


if __name__ == "__main__":
    unittest.main()
