"""A modal window minimised under a window manager that offers it a minimise button
(openbox does, whatever the window asks): the program goes into the tray with it, and
the tray icon brings both back, by a double click and by its menu."""
import unittest

import test_tray_process
from kryzel_process import terminate


class ModalInTheTray(test_tray_process.TrayProcess):
    def shown(self):
        return set(self.xdo("search", "--onlyvisible", "--pid", str(self.program.pid)).split())

    def open_settings(self, main):
        """Ctrl+S in the main window: the modal Settings window, shown."""
        for _ in range(3):
            self.xdo("windowfocus", "--sync", main)
            if self.keys_opening_a_window(self.program, "ctrl+s"):
                break
        return self.window("^Settings$", visible=True)

    def minimise_into_the_tray(self, main, settings, times):
        self.xdo("windowminimize", "--sync", settings)
        self.wait("tray minimised", times=times)
        self.assertTrue(self.until(lambda: not {main, settings} & self.shown()),
                        "still shown: %s\n%s" % ({main, settings} & self.shown(), self.box.report()))

    def assert_back(self, main, settings):
        self.assertTrue(self.until(lambda: {main, settings} <= self.shown()),
                        "not back: %s\n%s" % ({main, settings} - self.shown(), self.box.report()))
        # The modal window is the live one: Esc closes it, and the main window stays.
        self.xdo("windowfocus", "--sync", settings)
        self.xdo("key", "Escape")
        self.assertTrue(self.until(lambda: settings not in self.xdo("search", "--name", "^Settings$").split()),
                        "the Settings window did not take Esc\n%s" % self.box.report())
        self.assertIn(main, self.shown())

    def test_a_minimised_modal_window_comes_back_from_the_tray_with_its_owner(self):
        p = self.program = self.box.start()
        main = self.main_window(p)

        # A double click on the icon.
        settings = self.open_settings(main)
        self.minimise_into_the_tray(main, settings, times=1)
        x, y = self.icon_centre()
        self.xdo("mousemove", "--sync", str(x), str(y))
        for _ in range(3):
            self.xdo("click", "--repeat", "2", "--delay", "80", "1")
            if self.box.wait_for("tray restored", timeout=20):
                break
        self.wait("tray restored")
        self.assert_back(main, settings)

        # The icon's menu: Restore.
        settings = self.open_settings(main)
        self.minimise_into_the_tray(main, settings, times=2)
        self.tray_menu(["Down", "Down", "Return"], lambda: self.box.wait_for("tray restored", times=2, timeout=20))
        self.assert_back(main, settings)
        self.assertEqual(terminate(p), 0)


def load_tests(loader, tests, pattern):
    """Only this module's own case: the tray cases it builds on run in their own module."""
    return unittest.TestSuite([ModalInTheTray("test_a_minimised_modal_window_comes_back_from_the_tray_with_its_owner")])


if __name__ == "__main__":
    unittest.main()
