"""build.sh in a tree of its own whose build is a small ninja file: builds of one folder take turns
through the lock, a build that waits past the lock's short wait says so and starts only once the
other ends; ./run.sh's build says where its log is before its first step and how far it is, at a
terminal and elsewhere, and stops at Ctrl-C and Ctrl-\\ at a terminal without building again; and
the copy the runner's files go through replaces a file whose content changed by a rename and
leaves one whose content is the same as it is."""

import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

_source = os.environ.get("KAVRO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
WAITING = "waiting for another build of build/release to end ...\n"


def building(temporary):
    """The line that says a build starts, its log named in the temporary folder, as a pattern."""
    return r"building build/release \(log: " + re.escape(temporary) + r"/kavro-build-\w{6}\) \.\.\.\n"


def on_screen(pattern):
    """A pattern of lines as a terminal shows them."""
    return pattern.replace(r"\n", r"\r\n")

# The build: one step that is never up to date, which writes where it starts and ends to a log and,
# in between, waits for the test's word. build.ninja is a target of its own, as in a tree cmake made.
NINJA = """build build.ninja: phony
rule step
  command = echo start >> ../../order.log && while [ ! -e ../../go ]; do sleep 0.02; done && echo end >> ../../order.log
  description = Building step
build never-made: step
"""


def wait_for(condition, what, limit=120):
    """Polls until the condition holds; the limit only stops a hung test, it is no assertion of speed."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("never came: " + what)
        time.sleep(0.02)


class BuildLockTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("ninja") or not shutil.which("flock"):
            self.skipTest("ninja and flock are needed")
        self._dir = tempfile.TemporaryDirectory()
        self.root = self._dir.name
        shutil.copy(os.path.join(_source, "build.sh"), self.root)
        os.makedirs(os.path.join(self.root, "build", "release"))
        with open(os.path.join(self.root, "build", "release", "build.ninja"), "w") as f:
            f.write(NINJA)
        self.temporary = os.path.join(self.root, "tmp")
        os.mkdir(self.temporary)
        self.builds = []

    def tearDown(self):
        for proc, err in self.builds:
            if proc.poll() is None:
                os.killpg(proc.pid, 9)
                proc.wait()
            err.close()
        self._dir.cleanup()

    def start(self):
        err = open(os.path.join(self.root, f"stderr{len(self.builds)}"), "w+")
        env = dict(os.environ, TMPDIR=self.temporary)
        proc = subprocess.Popen([os.path.join(self.root, "build.sh"), "--quiet"], cwd=self.root, env=env,
                                stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        self.builds.append((proc, err))
        return len(self.builds) - 1

    def said(self, i):
        with open(self.builds[i][1].name) as f:
            return f.read()

    def order(self):
        try:
            with open(os.path.join(self.root, "order.log")) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def go(self):
        open(os.path.join(self.root, "go"), "w").close()

    def blocked_in_flock(self, i):
        """Whether the build waits in a plain flock on its lock: the wait that only the lock's release ends."""
        pid = self.builds[i][0].pid
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")[:-1]
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[3]) == pid and argv == [b"flock", b"9"]:
                return True
        return False

    def test_a_build_waits_for_a_held_lock_says_so_and_builds_once_it_is_released(self):
        lock = open(os.path.join(self.root, "build", "release", ".build.lock"), "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        self.go()
        b = self.start()
        wait_for(lambda: self.said(b) == WAITING, "the word that the build waits")
        # Past the short wait: it waits on, and builds nothing while the lock is held.
        wait_for(lambda: self.blocked_in_flock(b) or self.builds[b][0].poll() is not None, "the long wait")
        self.assertIsNone(self.builds[b][0].poll())
        self.assertEqual(self.order(), [])
        fcntl.flock(lock, fcntl.LOCK_UN)
        lock.close()
        self.assertEqual(self.builds[b][0].wait(), 0)
        self.assertEqual(self.order(), ["start", "end"])
        self.assertRegex(self.said(b), "^" + re.escape(WAITING) + building(self.temporary) + "$")
        # Its lock went with it: the next build takes it at once and says nothing of waiting.
        c = self.start()
        self.assertEqual(self.builds[c][0].wait(), 0)
        self.assertRegex(self.said(c), "^" + building(self.temporary) + "$")
        self.assertEqual(self.order(), ["start", "end", "start", "end"])
        self.assertEqual(os.listdir(self.temporary), [])

    def test_two_builds_started_together_take_turns(self):
        first, second = self.start(), self.start()
        # One of them builds; the other waits past the lock's short wait and says so.
        wait_for(lambda: self.order() == ["start"], "the first build's step")
        wait_for(lambda: WAITING in self.said(first) + self.said(second), "the word that the other waits")
        waiter = first if WAITING in self.said(first) else second
        builder = second if waiter == first else first
        wait_for(lambda: self.blocked_in_flock(waiter) or self.builds[waiter][0].poll() is not None, "the long wait")
        self.assertIsNone(self.builds[waiter][0].poll())
        self.assertEqual(self.order(), ["start"])
        self.go()
        self.assertEqual(self.builds[builder][0].wait(), 0)
        self.assertEqual(self.builds[waiter][0].wait(), 0)
        # Never at once: each step ended before the next began.
        self.assertEqual(self.order(), ["start", "end", "start", "end"])
        self.assertRegex(self.said(waiter), "^" + re.escape(WAITING) + building(self.temporary) + "$")
        self.assertRegex(self.said(builder), "^" + building(self.temporary) + "$")


# Twenty steps: the first marks that it started and waits for the test's word; the others follow it.
STEPS = 20
STEPS_NINJA = """build build.ninja: phony
rule first
  command = echo $$$$ >> ../../steps && echo start >> ../../started && while [ ! -e ../../go ]; do sleep 0.02; done && touch $out
  description = Building first
rule step
  command = touch $out
  description = Building $out
build first: first
""" + "".join(f"build step{i}: step first\n" for i in range(1, STEPS))

# The runner: says how it was called.
RUNNER = """#!/bin/sh
echo "$*" > "$KAVRO_CALLED"
"""


class RunBuildTest(unittest.TestCase):
    """./run.sh in a tree whose build is twenty small steps and whose runner stands in for the real
    one, at a terminal of its own as a person starts it, and with its output in a file."""

    def setUp(self):
        if not shutil.which("ninja") or not shutil.which("flock"):
            self.skipTest("ninja and flock are needed")
        self._dir = tempfile.TemporaryDirectory()
        self.root = self._dir.name
        for script in ("build.sh", "run.sh"):
            shutil.copy(os.path.join(_source, script), self.root)
        runner = self.path("build/release/tools/kavro/kavro")
        os.makedirs(os.path.dirname(runner))
        with open(runner, "w") as f:
            f.write(RUNNER)
        os.chmod(runner, 0o755)
        with open(self.path("build/release/build.ninja"), "w") as f:
            f.write(STEPS_NINJA)
        self.temporary = self.path("tmp")
        os.mkdir(self.temporary)
        self.called = self.path("called")
        self.env = dict(os.environ, TMPDIR=self.temporary, KAVRO_CALLED=self.called, TERM="xterm")
        self.pid = None

    def tearDown(self):
        self.close()
        # A step a failed test left behind (a step runs in a process group of its own).
        try:
            with open(self.path("steps")) as f:
                for pid in f.read().split():
                    try:
                        os.killpg(int(pid), signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        except FileNotFoundError:
            pass
        self._dir.cleanup()

    def close(self):
        if self.pid:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if self.status is None:
                os.waitpid(self.pid, 0)
            os.close(self.fd)
            self.pid = None

    def path(self, name):
        return os.path.join(self.root, name)

    def starts(self):
        try:
            with open(self.path("started")) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def at_terminal(self, *words):
        """./run.sh on a terminal of its own, started as a shell starts it: signals at their defaults."""
        self.screen, self.status = b"", None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
                    signal.signal(number, signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                os.chdir(self.root)
                os.execve("./run.sh", ["./run.sh", *words], self.env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd

    def read(self):
        """What the terminal shows so far, without waiting for more."""
        while select.select([self.fd], [], [], 0)[0]:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.screen += chunk
        return self.screen.decode()

    def ended(self):
        self.read()
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def group_left(self):
        """Whether a process of the run is still there."""
        try:
            os.killpg(self.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def test_at_a_terminal_the_build_names_its_log_before_its_first_step_then_shows_how_far_it_is_in_place(self):
        self.at_terminal("show")
        wait_for(lambda: self.starts() == ["start"] or self.ended(), "the first step")
        # The line that it builds was said before the first step started.
        said = self.read()
        self.assertRegex(said, "^" + on_screen(building(self.temporary)) + "$")
        self.assertTrue(os.path.isfile(re.search(r"log: (\S+)\)", said).group(1)))
        open(self.path("go"), "w").close()
        wait_for(self.ended, "the run's end")
        self.assertEqual(self.status, 0)
        # Then one line, rewritten at each step's end and ended with the build.
        self.assertEqual(self.read()[len(said):],
                         "".join(f"\r  {i} of {STEPS} steps\x1b[K" for i in range(1, STEPS + 1)) + "\r\n")
        with open(self.called) as f:
            self.assertEqual(f.read(), "show\n")
        self.assertEqual(os.listdir(self.temporary), [])

    def test_elsewhere_the_build_says_how_far_it_is_every_tenth_of_the_way(self):
        open(self.path("go"), "w").close()
        for run in range(2):
            with open(self.path("err"), "w+") as err:
                status = subprocess.run(["./run.sh", "show"], cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err).returncode
                err.seek(0)
                said = err.read()
            self.assertEqual(status, 0)
            if run == 0:
                lines = said.splitlines(keepends=True)
                self.assertRegex(lines[0], "^" + building(self.temporary) + "$")
                self.assertEqual(lines[1:], [f"  {i} of {STEPS} steps\n" for i in range(2, STEPS, 2)])
            else:
                # Built: nothing to say.
                self.assertEqual(said, "")
        self.assertEqual(self.starts(), ["start"])
        self.assertEqual(os.listdir(self.temporary), [])

    def test_ctrl_c_and_ctrl_backslash_stop_the_build_or_the_wait_for_another_and_the_run_there(self):
        lock = open(self.path("build/release/.build.lock"), "w")
        self.addCleanup(lock.close)
        for key, status in ((b"\x03", 130), (b"\x1c", 131)):
            for waiting in (False, True):
                with self.subTest(key=key, waiting=waiting):
                    if waiting:
                        fcntl.flock(lock, fcntl.LOCK_EX)
                    self.at_terminal("show")
                    if waiting:
                        wait_for(lambda: WAITING.replace("\n", "\r\n") in self.read() or self.ended(),
                                 "the word that the build waits")
                    else:
                        wait_for(lambda: self.starts() == ["start"] or self.ended(), "the first step")
                    os.write(self.fd, key)
                    try:
                        wait_for(self.ended, "the run's end")
                    finally:
                        fcntl.flock(lock, fcntl.LOCK_UN)
                    self.assertEqual(self.status, status)
                    # On the screen, what was said before the key and the key: no words of the shell
                    # for a command the signal ended, nothing more of the build.
                    said = re.escape(WAITING[:-1]) + r"\n" if waiting else building(self.temporary)
                    self.assertRegex(self.read(), "^" + on_screen(said) + r"\^[C\\]$")
                    # Every process of the run has ended; the step stopped was not started again.
                    wait_for(lambda: not self.group_left(), "the end of the run's processes")
                    self.assertEqual(self.starts(), [] if waiting else ["start"])
                    self.assertFalse(os.path.exists(self.called))
                    self.assertEqual(os.listdir(self.temporary), [])
                    self.close()
                    if os.path.exists(self.path("started")):
                        os.remove(self.path("started"))


class CopyIfChangedTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.root = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def read(self, path):
        with open(os.path.join(self.root, path)) as f:
            return f.read()

    def copy(self, source, target):
        p = subprocess.run(["cmake", f"-DFROM={os.path.join(self.root, source)}", f"-DTO={os.path.join(self.root, target)}",
                            "-P", os.path.join(_source, "cmake", "CopyIfChanged.cmake")], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)

    def identity(self, path):
        st = os.stat(os.path.join(self.root, path))
        return st.st_ino, st.st_mtime_ns

    def test_a_changed_file_is_renamed_into_place_and_an_unchanged_one_left_alone(self):
        self.write("src/a.txt", "first")
        self.copy("src/a.txt", "out/a.txt")
        self.assertEqual(self.read("out/a.txt"), "first")
        kept = self.identity("out/a.txt")
        # The same content again: the very file stays, not rewritten.
        self.copy("src/a.txt", "out/a.txt")
        self.assertEqual(self.identity("out/a.txt"), kept)
        # New content of the same size: a new file takes the name; a reader of the old one reads it whole.
        with open(os.path.join(self.root, "out/a.txt")) as reader:
            self.write("src/a.txt", "secnd")
            self.copy("src/a.txt", "out/a.txt")
            self.assertEqual(reader.read(), "first")
        self.assertEqual(self.read("out/a.txt"), "secnd")
        self.assertNotEqual(self.identity("out/a.txt")[0], kept[0])
        self.assertEqual(os.listdir(os.path.join(self.root, "out")), ["a.txt"])

    def test_a_folder_is_copied_file_by_file_each_only_when_it_changed(self):
        self.write("res/one.json", "{}")
        self.write("res/deep/two.json", "[1]")
        self.copy("res", "out/res")
        one, two = self.identity("out/res/one.json"), self.identity("out/res/deep/two.json")
        self.write("res/deep/two.json", "[1, 2]")
        self.copy("res", "out/res")
        self.assertEqual(self.identity("out/res/one.json"), one)
        self.assertNotEqual(self.identity("out/res/deep/two.json")[0], two[0])
        self.assertEqual(self.read("out/res/deep/two.json"), "[1, 2]")
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "out/res/deep"))), ["two.json"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "out/res"))), ["deep", "one.json"])


class HardeningTest(unittest.TestCase):
    """A release build of a small program through cmake/Hardening.cmake passes the check of the
    release runner's hardening; the same program linked at a fixed address, without the stack
    protector or RELRO, fails it, each lack named."""

    PROGRAM = ('#include <stdio.h>\n#include <string.h>\n'
               'int main(int argc, char** argv) { char b[32]; strncpy(b, argv[0], sizeof b - 1); b[31] = 0;\n'
               '  printf("%s %d\\n", b, argc); return 0; }\n')

    def setUp(self):
        if not shutil.which("cmake") or not shutil.which("readelf") or not shutil.which("cc"):
            self.skipTest("cmake, readelf and a C compiler are needed")
        self._dir = tempfile.TemporaryDirectory()
        self.root = self._dir.name
        with open(os.path.join(self.root, "main.c"), "w") as f:
            f.write(self.PROGRAM)
        with open(os.path.join(self.root, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(h C)\n"
                    "include(%s/cmake/Hardening.cmake)\nadd_executable(h main.c)\n" % os.path.abspath(_source))

    def tearDown(self):
        self._dir.cleanup()

    def check(self, program):
        return subprocess.run([os.path.join(_source, "tools", "check-hardening.sh"), program],
                              capture_output=True, text=True)

    def test_a_release_build_is_hardened_and_a_fixed_address_one_is_not(self):
        build = os.path.join(self.root, "build")
        subprocess.run(["cmake", "-S", self.root, "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                       check=True, capture_output=True)
        subprocess.run(["cmake", "--build", build], check=True, capture_output=True)
        hardened = self.check(os.path.join(build, "h"))
        self.assertEqual(hardened.returncode, 0, hardened.stderr)
        plain = os.path.join(self.root, "plain")
        subprocess.run(["cc", "-O2", "-no-pie", "-fno-stack-protector", "-U_FORTIFY_SOURCE", "-Wl,-z,norelro",
                        "-Wl,-z,lazy", os.path.join(self.root, "main.c"), "-o", plain], check=True)
        weak = self.check(plain)
        self.assertEqual(weak.returncode, 1)
        for lack in ("position independence", "GNU_RELRO", "BIND_NOW", "stack protector", "fortified"):
            self.assertIn(lack, weak.stderr)
        self.assertEqual(self.check(os.path.join(self.root, "missing")).returncode, 1)


if __name__ == "__main__":
    unittest.main()
