"""The tutorial programs as a user starts them, under X with a window manager: one
instance per program, both programs side by side, the window's kind, place and size."""
import os
import shutil
import subprocess
import time
import unittest

from kryzel_process import DEADLINE, Sandbox, run, search

SEALWALK = os.environ.get("KRYZEL_SEALWALK", "")
OPENWALK = os.environ.get("KRYZEL_OPENWALK", "")
CAPTIONS = {
    "Sealwalk": "Kryzel: Creating a secure archive and adding a file...",
    "Openwalk": "Kryzel: Decrypting a secure archive...",
}
TOOLS = ("openbox", "xdotool", "xprop", "xwininfo", "wmctrl")


def x(*args):
    return run(*args)


def wait_until(check, timeout=DEADLINE):
    end = time.time() + timeout
    while time.time() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    return check()


def windows(caption):
    return search("--onlyvisible", "--name", "^" + caption.replace(".", "\\.") + "$")


def window_manager_running():
    return "window id" in x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")


@unittest.skipUnless(os.environ.get("DISPLAY") and all(shutil.which(t) for t in TOOLS)
                     and SEALWALK and OPENWALK, "needs X, a window manager and the X tools")
class TutorialProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wm = None
        cls.wm_box = Sandbox()
        if not window_manager_running():
            # Its own home: the window manager keeps its settings and cache there.
            cls.wm = subprocess.Popen(["openbox", "--sm-disable"], env=cls.wm_box.env(), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            if not wait_until(window_manager_running):
                raise unittest.SkipTest("the window manager did not start")

    @classmethod
    def tearDownClass(cls):
        if cls.wm:
            cls.wm.terminate()
            cls.wm.wait(timeout=DEADLINE)
        cls.wm_box.close()

    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.close()

    def start(self, name):
        program = SEALWALK if name == "Sealwalk" else OPENWALK
        p = subprocess.Popen([program], env=self.box.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.box.processes.append(p)
        return p

    def start_and_wait(self, name):
        p = self.start(name)
        found = wait_until(lambda: windows(CAPTIONS[name]))
        self.assertEqual(len(found), 1, name)
        return p, found[0]

    def test_a_second_start_of_each_ends_at_once_and_both_run_side_by_side(self):
        seal, seal_window = self.start_and_wait("Sealwalk")
        self.assertEqual(self.start("Sealwalk").wait(timeout=DEADLINE), 0)
        # Openwalk is another program: it runs beside Sealwalk.
        walk, walk_window = self.start_and_wait("Openwalk")
        self.assertEqual(self.start("Openwalk").wait(timeout=DEADLINE), 0)
        self.assertEqual(windows(CAPTIONS["Sealwalk"]), [seal_window])
        self.assertEqual(windows(CAPTIONS["Openwalk"]), [walk_window])
        self.assertIsNone(seal.poll())
        self.assertIsNone(walk.poll())

    def test_window_is_a_tool_window_on_top_flush_in_the_corner(self):
        for name in ("Sealwalk", "Openwalk"):
            p, w = self.start_and_wait(name)
            state = x("xprop", "-id", w, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE")
            self.assertIn("_NET_WM_STATE_ABOVE", state)
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
            self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", state)
            root = x("xwininfo", "-root")
            width = int(root.split("Width:")[1].split()[0])
            height = int(root.split("Height:")[1].split()[0])

            def placed():
                info = x("xwininfo", "-id", w)
                extents = x("xprop", "-id", w, "_NET_FRAME_EXTENTS")
                if "=" not in extents:
                    return None
                left, right, top, bottom = [int(v) for v in extents.split("=")[1].split(",")]
                cx = int(info.split("Absolute upper-left X:")[1].split()[0])
                cy = int(info.split("Absolute upper-left Y:")[1].split()[0])
                cw = int(info.split("Width:")[1].split()[0])
                ch = int(info.split("Height:")[1].split()[0])
                geometry = (cw, ch, cx + cw + right, cy + ch + bottom)
                return geometry if geometry == (388, 85, width, height) else None

            self.assertTrue(wait_until(placed), x("xwininfo", "-id", w))
            x("xdotool", "windowactivate", "--sync", w)
            x("xdotool", "key", "Escape")
            self.assertEqual(p.wait(timeout=DEADLINE), 0, name)

    def test_a_second_start_restores_a_minimised_first(self):
        p, w = self.start_and_wait("Sealwalk")
        x("xdotool", "windowminimize", "--sync", w)
        self.assertTrue(wait_until(lambda: "Iconic" in x("xprop", "-id", w, "WM_STATE")))
        self.assertEqual(self.start("Sealwalk").wait(timeout=DEADLINE), 0)
        self.assertTrue(wait_until(lambda: "Normal" in x("xprop", "-id", w, "WM_STATE")))
        self.assertTrue(wait_until(lambda: "IsViewable" in x("xwininfo", "-id", w)))
        self.assertIsNone(p.poll())

    def test_a_killed_instance_leaves_no_lock_that_stops_the_next(self):
        p, _ = self.start_and_wait("Openwalk")
        p.kill()
        p.wait(timeout=DEADLINE)
        again, _ = self.start_and_wait("Openwalk")
        self.assertIsNone(again.poll())


if __name__ == "__main__":
    unittest.main()
