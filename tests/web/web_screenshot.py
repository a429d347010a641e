"""Takes the picture of the instrument's page at URL into OUT (PNG), once the page is live and
its history plots are drawn. Run by prbs_web_shot, which serves the page."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from web_support import Browser  # noqa: E402


def main(url, out):
    browser = Browser(width=1280, height=1900)
    try:
        browser.driver.get(url)
        browser.wait_for("the live page", lambda: browser.text("link") == "live", 60)
        browser.wait_for("the plots", lambda: "samples shown" in browser.text("hist-count"), 60)
        time.sleep(1.5)  # one more redraw of the plots, with the whole history in
        browser.driver.save_screenshot(out)
    finally:
        browser.close()
    print("saved", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
