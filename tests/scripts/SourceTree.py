"""A tree of sources alone, for the floors' checks that read nothing but sources: an empty build beside it,
and the whole of it gone when the suite ends."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

FLOORS = Path(__file__).resolve().parents[2] / "scripts" / "floors"
TIMEOUT = 60


class SourceTree:
    def __init__(self, files):
        self.root = Path(tempfile.mkdtemp(prefix="floors-sources-"))
        atexit.register(shutil.rmtree, self.root, ignore_errors=True)
        self.source, self.build = self.root / "tree", self.root / "build"
        for path, text in files.items():
            (self.source / path).parent.mkdir(parents=True, exist_ok=True)
            (self.source / path).write_text(text)
        self.build.mkdir()
        (self.build / "floors.txt").write_text("")
        (self.build / "compile_commands.json").write_text("[]")

    def floors(self, *options):
        env = dict(os.environ, PELORIN_FLOORS_SOURCE=str(self.source))
        env.pop("PELORIN_FLOORS_ROOTS", None)
        run = subprocess.run([sys.executable, str(FLOORS), *options, str(self.build)], capture_output=True,
                             text=True, timeout=TIMEOUT, env=env)
        return run.returncode, run.stdout + run.stderr
