"""A caretaker's morning in a real browser (Debian's chromium through chromium-driver), against
the real program started headless with its web console on: log in, make a song list, make a
timetable with an uploaded file, a folder and the song list, assign it to today, watch the
first programme start on 今日, find it in the log, stop it, and run tomorrow's check. Once on a
desktop window and once on a 390x844 phone. CHIMECAST_WEB_SHOTS=<folder> keeps screenshots."""

import datetime
import os
import shutil
import sys
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from console_harness import PASSWORDS, Program, write_wav

PROGRAM = sys.argv.pop(1)
SHOTS = os.environ.get("CHIMECAST_WEB_SHOTS", "")
# The first programme starts this long after the scenario begins: time to build the timetable.
LEAD_SECONDS = 40


def find_browser():
    for binary in ("/usr/bin/chromium", "/usr/bin/chromium-browser"):
        if os.path.exists(binary):
            return binary
    return None


class CaretakerMorning(unittest.TestCase):
    def setUp(self):
        binary = find_browser()
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        if not binary or not os.path.exists(driver):
            self.skipTest("chromium or chromium-driver is not installed (scripts/install-deps.sh installs them)")
        self.p = Program(PROGRAM)
        self.addCleanup(self.p.cleanup)
        write_wav(os.path.join(self.p.music, "晨读一.wav"), 2)
        os.makedirs(os.path.join(self.p.music, "课间音乐"))
        write_wav(os.path.join(self.p.music, "课间音乐", "歌.wav"), 2)
        self.upload = os.path.join(self.p.root, "上课铃.wav")
        write_wav(self.upload, 3)
        self.p.start()
        options = webdriver.ChromeOptions()
        options.binary_location = binary
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                    "--lang=zh-CN", "--user-data-dir=" + os.path.join(self.p.root, "chromium")):
            options.add_argument(arg)
        self.browser = webdriver.Chrome(service=Service(driver), options=options)
        self.addCleanup(self.browser.quit)
        self.wait = WebDriverWait(self.browser, 20)

    # ---- helpers

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.save_screenshot(os.path.join(SHOTS, f"{self.size_name}-{name}.png"))

    def el(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def type(self, element_id, text):
        e = self.el(element_id)
        e.clear()
        e.send_keys(text)

    def click(self, element_id):
        e = self.el(element_id)
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", e)
        e.click()

    def message(self, contains):
        self.wait.until(lambda b: contains in self.el("message").text,
                        f"message “{contains}” not shown; it says “{self.el('message').text}”")

    def go(self, page):
        self.browser.find_element(By.CSS_SELECTOR, f'nav a[data-page="{page}"]').click()
        self.wait.until(lambda b: self.el("page-" + page).is_displayed())
        self.fits_sideways(page)

    def fits_sideways(self, where):
        # Nothing sticks out sideways: wide tables scroll inside their own box.
        wide, viewport, culprits = self.browser.execute_script(
            "const w = document.documentElement.clientWidth;"
            "const over = (e) => e && e.getBoundingClientRect().right > w + 0.5;"
            "const out = [...document.querySelectorAll('body *')].filter((e) => over(e) && !over(e.parentElement))"
            ".map((e) => e.tagName + '#' + e.id + '.' + e.className);"
            "return [document.documentElement.scrollWidth, w, out.slice(0, 5)]")
        self.assertLessEqual(wide, viewport, f"{where} is wider than the window: {culprits}")

    def set_time(self, element_id, t):
        # A time field takes its value as typed digits in the browser's locale; set it directly.
        self.browser.execute_script("arguments[0].value = arguments[1]", self.el(element_id), t.strftime("%H:%M:%S"))

    def pick_in_browser(self, names):
        # Found and pressed in one step: the list is drawn anew after each answer.
        for name in names:
            self.wait.until(lambda _: self.browser.execute_script(
                "const b = [...document.querySelectorAll('#browser-list button')]"
                ".find((x) => x.textContent === arguments[0]); if (b) b.click(); return !!b;", name))

    # ---- the scenario

    def morning(self, width, height, name):
        self.size_name = name
        self.browser.set_window_size(width, height)
        b = self.browser
        b.get(f"http://127.0.0.1:{self.p.port}/")
        self.wait.until(lambda _: self.el("login").is_displayed())
        self.shot("01-login")
        self.type("login-user", "ed")
        self.type("login-password", PASSWORDS["ed"])
        self.click("login-button")
        self.wait.until(lambda _: self.el("app").is_displayed())
        self.assertIn("ed（编辑）", self.el("who").text)
        # Editors have no 设置 page.
        self.assertFalse(self.el("tab-settings").is_displayed())
        now = datetime.datetime.now()
        first = (now + datetime.timedelta(seconds=LEAD_SECONDS)).replace(microsecond=0)

        # A song list from a file in the music folder.
        self.go("songlists")
        self.type("sl-name", "晨读")
        self.click("sl-add")
        self.pick_in_browser(["晨读一.wav"])
        self.wait.until(lambda _: "晨读一.wav" in self.el("sl-draft").text)
        self.el("sl-form").find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.message("歌曲列表“晨读.qk”已保存")

        # The timetable: an uploaded file, a folder and the song list.
        self.go("timetables")
        self.type("tt-new", "测试作息")
        self.click("tt-open")
        self.wait.until(lambda _: self.el("prog-form").is_displayed())
        def programme(name, start, end, kind, choose, expect):
            """Fills the programme form (`choose` picks what it plays) and saves it."""
            self.type("prog-name", name)
            self.set_time("prog-start", first + datetime.timedelta(seconds=start))
            self.set_time("prog-end", first + datetime.timedelta(seconds=end))
            Select(self.el("prog-kind")).select_by_value(kind)
            choose()
            self.click("prog-save")
            self.message(expect)

        def upload():
            self.el("prog-upload").send_keys(self.upload)
            self.click("prog-upload-button")
            self.message("已上传")
            self.assertEqual(self.el("prog-path").get_attribute("value"), os.path.join(self.p.music, "上课铃.wav"))
            self.shot("02-programme-form")

        def folder():
            self.click("prog-browse")
            self.pick_in_browser(["课间音乐"])
            self.click("browser-folder")
            self.assertEqual(self.el("prog-path").get_attribute("value"), os.path.join(self.p.music, "课间音乐"))

        programme("上课铃", 0, 120, "file", upload, "节目“上课铃”已保存")
        programme("课间音乐", 300, 400, "folder", folder, "节目“课间音乐”已保存")
        programme("晨读", 500, 600, "songlist", lambda: Select(self.el("prog-list")).select_by_visible_text("晨读.qk"),
                  "节目“晨读”已保存")
        # The programme dialog's checks hold here too: an end before the start is refused.
        programme("错误", 700, 650, "file", lambda: self.type("prog-path", os.path.join(self.p.music, "晨读一.wav")),
                  "结束时间必须晚于开始时间")
        self.click("prog-clear")
        self.fits_sideways("the timetable with its programmes")
        rows = self.el("tt-table").find_elements(By.CSS_SELECTOR, "tbody tr")
        self.assertEqual([r.find_elements(By.TAG_NAME, "td")[2].text for r in rows], ["上课铃", "课间音乐", "晨读"])
        # The lengths as the programme dialog measures them: the uploaded file's, the song list's total.
        self.assertIn("（00:00:03）", rows[0].text)
        self.assertIn("（00:00:02）", rows[2].text)
        self.shot("03-timetable")

        # Today's weekday gets the timetable.
        self.go("week")
        today = datetime.date.today().weekday()
        Select(self.el(f"week-{today}")).select_by_visible_text("测试作息")
        self.el("week-form").find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        self.message("每周时间表已保存")
        self.shot("04-week")

        # 今日 shows the plan, then the first programme starting.
        self.go("today")
        self.wait.until(lambda _: "测试作息" in self.el("today-head").text)
        self.assertLess(datetime.datetime.now(), first - datetime.timedelta(seconds=2),
                        "the timetable took too long to make; the first programme's time has come")
        self.assertIn("上课铃", self.el("next-name").text)
        self.shot("05-today-waiting")
        WebDriverWait(self.browser, LEAD_SECONDS + 10, poll_frequency=0.05).until(
            lambda _: "上课铃" in self.el("now-playing").text)
        seen = datetime.datetime.now()
        delay = (seen - first).total_seconds()
        print(f"{name}: the first programme showed on 今日 {delay:+.2f} s after its time", file=sys.stderr)
        self.assertGreaterEqual(delay, -0.5)
        self.assertLessEqual(delay, 2.0)
        self.assertIn("还剩", self.el("now-left").text)
        running = self.el("today-table").find_element(By.CSS_SELECTOR, "tr.running")
        self.assertIn("上课铃", running.text)
        self.shot("06-today-playing")

        # The log has it.
        self.go("asrun")
        self.wait.until(lambda _: "上课铃" in self.el("log-table").text)
        self.assertIn("开始播放", self.el("log-table").text)
        self.assertIn("保存每周时间表", self.el("log-table").text)
        self.shot("07-log")

        # Stopped by hand: 今日 says nothing plays, and the log says who stopped it.
        self.go("manual")
        self.wait.until(lambda _: "上课铃" in self.el("man-programme").text)
        self.click("man-stop")
        self.message("已停止播放")
        self.go("today")
        self.wait.until(lambda _: self.el("now-playing").text == "没有")
        # The state card tells what the stopped programme handed the sound device.
        self.wait.until(lambda _: "送到声卡" in self.el("sound-state").text)
        self.assertIn("课间音乐", self.el("next-name").text)
        self.go("asrun")
        self.wait.until(lambda _: "手动停止" in self.el("log-table").text)
        self.assertIn("用户ed", self.el("log-table").text)
        # The programme's end row says what went to the sound device.
        self.wait.until(lambda _: "秒，峰值" in self.el("log-table").text)

        # Tomorrow's check on demand.
        self.click("log-check")
        self.wait.until(lambda _: self.el("check-result").is_displayed() and self.el("check-result").text)
        self.assertIn("明日检查", self.el("message").text)
        self.wait.until(lambda _: "明日检查" in self.el("log-table").text)
        self.shot("08-check")

        # Logging out ends the session.
        self.click("logout")
        self.wait.until(lambda _: self.el("login").is_displayed())

    def test_on_a_desktop_window(self):
        self.morning(1280, 900, "desktop")

    def test_on_a_phone(self):
        self.morning(390, 844, "phone")


if __name__ == "__main__":
    unittest.main(verbosity=2)
