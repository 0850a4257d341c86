"""The tray icon end to end: the real program under Xvfb with a real tray host (trayer),
minimised into the tray, brought back and ended through the tray icon's menu."""
import os
import shutil
import subprocess
import time
import unittest

from kryzel_process import DEADLINE, PROGRAM, Sandbox, XDriving, run, terminate

TOOL = os.environ.get("KRYZEL_CONTAINER_TOOL", "")
KEY = "abcde"


def can_run():
    return bool(os.environ.get("DISPLAY")) and shutil.which("xdotool") and shutil.which("trayer") \
        and shutil.which("openbox") and shutil.which("wmctrl") and PROGRAM and os.access(PROGRAM, os.X_OK) and TOOL and os.access(TOOL, os.X_OK)


@unittest.skipUnless(can_run(), "needs X, xdotool, trayer, openbox, wmctrl and the program")
class TrayProcess(XDriving, unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)
        os.makedirs(self.box.home, mode=0o700)
        with open(os.path.join(self.box.home, "Kryzel.ini"), "w") as f:
            f.write("[TipOfTheDay]\nShowTips=0\n[State]\nTray=1\n")
        self.env = self.box.env()
        # A window manager to minimise windows, and a tray host beside it, once the window
        # manager runs (the tray host places itself by it).
        self.helpers = os.path.join(self.box.root, "helpers.txt")
        out = open(self.helpers, "wb")
        # A window manager that ended at its start (the one before it still leaving) is
        # started again.
        for _ in range(3):
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=out, stderr=subprocess.STDOUT)
            self.addCleanup(lambda wm=wm: (wm.kill(), wm.wait(timeout=DEADLINE)))
            if self.until(lambda: wm.poll() is not None or self.window_manager_running()) and wm.poll() is None:
                break
        else:
            with open(self.helpers, encoding="utf-8", errors="replace") as f:
                self.fail("the window manager did not start: %s" % f.read())
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                 "--width", "120", "--heighttype", "pixel", "--height", "32", "--expand", "false"],
                                env=self.env, stdout=out, stderr=subprocess.STDOUT)
        out.close()
        self.addCleanup(lambda: (tray.kill(), tray.wait(timeout=DEADLINE)))
        if not self.until(lambda: self.xdo("search", "--name", "^panel$").split() or tray.poll() is not None):
            self.fail("no tray host")
        with open(self.helpers, encoding="utf-8", errors="replace") as f:
            self.assertIsNone(tray.poll(), "the tray host ended: %s" % f.read())
        # The tray host's panel, shown or not yet (it may show only once it holds an icon).
        self.tray = self.window("^panel$", visible=False)

    def window_manager_running(self):
        """Whether a window manager runs: the window the root names as its check is there
        (a window manager that ended leaves the name behind)."""
        named = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=self.env).split()
        return bool(named) and named[-1].startswith("0x") and \
            "_NET_WM_NAME" in run("xprop", "-id", named[-1], "_NET_WM_NAME", env=self.env)

    def tray_menu(self, item_keys, done):
        """Right-clicks the icon in the tray host and picks an item from its menu by keys,
        until done() says the item did its work (a menu not yet ready loses the keys)."""
        for _ in range(3):
            self.pick_from_tray_menu(item_keys)
            if done():
                return
            self.xdo("key", "Escape")
        self.fail("the tray menu did not do it\n%s" % self.box.report())

    def icon_centre(self):
        """Where the program's icon sits in the tray host, on the screen."""
        end = time.time() + DEADLINE
        while time.time() < end:
            tree = run("xwininfo", "-id", self.tray, "-tree", env=self.env)
            for line in tree.splitlines():
                # '   0x600010 "Kryzel": ("Kryzel" "Kryzel")  22x30+0+0  +1257+993'
                if '"Kryzel"' in line:
                    size, absolute = line.split()[-2:]
                    w, h = (int(v) for v in size.split("+")[0].split("x"))
                    ax, ay = (int(v) for v in absolute.lstrip("+").split("+"))
                    return ax + w // 2, ay + h // 2
            time.sleep(0.1)
        self.fail("no tray icon embedded in the tray host")

    def pick_from_tray_menu(self, item_keys):
        x, y = self.icon_centre()
        # The menu is a window of the program's own that was not shown before the click.
        before = set(self.xdo("search", "--onlyvisible", "--pid", str(self.program.pid)).split())
        self.xdo("mousemove", "--sync", str(x), str(y))
        self.xdo("click", "3")
        end = time.time() + 20
        while time.time() < end and not set(
                self.xdo("search", "--onlyvisible", "--pid", str(self.program.pid)).split()) - before:
            time.sleep(0.05)
        for key in item_keys:
            self.xdo("key", key)

    def test_minimise_to_the_tray_restore_and_exit_from_its_menu(self):
        kzd = os.path.join(self.box.root, "Tray.kzd")
        p = self.program = self.box.start(kzd)
        w = self.window("^Enter key for ")
        self.xdo("windowfocus", "--sync", w)
        self.xdo("type", "--delay", "20", KEY)
        self.xdo("key", "Tab")
        self.xdo("type", "--delay", "20", KEY)
        self.xdo("key", "Return")
        main = self.main_window(p)

        # Minimised with Tray on: the window leaves the screen for the tray.
        self.xdo("windowminimize", "--sync", main)
        self.wait("tray minimised")
        self.assertNotIn(main, self.xdo("search", "--onlyvisible", "--pid", str(p.pid)).split())

        # The tray menu's Restore brings it back.
        self.tray_menu(["Down", "Down", "Return"],
                       lambda: self.box.wait_for("tray restored", timeout=20))
        self.assertIn(main, self.xdo("search", "--onlyvisible", "--pid", str(p.pid)).split())

        # Exit from the tray menu runs the whole exit sequence: archive and settings written.
        self.xdo("windowminimize", "--sync", main)
        self.wait("tray minimised", times=2)
        self.tray_menu(["Up", "Return"], lambda: self.box.wait_for("ended", timeout=30))
        self.assertEqual(p.wait(timeout=DEADLINE), 0)
        self.assertTrue(os.path.exists(kzd))
        out = os.path.join(self.box.root, "out.zip")
        self.assertEqual(subprocess.run([TOOL, "decrypt", kzd, out], input=(KEY + "\n").encode(),
                                        capture_output=True, timeout=DEADLINE).returncode, 0)
        ini = self.box.ini()
        self.assertIn("SpeedBar1.Align=1", ini)
        self.assertIn("Tray=1", ini)

    def geometry(self, window):
        info = run("xwininfo", "-id", window, env=self.env)
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return int(values["Width"]), int(values["Height"])

    def test_maximised_from_the_tray_keeps_the_normal_size_for_the_next_start(self):
        p = self.program = self.box.start()
        main = self.main_window(p)
        normal = self.geometry(main)
        self.xdo("windowminimize", "--sync", main)
        self.wait("tray minimised")
        self.tray_menu(["Down", "Return"], lambda: self.box.wait_for("tray maximised", timeout=20))

        # The window manager sets the state before the window has its new size.
        def maximised():
            return "MAXIMIZED_HORZ" in run("xprop", "-id", main, "_NET_WM_STATE", env=self.env) \
                and self.geometry(main) != normal

        self.assertTrue(self.until(maximised), "still %s x %s" % self.geometry(main))
        self.assertEqual(terminate(p), 0)
        ini = self.box.ini()
        self.assertIn("ShowCmd=3", ini)
        norm = [line.split("=", 1)[1] for line in ini.splitlines() if line.startswith("NormPos=")]
        self.assertEqual(len(norm), 1)
        self.assertEqual(tuple(int(v) for v in norm[0].split(",")[2:]), normal)

    def test_restored_from_the_tray_as_it_went_maximised(self):
        p = self.program = self.box.start()
        main = self.main_window(p)
        normal = self.geometry(main)

        def maximised():
            return "MAXIMIZED_HORZ" in run("xprop", "-id", main, "_NET_WM_STATE", env=self.env)

        # Asked before the window manager has taken the window on, the request is lost: it
        # is asked again. The state comes before the window has its new size.
        end = time.time() + DEADLINE
        while True:
            run("wmctrl", "-i", "-r", main, "-b", "add,maximized_vert,maximized_horz", env=self.env)
            if self.until(lambda: maximised() and self.geometry(main) != normal, timeout=10):
                break
            self.assertLess(time.time(), end, "never maximised\n%s" % self.box.report())
        full = self.geometry(main)
        self.xdo("windowminimize", "--sync", main)
        self.wait("tray minimised")
        self.tray_menu(["Down", "Down", "Return"], lambda: self.box.wait_for("tray restored", timeout=20))
        self.until(lambda: maximised() and self.geometry(main) == full)
        self.assertTrue(maximised())
        self.assertEqual(self.geometry(main), full)
        self.assertEqual(terminate(p), 0)


if __name__ == "__main__":
    unittest.main()
