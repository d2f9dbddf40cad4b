#!/usr/bin/python3
"""Times the scan page in headless Chromium: from the click on "Scan" to the scanned page shown
(its image decoded in the page), for one scanner setting, several times. Prints one line per run:
the seconds. For bench/web_page_bench.cpp, which starts the server.

    web_page_timing.py --url http://127.0.0.1:PORT/ --resolution 300 --mode color --repeat N
"""

import argparse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

# Clicks Scan and answers, once the page's newest image is decoded, how long that took.
SCAN_TO_SCREEN = """
const done = arguments[arguments.length - 1];
const before = state.pages.length;
const page = document.getElementById('page');
const start = performance.now();
document.getElementById('scan').click();
function look() {
  if (!state.busy && page.src && page.complete && page.naturalWidth > 0 && page.dataset.seen !== page.src) {
    page.dataset.seen = page.src;
    done(performance.now() - start);
  } else {
    requestAnimationFrame(look);
  }
}
requestAnimationFrame(look);
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--resolution", default="300")
    parser.add_argument("--mode", default="color")
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1000"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                              options=options)
    try:
        driver.set_script_timeout(300)
        driver.get(arguments.url)
        WebDriverWait(driver, 30).until(
            lambda d: d.find_elements(By.CSS_SELECTOR, "#scanner option"))
        Select(driver.find_element(By.ID, "resolution")).select_by_value(arguments.resolution)
        Select(driver.find_element(By.ID, "mode")).select_by_value(arguments.mode)
        Select(driver.find_element(By.ID, "format")).select_by_value("jpeg")
        for _ in range(arguments.repeat):
            milliseconds = driver.execute_async_script(SCAN_TO_SCREEN)
            print("%.3f" % (milliseconds / 1000), flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
