#!/usr/bin/python3
"""The installer window as a screen reader sees it, from outside the program, over AT-SPI.

    tst_accessibility.py <installer> <bootstrap-service.sh>

Runs inside a session bus of its own (`dbus-run-session`) on the virtual display: the program is
started with Qt's accessibility bridge switched on and driven with the keyboard only (xdotool), as a
user who cannot use a mouse would. On the welcome page, the custom-path page, the completion screen
(the shortcut choice, then the open-launcher button) and the download error page, it walks the
window's accessible tree and checks the role and name of everything a screen reader reads there
(headings, texts, controls, the progress bar) in reading order, that the keyboard focus starts on the
page's main button, that Tab and Shift+Tab move it along the controls in reading order, that the
path field announces a refused path, that a refused install reaches the reader with the focus back
on the install button, that each error page's reason is read with the button the focus lands on,
that on the way to the storage error page the focus does not pass the welcome page's hidden install
button (followed as it moves, like a screen reader does), and that the bridge writes no warnings about
value changes into the log. A
run against a service that refuses connections shows the progress page for a while, and then the
download error page. Each run is a user of its own against the local bootstrap service.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

INSTALLER, SERVICE_SCRIPT = sys.argv[1], sys.argv[2]
CONTROL_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY}
# What a screen reader reads on a page besides its controls.
READ_ROLES = CONTROL_ROLES | {pyatspi.ROLE_HEADING, pyatspi.ROLE_LABEL, pyatspi.ROLE_PROGRESS_BAR}
CONTROL_ROLE_NAMES = {"push button", "check box", "text", "entry"}

# Each page as a screen reader reads it, in reading order: (role, name).
WELCOME = [("heading", "Мастер установки Korvane"), ("push button", "Установить лаунчер"),
           ("push button", "Детальная установка")]
CUSTOM_PATH = [("push button", "Назад"), ("heading", "Выберите папку для установки"), ("text", "Путь установки"),
               ("push button", "Выбрать"), ("push button", "Установить лаунчер")]
SYSTEM_FOLDER_TITLE = "Недопустимое расположение"
SYSTEM_FOLDER_BODY = "Путь установки не может находиться в системной папке."
CUSTOM_PATH_REFUSED = CUSTOM_PATH[:4] + [("label", SYSTEM_FOLDER_TITLE), ("label", SYSTEM_FOLDER_BODY)] + CUSTOM_PATH[4:]
SHORTCUT_QUESTION = "Ярлык лаунчера"
SHORTCUT_CHOICE = [("heading", "Осталось немного"), ("label", SHORTCUT_QUESTION),
                   ("label", "Установщик автоматически создаст ярлыки лаунчера в следующих местах"),
                   ("check box", "На рабочем столе"), ("check box", "В меню Пуск"), ("push button", "Далее")]
OPEN_LAUNCHER = [("heading", "Лаунчер установлен!"), ("push button", "Открыть лаунчер")]
PROGRESS = [("heading", "Установка лаунчера..."), ("progress bar", "Установка лаунчера...")]
DOWNLOAD_ERROR = [("heading", "Не удалось подключиться"),
                  ("label", "Мы\u00A0не\u00A0смогли подключиться к\u00A0серверу обновлений, или\u00A0соединение было "
                            "прервано. Пожалуйста, проверьте настройки сети или\u00A0прокси-сервера."),
                  ("push button", "Повторить"), ("push button", "Настройки прокси-сервера")]

DOWNLOAD_ERROR_SPOKEN = "Не удалось подключиться. " + DOWNLOAD_ERROR[1][1]
STORAGE_ERROR = [("heading", "Недостаточно места"),
                 ("label", "Для нормальной установки и последующей работы лаунчера требуется минимум 3 ГБ "
                           "свободного места на диске."),
                 ("push button", "Повторить")]
STORAGE_ERROR_SPOKEN = f"{STORAGE_ERROR[0][1]}. {STORAGE_ERROR[1][1]}"
FOLDER_REFUSED_SPOKEN = "Папка недоступна. Путь проходит через файл, а не папку: папку установки здесь не создать."
VALUE_WARNING = "ValueChanged event and no ValueInterface"

failures = []
# Every focus change the program reported, as a screen reader hears it: (role, name, description),
# taken when the event came.
focus_events = []


def on_focus(event):
    if not event.detail1:
        return
    try:
        source = event.source
        source.clear_cache()
        focus_events.append((source.getRoleName(), source.name, source.description))
    except GLib.GError:
        pass   # gone already


def pump():
    """Delivers the events that came in meanwhile."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


listening = []


def listen():
    """Listens as a screen reader does: to focus changes and, so that the program sends them, to
    value changes."""
    if listening:
        return
    listening.append(True)
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(lambda event: None, "object:property-change:accessible-value",
                                           "object:value-changed")


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def wait_until(predicate, timeout, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


class Service:
    """The local bootstrap service in a state folder of its own, stopped when this test ends."""

    def __init__(self, folder):
        self.folder = folder
        output = self.run("start", "--owner-pid", str(os.getpid()))
        self.environment = dict(line.split("=", 1) for line in output.splitlines() if "=" in line)

    def run(self, command, *arguments):
        return subprocess.run(["bash", SERVICE_SCRIPT, command, "--dir", self.folder, *arguments],
                              check=True, capture_output=True, text=True, timeout=180).stdout

    def fault(self, *what):
        self.run("fault", *what)

    def stop(self):
        self.run("stop")


class Installer:
    """The program started as a fresh user with the accessibility bridge on, its window and its
    accessible application."""

    def __init__(self, user, service, service_environment=None):
        self.user = user
        for folder in ("home/Desktop", "tmp", "data", "config", "cache", "runtime", "cwd"):
            os.makedirs(os.path.join(user, folder), exist_ok=True)
        os.chmod(os.path.join(user, "runtime"), 0o700)
        environment = dict(os.environ, **(service_environment or service.environment))
        environment.update({
            "HOME": os.path.join(user, "home"), "TMPDIR": os.path.join(user, "tmp"),
            "XDG_DATA_HOME": os.path.join(user, "data"), "XDG_CONFIG_HOME": os.path.join(user, "config"),
            "XDG_CACHE_HOME": os.path.join(user, "cache"), "XDG_RUNTIME_DIR": os.path.join(user, "runtime"),
            # Qt 5 exposes its tree only when a screen reader asks for it, or always with this.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QSG_RENDER_LOOP": "basic",
            "KORVANE_LAUNCHER_RECORD": os.path.join(user, "launcher-starts.log"),
            "KORVANE_LAUNCHER_LIFETIME": "5",
            # Leaks of the GL driver cannot be named in a sanitizer build; memory errors still count.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.process = subprocess.Popen([INSTALLER], cwd=os.path.join(user, "cwd"), env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_until(self.find_window, 30)
        if not self.window:
            raise RuntimeError("no installer window")
        # No window manager on the virtual display: the keyboard goes where the input focus is set.
        subprocess.run(["xdotool", "mousemove", "1200", "1000"], check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True, timeout=10)
        self.application = wait_until(self.find_application, 30)
        if not self.application:
            raise RuntimeError("the installer has no accessible application")
        listen()

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                               capture_output=True, text=True)
        return found.stdout.split()[0] if found.stdout.split() else None

    def find_application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        # Once events are listened to, the desktop's list of applications is cached.
        desktop.clear_cache()
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.get_process_id() == self.process.pid:
                return application
        return None

    def log(self):
        try:
            with open(os.path.join(self.user, "tmp/.korvane-installer/logs/korvane.debug.log"),
                      encoding="utf-8") as file:
                return file.read()
        except OSError:
            return ""

    def state_of_process(self):
        code = self.process.poll()
        return "running" if code is None else f"ended with {code}"

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
        time.sleep(0.15)
        pump()

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "10", text], check=True)

    # --- the accessible tree --------------------------------------------------------------------

    def readable(self):
        """What a screen reader reads on the window (headings, texts, controls, progress bars), in
        reading order: by lines from the top, left to right within a line (objects whose centres lie
        within 20 px of each other vertically)."""
        found = []

        def walk(accessible, depth):
            if accessible is None or depth > 40:
                return
            # Qt hands the number of a destroyed object to the next one it makes (a page made again
            # after Back gets its predecessor's numbers), and the AT-SPI client keeps what it learnt
            # of a number, its interfaces included, until told to forget it. Clearing from the
            # application down reaches only the children it has listed before, so every object is
            # cleared as it is reached: a button would otherwise keep the interfaces of an object
            # that had no position.
            try:
                accessible.clear_cache()
                states = accessible.getState()
                if not states.contains(pyatspi.STATE_SHOWING):
                    return
                if accessible.getRole() in READ_ROLES:
                    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    found.append((box.y + box.height / 2, box.x, accessible))
                children = [accessible.getChildAtIndex(index) for index in range(accessible.childCount)]
            except (NotImplementedError, GLib.GError):
                # An object in the middle of being made or taken away offers no position yet, or is
                # gone already; the callers look again until the page is at rest.
                return
            for child in children:
                walk(child, depth + 1)

        walk(self.application, 0)
        found.sort(key=lambda entry: entry[0])
        lines = []
        for entry in found:
            if lines and abs(lines[-1][-1][0] - entry[0]) < 20:
                lines[-1].append(entry)
            else:
                lines.append([entry])
        return [entry[2] for line in lines for entry in sorted(line, key=lambda entry: entry[1])]

    def controls(self):
        return [item for item in self.readable() if item.getRole() in CONTROL_ROLES]

    def everything(self):
        """Every object of the application's tree, shown or not."""
        found = []

        def walk(accessible, depth):
            if accessible is None or depth > 40:
                return
            try:
                accessible.clear_cache()
                children = [accessible.getChildAtIndex(index) for index in range(accessible.childCount)]
            except GLib.GError:
                return
            found.append(accessible)
            for child in children:
                walk(child, depth + 1)

        walk(self.application, 0)
        return found

    def reading(self):
        """The window as a screen reader reads it: role, name and description, one object a line."""
        lines = []
        for item in self.readable():
            description = f" — {item.description}" if item.description else ""
            focused = " [focus]" if item.getState().contains(pyatspi.STATE_FOCUSED) else ""
            lines.append(f"  {item.getRoleName()}: {item.name}{description}{focused}")
        return "\n".join(lines)

    @staticmethod
    def describe(accessible):
        return (accessible.getRoleName(), accessible.name)

    def shown(self):
        """What is read, or None when an object went away while it was read."""
        try:
            return [self.describe(item) for item in self.readable()]
        except GLib.GError:
            return None

    def focused(self):
        for item in self.readable():
            try:
                if item.getState().contains(pyatspi.STATE_FOCUSED):
                    return self.describe(item)
            except GLib.GError:
                continue
        return None

    def settled_focus(self, timeout=3):
        """The control that has the focus once a key's move has arrived: between the old control's
        loss of the focus and the new one's gain no control has it, and on a busy machine that gap
        can outlast the pause after the key."""
        return wait_until(self.focused, timeout, interval=0.05)

    def find(self, role, name):
        for item in self.readable():
            if self.describe(item) == (role, name):
                return item
        return None

    def wait_for_page(self, expected, timeout=20):
        """Waits until exactly the controls `expected` are shown, each at rest (sliding buttons
        stop within a second)."""
        if not wait_until(lambda: self.shown() == expected, timeout):
            return check(False, f"expected the controls {expected}, shown: {self.shown()}")
        time.sleep(1.0)
        return check(self.shown() == expected, f"expected the controls {expected}, shown: {self.shown()}")

    def act(self, name, action_name):
        """Runs the accessible action `action_name` of the control named `name`."""
        for control in self.controls():
            if control.name == name:
                actions = control.queryAction()
                for index in range(actions.nActions):
                    if actions.getName(index) == action_name:
                        return actions.doAction(index)
        return False

    def state(self, name, state):
        try:
            for control in self.controls():
                if control.name == name:
                    return control.getState().contains(state)
        except GLib.GError:
            pass   # taken away while read: not known
        return None


def check_tree(installer, page):
    """Nothing of a page that is not showing can take the focus, and a page stack that is showing
    has a name. (Qt 5 reports every editable text focusable, shown or not: the path field of a
    hidden page is only not showing.)"""
    for item in installer.everything():
        try:
            states, role, described = item.getState(), item.getRole(), installer.describe(item)
        except GLib.GError:
            continue   # taken away while walked
        if role in CONTROL_ROLES | {pyatspi.ROLE_PROGRESS_BAR} and not states.contains(pyatspi.STATE_SHOWING):
            check(not states.contains(pyatspi.STATE_FOCUSED), f"{page}: {described}, not showing, has the focus")
            check(role == pyatspi.ROLE_TEXT or not states.contains(pyatspi.STATE_FOCUSABLE),
                  f"{page}: {described}, not showing, is focusable")
        if role == pyatspi.ROLE_LAYERED_PANE and states.contains(pyatspi.STATE_SHOWING):
            check(described[1] != "", f"{page}: a page stack without a name")


def check_page(installer, page, expected, main):
    """The page as a screen reader reads it, the focus on its main button, and the chain of its
    controls under Tab and Shift+Tab (`main` counts the controls only)."""
    if not installer.wait_for_page(expected):
        return False
    check_tree(installer, page)
    for control in installer.controls():
        check(control.getState().contains(pyatspi.STATE_FOCUSABLE), f"{page}: {installer.describe(control)} not focusable")
    expected = [item for item in expected if item[0] in CONTROL_ROLE_NAMES]
    check(installer.focused() == expected[main], f"{page}: focus on {installer.focused()}, not on {expected[main]}")
    position, count = main, len(expected)
    for direction, key, step in (("Tab", "Tab", 1), ("Shift+Tab", "shift+Tab", -1)):
        visited = []
        for _ in range(count + 1):
            installer.key(key)
            visited.append(installer.settled_focus())
        wanted = [expected[(position + step * (i + 1)) % count] for i in range(count + 1)]
        check(visited == wanted, f"{page}: {direction} visits {visited}, not {wanted}")
        position = (position + step * (count + 1)) % count
    print(f"checked {page}: {len(expected)} controls, focus chain under Tab and Shift+Tab", flush=True)
    return True


def check_focus_events(installer, page):
    """Forgets the focus changes seen so far; the log is free of the bridge's value warnings."""
    pump()
    focus_events.clear()
    check(VALUE_WARNING not in installer.log(), f"{page}: the log has the bridge's value warnings")


def check_arrival(installer, page, expected, spoken):
    """An error page: the reason is read with the button the focus lands on."""
    if not check_page(installer, page, expected, 0):
        return
    button = installer.find(*expected[2])
    check(button.description == spoken, f"{page}: the focused button says {button.description!r}, not {spoken!r}")
    arrived = [event for event in focus_events if (event[0], event[1]) == expected[2]]
    check(arrived and arrived[0][2] == spoken, f"{page}: the focus arrived as {arrived[:1]}")
    check_focus_events(installer, page)
    print(f"the {page}, as a screen reader reads it:\n" + installer.reading(), flush=True)


def focus_on(installer, expected, wanted):
    for _ in range(len(expected) + 2):
        if installer.focused() == wanted:
            return True
        installer.key("Tab")
    return check(False, f"Tab does not reach {wanted}")


def custom_install(work, service):
    """Welcome page, custom-path page, a custom install into a folder of the user's, the shortcut
    choice and the open-launcher button, all from the keyboard."""
    installer = Installer(os.path.join(work, "custom"), service)
    try:
        check_page(installer, "welcome page", WELCOME, 0)
        focus_on(installer, WELCOME, WELCOME[2])
        installer.key("Return")
        check_page(installer, "custom-path page", CUSTOM_PATH, 3)
        # Escape does what Back does; the welcome page's install button has the focus again.
        installer.key("Escape")
        installer.wait_for_page(WELCOME)
        check(installer.focused() == WELCOME[1], f"after Escape the focus is on {installer.focused()}")
        focus_on(installer, WELCOME, WELCOME[2])
        installer.key("space")
        installer.wait_for_page(CUSTOM_PATH)

        # A system folder is refused: the field says why, and the box beneath is read too.
        focus_on(installer, CUSTOM_PATH, CUSTOM_PATH[2])
        installer.key("ctrl+a")
        installer.type("/usr/share")
        if installer.wait_for_page(CUSTOM_PATH_REFUSED):
            field = installer.find("text", "Путь установки")
            check(field.description == f"{SYSTEM_FOLDER_TITLE}. {SYSTEM_FOLDER_BODY}",
                  f"the refused path's field says {field.description!r}")
            print("the custom-path page with a refused path, as a screen reader reads it:\n" + installer.reading(), flush=True)
            # Install with the refused path: the page stays, and the focus comes back to the button
            # with the reason.
            focus_on(installer, CUSTOM_PATH_REFUSED, CUSTOM_PATH[4])
            focus_events.clear()
            installer.key("Return")
            refused = f"{SYSTEM_FOLDER_TITLE}. {SYSTEM_FOLDER_BODY}"
            check(wait_until(lambda: [event for event in focus_events if event[1] == CUSTOM_PATH[4][1]
                                      and event[2] == refused], 5),
                  f"a refused install is read as {focus_events}")

        # A path through a file: the engine refuses the folder at the press.
        afile = os.path.join(installer.user, "home", "afile")
        with open(afile, "w") as file:
            file.write("x")
        focus_on(installer, CUSTOM_PATH, CUSTOM_PATH[2])
        installer.key("ctrl+a")
        installer.type(os.path.join(afile, "Korvane"))
        time.sleep(0.5)
        focus_on(installer, CUSTOM_PATH, CUSTOM_PATH[4])
        focus_events.clear()
        installer.key("Return")
        check(wait_until(lambda: [event for event in focus_events if event[1] == CUSTOM_PATH[4][1]
                                  and event[2] == FOLDER_REFUSED_SPOKEN], 5),
              f"an install into a folder that cannot be made is read as {focus_events}")
        check("Started pro install" not in installer.log(), "an install started into a folder that cannot be made")
        check_focus_events(installer, "custom-path page, refused installs")

        folder = os.path.join(installer.user, "home", "Games")
        focus_on(installer, CUSTOM_PATH, CUSTOM_PATH[2])
        installer.key("ctrl+a")
        installer.type(folder)
        installer.wait_for_page(CUSTOM_PATH)
        check(installer.find("text", "Путь установки").description == "", "a good path still refused")
        focus_on(installer, CUSTOM_PATH, CUSTOM_PATH[4])
        installer.key("KP_Enter")
        # The engine's last step before the completion screen.
        if not wait_until(lambda: "Registered 'Korvane' for current user" in installer.log(), 90):
            return check(False, f"the custom install did not finish (program {installer.state_of_process()}), "
                                f"controls {installer.shown()}, log:\n{installer.log()}")

        check_page(installer, "completion screen, shortcut choice", SHORTCUT_CHOICE, 2)
        check(installer.state("На рабочем столе", pyatspi.STATE_CHECKED) is True, "desktop switch not on at first")
        check(installer.state("В меню Пуск", pyatspi.STATE_CHECKED) is False, "start-menu switch on at first")
        for name in ("На рабочем столе", "В меню Пуск"):
            switch = installer.find("check box", name)
            check(switch.description == SHORTCUT_QUESTION, f"the switch {name} comes with {switch.description!r}")
        focus_on(installer, SHORTCUT_CHOICE, SHORTCUT_CHOICE[4])
        installer.key("space")
        check(wait_until(lambda: installer.state("В меню Пуск", pyatspi.STATE_CHECKED), 2),
              "Space did not turn the start-menu switch on")
        # A screen reader's own action on a switch flips it too.
        check(installer.act("На рабочем столе", "Toggle"), "the desktop switch offers no toggle action")
        check(wait_until(lambda: installer.state("На рабочем столе", pyatspi.STATE_CHECKED) is False, 2),
              "the toggle action did not turn the desktop switch off")
        focus_on(installer, SHORTCUT_CHOICE, SHORTCUT_CHOICE[5])
        installer.key("Return")
        check_page(installer, "completion screen, open launcher", OPEN_LAUNCHER, 0)
        check("[INFO ] [EndInstall] Installation finished successfully." in installer.log(), "Next was not logged")
        installer.key("Return")
        check(wait_until(lambda: installer.process.poll() is not None, 10), "the program did not end on Enter")
        check(installer.process.returncode == 0, f"exit code {installer.process.returncode}")
        check(wait_until(lambda: os.path.exists(os.path.join(installer.user, "launcher-starts.log")), 5),
              "the launcher was not started")
    finally:
        if installer.process.poll() is None:
            installer.process.kill()
            installer.process.wait()


def download_error(work, service):
    """A damaged package: the download error page; with the right file, its retry from the keyboard
    resumes the installation to the open-launcher button."""
    service.fault("corrupt-file", "package")
    installer = Installer(os.path.join(work, "error"), service)
    try:
        installer.wait_for_page(WELCOME)
        # What the earlier program still had to say is no part of this one.
        check_focus_events(installer, "welcome page")
        installer.key("Return")
        if not wait_until(lambda: "MD5 mismatch" in installer.log(), 60):
            return check(False, "no digest mismatch:\n" + installer.log())
        check_arrival(installer, "download error page", DOWNLOAD_ERROR, DOWNLOAD_ERROR_SPOKEN)
        service.fault("none")
        focus_on(installer, DOWNLOAD_ERROR, DOWNLOAD_ERROR[2])
        installer.key("Return")
        if not wait_until(lambda: "Installation finished successfully." in installer.log(), 90):
            return check(False, "the retry did not finish the installation:\n" + installer.log())
        check_page(installer, "completion screen after a quick install", OPEN_LAUNCHER, 0)
        check(installer.log().count("Retrying all failed or incomplete tasks...") == 1, "not one retry")
    finally:
        service.fault("none")
        if installer.process.poll() is None:
            installer.process.kill()
            installer.process.wait()


def refused_service(work, service):
    """A service that refuses every connection: the progress page stays while the transfers try
    again (some ten seconds), then the download error page comes."""
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))   # bound, never listening: connections are refused
    refusing = dict(service.environment, KORVANE_BOOTSTRAP_SERVICE=f"127.0.0.1:{closed.getsockname()[1]}")
    installer = Installer(os.path.join(work, "refused"), service, refusing)
    try:
        installer.wait_for_page(WELCOME)
        check_focus_events(installer, "welcome page")
        print("the welcome page, as a screen reader reads it:\n" + installer.reading(), flush=True)
        installer.key("Return")
        if installer.wait_for_page(PROGRESS, timeout=8):
            check_tree(installer, "progress page")
            check(installer.focused() == PROGRESS[1], f"progress page: focus on {installer.focused()}")
            bar = installer.find("progress bar", PROGRESS[1][1])
            check(bar.description in {f"{value}%" for value in range(101)},
                  f"the progress bar says {bar.description!r}, not a percentage")
            print("the progress page, as a screen reader reads it:\n" + installer.reading(), flush=True)
        check_arrival(installer, "download error page after refused connections", DOWNLOAD_ERROR,
                      DOWNLOAD_ERROR_SPOKEN)
    finally:
        closed.close()
        if installer.process.poll() is None:
            installer.process.kill()
            installer.process.wait()


def storage_error(work, service):
    """Too little free space: the storage error page comes instead of the progress page, and no
    hidden control of the page beneath takes the focus on the way."""
    installer = Installer(os.path.join(work, "storage"), service,
                          dict(service.environment, KORVANE_SIMULATE_FREE_BYTES="1024"))
    try:
        installer.wait_for_page(WELCOME)
        check_focus_events(installer, "welcome page")
        installer.key("Return")
        wait_until(lambda: installer.shown() == STORAGE_ERROR, 20)
        passed = [event for event in focus_events if (event[0], event[1]) == WELCOME[1]]
        check(not passed, f"on the way to the storage error page the focus passed over {passed}")
        check_arrival(installer, "storage error page", STORAGE_ERROR, STORAGE_ERROR_SPOKEN)
    finally:
        if installer.process.poll() is None:
            installer.process.kill()
            installer.process.wait()


def main():
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs a display and a session bus (run under xvfb-run and dbus-run-session)")
        return 1
    work = tempfile.mkdtemp(prefix="korvane-a11y-")
    service = Service(os.path.join(work, "service"))
    try:
        custom_install(work, service)
        storage_error(work, service)
        download_error(work, service)
        refused_service(work, service)
    finally:
        service.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
