#!/usr/bin/python3
"""The scan page's document in a real browser, as a new user works with it on a desktop
(1366x768) and a phone (390x844 with touch), in English and Russian: scans add to the document,
pages are turned, moved and deleted and the downloaded PDF follows, a reload shows the scan under
way, the next step stays in view, the feeder's message counts its pages, the page asks for the
scanners again by itself while the server is still looking at them, and the optional login.
Headless Chromium driven by Selenium against the real headless server, on loopback; screenshots
go to the output folder.

    web_document_browser_test.py --bin BUILD/bin --fake-backend BUILD/fake-sane-backend --out FOLDER

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import argparse
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_page_browser_test as pages  # noqa: E402
from web_page_browser_test import (DESKTOP, PHONE, Server, await_download, browser,  # noqa: E402
                                   chromium_at_hand, eventually)

try:
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    pass

SIZES = {"desktop": DESKTOP, "phone": PHONE}
# Slow enough that a reload comes well before the page is whole: the test backend hands out
# 16 KiB a read, 40 ms apart.
SLOW_TEST_CONF = ('test-picture "Color pattern"\nread-limit true\nread-limit-size 16384\n'
                  'read-delay true\nread-delay-duration 40000\n')
# The web user's password; its hash is made by the server's --hash-password.
PASSWORD = "correct horse"


def pdf_pages(path):
    """qpdf's verdict, and each page's (width, height, rotation) as pdfinfo tells them."""
    check = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True)
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "100", path], capture_output=True,
                          text=True).stdout
    sizes = re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", info)
    turns = re.findall(r"Page\s+\d+ rot:\s+(\d+)", info)
    return check.returncode, [(round(float(w)), round(float(h)), int(r))
                              for (w, h), r in zip(sizes, turns)]


def jpeg_size(path):
    """A JPEG's (width, height), from its start-of-frame marker."""
    with open(path, "rb") as image:
        data = image.read()
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return (int.from_bytes(data[at + 7:at + 9], "big"),
                    int.from_bytes(data[at + 5:at + 7], "big"))
        at += 2 + length
    return None


class PageTest(unittest.TestCase):
    """A server of the class's own, and the browsers a test opens on it."""

    server_options = {}

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="norvane-web-document-")
        cls.server = Server(cls.root, **cls.server_options)
        os.makedirs(pages.OPTIONS.out, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.quit()

    def open(self, size="desktop", language="en-GB", downloads=None, wait_for_scanners=True):
        width, height = SIZES[size]
        driver = browser(width=width, height=height, language=language, downloads=downloads)
        self.drivers.append(driver)
        driver.get(self.server.url)
        if wait_for_scanners:
            WebDriverWait(driver, 20).until(
                lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))
        return driver

    def shot(self, driver, name):
        """What the window shows, as the person sees it (not the whole page)."""
        driver.save_screenshot(os.path.join(pages.OPTIONS.out, name + ".png"))

    @staticmethod
    def await_idle(driver, timeout=60):
        WebDriverWait(driver, timeout).until(lambda d: d.execute_script("return !state.busy"))

    def scan(self, driver, area=None):
        """Scan with the page's button: the area (x, y, width, height in 1/300 in) set first
        where given; returns the document's pages once the scan ended."""
        if area:
            driver.execute_script(
                "Object.assign(state.area, {x: arguments[0], y: arguments[1], width: arguments[2],"
                " height: arguments[3]}); drawArea();", *area)
        before = driver.execute_script("return state.pages.length")
        driver.find_element(By.ID, "scan").click()
        WebDriverWait(driver, 60).until(
            lambda d: d.execute_script("return state.pages.length") != before
            or d.execute_script("return !state.busy && $('message').classList.contains('warn')"))
        self.await_idle(driver)
        return driver.execute_script("return state.pages")

    @staticmethod
    def clear(driver):
        """A new document, as New document gives once it is asked and answered."""
        driver.execute_script("clearDocument()")
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "return state.pages.length === 0 && state.drawn.length === 0"))

    @staticmethod
    def in_view(driver, selector):
        """Whether the element is wholly inside the window, not covered by the sticky bar."""
        return driver.execute_script("""
            const e = document.querySelector(arguments[0]);
            if (!e) return false;
            const r = e.getBoundingClientRect();
            if (r.width === 0 || r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5
                || r.right > innerWidth + 0.5) return false;
            const bar = document.getElementById('actions');
            if (bar.contains(e)) return true;
            const b = bar.getBoundingClientRect();
            return r.bottom <= b.top + 0.5 || r.top >= b.bottom - 0.5;""", selector)


class DocumentEditing(PageTest):
    def thumbnails(self, driver):
        """The thumbnails, once they show the document as the page last heard of it."""
        WebDriverWait(driver, 10).until(
            lambda d: d.execute_script("return state.drawn === state.pages"))
        return driver.find_elements(By.CSS_SELECTOR, "#thumbnails .thumb")

    def drag(self, driver, source, target, touch):
        """Drags `source` to the left half of `target`, with a mouse or a finger."""
        if touch:
            finger = PointerInput(interaction.POINTER_TOUCH, "finger")
            actions = ActionBuilder(driver, mouse=finger)
        else:
            actions = ActionBuilder(driver)
        pointer = actions.pointer_action
        pointer.move_to(source).pointer_down()
        pointer.move_to(source, 15, 0)
        pointer.move_to(target, -target.size["width"] // 4, 0)
        pointer.pointer_up()
        actions.perform()

    def test_scans_add_and_edits_change_the_downloaded_pdf(self):
        for size in SIZES:
            with self.subTest(size=size):
                self.edit_and_download(size)

    def edit_and_download(self, size):
        downloads = os.path.join(self.root, "downloads-" + size)
        os.makedirs(downloads)
        driver = self.open(size, downloads=downloads)
        Select(driver.find_element(By.ID, "resolution")).select_by_value("150")
        # Three pages of three sizes, so that each can be told in the PDF: at 150 dpi an area of
        # 1/300 in units w x h is a page of w * 72 / 300 points.
        areas = [(0, 0, 600, 900), (0, 0, 900, 600), (300, 300, 300, 450)]
        points = [(144, 216), (216, 144), (72, 108)]
        for number, area in enumerate(areas, start=1):
            listed = self.scan(driver, area)
            self.assertEqual(len(listed), number, "each Scan adds to the document")
        self.assertIn("3", driver.find_element(By.ID, "page-count").text)
        self.assertTrue(self.in_view(driver, "#thumbnails .thumb:last-child"))
        self.assertTrue(self.in_view(driver, "#download"))
        self.shot(driver, "doc-%s-01-three-pages" % size)
        first, second, third = [p["id"] for p in driver.execute_script("return state.pages")]

        # A click on a page opens it larger; the viewer steps through the pages.
        self.thumbnails(driver)[1].click()
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "const i = $('viewer-image'); return $('viewer').open && i.complete"
            " && i.naturalWidth > 0"))
        self.assertEqual(driver.find_element(By.ID, "viewer-caption").text, "Page 2 of 3")
        self.shot(driver, "doc-%s-02-larger" % size)
        driver.find_element(By.ID, "viewer-close").click()

        # The second page turned right, then the third dragged before the first.
        driver.find_element(By.ID, "turn-right").click()
        WebDriverWait(driver, 10).until(
            lambda d: d.execute_script("return state.pages[1].turn") == 1)
        thumbs = self.thumbnails(driver)
        self.drag(driver, thumbs[2], thumbs[0], touch=size == "phone")
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "return state.pages.map(p => p.id)") == [third, first, second])
        self.shot(driver, "doc-%s-03-turned-and-moved" % size)

        # By keys: the first page (now the third scanned) moved on, then the original first
        # page deleted; the second page turned left twice more.
        if size == "desktop":
            driver.execute_script("state.selected = arguments[0]; showSelected(true);", third)
            self.thumbnails(driver)[0].send_keys(Keys.SHIFT, Keys.ARROW_RIGHT)
            WebDriverWait(driver, 10).until(lambda d: d.execute_script(
                "return state.pages.map(p => p.id)") == [first, third, second])
            driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
            self.assertEqual(driver.execute_script("return state.selected"), first)
            driver.switch_to.active_element.send_keys(Keys.DELETE)
        else:
            driver.execute_script("state.selected = arguments[0]; showSelected(false);", first)
            driver.find_element(By.ID, "delete-page").click()
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "return state.pages.map(p => p.id)").count(first) == 0)
        driver.execute_script("state.selected = arguments[0]; showSelected(false);", second)
        driver.find_element(By.ID, "turn-left").click()
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "return state.pages.find(p => p.id === arguments[0]).turn", second) == 0)
        driver.find_element(By.ID, "turn-left").click()
        WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "return state.pages.find(p => p.id === arguments[0]).turn", second) == 3)
        self.assertEqual(driver.execute_script("return state.pages.map(p => p.id)"),
                         [third, second])

        # The edits hold on the server: a reload shows them, and the PDF follows.
        driver.refresh()
        WebDriverWait(driver, 20).until(
            lambda d: d.execute_script("return state.pages.length") == 2)
        self.assertEqual(driver.execute_script("return state.pages.map(p => [p.id, p.turn])"),
                         [[third, 0], [second, 3]])
        Select(driver.find_element(By.ID, "format")).select_by_value("pdf")
        driver.find_element(By.ID, "download").click()
        pdf = await_download(downloads)
        self.assertIsNotNone(pdf)
        check, listed = pdf_pages(pdf)
        self.assertEqual(check, 0)
        self.assertEqual(listed, [points[2] + (0,), points[1] + (270,)])
        self.shot(driver, "doc-%s-04-downloaded" % size)

        # The page shown larger, taken away as its image, comes turned as it is shown.
        os.remove(pdf)
        driver.execute_script("state.selected = arguments[0]; showSelected(false);", second)
        Select(driver.find_element(By.ID, "format")).select_by_value("jpeg")
        driver.find_element(By.ID, "download").click()
        image = await_download(downloads)
        self.assertRegex(os.path.basename(image), r"^scan-\d{8}-\d{6}\.jpg$")
        scanned = driver.execute_script(
            "return state.pages.find(p => p.id === arguments[0])", second)
        self.assertEqual(jpeg_size(image), (scanned["height"], scanned["width"]))
        os.remove(image)
        Select(driver.find_element(By.ID, "format")).select_by_value("pdf")

        # Scan keeps the pages; only New document drops them, and it asks first.
        self.assertEqual(len(self.scan(driver)), 3)
        driver.find_element(By.ID, "clear").click()
        self.assertTrue(driver.execute_script("return $('confirm-new').open"))
        self.assertIn("3", driver.find_element(By.ID, "confirm-text").text)
        self.shot(driver, "doc-%s-05-new-document-asks" % size)
        driver.find_element(By.ID, "confirm-keep").click()
        self.assertEqual(driver.execute_script("return state.pages.length"), 3)
        driver.find_element(By.ID, "clear").click()
        driver.find_element(By.ID, "confirm-drop").click()
        WebDriverWait(driver, 10).until(
            lambda d: d.execute_script("return state.pages.length") == 0)


class TheNextStepInView(PageTest):
    def test_scan_and_its_result_are_in_view_in_both_languages(self):
        for size in SIZES:
            for language in ("en-GB", "ru"):
                with self.subTest(size=size, language=language):
                    driver = self.open(size, language=language)
                    self.assertTrue(self.in_view(driver, "#scan"))
                    keys = driver.find_element(By.CSS_SELECTOR, "#area-help .keys")
                    # The arrow-key hint only where there are keys.
                    self.assertEqual(keys.is_displayed(), size == "desktop")
                    self.shot(driver, "view-%s-%s-01-opened" % (size, language[:2]))
                    for _ in range(2):
                        self.scan(driver)
                    for selector in ("#scan", "#download", "#thumbnails .thumb:last-child"):
                        self.assertTrue(self.in_view(driver, selector), selector)
                    self.assertNotIn(
                        "Colour", driver.find_element(By.ID, "mode").text + driver.page_source)
                    self.shot(driver, "view-%s-%s-02-scanned" % (size, language[:2]))
                    self.clear(driver)

    def test_the_feeder_message_counts_pages_and_the_area_goes_with_the_flatbed(self):
        driver = self.open("desktop")
        Select(driver.find_element(By.ID, "resolution")).select_by_value("75")
        driver.execute_script(
            "Object.assign(state.area, {x: 300, y: 300, width: 600, height: 600}); drawArea();")
        Select(driver.find_element(By.ID, "source")).select_by_value("feeder")
        self.assertFalse(driver.find_element(By.ID, "area-tools").is_displayed())
        self.assertTrue(driver.find_element(By.ID, "feeder-note").is_displayed())
        listed = self.scan(driver)
        # The test backend's feeder holds ten pages, each scanned whole.
        self.assertEqual(len(listed), 10)
        self.assertEqual(driver.find_element(By.ID, "message").text, "10 pages are scanned.")
        self.assertEqual(len({(p["width"], p["height"]) for p in listed}), 1)
        self.assertGreater(listed[0]["width"], 600 * 75 // 300)
        self.shot(driver, "feeder-desktop-en")
        Select(driver.find_element(By.ID, "source")).select_by_value("platen")
        self.assertTrue(driver.find_element(By.ID, "area-tools").is_displayed())
        self.clear(driver)


class PageTreatments(PageTest):
    """What the server can do to a scan's pages, with a scanner whose settings crop every scan."""

    @classmethod
    def setUpClass(cls):
        descriptor, cls.settings = tempfile.mkstemp(prefix="norvane-settings-")
        with os.fdopen(descriptor, "w") as out:
            out.write("[scanner test:0]\ncrop = yes\n")
        cls.server_options = {"arguments": ["--config", cls.settings]}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.remove(cls.settings)

    def test_the_choices_follow_what_is_offered_and_reach_the_scan(self):
        for size, language in (("desktop", "ru"), ("phone", "en-GB")):
            with self.subTest(size=size):
                driver = self.open(size, language=language)
                offered = driver.execute_script("return state.offered")
                if not offered.get("searchable"):
                    self.skipTest("no text recognition data is installed")
                self.assertTrue(driver.find_element(By.ID, "treatments").is_displayed())
                for name in ("searchable", "straighten", "orient"):
                    box = driver.find_element(By.ID, name)
                    self.assertTrue(box.is_displayed() and box.is_enabled(), name)
                # The scanner's own settings crop every scan: ticked, and not to be unticked.
                crop = driver.find_element(By.ID, "crop")
                self.assertTrue(crop.is_selected() and not crop.is_enabled())
                self.assertTrue(driver.find_element(By.ID, "treatments-note").is_displayed())
                self.assertFalse(driver.find_element(By.ID, "language-field").is_displayed())
                # Without the choice, the pages carry no words.
                Select(driver.find_element(By.ID, "resolution")).select_by_value("75")
                self.assertFalse(self.scan(driver, (0, 0, 600, 600))[0]["searchable"])
                self.clear(driver)
                driver.find_element(By.ID, "searchable").click()
                languages = Select(driver.find_element(By.ID, "language"))
                self.assertEqual([o.get_attribute("value") for o in languages.options],
                                 ["auto", "eng", "rus", "eng+rus"])
                languages.select_by_value("eng")
                driver.find_element(By.ID, "straighten").click()
                # Blank sheets are a feeder's.
                self.assertFalse(driver.find_element(By.ID, "skip-blank-field").is_displayed())
                Select(driver.find_element(By.ID, "source")).select_by_value("feeder")
                self.assertTrue(driver.find_element(By.ID, "skip-blank-field").is_displayed())
                Select(driver.find_element(By.ID, "source")).select_by_value("platen")
                self.shot(driver, "treatments-%s-%s" % (size, language[:2]))
                listed = self.scan(driver, (0, 0, 600, 600))
                self.assertEqual(len(listed), 1)
                self.assertTrue(listed[0]["searchable"], listed)
                self.assertTrue(driver.find_element(By.ID, "searchable").is_selected(),
                                "a choice stays for the next scan")
                self.clear(driver)


class SendTo(PageTest):
    """Two of the administrator's destinations: a folder of PDFs and one of JPEG pages."""

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="norvane-destinations-")
        descriptor, cls.settings = tempfile.mkstemp(prefix="norvane-settings-")
        with os.fdopen(descriptor, "w") as settings:
            settings.write("log = 1\n")
            for name, form in (("Archive", "pdf"), ("Pictures", "jpeg")):
                folder = os.path.join(cls.out, name)
                os.makedirs(folder)
                settings.write("[destination %s]\nkind = folder\npath = %s\nformat = %s\n"
                               "name = scan-{n}\n" % (name, folder, form))
        cls.server_options = {"arguments": ["--config", cls.settings]}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.remove(cls.settings)
        shutil.rmtree(cls.out, ignore_errors=True)

    def files(self, name):
        return sorted(os.path.join(self.out, name, f) for f in os.listdir(
            os.path.join(self.out, name)))

    def send(self, driver, destination):
        Select(driver.find_element(By.ID, "destination")).select_by_value(destination)
        driver.find_element(By.ID, "send").click()
        WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "message").text in (
            "Sent to %s." % destination, "Отправлено в %s." % destination)
            or "warn" in d.find_element(By.ID, "message").get_attribute("class"))

    def test_the_document_goes_as_it_is_shown(self):
        driver = self.open("desktop")
        self.assertFalse(driver.find_element(By.ID, "send-tools").is_displayed())
        Select(driver.find_element(By.ID, "resolution")).select_by_value("150")
        self.scan(driver, (0, 0, 600, 900))
        listed = self.scan(driver, (0, 0, 900, 600))
        second = listed[1]
        driver.find_element(By.ID, "turn-right").click()
        WebDriverWait(driver, 10).until(
            lambda d: d.execute_script("return state.pages[1].turn") == 1)
        self.assertTrue(self.in_view(driver, "#send"))
        self.send(driver, "Archive")
        self.assertEqual(driver.find_element(By.ID, "message").text, "Sent to Archive.")
        self.shot(driver, "send-desktop-en")
        archived = self.files("Archive")
        self.assertEqual(len(archived), 1, archived)
        check, pages_listed = pdf_pages(archived[0])
        self.assertEqual(check, 0)
        self.assertEqual(pages_listed, [(144, 216, 0), (216, 144, 90)])

        self.send(driver, "Pictures")
        pictures = self.files("Pictures")
        self.assertEqual(len(pictures), 2, pictures)
        self.assertEqual(sorted(jpeg_size(p) for p in pictures),
                         sorted([(listed[0]["width"], listed[0]["height"]),
                                 (second["height"], second["width"])]))
        self.assertIn("handed over to Archive", self.server.log())

        phone = self.open("phone", language="ru")
        WebDriverWait(phone, 10).until(
            lambda d: d.find_element(By.ID, "send-tools").is_displayed() is False)
        self.shot(phone, "send-phone-ru-no-pages")
        self.scan(phone)
        self.assertTrue(self.in_view(phone, "#send"))
        self.send(phone, "Pictures")
        self.shot(phone, "send-phone-ru")


class AReloadDuringAScan(PageTest):
    server_options = {"test_conf": SLOW_TEST_CONF}

    def test_the_page_shows_the_scan_under_way_and_its_page(self):
        for size, language in (("desktop", "en-GB"), ("phone", "ru")):
            with self.subTest(size=size):
                driver = self.open(size, language=language)
                Select(driver.find_element(By.ID, "resolution")).select_by_value("150")
                driver.find_element(By.ID, "scan").click()
                WebDriverWait(driver, 10).until(lambda d: d.execute_script(
                    "return $('progress').value > 0"))
                driver.refresh()
                WebDriverWait(driver, 20).until(lambda d: d.execute_script(
                    "return state.busy && !$('progress').hidden"))
                self.assertEqual(driver.execute_script("return state.pages.length"), 0)
                self.assertNotEqual(driver.find_element(By.ID, "message").text, "")
                self.shot(driver, "reload-%s-01-under-way" % size)
                # Scan meanwhile is no failure: the page follows the same scan.
                self.await_idle(driver)
                self.assertEqual(driver.execute_script("return state.pages.length"), 1)
                self.assertTrue(self.in_view(driver, "#thumbnails .thumb"))
                self.assertFalse(driver.find_element(By.ID, "message").get_attribute(
                    "class").count("warn"))
                self.shot(driver, "reload-%s-02-its-page" % size)
                self.clear(driver)


class StartUp(PageTest):
    """The server still looking at a scanner: a Norvane client holds the device while a new one
    comes, as in the first moment after a start."""

    @classmethod
    def setUpClass(cls):
        # No device at first: the server starts with nothing to look at.
        descriptor, cls.profile = tempfile.mkstemp(prefix="norvane-fakescan-")
        os.close(descriptor)
        cls.server_options = {"backend": "fakescan", "await_scanner": False, "environment": {
            "LD_LIBRARY_PATH": pages.OPTIONS.fake_backend,
            "FAKESCAN_PROFILE": cls.profile,
        }}
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.remove(cls.profile)

    def scanners_status(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        connection.request("GET", "/api/scanners")
        status = connection.getresponse().status
        connection.close()
        return status

    def test_the_page_asks_again_by_itself_while_the_server_is_not_ready(self):
        holder = socket.create_connection(("127.0.0.1", self.server.norvane_port))
        try:
            with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                   "fakes", "sane_backend", "profiles",
                                   "pixel-geometry.profile")) as source:
                with open(self.profile, "w") as out:
                    out.write(source.read())
            self.assertTrue(eventually(lambda: self.scanners_status() == 503, 20))
            driver = self.open("phone", wait_for_scanners=False)
            WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "message").text
                                            == "The server is still looking at its scanners…")
            self.assertFalse(driver.find_element(By.ID, "retry").is_displayed())
            self.shot(driver, "startup-phone-01-not-ready")
        finally:
            holder.close()
        # Nobody presses anything: the scanner shows up.
        WebDriverWait(driver, 20).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))
        self.assertEqual(driver.find_element(By.ID, "message").text, "")
        self.assertTrue(self.in_view(driver, "#scan"))
        self.shot(driver, "startup-phone-02-ready")


class Login(PageTest):
    @classmethod
    def setUpClass(cls):
        made = subprocess.run([os.path.join(pages.OPTIONS.bin, "NorvaneProSRV"),
                               "--hash-password"], input=PASSWORD + "\n", capture_output=True,
                              text=True, check=True)
        cls.server_options = {"arguments": ["--web-user", "anna " + made.stdout.strip()]}
        super().setUpClass()

    def raw(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=10)
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        response.read()
        connection.close()
        return response.status

    def log_in(self, driver, user, password):
        driver.find_element(By.ID, "login-user").clear()
        driver.find_element(By.ID, "login-user").send_keys(user)
        driver.find_element(By.ID, "login-password").clear()
        driver.find_element(By.ID, "login-password").send_keys(password)
        driver.find_element(By.ID, "login-submit").click()

    def test_a_wrong_password_waits_the_right_one_scans(self):
        # The scan routes without a session.
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        self.assertEqual(self.raw("GET", "/api/scanners"), 401)
        self.assertEqual(self.raw("POST", "/api/scans", "purpose=add", form), 401)
        self.assertEqual(self.raw("GET", "/api/document?format=pdf"), 401)

        for size, language, failed, waiting in (
                ("desktop", "en-GB", "Wrong user name or password.", "Try again in"),
                ("phone", "ru", "Неверное имя пользователя или пароль.", "Повторите через")):
            with self.subTest(size=size):
                driver = self.open(size, language=language, wait_for_scanners=False)
                WebDriverWait(driver, 10).until(
                    lambda d: d.find_element(By.ID, "login").is_displayed())
                self.assertFalse(driver.find_element(By.ID, "scan-page").is_displayed())
                self.shot(driver, "login-%s-01-form" % size)
                asked = time.monotonic()
                self.log_in(driver, "anna", "guess")
                WebDriverWait(driver, 30).until(
                    lambda d: d.find_element(By.ID, "login-message").text == failed)
                # The answer waited for the address's delay (its first: one second).
                self.assertGreaterEqual(time.monotonic() - asked, 0.9)
                self.log_in(driver, "anna", "guess again")
                WebDriverWait(driver, 30).until(
                    lambda d: waiting in d.find_element(By.ID, "login-message").text
                    or d.find_element(By.ID, "login-message").text == failed)
                self.shot(driver, "login-%s-02-refused" % size)
                WebDriverWait(driver, 30).until(lambda d: self.try_until_admitted(d))
                WebDriverWait(driver, 20).until(
                    lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))
                self.assertEqual(driver.find_element(By.ID, "user").text, "anna")
                self.assertEqual(len(self.scan(driver)), 1)
                self.shot(driver, "login-%s-03-admitted" % size)
                driver.find_element(By.ID, "logout").click()
                WebDriverWait(driver, 10).until(
                    lambda d: d.find_element(By.ID, "login").is_displayed())
        log = self.server.log()
        self.assertIn('Web login refused for "anna"', log)
        self.assertIn('Web login of "anna"', log)
        self.assertNotIn("guess", log)

    def try_until_admitted(self, driver):
        """Logs in with the right password once the address may try again."""
        if driver.find_element(By.ID, "login-submit").get_attribute("disabled"):
            return False
        if not driver.find_element(By.ID, "login").is_displayed():
            return True
        self.log_in(driver, "anna", PASSWORD)
        return eventually(lambda: not driver.find_element(By.ID, "login").is_displayed()
                          or driver.find_element(By.ID, "login-message").text not in
                          ("", "Checking…", "Проверка…"), 20) and \
            not driver.find_element(By.ID, "login").is_displayed()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--fake-backend", required=True)
    parser.add_argument("--out", required=True)
    pages.OPTIONS, rest = parser.parse_known_args()
    if not chromium_at_hand():
        print("Chromium, chromedriver or python3-selenium is missing")
        return pages.SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
