#!/usr/bin/python3
"""The scan page in a real browser: headless Chromium driven by Selenium against the real headless
server on SANE's test backend, on loopback. Each step leaves a screenshot in the output folder.

    web_page_browser_test.py --bin BUILD/bin --out FOLDER

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import argparse
import base64
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

SKIPPED = 77
OPTIONS = None


def chromium_at_hand():
    return webdriver is not None and shutil.which("chromedriver") and (
        shutil.which("chromium") or os.path.exists("/usr/bin/chromium"))


def eventually(check, limit=10):
    """Asks `check` until it answers true or `limit` seconds have passed and returns its last
    answer, with pauses that start at 1 ms and grow to 50 ms, as tests/eventually.h does."""
    deadline = time.monotonic() + limit
    pause = 0.001
    answer = check()
    while not answer and time.monotonic() < deadline:
        time.sleep(pause)
        pause = min(pause * 2, 0.05)
        answer = check()
    return answer


def port_is_free(port):
    """Free on every address of both families (a family the machine lacks holds nothing)."""
    for family, address in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
        try:
            probe = socket.socket(family, socket.SOCK_STREAM)
        except OSError:
            continue
        with probe:
            if family == socket.AF_INET6:
                probe.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            try:
                probe.bind((address, port))
            except OSError:
                return False
    return True


def free_loopback_port():
    """A port that was free a moment ago, and the ones after it on which the server serves each
    scanner (an eSCL port of 0 turns eSCL off). As tests/free_port.cpp does, it lies below the
    ephemeral range, where no outgoing connection of a test running beside this one takes it."""
    following = 8
    while True:
        base = random.randint(10000, 32000 - following)
        if all(port_is_free(port) for port in range(base, base + following + 1)):
            return base


class Server:
    """NorvaneProSRV --headless in a folder of its own, on SANE's test backend (or the backend
    `backend` names, with `environment` for it), with `test_conf` as the test backend's settings
    and `arguments` added to its command line."""

    def __init__(self, root, test_conf='test-picture "Color pattern"\n', backend="test",
                 arguments=(), environment=None, await_scanner=True):
        self.root = root
        for folder in ("sane", "temp", "config/Keldor Works", "state"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, "sane", "dll.conf"), "w") as out:
            out.write(backend + "\n")
        with open(os.path.join(root, "sane", "test.conf"), "w") as out:
            out.write(test_conf)
        with open(os.path.join(root, "config", "Keldor Works", "NorvaneSRV.conf"), "w") as out:
            out.write("[General]\nLog=1\n")
        variables = dict(os.environ)
        variables.update({
            "SANE_CONFIG_DIR": os.path.join(root, "sane"),
            "TEMP": os.path.join(root, "temp"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_STATE_HOME": os.path.join(root, "state"),
        })
        variables.update(environment or {})
        variables.pop("STATE_DIRECTORY", None)
        with open(os.path.join(root, "stderr.txt"), "w") as errors:
            self.process = subprocess.Popen(
                [os.path.join(OPTIONS.bin, "NorvaneProSRV"), "--headless", "--port", "0",
                 "--escl-port", str(free_loopback_port()), "--no-announce"] + list(arguments),
                stdout=subprocess.PIPE, stderr=errors, env=variables, text=True)
        self.port = None
        self.norvane_port = None
        deadline = time.time() + 30
        while time.time() < deadline and self.port is None:
            line = self.process.stdout.readline()
            if not line:
                break
            found = re.search(r"serving eSCL on port (\d+)", line)
            if found:
                self.port = int(found.group(1))
            found = re.search(r"listening on port (\d+)", line)
            if found:
                self.norvane_port = int(found.group(1))
        if self.port is None:
            self.stop()
            raise RuntimeError("the server did not start its eSCL port")
        self.url = "http://127.0.0.1:%d/" % self.port
        if await_scanner:
            self.await_scanner()

    def await_scanner(self):
        if not eventually(lambda: self.request("GET", "/eSCL/ScannerCapabilities")[0] == 200):
            raise RuntimeError("the server offers no scanner")

    def request(self, method, path, body=None, connection=None):
        own = connection is None
        connection = connection or http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Content-Type": "text/xml"} if body else {}
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        location = response.getheader("Location")
        if own:
            connection.close()
        return response.status, location or data

    def log(self):
        path = os.path.join(self.root, "temp", "NorvaneServer.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as log:
            return log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def browser(width=1280, height=1000, language="en-GB", downloads=None):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--lang=" + language, "--window-size=%d,%d" % (width, height)):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    driver = webdriver.Chrome(service=ChromeService("/usr/bin/chromedriver"),
                              options=options)
    driver.set_window_size(width, height)
    # The viewport itself at the size asked for; a phone's with touch, as a phone has.
    phone = width < 600
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": phone})
    if phone:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                               {"enabled": True, "maxTouchPoints": 5})
    if downloads:
        driver.execute_cdp_cmd("Page.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": downloads})
    return driver


def await_download(folder, timeout=30):
    """The path of the one whole file that comes into `folder` (Chromium writes .crdownload
    first)."""
    def whole():
        names = [n for n in os.listdir(folder) if not n.endswith(".crdownload")]
        return os.path.join(folder, names[0]) if len(names) == 1 else None
    return eventually(whole, timeout)


PHONE = (390, 844)
DESKTOP = (1366, 768)
SCAN_DPI = "150"
ESCL_JOB = ("<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
            "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:InputSource>Platen"
            "</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode><scan:XResolution>75"
            "</scan:XResolution><scan:YResolution>75</scan:YResolution></scan:ScanSettings>")


class ScanPageInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="norvane-web-browser-")
        cls.server = Server(cls.root)
        os.makedirs(OPTIONS.out, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.quit()

    def open(self, query="", **options):
        driver = browser(**options)
        self.drivers.append(driver)
        driver.get(self.server.url + query)
        WebDriverWait(driver, 20).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))
        return driver

    def shot(self, driver, name):
        """The whole page, also what lies below the window."""
        size = driver.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]
        picture = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": size["width"], "height": size["height"],
                     "scale": 1}})
        path = os.path.join(OPTIONS.out, name + ".png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(picture["data"]))
        return path

    @staticmethod
    def await_idle(driver, timeout=60):
        WebDriverWait(driver, timeout).until(
            lambda d: d.execute_script("return !state.busy"))

    def test_list_preview_area_scan_add_download_and_busy(self):
        downloads = os.path.join(self.root, "downloads")
        os.makedirs(downloads)
        driver = self.open(downloads=downloads)

        # The list: the test backend's two devices by vendor and model.
        names = [o.text for o in Select(driver.find_element(By.ID, "scanner")).options]
        self.assertEqual(names, ["Noname frontend-tester", "Noname frontend-tester (2)"])
        modes = [o.get_attribute("value") for o in Select(driver.find_element(By.ID, "mode")).options]
        self.assertIn("color", modes)
        self.shot(driver, "web-01-list")

        # The preview fills the surface.
        driver.find_element(By.ID, "preview").click()
        self.await_idle(driver)
        WebDriverWait(driver, 30).until(lambda d: d.execute_script(
            "const i = document.getElementById('preview-image');"
            "return i.src.startsWith('blob:') && i.complete && i.naturalWidth > 0"))
        self.shot(driver, "web-02-preview")

        # Drag an area from a quarter to three quarters of the surface, then move it with a key.
        surface = driver.find_element(By.ID, "surface")
        size = surface.size
        ActionChains(driver).move_to_element_with_offset(
            surface, -size["width"] // 4, -size["height"] // 4).click_and_hold().move_by_offset(
            size["width"] // 2, size["height"] // 2).release().perform()
        area = driver.execute_script("return Object.assign({}, state.area)")
        device = driver.execute_script("return scanner()")
        self.assertAlmostEqual(area["width"] / device["width"], 0.5, delta=0.03)
        self.assertAlmostEqual(area["height"] / device["height"], 0.5, delta=0.03)
        surface.send_keys(Keys.ARROW_LEFT)
        moved = driver.execute_script("return Object.assign({}, state.area)")
        self.assertLess(moved["x"], area["x"])
        self.assertEqual(moved["width"], area["width"])
        self.shot(driver, "web-03-area")

        # Scan a page at the chosen area: the progress bar shows while it comes, then the page.
        Select(driver.find_element(By.ID, "resolution")).select_by_value(SCAN_DPI)
        Select(driver.find_element(By.ID, "format")).select_by_value("pdf")
        driver.find_element(By.ID, "scan").click()
        WebDriverWait(driver, 10).until(
            lambda d: not d.find_element(By.ID, "progress").get_attribute("hidden")
            or d.execute_script("return state.pages.length") == 1)
        self.await_idle(driver)
        self.assertEqual(driver.execute_script("return state.pages.length"), 1)
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "const p = document.getElementById('page'); return p.complete && p.naturalWidth > 0"))
        page = driver.execute_script("return state.pages[0]")
        dpi = int(SCAN_DPI)
        self.assertEqual(page["width"], (moved["width"] * dpi + 150) // 300)
        self.assertEqual(page["height"], (moved["height"] * dpi + 150) // 300)
        self.shot(driver, "web-04-scanned")

        # A second page: Scan adds to the document.
        driver.find_element(By.ID, "scan").click()
        self.await_idle(driver)
        self.assertEqual(driver.execute_script("return state.pages.length"), 2)
        self.assertIn("2", driver.find_element(By.ID, "page-count").text)
        self.shot(driver, "web-05-second-page")

        # The two-page PDF, each page the area's size.
        driver.find_element(By.ID, "download").click()
        pdf = await_download(downloads)
        self.assertRegex(os.path.basename(pdf), r"^scan-\d{8}-\d{6}\.pdf$")
        check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        info = subprocess.run(["pdfinfo", "-f", "1", "-l", "2", pdf], capture_output=True,
                              text=True).stdout
        self.assertRegex(info, r"Pages:\s+2\b")
        sizes = re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", info)
        self.assertEqual(len(sizes), 2, info)
        for width, height in sizes:
            self.assertAlmostEqual(float(width), moved["width"] / 300 * 72, delta=1)
            self.assertAlmostEqual(float(height), moved["height"] / 300 * 72, delta=1)
        self.shot(driver, "web-06-downloaded")

        # Another scanner user (an eSCL client) holds the scanner: the page says so in words,
        # and Retry scans once it is free.
        escl = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30)
        status, job = self.server.request("POST", "/eSCL/ScanJobs", ESCL_JOB, escl)
        self.assertEqual(status, 201)
        driver.find_element(By.ID, "scan").click()
        self.await_idle(driver)
        message = driver.find_element(By.ID, "message").text
        self.assertIn("in use", message)
        self.assertTrue(driver.find_element(By.ID, "retry").is_displayed())
        self.shot(driver, "web-07-busy")
        self.server.request("DELETE", job.split(str(self.server.port), 1)[-1], None, escl)
        escl.close()
        driver.find_element(By.ID, "retry").click()
        self.await_idle(driver)
        self.assertEqual(driver.execute_script("return state.pages.length"), 3)
        self.shot(driver, "web-08-retried")

        log = self.server.log()
        self.assertIn("Web job", log)
        self.assertIn("Web document of 2 pages as PDF", log)

    def test_russian_follows_the_browser_language(self):
        # Opened from the second scanner's own page, which names it.
        _, listed = self.server.request("GET", "/api/scanners")
        second = json.loads(listed)["scanners"][1]["id"]
        driver = self.open(query="?scanner=" + second, language="ru")
        self.assertEqual(driver.find_element(By.ID, "scanner").get_attribute("value"), second)
        self.assertEqual(driver.find_element(By.ID, "scan").text, "Сканировать")
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "ru")
        self.shot(driver, "web-09-russian")

    def test_a_phone_sized_window_in_dark_mode(self):
        driver = self.open(width=PHONE[0], height=PHONE[1])
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        # Nothing reaches past the screen's width.
        overflow = driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        self.assertLessEqual(overflow, 0)
        background = driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(background, "rgb(21, 23, 27)")
        self.shot(driver, "web-10-phone-dark")
        driver.find_element(By.ID, "scan").click()
        self.await_idle(driver)
        self.shot(driver, "web-11-phone-scanned")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    OPTIONS, rest = parser.parse_known_args()
    if not chromium_at_hand():
        print("Chromium, chromedriver or python3-selenium is missing")
        return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
