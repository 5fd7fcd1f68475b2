#!/usr/bin/python3
"""The page of `brindlectl serve` in a real headless browser (Chromium through
Selenium): loaded with the token, every group shown, a sensor changing over time, a
choice set and seen in the board's saved variables, a voltage typed and read back, a
read-back that differs shown as a warning, the demo's signed capsule uploaded and the
update's bar reaching the block total with the success words. Saves a screenshot.

Exit 77 (a skip for ctest) with one line when no browser can be had here."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip("python3-selenium is not installed (make deps installs it)")


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw)


def make_signed_capsule(tools, work):
    """As `make demo` does: a key, a board that trusts it, a changed area, a signed capsule."""
    key, pub = os.path.join(work, "private.pem"), os.path.join(work, "public.pem")
    run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
    run("openssl", "pkey", "-in", key, "-pubout", "-out", pub)
    board = os.path.join(work, "board.json")
    with open(board, "w") as f:
        json.dump({"flash": {"secure_flash": {"verify": "signature", "public_key": pub}}}, f)
    state = os.path.join(work, "state")
    rom, new, cap = (os.path.join(work, n) for n in ("rom.bin", "new.bin", "new.cap"))
    run(tools.tansyflash, "--board", board, "--state", state, "read", rom)
    data = bytearray(open(rom, "rb").read())
    for block in range(0, 0x10000, 0x1000):  # one byte of every block of FV_US_MR_ROM
        data[0xCC0000 + block + 0x800] ^= 0xFF
    open(new, "wb").write(data)
    run(tools.tansyflash, "make-capsule", new, cap, "--key", key)
    return board, state, cap


def start_server(tools, board, state):
    server = subprocess.Popen([tools.brindlectl, "serve", "--port", "0", "--board", board, "--state", state],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = server.stdout.readline()
        m = re.search(r"open (http://\S+)", line)
        if m:
            return server, m.group(1)
        if server.poll() is not None:
            break
    server.kill()
    raise SystemExit("brindlectl serve did not print its address: " + server.stderr.read())


def api(url, path):
    base, token = url.split("/?token=")
    req = urllib.request.Request(base + path, headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.load(r)


def browser(work):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        skip("no chromium and chromium-driver here (make deps installs them)")
    o = webdriver.ChromeOptions()
    o.binary_location = chromium
    for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                "--window-size=1440,2200", f"--user-data-dir={os.path.join(work, 'profile')}"):
        o.add_argument(arg)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    try:
        return webdriver.Chrome(service=Service(driver_path), options=o)
    except Exception as e:  # no display stack, a broken install
        skip(f"chromium does not start here: {str(e).splitlines()[0]}")


def row(driver, item_id):
    return driver.find_element(By.CSS_SELECTOR, f'.item[data-id="{item_id}"]')


def row_value(driver, item_id):
    return row(driver, item_id).find_element(By.CSS_SELECTOR, '[data-role="value"]').text


passed = []


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    passed.append(what)
    print(f"ok   {what}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--brindlectl", required=True)
    p.add_argument("--tansyflash", required=True)
    p.add_argument("--out", required=True, help="folder for the screenshot")
    tools = p.parse_args()
    os.makedirs(tools.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="brindle-page-")
    driver = server = None
    try:
        board, state, capsule = make_signed_capsule(tools, work)
        driver = browser(work)
        server, url = start_server(tools, board, state)
        # A row is drawn anew when its item changes: a wait looks again.
        wait = WebDriverWait(driver, 20, ignored_exceptions=[StaleElementReferenceException])

        # Loaded with the token: the cookie takes over, the address bar loses it.
        driver.get(url)
        wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "yes")
        check("token" not in driver.current_url, "the token moved from the address into a cookie")

        groups = api(url, "/api/catalogue")["groups"]
        shown = driver.find_elements(By.CSS_SELECTOR, "section.group")
        check([s.get_attribute("data-group") for s in shown] == [str(g["number"]) for g in groups],
              f"every group is a section ({len(groups)})")
        for g in groups:
            for item in g["items"]:
                if item["control"] != "none":
                    row(driver, item["id"])
        check(True, "every item has its row")

        # A sensor changes over time (the charts fill one point a virtual second).
        sensors = api(url, "/api/sensors")["sensors"]
        first = {s["id"]: driver.find_element(By.CSS_SELECTOR, f'[id="sensor-{s["id"]}"] .value').text for s in sensors}
        changed = None
        for _ in range(20):
            time.sleep(0.5)
            now = {s["id"]: driver.find_element(By.CSS_SELECTOR, f'[id="sensor-{s["id"]}"] .value').text
                   for s in sensors}
            changed = [i for i in now if now[i] != first[i]]
            if changed:
                break
        check(changed, f"a sensor value changed over time ({changed[:3] if changed else 'none'})")

        # A choice: saved for the next boot, then seen by another run of the tool.
        fast_boot = "0x10080003"
        menu = Select(row(driver, fast_boot).find_element(By.TAG_NAME, "select"))
        before = menu.first_selected_option.text
        target = next(o.text for o in menu.options if o.text != before)
        menu.select_by_visible_text(target)
        row(driver, fast_boot).find_element(By.XPATH, ".//button[text()='Save for next boot']").click()
        wait.until(lambda d: api(url, "/api/items/0x10080003")["value"]["text"] == target)
        check(True, f"Fast Boot chosen {target} (was {before}) and read back")

        # A voltage typed into its field, applied, read back.
        dram = "0x0302001B"
        field = row(driver, dram).find_element(By.CSS_SELECTOR, "input[type=number]")
        field.clear()
        field.send_keys("1350")
        row(driver, dram).find_element(By.XPATH, ".//button[text()='Apply now']").click()
        wait.until(lambda d: row_value(d, dram) == "1.350 V")
        check(True, "DRAM Voltage typed 1350 mV, reads back 1.350 V")

        # A set the item does not take as asked: the read-back warning shows.
        ratio = "0x03060013"
        field = row(driver, ratio).find_element(By.CSS_SELECTOR, "input[type=number]")
        field.clear()
        field.send_keys("60")
        row(driver, ratio).find_element(By.XPATH, ".//button[text()='Apply now']").click()
        warning = wait.until(lambda d: row(d, ratio).find_elements(By.CSS_SELECTOR, ".readback"))
        check("not 60" in warning[0].text, f"a differing read-back is shown: {warning[0].text!r}")

        # The signed capsule: dropped (the file input), checked, written; the bar reaches the total.
        driver.find_element(By.ID, "capsule-file").send_keys(capsule)
        wait.until(lambda d: "ok" in d.find_element(By.ID, "check").get_attribute("class").split())
        verdict = driver.find_element(By.ID, "check").text
        blocks = int(re.search(r"(\d+) blocks to visit", verdict).group(1))
        check(blocks > 0, f"the check passed: {verdict!r}")
        driver.find_element(By.ID, "update-start").click()
        WebDriverWait(driver, 60, ignored_exceptions=[StaleElementReferenceException]).until(
            lambda d: d.find_element(By.ID, "update-words").get_attribute("data-outcome") in ("done", "refused", "failed"))
        words = driver.find_element(By.ID, "update-words")
        bar = driver.find_element(By.ID, "update-progress")
        check(words.get_attribute("data-outcome") == "done", f"the update is done: {words.text!r}")
        check(int(bar.get_attribute("value")) == int(bar.get_attribute("max")) == blocks,
              f"the bar reached the block total ({bar.get_attribute('value')} / {blocks})")
        backup = driver.find_element(By.ID, "backup-name").text
        check(os.path.isfile(os.path.join(state, "backups", backup)), f"the backup {backup} is in the state folder")

        time.sleep(2)  # two more sensor rounds on the charts
        driver.execute_script("window.scrollTo(0, 0)")
        shot = os.path.join(tools.out, "page.png")
        driver.save_screenshot(shot)
        print(f"screenshot {shot}")

        # The board's variable: another run of the tool, on the saved state, reads the choice.
        server.send_signal(2)
        server.wait(timeout=20)
        got = run(tools.brindlectl, "--board", board, "--state", state, "--json", "get", fast_boot).stdout
        check(json.loads(got)["value"] == target, f"the saved firmware variable holds {target}")
        print(f"{len(passed)} passed, 0 failed")
    finally:
        if driver:
            driver.quit()
        if server and server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
