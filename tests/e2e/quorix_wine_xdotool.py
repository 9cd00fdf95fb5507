#!/usr/bin/python3
"""The Windows window program under Wine on a virtual X display, driven by real X input (xdotool)
as a user would drive it, with Qt's windows platform plugin (scripts/run-windows-tests.sh --window
runs it after the Windows build):

1. quorix.exe unpacked from the zip on a virtual family-2 ECU: ON, Read ECU into a file whose
   name is typed into the file dialog, the Save ECU Data dialog closed with Continue, Write ECU of
   that file (its questions answered Yes); the file's report must match the Linux build's, and the
   virtual ECU's memories (--sim-save-dir) must be what they were. A second copy started
   meanwhile must refuse to run. The main window after Write ECU goes to the screenshot file.
2. The same through the simulator's D2XX library placed beside the program as Quorix.dll.
3. The installer: a silent install, the installed quorix.exe starts, a silent install while it
   runs is refused, a silent uninstall removes what was installed and leaves the user's settings.

Every step waits for what a user would see (a window by its title) or for a file, with a time
limit; clicks land at places of the main window measured from its top-left corner."""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

# The shared helpers beside this script, wherever it is started from; no bytecode left in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_wait  # noqa: E402


def title(text):
    """A window of the program by its title, which Qt may follow with the program's name."""
    return "^" + re.escape(text) + "( - Velmara Quorix)?$"


TITLE_MAIN = title("Velmara [Quorix]")
TITLE_MESSAGE = title("Velmara Quorix")
# Places in the main window (its X window: the client area with the menu bar; Fusion style under
# Wine 8): x, y.
ON = (69, 101)
READ_ECU = (150, 151)
WRITE_ECU = (150, 191)


# The session whose screen a failure shows (failure.png in its work folder).
ACTIVE = []


def fail(why):
    print("FAILED: " + why, flush=True)
    if ACTIVE:
        shot = os.path.join(ACTIVE[0].work, "failure.png")
        ACTIVE[0].screenshot("root", shot)
        print("the screen at the failure: " + shot, flush=True)
    sys.exit(1)


def step(text):
    print("quorix_wine_xdotool: " + text, flush=True)


def wait_for(what, predicate, seconds):
    return e2e_wait.wait_for(what, predicate, seconds, fail, interval=0.2,
                             message="timed out after {seconds} s waiting for {what}")


class Session:
    """One Wine prefix on one Xvfb display."""

    def __init__(self, prefix, work):
        self.work = work
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in list(self.env):
            if name.startswith("QT_") or name == "QUORIX_SETTINGS":
                del self.env[name]
        self.xvfb = None

    def start_display(self):
        for number in range(140, 190):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            process = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and process.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self.env["DISPLAY"] = ":%d" % number
                    self.xvfb = process
                    return
                time.sleep(0.05)
            process.kill()
            process.wait()
        fail("Xvfb did not start on any display :140..:189")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def wine(self, *args, **kwargs):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True, **kwargs)

    def start(self, *args, log):
        return subprocess.Popen(["wine", *args], env=self.env, stdout=log, stderr=subprocess.STDOUT)

    def x(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else ""

    def windows(self, title):
        found = self.x("search", "--onlyvisible", "--name", title)
        return found.split() if found else []

    def window(self, title, seconds=60):
        return wait_for("a window titled /%s/" % title, lambda: (self.windows(title) or [None])[-1], seconds)

    def geometry(self, window):
        text = self.x("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, place):
        x, y, _, _ = self.geometry(window)
        self.x("mousemove", "--sync", str(x + place[0]), str(y + place[1]))
        self.x("click", "1")

    def keys(self, window, *keys):
        self.x("windowfocus", "--sync", window)
        self.x("key", "--delay", "80", *keys)

    def type(self, window, text):
        self.x("windowfocus", "--sync", window)
        self.x("type", "--delay", "40", text)

    def screenshot(self, window, path):
        with open(path, "wb") as png:
            which = ["-root"] if window == "root" else ["-id", window]
            xwd = subprocess.Popen(["xwd", "-silent", *which], env=self.env, stdout=subprocess.PIPE)
            pnm = subprocess.Popen(["xwdtopnm"], stdin=xwd.stdout, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            subprocess.run(["pnmtopng"], stdin=pnm.stdout, stdout=png, stderr=subprocess.DEVNULL, check=True)
            xwd.wait()
            pnm.wait()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def report(text):
    """The file report without what differs from run to run."""
    lines = []
    for line in text.replace("\r", "").splitlines():
        line = re.sub(r"User ID: .*", "User ID: -", line)
        line = re.sub(r"^Date: .*", "Date: -", line)
        line = re.sub(r"^Time: .*", "Time: -", line)
        lines.append(line)
    return lines


def file_dialog(session, main):
    """The file dialog (Wine's own, with no title): a window of the program without a name."""
    for window in reversed(session.x("search", "--onlyvisible", "--class", ".").split()):
        if window != main and session.x("getwindowname", window) == "":
            return window
    return None


def press_until(session, what, window, place, opened, seconds=120):
    """Clicks a button until the window it opens (`opened` finds it) shows; "Button not enabled!"
    (the command is not allowed yet, ON still running) is answered and the click repeated."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        session.click(window, place)
        for _ in range(25):
            time.sleep(0.2)
            found = opened()
            if found:
                return found
            refused = session.windows(TITLE_MESSAGE)
            if refused:
                session.keys(refused[-1], "Return")
                break
    fail("%s did not open its window" % what)


def read_and_write(session, main, ktr, questions_title=title("Warning")):
    """ON, Read ECU into `ktr`, Continue, Write ECU of `ktr`; the questions answered Yes."""
    session.click(main, ON)
    dialog = press_until(session, "Read ECU", main, READ_ECU, lambda: file_dialog(session, main))
    session.type(dialog, windows_path(ktr))
    session.keys(dialog, "Return")
    # Titled with the program's and the file's versions and the user after its own name.
    data = session.window(r"^Save ECU Data( - |$)", 300)
    session.keys(data, "Return")
    wait_for("the ECU file " + ktr, lambda: os.path.exists(ktr), 60)
    # Read ECU ends by switching the ECU off: ON again (refused with "Button not enabled!" while
    # the sequence still runs).
    deadline = time.monotonic() + 120
    while True:
        time.sleep(1)
        session.click(main, ON)
        refused = None
        for _ in range(10):
            time.sleep(0.2)
            refused = session.windows(TITLE_MESSAGE)
            if refused:
                break
        if not refused:
            break
        session.keys(refused[-1], "Return")
        if time.monotonic() > deadline:
            fail("ON stayed refused after Read ECU")
    dialog = press_until(session, "Write ECU", main, WRITE_ECU, lambda: file_dialog(session, main))
    session.type(dialog, windows_path(ktr))
    session.keys(dialog, "Return")
    # Each programming step asks first; Yes is the button under "y".
    answered = 0
    quiet_since = time.monotonic()
    while time.monotonic() - quiet_since < 8:
        asked = session.windows(questions_title)
        if asked:
            session.keys(asked[-1], "y")
            answered += 1
            quiet_since = time.monotonic()
        time.sleep(0.3)
    if answered == 0:
        fail("Write ECU asked nothing before programming")
    return answered


def close(session, main, program, seconds=300):
    """Alt+F4 until the program ends: the window refuses to close while a job runs."""
    deadline = time.monotonic() + seconds
    while program.poll() is None and time.monotonic() < deadline:
        # A message still open is read (Ok) first.
        message = session.windows(TITLE_MESSAGE)
        if message:
            session.keys(message[-1], "Return")
        elif session.windows(TITLE_MAIN):
            session.keys(main, "alt+F4")
        time.sleep(1)
    if program.poll() is None:
        program.kill()
        fail("quorix.exe did not end when its window was closed")
    return program.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--setup", required=True)
    parser.add_argument("--linux-cli", required=True)
    parser.add_argument("--screenshot", required=True)
    options = parser.parse_args()
    work = os.path.abspath(os.path.join(options.build, "e2e-window"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with zipfile.ZipFile(options.package) as package:
        package.extractall(os.path.join(work, "unpacked"))
    folder = os.path.join(work, "unpacked", os.path.splitext(os.path.basename(options.package))[0])
    program = os.path.join(folder, "quorix.exe")
    # Qt's own texts in the second language come with the program, found through qt.conf.
    for shipped in ("qt.conf", os.path.join("translations", "qtbase_it.qm")):
        if not os.path.exists(os.path.join(folder, shipped)):
            fail("the package has no " + shipped)

    session = Session(os.path.abspath(os.path.join(options.build, "wine-prefix")), work)
    session.start_display()
    ACTIVE.append(session)
    try:
        # The memories of the virtual ECU before anything is done to it.
        before = os.path.join(work, "sim-before")
        subprocess.run([options.linux_cli, "--adapter", "sim:family-2", "--sim-save-dir", before, "identify"],
                       env=dict(os.environ, QUORIX_SETTINGS="memory"), check=True, stdout=subprocess.DEVNULL)
        linux_ktr = os.path.join(work, "linux.ktr")
        subprocess.run([options.linux_cli, "--adapter", "sim:family-2", "read-ecu", linux_ktr],
                       env=dict(os.environ, QUORIX_SETTINGS="memory"), check=True, stdout=subprocess.DEVNULL)
        linux_report = report(subprocess.run([options.linux_cli, "info", linux_ktr], capture_output=True, text=True,
                                             env=dict(os.environ, QUORIX_SETTINGS="memory"), check=True).stdout)

        def check_file(ktr):
            info = subprocess.run([options.linux_cli, "info", ktr], capture_output=True, text=True,
                                  env=dict(os.environ, QUORIX_SETTINGS="memory"))
            if info.returncode != 0 or report(info.stdout) != linux_report:
                fail("the file %s read by quorix.exe is not the Linux build's:\n%s" % (ktr, info.stdout))

        # 1. The virtual ECU inside the program.
        step("quorix.exe --adapter sim:family-2")
        after = os.path.join(work, "sim-after")
        with open(os.path.join(work, "quorix-sim.log"), "w") as log:
            running = session.start(program, "--adapter", "sim:family-2", "--sim-save-dir", windows_path(after), log=log)
            main_window = session.window(TITLE_MAIN, 120)
            time.sleep(1)

            step("a second copy")
            with open(os.path.join(work, "second.log"), "w") as second_log:
                second = session.start(program, "--adapter", "sim:family-2", log=second_log)
                refusal = session.window(TITLE_MESSAGE, 60)
                session.keys(refusal, "Return")
                if second.wait(60) != 1:
                    fail("the second copy ended with status %s, not 1" % second.returncode)

            step("ON, Read ECU, Continue, Write ECU")
            ktr = os.path.join(work, "window-sim.ktr")
            read_and_write(session, main_window, ktr)
            session.screenshot(main_window, options.screenshot)
            status = close(session, main_window, running)
        if status != 0:
            fail("quorix.exe ended with status %d" % status)
        check_file(ktr)
        for memory in ("int.mpc", "ext.bin", "eeprom.e2p"):
            if not filecmp.cmp(os.path.join(before, memory), os.path.join(after, memory), shallow=False):
                fail("the virtual ECU's %s changed" % memory)

        # 2. Through the simulator's D2XX library as Quorix.dll.
        step("quorix.exe with Quorix.dll")
        shutil.copy(os.path.join(options.build, "src", "simd2xx", "quorix-simd2xx.dll"),
                    os.path.join(folder, "Quorix.dll"))
        with open(os.path.join(work, "quorix-d2xx.log"), "w") as log:
            running = session.start(program, log=log)
            main_window = session.window(TITLE_MAIN, 120)
            time.sleep(1)
            ktr = os.path.join(work, "window-d2xx.ktr")
            read_and_write(session, main_window, ktr)
            status = close(session, main_window, running)
        if status != 0:
            fail("quorix.exe through Quorix.dll ended with status %d" % status)
        check_file(ktr)

        # 3. The installer.
        step("the installer")
        installed = os.path.join(session.env["WINEPREFIX"], "drive_c", "Program Files", "Velmara", "Quorix")
        setup = session.wine(options.setup, "/S")
        if setup.returncode != 0:
            fail("the silent install ended with status %d" % setup.returncode)
        # What the zip holds (the unpacked copy now has the program's own folders beside it too).
        with zipfile.ZipFile(options.package) as package:
            for name in package.namelist():
                inside = name.split("/", 1)[1] if "/" in name else ""
                if inside and not name.endswith("/") and not os.path.exists(os.path.join(installed, inside)):
                    fail("the installer did not install " + inside)
        shortcut = os.path.join(session.env["WINEPREFIX"], "drive_c", "ProgramData", "Microsoft", "Windows",
                                "Start Menu", "Programs", "Velmara Quorix", "Quorix.lnk")
        if not os.path.exists(shortcut):
            fail("no Start menu shortcut " + shortcut)
        key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmara Quorix"
        if "Uninstall.exe" not in session.wine("reg", "query", key, "/v", "UninstallString").stdout:
            fail("no uninstaller in " + key)
        with open(os.path.join(work, "quorix-installed.log"), "w") as log:
            running = session.start(os.path.join(installed, "quorix.exe"), "--adapter", "sim:family-2", log=log)
            main_window = session.window(TITLE_MAIN, 120)
            refused = session.wine(options.setup, "/S")
            if refused.returncode != 2:
                fail("a silent install over the running quorix.exe ended with status %d, not 2" % refused.returncode)
            status = close(session, main_window, running)
        if status != 0:
            fail("the installed quorix.exe ended with status %d" % status)
        session.wine("reg", "add", r"HKCU\Software\Velmara\Quorix", "/v", "DozUve16Maximized", "/d", "0", "/f")
        settings_before = session.wine("reg", "query", r"HKCU\Software\Velmara\Quorix").stdout
        session.wine(os.path.join(installed, "Uninstall.exe"), "/S")
        # The uninstaller goes on from a copy of itself after the first one ends.
        wait_for("the uninstaller", lambda: not os.path.exists(os.path.join(installed, "quorix.exe"))
                 and not os.path.exists(os.path.join(installed, "Uninstall.exe")), 120)
        wait_for("the uninstaller's registry key", lambda: session.wine("reg", "query", key).returncode != 0, 60)
        if os.path.exists(shortcut):
            fail("the uninstaller left " + shortcut)
        if session.wine("reg", "query", r"HKCU\Software\Velmara\Quorix").stdout != settings_before:
            fail("uninstalling changed the user's settings")
    finally:
        session.stop()
    step("passed")


if __name__ == "__main__":
    main()
