#!/usr/bin/python3
"""Hostile web pages against the real server, in headless Chromium: a page under a name made to
point at the server (DNS rebinding, played with Chromium's host resolver rules), and a page of
another site, served by a second local HTTP server on another loopback address, that makes the
visitor's browser send requests to the server.

    hostile_web_browser_test.py --bin BUILD/bin --out FOLDER

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""

import argparse
import http.client
import http.server
import os
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_page_browser_test as pages  # noqa: E402

from web_page_browser_test import ESCL_JOB, Server, chromium_at_hand  # noqa: E402

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    pass

SKIPPED = 77
ATTACKER_ADDRESS = "127.0.0.3"

# What a page of another site does with a visitor's browser: a simple POST that needs no
# preflight (no-cors, text/plain), and sessions asked for without the visitor's cookie, which
# SameSite=Strict keeps from cross-site requests.
ATTACK_PAGES = {
    "post.html": """<!doctype html><script>
const target = new URLSearchParams(location.search).get('target');
fetch(target + '/eSCL/ScanJobs', {method: 'POST', mode: 'no-cors', body: %s})
  .catch(() => {}).finally(() => { window.done = true; });
</script>""" % repr(ESCL_JOB),
    "sessions.html": """<!doctype html><script>
const target = new URLSearchParams(location.search).get('target');
const asked = [];
for (let i = 0; i < 70; i++) {
  asked.push(fetch(target + '/api/session', {mode: 'no-cors', credentials: 'include'})
    .catch(() => {}));
}
Promise.all(asked).finally(() => { window.done = true; });
</script>""",
}


class AttackerSite:
    """A second local HTTP server, on another loopback address, serving the attack pages."""

    def __init__(self):
        class Pages(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = self.path.split("?")[0].lstrip("/")
                body = ATTACK_PAGES.get(name)
                if body is None:
                    self.send_error(404)
                    return
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *arguments):
                pass

        self.httpd = http.server.ThreadingHTTPServer((ATTACKER_ADDRESS, 0), Pages)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class HostileWebPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="norvane-hostile-browser-")
        cls.server = Server(cls.root)
        cls.attacker = AttackerSite()
        os.makedirs(pages.OPTIONS.out, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.attacker.stop()
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        options = pages.webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        # evil.test is a name its owner made point at the server; attacker.test is a site of
        # its own, on another address.
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--window-size=1280,1000",
                         "--host-resolver-rules=MAP evil.test 127.0.0.1, MAP attacker.test "
                         + ATTACKER_ADDRESS):
            options.add_argument(argument)
        self.driver = pages.webdriver.Chrome(
            service=pages.ChromeService("/usr/bin/chromedriver"), options=options)

    def tearDown(self):
        self.driver.quit()

    def target(self):
        return "http://127.0.0.1:%d" % self.server.port

    def attack(self, page):
        self.driver.get("http://attacker.test:%d/%s?target=%s" % (
            self.attacker.port, page, self.target()))
        WebDriverWait(self.driver, 30).until(lambda d: d.execute_script("return !!window.done"))

    def jobs(self):
        status, body = self.server.request("GET", "/eSCL/ScannerStatus")
        self.assertEqual(status, 200)
        return body.decode().count("<scan:JobInfo>")

    def test_a_rebound_name_gets_neither_the_page_nor_a_session_nor_escl(self):
        evil = "http://evil.test:%d" % self.server.port
        self.driver.get(evil + "/")
        self.assertEqual(self.driver.find_elements(By.ID, "scanner"), [])
        self.assertIn("does not go by that name", self.driver.page_source)
        statuses = self.driver.execute_script(
            "return Promise.all(['/api/session', '/eSCL/ScannerStatus', '/eSCL/ScannerCapabilities']"
            ".map((path) => fetch(path).then((r) => r.status)))")
        self.assertEqual(statuses, [421, 421, 421])
        self.driver.save_screenshot(os.path.join(pages.OPTIONS.out, "hostile-01-rebound.png"))
        # The same browser at the server's own address is served.
        self.driver.get(self.target() + "/")
        WebDriverWait(self.driver, 20).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))

    def test_a_simple_post_from_another_site_makes_no_job(self):
        before = self.jobs()
        self.attack("post.html")
        self.assertEqual(self.jobs(), before)
        log = self.server.log()
        self.assertNotIn("eSCL job", log)

    def test_a_visitors_pages_outlive_cookieless_sessions_from_anywhere(self):
        self.driver.get(self.target() + "/")
        WebDriverWait(self.driver, 20).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))
        self.driver.find_element(By.ID, "scan").click()
        WebDriverWait(self.driver, 60).until(
            lambda d: d.execute_script("return !state.busy && state.pages.length === 1"))

        # A page of another site in the same browser, and 200 peers elsewhere on the network.
        self.attack("sessions.html")
        for n in range(200):
            peer = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=30,
                                              source_address=("127.0.1.%d" % (n % 25 + 1), 0))
            peer.request("GET", "/api/session")
            self.assertEqual(peer.getresponse().status, 200)
            peer.close()

        self.driver.get(self.target() + "/")
        WebDriverWait(self.driver, 20).until(
            lambda d: d.execute_script("return state.token !== ''"))
        WebDriverWait(self.driver, 20).until(
            lambda d: d.execute_script("return state.pages.length") == 1)
        WebDriverWait(self.driver, 10).until(lambda d: d.execute_script(
            "const p = document.getElementById('page'); return p.complete && p.naturalWidth > 0"))
        self.driver.save_screenshot(os.path.join(pages.OPTIONS.out, "hostile-02-pages-kept.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    options, rest = parser.parse_known_args()
    pages.OPTIONS = options
    if not chromium_at_hand():
        print("Chromium, chromedriver or python3-selenium is missing")
        return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
