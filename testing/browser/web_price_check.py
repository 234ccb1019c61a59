"""The web price checker in a real browser.

Starts the service on the demo price list with the checker library's HTTP
front on a free loopback port, then drives headless Chromium over WebDriver
the way a web-mode terminal or a kiosk tablet is used: the welcome page has
the code field focused, the scanner types the code and Enter, the answer
page shows the name and the price, and the welcome page comes back by
itself. Screenshots of the answers go to the artifacts folder; every one is
named on a line "artifact: PATH".

Exit codes: 0 passed, 1 failed.
"""

import argparse
import contextlib
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

# How long the answer page stays, in the service's spr_lan.ini.
ANSWER_SECONDS = 3
# The longest wait for anything the service or the browser does.
WAIT_SECONDS = 15
# The whole run, whatever hangs; below the CTest timeout, so that the
# service and the browser are still ended by this script.
RUN_SECONDS = 150

TERMINAL_SCREEN = (320, 240)
TABLET_SCREEN = (1280, 800)

# An article of the demo price list the service answers once its import is
# done.
READY_CODE = "5900000000017"

# Added to the demo price list: the widest name a record holds, 20 letters
# with no place to break the line, at the highest price a record holds,
# 999 999,99 zl.
WIDEST_RECORD = "015900000000109" + "W" * 20 + "99999999\r\n"

# What the scans show: the code, the upper line, the price (None: the
# not-found page, whose lower line is the code itself), the screen, and the
# screenshot's file name (None: none taken).
SCANS = [
    ("5900000000017", "MASŁO EXTRA 200G", "7,49 zł", TERMINAL_SCREEN,
     "web-answer.png"),
    ("5900000000055", "ŻÓŁTY SER GOUDA", "24,90 zł", TERMINAL_SCREEN, None),
    ("5900000000099", "BRAK TOWARU O KODZIE", None, TERMINAL_SCREEN, None),
    # Markup in a scanned code is shown as the text it is.
    ("<b>x</b>", "BRAK TOWARU O KODZIE", None, TERMINAL_SCREEN, None),
    ("5900000000109", "W" * 20, "999999,99 zł", TERMINAL_SCREEN,
     "web-answer-widest.png"),
    ("5900000000048", "KIEŁBASA ŚLĄSKA", "18,99 zł", TABLET_SCREEN,
     "web-answer-tablet.png"),
]


class Failure(Exception):
    pass


class RunOutOfTime(Exception):
    pass


def say(text):
    print(text, flush=True)


def free_loopback_ports(count):
    """`count` different TCP ports on 127.0.0.1 that nothing listens on."""
    with contextlib.ExitStack() as probes:
        ports = []
        for _ in range(count):
            probe = probes.enter_context(socket.socket())
            probe.bind(("127.0.0.1", 0))
            ports.append(probe.getsockname()[1])
        return ports


def end_with_parent():
    """In the child: killed when this script dies, whatever kills it."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


class ServiceUnderTest:
    """The service in a folder of its own, as build/bin lays it out."""

    def __init__(self, program, library, demo_dir, folder):
        self.folder = folder
        self.http_port, self.line_port = free_loopback_ports(2)
        shutil.copy(program, os.path.join(folder, "sprawdzarka"))
        shutil.copy(library, os.path.join(folder, "spr_lan.so"))
        shutil.copy(os.path.join(demo_dir, "pomo.ini"), folder)
        with open(os.path.join(demo_dir, "till.ok"), "rb") as demo:
            price_list = demo.read() + WIDEST_RECORD.encode("cp1250")
        with open(os.path.join(folder, "till.ok"), "wb") as till:
            till.write(price_list)
        with open(os.path.join(folder, "spr_lan.ini"), "w") as ini:
            ini.write(f"listen = 127.0.0.1:{self.line_port}\n"
                      f"http_listen = 127.0.0.1:{self.http_port}\n"
                      f"http_answer_seconds = {ANSWER_SECONDS}\n")
        self.output_path = os.path.join(folder, "output.txt")
        env = dict(os.environ, SPR_LAN_LISTEN=f"127.0.0.1:{self.line_port}")
        env.pop("NOTIFY_SOCKET", None)
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen(
                [os.path.join(folder, "sprawdzarka")], cwd=folder, env=env,
                stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT, preexec_fn=end_with_parent)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.http_port}/"

    def line_answer(self, code):
        """The line protocol's answer to `code`; None when there is none."""
        try:
            with socket.create_connection(("127.0.0.1", self.line_port),
                                          timeout=5) as client:
                client.sendall(code.encode("ascii") + b"\r\n")
                answer = b""
                while not answer.endswith(b"\n"):
                    chunk = client.recv(256)
                    if not chunk:
                        break
                    answer += chunk
                return answer.decode("cp852")
        except OSError:
            return None

    def await_price(self, code):
        """Waits until the service answers `code` with its price: started,
        and the demo price list imported."""
        deadline = time.monotonic() + WAIT_SECONDS * 2
        answer = None
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure(f"the service ended ({self.process.returncode})"
                              " before it answered")
            answer = self.line_answer(code)
            if answer and "CENA:" in answer:
                return
            time.sleep(0.05)
        raise Failure(f"no price for {code} within {WAIT_SECONDS * 2} s;"
                      f" last answer {answer!r}")

    def output(self):
        text = ""
        with contextlib.suppress(OSError):
            with open(self.output_path, errors="replace") as output:
                text += output.read()
        log_dir = os.path.join(self.folder, "LOG")
        with contextlib.suppress(OSError):
            for name in sorted(os.listdir(log_dir)):
                with open(os.path.join(log_dir, name), encoding="cp1250",
                          errors="replace") as log:
                    text += f"--- LOG/{name}\n" + log.read()
        return text

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                say("the service did not stop on SIGTERM; killed")
                self.process.kill()
                self.process.wait()


class Browser:
    """Headless Chromium over WebDriver, as root in a container can run it."""

    def __init__(self, chromium, chromedriver, log_path):
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        width, height = TABLET_SCREEN
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--lang=pl-PL",
                         "--hide-scrollbars", f"--window-size={width},{height}"):
            options.add_argument(argument)
        self.driver = webdriver.Chrome(
            service=Service(chromedriver, log_path=log_path), options=options)
        self.driver.set_page_load_timeout(WAIT_SECONDS)
        self.driver.set_script_timeout(WAIT_SECONDS)

    def quit(self):
        self.driver.quit()

    def screen(self, size):
        """The page's viewport is exactly `size`, as a terminal's screen."""
        width, height = size
        self.driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {"width": width, "height": height, "deviceScaleFactor": 1,
             "mobile": False})

    def wait(self, condition, what, seconds=WAIT_SECONDS, ignored=()):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.05,
                                 ignored_exceptions=ignored).until(condition)
        except TimeoutException:
            raise Failure(f"{what}: not within {seconds} s; the page at"
                          f" {self.driver.current_url}:\n"
                          f"{self.driver.page_source}") from None

    def mark_page(self):
        """Marks the page shown now: a page loaded after it has no mark."""
        self.driver.execute_script("window.seenByTest = true;")

    def marked_page_shown(self):
        return self.driver.execute_script("return !!window.seenByTest;")

    def scan(self, code):
        """Types `code` and Enter into whatever has the focus, as a
        keyboard-wedge scanner does, and waits for the answer page."""
        self.mark_page()
        ActionChains(self.driver).send_keys(code + Keys.ENTER).perform()
        # A page still loading may not take scripts yet.
        self.wait(lambda driver: driver.execute_script(
            "return !window.seenByTest &&"
            " !!document.getElementById('line1');"),
            f"the answer to {code!r}", ignored=(WebDriverException,))

    def screenshot(self, path):
        if not self.driver.save_screenshot(path):
            raise Failure(f"no screenshot at {path}")
        say(f"artifact: {path}")


def check(condition, what):
    if not condition:
        raise Failure(what)


# What the checks read of a page, in one script: the page cannot change
# under it (the answer page goes back to / by itself).
PAGE_SNAPSHOT = """
const one = selector => document.querySelector(selector);
const text = element => element ? element.innerText.trim() : null;
const onScreen = element => {
  if (!element) return false;
  const r = element.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 &&
         r.right <= window.innerWidth && r.bottom <= window.innerHeight;
};
const form = one('form#scan');
const refresh = one("meta[http-equiv='refresh' i]");
const prices = Array.from(document.querySelectorAll('#line2 #price'));
const page = document.documentElement;
return {
  url: location.href,
  charset: document.characterSet,
  focused: !!document.activeElement && document.activeElement.id === 'code',
  form: form ? [form.method, new URL(form.action).pathname] : null,
  prompt: text(one('#prompt')),
  refresh: refresh ? refresh.content : null,
  line1: text(one('#line1')),
  line1OnScreen: onScreen(one('#line1')),
  line2: text(one('#line2')),
  prices: prices.map(text),
  priceOnScreen: prices.length === 1 && onScreen(prices[0]),
  fits: page.scrollWidth <= window.innerWidth &&
        page.scrollHeight <= window.innerHeight,
};
"""


def await_page(browser, what):
    """The page read once its code field has the focus, ready for a scan."""
    return browser.wait(
        lambda driver: (lambda page: page["focused"] and page)(
            driver.execute_script(PAGE_SNAPSHOT)),
        f"{what} with the code field focused")


def check_page_common(page, what):
    check(page["charset"] == "UTF-8", f"{what} is read as UTF-8")
    check(page["form"] == ["get", "/price"],
          f"{what}: the scan form sends GET /price: {page['form']}")
    check(page["fits"], f"{what} fits on the screen")


def check_welcome_page(browser, base_url):
    page = await_page(browser, "the welcome page")
    check(page["url"] == base_url, f"the welcome page is at {page['url']}")
    check(page["prompt"], "the welcome page asks for a scan")
    check_page_common(page, "the welcome page")


def check_answer_page(browser, code, line1, price):
    what = f"the answer to {code!r}"
    page = await_page(browser, what)
    url = urllib.parse.urlsplit(page["url"])
    check(url.path == "/price" and
          urllib.parse.parse_qs(url.query).get("code") == [code],
          f"{code!r} was asked as /price?code=: {page['url']}")
    check_page_common(page, what)
    check((page["refresh"] or "").replace(" ", "") ==
          f"{ANSWER_SECONDS};url=/",
          f"{what} returns to / after {ANSWER_SECONDS} s: {page['refresh']!r}")
    check(page["line1"] == line1, f"{what} shows {page['line1']!r},"
                                  f" not {line1!r}")
    check(page["line1OnScreen"], f"the name of {code!r} is wholly on the"
                                 " screen")
    if price is None:
        check(not page["prices"], f"no price for {code!r}: {page['line2']!r}")
        # Markup in the code would leave only its text here.
        check(page["line2"] == code, f"the not-found answer shows the code"
                                     f" {code!r}: {page['line2']!r}")
    else:
        check(page["prices"] == [price], f"the price of {code!r} is"
                                         f" {price!r}: {page['prices']!r}"
                                         f" in {page['line2']!r}")
        check(page["priceOnScreen"], f"the price of {code!r} is wholly on"
                                     " the screen")


def run(args, browser, service_url):
    base_url = service_url
    browser.screen(TERMINAL_SCREEN)
    browser.driver.get(base_url)
    check_welcome_page(browser, base_url)
    say(f"welcome page at {base_url}, the code field focused")

    screen = TERMINAL_SCREEN
    for index, (code, line1, price, size, shot) in enumerate(SCANS):
        if size != screen:
            browser.screen(size)
            screen = size
        browser.scan(code)
        check_answer_page(browser, code, line1, price)
        say(f"scanned {code!r} at {size[0]}x{size[1]}: {line1!r}"
            f" {price or '(not found)'!r}")
        if shot:
            browser.mark_page()
            browser.screenshot(os.path.join(args.artifacts, shot))
            check(browser.marked_page_shown(),
                  f"the answer to {code!r} was still shown when its"
                  " screenshot was taken")
        if index == 0:
            # The first answer goes back to the welcome page by itself;
            # the later scans are typed into the answer page's own field.
            started = time.monotonic()
            browser.wait(
                lambda driver: driver.execute_script(
                    "return !!document.getElementById('prompt');"),
                "the welcome page back", ANSWER_SECONDS + WAIT_SECONDS,
                ignored=(WebDriverException,))
            check_welcome_page(browser, base_url)
            say(f"the welcome page came back after"
                f" {time.monotonic() - started:.1f} s, the code field"
                f" focused")


def on_alarm(signum, frame):
    raise RunOutOfTime(f"the run took more than {RUN_SECONDS} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--service", help="the service program to run")
    parser.add_argument("--library", help="the checker library (spr_lan.so)")
    parser.add_argument("--demo", help="the folder with pomo.ini and till.ok")
    parser.add_argument("--url", help="an HTTP front already running, in "
                        "place of --service, --library and --demo, with "
                        f"http_answer_seconds = {ANSWER_SECONDS}")
    parser.add_argument("--artifacts", required=True,
                        help="the folder the screenshots go to")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    if not args.url and not (args.service and args.library and args.demo):
        parser.error("either --url or --service, --library and --demo")
    args.artifacts = os.path.abspath(args.artifacts)
    os.makedirs(args.artifacts, exist_ok=True)

    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_alarm)
    signal.alarm(RUN_SECONDS)
    service = browser = None
    with tempfile.TemporaryDirectory(prefix="web-price-check.") as folder:
        try:
            if args.url:
                url = args.url.rstrip("/") + "/"
            else:
                service = ServiceUnderTest(args.service, args.library,
                                           args.demo, folder)
                service.await_price(READY_CODE)
                url = service.url
                say(f"the service answers; HTTP at {url}")
            browser = Browser(args.chromium, args.chromedriver,
                              os.path.join(folder, "chromedriver.log"))
            say("browser: Chromium "
                f"{browser.driver.capabilities.get('browserVersion')}")
            run(args, browser, url)
            say("passed")
            return 0
        # A failed check, the run's time running out, or Selenium's own.
        except Exception as error:
            say(f"FAILED: {type(error).__name__}: {error}")
            if not isinstance(error, (Failure, RunOutOfTime)):
                traceback.print_exc(file=sys.stdout)
            if browser:
                with contextlib.suppress(Exception):
                    browser.screenshot(os.path.join(args.artifacts,
                                                    "web-failure.png"))
            if service:
                say(f"--- the service's output and log\n{service.output()}")
            return 1
        finally:
            signal.alarm(0)
            if browser:
                with contextlib.suppress(Exception):
                    browser.quit()
            if service:
                service.stop()


if __name__ == "__main__":
    sys.exit(main())
