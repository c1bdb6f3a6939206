#!/usr/bin/env python3
"""The layering check finds each kind of violation in a small tree and accepts clean includes."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_layering.py"

# (file, line it contains, expected complaint or None for an accepted include)
CASES = [
    ("engine/a.cpp", '#include "app/core/controller.h"', "engine must not include"),
    ("engine/a.cpp", '#include "engine/format/block_codec.h"', None),
    ("engine/a.cpp", "#include <QString>", "toolkit or bus header"),
    ("platform/a.cpp", '#include "crypto/aes.h"', "platform must not include"),
    ("history/a.cpp", '#include "engine/archive_update.h"', None),
    ("history/a.cpp", '#include "engine/update/shadow_file.h"', "engine-internal header"),
    ("app/core/a.cpp", '#include "app/cli/console_ui.h"', "app/core must not include"),
    ("app/core/a.cpp", "#include <glib.h>", "toolkit or bus header"),
    ("app/core/a.cpp", "#include <dbus/dbus.h>", "toolkit or bus header"),
    ("app/cli/a.cpp", '#include "app/core/controller.h"', None),
    ("app/cli/a.cpp", '#include "app/qt/main_window.h"', "app/cli must not include"),
    ("app/qt/a.cpp", "#include <QMainWindow>", None),
    ("app/program/main.cpp", '#include "app/qt/window_front_end.h"', None),
    ("app/program/main.cpp", "#include <QApplication>", "toolkit or bus header"),
    ("app/core/a.cpp", '#include "app/program/x.h"', "app/core must not include"),
    ("app/qt/a.cpp", '#include "app/dbus/service.h"', "app/qt must not include"),
    ("app/keyring/a.cpp", "#include <libsecret/secret.h>", None),
    ("app/core/a.cpp", "#include <libsecret/secret.h>", "toolkit or bus header"),
    ("app/core/a.cpp", '#include "app/keyring/store.h"', "app/core must not include"),
    ("app/program/main.cpp", '#include "app/keyring/store.h"', None),
    ("shellext/a.cpp", '#include "engine/archive_update.h"', "shellext must not include"),
    ("shellext/a.cpp", "#include <gio/gio.h>", "toolkit or bus header"),
    ("shellext/nautilus/a.cpp", "#include <libnautilus-extension/nautilus-extension.h>", None),
    ("tests/engine/a_test.cpp", '#include "engine/format/block_codec.h"', None),
    ("tests/history/a_test.cpp", '#include "engine/format/block_codec.h"',
     "engine-internal header"),
    ("tests/crypto/a_test.cpp", '#include "engine/archive_update.h"', "crypto must not include"),
    ("bench/a.cpp", '#include "engine/pipeline/worker_pool.h"', None),
]


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True,
                          text=True)


def main():
    failures = []
    for path, line, complaint in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            tree = pathlib.Path(tmp)
            (tree / path).parent.mkdir(parents=True)
            (tree / path).write_text(f"// fixture\n{line}\n")
            result = run(tree)
            if complaint is None:
                ok = result.returncode == 0
            else:
                ok = result.returncode == 1 and f"{path}:2: " in result.stdout \
                    and complaint in result.stdout
            if not ok:
                failures.append(f"{path} / {line}: exit {result.returncode}\n{result.stdout}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
