#!/usr/bin/python3
"""Starts the built quorix on a virtual X display with a private D-Bus session and drives it
from outside through the accessibility interface (AT-SPI), as a screen reader user would:
ON on a virtual family-2 ECU, the report log read until "Ready...", the family line checked,
OFF; then Read ECU into a file named in the file dialog, the Save ECU Data dialog filled by
typing into its fields (a value read from the ECU refuses text set through the interface), and
Write ECU of the same file, both ending Ok; the file is checked with quorix-cli info. Each
window's caption on the display is its own. Then Italian from the Languages menu: the
program's texts, Qt's own file dialog and the names a screen reader says are Italian, and Read
ECU works through them. Exit 77 (skipped) only when Xvfb or the accessibility bus cannot start
here."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The shared helpers beside this script, wherever it is started from; no bytecode left in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_wait  # noqa: E402

SKIP = 77


def skip(why):
    print("SKIPPED: " + why, flush=True)
    sys.exit(SKIP)


def fail(why):
    print("FAILED: " + why, flush=True)
    sys.exit(1)


def wait_for(what, predicate, seconds):
    return e2e_wait.wait_for(what, predicate, seconds, fail, interval=0.1)


def start_xvfb(env):
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        skip("Xvfb is not installed")
    for number in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            continue
        process = subprocess.Popen([xvfb, ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                env["DISPLAY"] = ":%d" % number
                return process
            time.sleep(0.05)
        process.kill()
        process.wait()
    skip("Xvfb did not start on any display :90..:139")


def start_session_bus(env):
    daemon = shutil.which("dbus-daemon")
    if daemon is None:
        skip("dbus-daemon is not installed")
    process = subprocess.Popen([daemon, "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env, text=True)
    address = process.stdout.readline().strip()
    if not address:
        process.kill()
        skip("the private D-Bus session did not start")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    return process


def start_accessibility_bus(env):
    for launcher in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.path.exists(launcher):
            return subprocess.Popen([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env)
    skip("at-spi-bus-launcher is not installed (Debian at-spi2-core)")


def find(node, role, name, depth=0):
    """The first descendant of `node` with this role and accessible name."""
    if node is None or depth > 40:
        return None
    try:
        if node.getRole() == role and node.name == name:
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), role, name, depth + 1)
            if found is not None:
                return found
    except Exception:  # a widget that went away while we walked
        return None
    return None


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def find_named(node, name, depth=0):
    """The first descendant of `node` with this accessible name, whatever its role."""
    if node is None or depth > 40:
        return None
    try:
        if node.name == name:
            return node
        for i in range(node.childCount):
            found = find_named(node.getChildAtIndex(i), name, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def window_captions(env):
    """The captions (_NET_WM_NAME) of the top-level windows on the display."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    captions = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
        shown = subprocess.run(["xprop", "-id", window, "_NET_WM_NAME"], env=env, capture_output=True,
                               text=True).stdout
        match = re.search(r'= "(.*)"$', shown.strip())
        if match:
            captions.append(match.group(1).replace('\\"', '"'))
    return captions


def check_own_captions(env, wanted):
    """Each window shows its own caption: the application's name is not added to it."""
    captions = window_captions(env)
    for caption in wanted:
        if caption not in captions:
            fail("no window captioned %r on the display: %r" % (caption, captions))
    for caption in captions:
        if caption.endswith("Velmara Quorix") and caption != "Velmara Quorix":
            fail("a caption with the application's name added: %r" % caption)


def find_window(app, role, prefix):
    """A top-level window of the application whose name starts with `prefix`."""
    for window in children(app):
        try:
            if window is not None and window.getRole() == role and window.name.startswith(prefix):
                return window
        except Exception:
            continue
    return None


def main():
    if len(sys.argv) != 3:
        print("usage: quorix_atspi.py PATH-TO-quorix PATH-TO-quorix-cli")
        return 2
    program = sys.argv[1]
    cli = sys.argv[2]
    work = tempfile.mkdtemp(prefix="quorix-e2e-")
    env = dict(os.environ)
    env.update({"XDG_RUNTIME_DIR": work, "QUORIX_SETTINGS": "memory", "QUORIX_INSTANCE_DIR": work,
                "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "NO_AT_BRIDGE": "0",
                "QT_ACCESSIBILITY": "1", "GTK_A11Y": "atspi", "HOME": work})
    processes = []
    try:
        processes.append(start_xvfb(env))
        processes.append(start_session_bus(env))
        processes.append(start_accessibility_bus(env))
        os.environ.update(env)
        try:
            import pyatspi  # after the environment names the private buses
        except Exception as error:  # pragma: no cover - depends on the machine
            fail("python3-pyatspi cannot be loaded: %s" % error)

        def bus_ready():
            try:
                return pyatspi.Registry.getDesktop(0) is not None
            except Exception:
                return False
        if not e2e_wait.poll(bus_ready, 10, interval=0.1):
            skip("the accessibility bus did not come up")

        output = open(os.path.join(work, "quorix.log"), "w+")
        quorix = subprocess.Popen([program, "--adapter", "sim:family-2"], env=env, stdout=output,
                                  stderr=subprocess.STDOUT, text=True)
        processes.append(quorix)

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name in ("quorix", "Velmara Quorix"):
                    return app
            if quorix.poll() is not None:
                output.seek(0)
                fail("quorix ended at once: " + output.read())
            return None
        app = wait_for("quorix on the accessibility bus", application, 30)

        on = wait_for("the ON button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "ON"), 30)
        log = wait_for("the report log", lambda: find(app, pyatspi.ROLE_TEXT, "Report log"), 30)

        def sensitive(button):
            return button.getState().contains(pyatspi.STATE_SENSITIVE)

        def log_text():
            text = log.queryText()
            return text.getText(0, text.characterCount)

        # The adapter is found 100 ms after start: then ON is usable.
        wait_for("ON to be enabled", lambda: sensitive(on) and "Firmware Revision" in log_text(), 30)
        on.queryAction().doAction(0)
        text = wait_for('"Ready..." in the report log', lambda: log_text() if "Ready..." in log_text() else None, 60)
        print(text, flush=True)
        if "Family Identified: EDC16 Audi VW" not in text.splitlines():
            fail("no family line in the report log")

        off = wait_for("the OFF button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "OFF"), 10)
        wait_for("OFF to be enabled", lambda: sensitive(off), 30)
        off.queryAction().doAction(0)
        wait_for('"POWER OFF" in the report log', lambda: "POWER OFF" in log_text().splitlines(), 60)
        wait_for("ON to be enabled again", lambda: sensitive(on), 30)
        print("passed: ON, Ready..., the family line and OFF through AT-SPI", flush=True)

        status = wait_for("the status line", lambda: find(app, pyatspi.ROLE_LABEL, "Status"), 10)
        ecu_file = os.path.join(work, "e2e golf.ktr")

        def press(window, name):
            button = wait_for('the "%s" button' % name, lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, name), 10)
            wait_for('"%s" to be enabled' % name, lambda: sensitive(button), 30)
            button.queryAction().doAction(0)

        def type_into(window, name, text):
            """Focuses the field a screen reader calls `name` and types `text` key by key."""
            field = wait_for('the field "%s"' % name, lambda: find(window, pyatspi.ROLE_TEXT, name), 10)
            field.queryComponent().grabFocus()
            wait_for('the focus in "%s"' % name, lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10)
            pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
            return field

        def field_text(field):
            text = field.queryText()
            return text.getText(0, text.characterCount)

        def choose_file(title, path, button):
            dialog = wait_for('the "%s" file dialog' % title, lambda: find_window(app, pyatspi.ROLE_DIALOG, title), 30)
            field = type_into(dialog, "File name", path)
            wait_for("the file name typed", lambda: field_text(field) == path, 10)
            press(dialog, button)

        def sequence_ends(what):
            wait_for("%s to end" % what, lambda: status.description.startswith(what + ":"), 120)
            if status.description != what + ": Ok":
                fail("%s ended %r; the log:\n%s" % (what, status.description, log_text()))

        # Read ECU: the file named in the save dialog, the Save ECU Data dialog typed into.
        on.queryAction().doAction(0)
        wait_for('"Ready..." again', lambda: log_text().count("Ready...") == 2, 60)
        press(app, "Read ECU")
        choose_file("Save As", ecu_file, "Save")
        data = wait_for("the Save ECU Data dialog", lambda: find_window(app, pyatspi.ROLE_DIALOG, "Save ECU Data"), 120)
        brand = type_into(data, "Brand", "Volkswagen")
        plate = type_into(data, "License Plate", "AB 1|23")
        type_into(data, "Customer Surname", "Rossi")
        wait_for("the typed values", lambda: field_text(brand) == "Volkswagen" and field_text(plate) == "AB123", 10)
        hardware = find(data, pyatspi.ROLE_TEXT, "ECU HW")
        if hardware is None or not hardware.getState().contains(pyatspi.STATE_READ_ONLY):
            states = [str(s) for s in hardware.getState().getStates()] if hardware is not None else []
            fail("the hardware number read from the ECU is not read-only: %s" % states)
        # What an automation tool or a screen reader may do: set and insert text through the
        # interface. A value read from the ECU takes neither.
        editable = hardware.queryEditableText()
        try:
            editable.setTextContents("EDITED")
            editable.insertText(0, "X", 1)
        except Exception:
            pass  # refused outright is as good
        time.sleep(0.5)
        if field_text(hardware) != "0281012113":
            fail("the hardware number read from the ECU was changed to %r" % field_text(hardware))
        check_own_captions(env, ["Velmara [Quorix]"])
        press(data, "Continue")
        sequence_ends("Read ECU")
        if ("Saving: " + ecu_file) not in log_text().splitlines():
            fail("no Saving line for " + ecu_file)
        print("passed: Read ECU through the file dialog and the Save ECU Data dialog", flush=True)

        # Write ECU of the same file: the open dialog, then Yes to the confirmation.
        wait_for("ON to be enabled after Read ECU", lambda: sensitive(on), 30)
        on.queryAction().doAction(0)
        wait_for('"Ready..." a third time', lambda: log_text().count("Ready...") == 3, 60)
        press(app, "Write ECU")
        choose_file("Open", ecu_file, "Open")
        question = wait_for("the confirmation", lambda: find_window(app, pyatspi.ROLE_ALERT, "Warning") or
                            find_window(app, pyatspi.ROLE_DIALOG, "Warning"), 30)
        check_own_captions(env, ["Velmara [Quorix]", "Warning"])
        press(question, "Yes")
        sequence_ends("Write ECU")
        print("passed: Write ECU of the same file", flush=True)

        report = subprocess.run([cli, "info", ecu_file], env=env, capture_output=True, text=True, timeout=60)
        lines = report.stdout.splitlines()
        for wanted in ("Brand:   Volkswagen", "License Plate:   AB123", "Customer Surname:   Rossi",
                       "ECU HW:   0281012113", "ECU read as:   EDC16 Audi VW"):
            if wanted not in lines:
                fail("quorix-cli info lacks %r:\n%s%s" % (wanted, report.stdout, report.stderr))
        print("passed: quorix-cli info reads the typed and the extracted fields back", flush=True)

        # Italian from the Languages menu: the program's texts, Qt's own and the names a screen
        # reader says, before and after ON.
        italian = wait_for("the Italiano menu item", lambda: find_named(app, "Italiano"), 10)
        try:
            italian.queryAction().doAction(0)
        except Exception:
            pass  # a menu item answers once its action is done, after the message it shows

        advice = wait_for("the restart advice", lambda: find_window(app, pyatspi.ROLE_ALERT, "Velmara Quorix") or
                          find_window(app, pyatspi.ROLE_DIALOG, "Velmara Quorix"), 30)
        press(advice, "OK")
        wait_for("the Italian Read ECU button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Leggi centralina"), 10)
        if find(app, pyatspi.ROLE_PUSH_BUTTON, "Leggi Flash esterna") is None:
            fail("the Advanced page's external flash button is not in Italian")
        log = wait_for("the report log by its Italian name", lambda: find(app, pyatspi.ROLE_TEXT, "Registro"), 10)
        on.queryAction().doAction(0)
        wait_for('"Pronto..." in the report log', lambda: "Pronto..." in log_text().splitlines(), 60)
        wait_for("the Advanced page's chip button in Italian",
                 lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Leggi Am29BL802C"), 10)
        italian_file = os.path.join(work, "e2e fiat.ktr")
        press(app, "Leggi centralina")
        dialog = wait_for("Qt's save dialog in Italian", lambda: find_window(app, pyatspi.ROLE_DIALOG, "Salva come"), 30)
        field = type_into(dialog, "Nome file", italian_file)
        wait_for("the file name typed", lambda: field_text(field) == italian_file, 10)
        press(dialog, "Salva")
        data = wait_for("the Italian Save ECU Data dialog",
                        lambda: find_window(app, pyatspi.ROLE_DIALOG, "Salva dati centralina"), 120)
        brand = type_into(data, "Marca", "Fiat")
        wait_for("the typed brand", lambda: field_text(brand) == "Fiat", 10)
        if find(data, pyatspi.ROLE_TEXT, "HW centralina") is None:
            fail("the hardware number's field has no Italian name")
        check_own_captions(env, ["Velmara [Quorix]"])
        press(data, "Continua")
        sequence_ends("Leggi centralina")
        report = subprocess.run([cli, "--lang", "2", "info", italian_file], env=env, capture_output=True, text=True,
                                timeout=60)
        if "Marca:   Fiat" not in report.stdout.splitlines():
            fail("quorix-cli info lacks the brand typed in Italian:\n%s%s" % (report.stdout, report.stderr))
        print("passed: Italian from the menu, Qt's own dialog and the accessible names included", flush=True)
        return 0
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
