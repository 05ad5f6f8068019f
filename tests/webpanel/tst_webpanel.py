#!/usr/bin/python3
"""The web panel in a real browser: headless Chromium, driven through Selenium,
against the real application (offscreen) and two test-pattern sources, all on
loopback in a discovery domain of this test's own.

Usage: tst_webpanel.py <bin dir> [screenshot dir]
Exits 77 (skipped) when the browser, its driver or Selenium is missing."""
import json, os, shutil, signal, socket, subprocess, sys, tempfile, time, urllib.error, urllib.parse, urllib.request

SKIP = 77
try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("SKIP: python3-selenium is not installed")
    sys.exit(SKIP)

BROWSER = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
if not BROWSER or not DRIVER:
    print("SKIP: chromium and chromium-driver are needed")
    sys.exit(SKIP)

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
HOSTILE = "<img src=x onerror=alert(1)>"
KEY = "regie-2026"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ini_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Rig:
    """The sources, the application and its settings, in a temporary home."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="hlr-webpanel-")
        self.env = dict(os.environ)
        for sub in ("config/Halvaro", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.home, sub))
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        self.env.update(XDG_CONFIG_HOME=self.home + "/config", XDG_DATA_HOME=self.home + "/data",
                        XDG_CACHE_HOME=self.home + "/cache", XDG_RUNTIME_DIR=self.home + "/runtime",
                        HLR_NDI_DOMAIN="webpanel-%d" % os.getpid(), HLR_NDI_LOOPBACK="1",
                        QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software")
        self.env.pop("HLR_DEBUG", None)
        self.http = free_port(socket.SOCK_STREAM)
        self.osc = free_port(socket.SOCK_DGRAM)
        self.sources = []
        self.app = None
        for name in ("Cam 1", HOSTILE):
            self.sources.append(subprocess.Popen(
                [BIN + "/halvaro-mire", "--name", name, "--resolution", "1280x720", "--rate", "25", "--no-tone"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def start(self, key="", scenes=None, layouts=(), wall=None):
        """`wall`: the sources of a wall's tiles ("" for none), the program then showing the wall."""
        lines = ["[app]", "mode=" + ("viewer" if wall else "router"), "", "[ctl]", "httpOn=true",
                 "httpPort=%d" % self.http, "oscOn=true", "oscPort=%d" % self.osc, "httpKey=" + ini_string(key), "",
                 "[router]", "count=3"]
        if wall:
            lines += ["", "[grid]", "cols=%d" % len(wall), "rows=1", "", "[slots]"]
            for n, source in enumerate(wall):
                lines += ["%d\\source=%s" % (n, ini_string(source)), "%d\\alarmSilence=true" % n]
        if scenes is not None:
            lines.append("scenes=" + ini_string(json.dumps(scenes)))
        if layouts:
            lines += ["", "[layouts]"] + ["%d=%s" % (n, ini_string(json.dumps(layout)))
                                          for n, layout in enumerate(layouts, 1)]
        with open(self.home + "/config/Halvaro/NDI Multiviewer.conf", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        self.log = open(self.home + "/halvaro.log", "wb")
        self.app = subprocess.Popen([BIN + "/halvaro"], env=self.env, stdout=self.log,
                                    stderr=subprocess.STDOUT)
        self.key = key
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                if len(self.state()["sources"]) == 2:
                    return
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.2)
        self.log.flush()
        with open(self.home + "/halvaro.log", "rb") as f:
            sys.stderr.write(f.read()[-4000:].decode("utf-8", "replace"))
        raise RuntimeError("the application did not list both sources (exit code %s)" % self.app.poll())

    def stop(self):
        if self.app:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(20)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
            self.app = None

    def close(self):
        self.stop()
        for source in self.sources:
            source.terminate()
        for source in self.sources:
            try:
                source.wait(10)
            except subprocess.TimeoutExpired:
                source.kill()
        shutil.rmtree(self.home, ignore_errors=True)

    def get(self, path, headers=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.http, path), headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def state(self, command="state"):
        status, body = self.get("/api/" + command, {"Authorization": "Bearer " + self.key} if self.key else {})
        if status != 200:
            raise ValueError(status)
        return body

    def watched(self):
        """(tile, alarm) for each alarm a tile of the wall watches for."""
        return [(t["tile"], kind) for t in self.state("alarms")["tiles"] for kind, on in sorted(t["watch"].items())
                if on]

    def send_osc(self, address):
        def padded(b):
            b += b"\0"
            return b + b"\0" * (-len(b) % 4)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(padded(address.encode()) + padded(b","), ("127.0.0.1", self.osc))


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = BROWSER
    for arg in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="hlr-webpanel-chromium-")):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def wait(driver, condition, seconds=10):
    """True once `condition` holds; an element replaced while it is looked at
    (the page redraws) counts as not yet."""
    deadline = time.time() + seconds
    while True:
        try:
            if condition():
                return True
        except (WebDriverException, OSError, ValueError, KeyError, IndexError):
            pass
        if time.time() > deadline:
            return False
        time.sleep(0.05)


def retry(action):
    """Runs a click or a choice again when the page redrew the element under it."""
    for _ in range(50):
        try:
            return action()
        except StaleElementReferenceException:
            time.sleep(0.05)
    return action()


def crosspoint(driver, out, row):
    return driver.find_element(By.CSS_SELECTOR, 'button.cross[data-out="%d"][data-row="%d"]' % (out, row))


def page_errors(driver):
    # A refused key is a failed request the page is meant to make, and so is
    # a picture asked for where there is none (404: the placeholder).
    return [e["message"] for e in driver.get_log("browser")
            if e["level"] == "SEVERE" and "401" not in e["message"]
            and not ("/api/thumb?" in e["message"] and "404" in e["message"])]


def open_routing(rig, driver):
    """The page lists the outputs and the inputs, and acts through the API."""
    driver.set_window_size(1180, 820)
    driver.get("http://127.0.0.1:%d/panel" % rig.http)
    check(wait(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, "th.output")) == 3),
          "the page shows the three outputs")
    check(wait(driver, lambda: [e.text for e in driver.find_elements(By.CSS_SELECTOR, "th.output .name")]
               == ["HLR Out 1", "HLR Out 2", "HLR Out 3"]), "the outputs' names")
    sources = rig.state()["sources"]
    check(wait(driver, lambda: [e.get_attribute("title") for e in driver.find_elements(By.CSS_SELECTOR, "th.input")]
               == sources), "the page lists the inputs in matrix order")

    # A name chosen by another machine is text, never markup.
    check(wait(driver, lambda: driver.find_element(By.CSS_SELECTOR, "th.input .source").get_attribute("textContent")
               == HOSTILE), "the hostile source name is shown as text")
    check(not driver.find_elements(By.CSS_SELECTOR, "img:not(.thumb)"), "no image element was created from a name")
    try:
        driver.switch_to.alert
        check(False, "no script ran from a name")
    except NoAlertPresentException:
        check(True, "no script ran from a name")

    cam = sources.index(next(s for s in sources if s.endswith("(Cam 1)"))) + 1
    retry(lambda: crosspoint(driver, 1, cam).click())
    check(wait(driver, lambda: rig.state()["outputs"][0]["source"] == sources[cam - 1]),
          "a click on a crosspoint routes output 1")
    check(rig.state()["outputs"][0]["enabled"] is False, "a crosspoint does not switch the output on")
    check(wait(driver, lambda: "on" in crosspoint(driver, 1, cam).get_attribute("class")),
          "the crosspoint shows the route")

    retry(lambda: driver.find_element(By.CSS_SELECTOR, 'th.output[data-out="1"] button.toggle').click())
    check(wait(driver, lambda: rig.state()["outputs"][0]["enabled"] is True), "the ON/OFF button switches output 1 on")

    retry(lambda: Select(driver.find_element(By.CSS_SELECTOR, 'th.output[data-out="2"] select')).select_by_value("bars"))
    check(wait(driver, lambda: rig.state()["outputs"][1]["fallback"]["mode"] == "bars"),
          "the fallback menu sets the mode of output 2")
    driver.find_element(By.CSS_SELECTOR, "h1").click()  # leaves the menu, as a user does

    # A change made elsewhere shows by itself.
    sent = time.time()
    rig.send_osc("/hlr/route/2/%d" % cam)
    shown = wait(driver, lambda: "on" in crosspoint(driver, 2, cam).get_attribute("class"))
    check(shown, "an OSC route shows in the page without a reload")
    if shown:
        print("     shown %.2f s after the OSC command" % (time.time() - sent))
    errors = page_errors(driver)  # the browser's log empties as it is read
    check(not errors, "no error in the page " + repr(errors))


def with_key_and_scenes(rig, driver):
    """With an access key: refused without it, works once it is entered."""
    status, body = rig.get("/api/state")
    check(status == 401 and body == {"ok": False, "error": "clé d'accès requise"}, "401 without the key")
    driver.get("http://127.0.0.1:%d/panel" % rig.http)
    form = driver.find_element(By.ID, "keyPanel")
    check(wait(driver, form.is_displayed), "the page asks for the key")
    check(not driver.find_element(By.ID, "router").is_displayed(), "nothing of the router shows without the key")

    field = driver.find_element(By.ID, "key")
    field.send_keys("wrong")
    driver.find_element(By.CSS_SELECTOR, "#keyForm button").click()
    check(wait(driver, lambda: driver.find_element(By.ID, "keyRefused").is_displayed()), "a wrong key is refused")
    field.send_keys(KEY)
    driver.find_element(By.CSS_SELECTOR, "#keyForm button").click()
    check(wait(driver, lambda: driver.find_element(By.ID, "router").is_displayed()), "the right key opens the panel")

    check(wait(driver, lambda: [c.text for c in driver.find_elements(By.CSS_SELECTOR, "#scenes .chip")]
                              == ["1 · Plateau", "2 · Pause"]), "the scenes are listed")
    retry(lambda: driver.find_element(By.CSS_SELECTOR, "#scenes .chip").click())
    check(wait(driver, lambda: rig.state()["scenes"][0]["active"]), "a click recalls scene 1")
    check(wait(driver, lambda: "active" in driver.find_element(By.CSS_SELECTOR, "#scenes .chip").get_attribute(
        "class")), "the recalled scene shows as active")
    check(rig.state()["outputs"][0]["enabled"] and rig.state()["outputs"][1]["enabled"],
          "the scene's outputs are on")

    driver.refresh()
    check(wait(driver, lambda: driver.find_element(By.ID, "router").is_displayed()),
          "the key is kept for the session")
    errors = page_errors(driver)  # the browser's log empties as it is read
    check(not errors, "no error in the page " + repr(errors))

    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        for name, width, height in (("tablet", 1180, 820), ("phone", 390, 844)):
            driver.set_window_size(width, height)
            time.sleep(1)
            driver.save_screenshot(os.path.join(SHOTS, "webpanel-%s.png" % name))
        print("     screenshots in " + SHOTS)


def wall_layout(name, lost_watched):
    """A stored layout of the wall: one tile, with no source, watching for a lost signal or not."""
    return {"version": 1, "name": name, "cols": 1, "rows": 1, "colFr": [1], "rowFr": [1],
            "tiles": [{"source": "", "alias": "", "clock": False, "clockPos": 2, "clockScale": 0.35, "overlays": 0,
                       "alarms": {"frozen": False, "silence": False, "black": False, "lost": lost_watched}}]}


def wall_layouts(rig, driver):
    """The wall's named layouts are listed; a click recalls one."""
    chips = lambda: driver.find_elements(By.CSS_SELECTOR, "#layouts .chip")
    check(wait(driver, lambda: [c.text for c in chips()] == ["1 · Veille", "2 · " + HOSTILE]),
          "the wall's layouts are listed, a name as text")
    check(not driver.find_elements(By.CSS_SELECTOR, "img:not(.thumb)"),
          "no image element was created from a layout's name")
    check(rig.watched() == [], "no tile watches for anything yet")
    retry(lambda: chips()[1].click())
    check(wait(driver, lambda: rig.watched() == [(1, "lost")]), "a click recalls layout 2 and its tile's alarm")
    retry(lambda: chips()[0].click())
    check(wait(driver, lambda: rig.watched() == []), "a click on layout 1 recalls it")
    check(not driver.find_element(By.ID, "message").is_displayed(), "no error shown")


def picture(driver, box):
    """(natural width, height) of the picture a box shows, or None while it shows the placeholder."""
    if "nopicture" in box.get_attribute("class"):
        return None
    size = driver.execute_script("const i = arguments[0].querySelector('img');"
                                 "return i.complete && i.naturalWidth ? [i.naturalWidth, i.naturalHeight] : null;",
                                 box)
    return tuple(size) if size else None


def picture_grid(rig, driver, cam):
    """The wall as a grid of pictures with names, tally and alarms; the
    router's inputs and outputs as pictures; a tap enlarges one."""
    driver.set_window_size(1180, 820)
    driver.get("http://127.0.0.1:%d/panel" % rig.http)
    check(wait(driver, lambda: driver.find_element(By.ID, "viewWall").is_displayed()), "the panel offers the wall")
    retry(lambda: driver.find_element(By.ID, "viewWall").click())
    tiles = lambda: driver.find_elements(By.CSS_SELECTOR, "#tiles figure.tile")
    check(wait(driver, lambda: [t.get_attribute("data-tile") for t in tiles()] == ["1", "2"]),
          "the wall's two tiles, in their places")
    box = lambda n: driver.find_element(By.CSS_SELECTOR, '#tiles figure.tile[data-tile="%d"] .thumbBox' % n)
    check(wait(driver, lambda: picture(driver, box(1)) == (480, 270), 20),
          "tile 1 shows its picture, 480 pixels wide " + repr(picture(driver, box(1))))
    first = box(1).find_element(By.TAG_NAME, "img").get_attribute("src")
    check(wait(driver, lambda: box(1).find_element(By.TAG_NAME, "img").get_attribute("src") != first, 5),
          "the picture is renewed about every second")
    check(wait(driver, lambda: box(2).find_element(By.CSS_SELECTOR, ".placeholder").is_displayed()),
          "tile 2, with no source, shows the placeholder")
    check(box(2).find_element(By.CSS_SELECTOR, ".placeholder").text == "Pas d'image", "the placeholder's text")
    name = lambda n: driver.find_element(By.CSS_SELECTOR, '#tiles figure.tile[data-tile="%d"] .name' % n).text
    check(wait(driver, lambda: name(1) == "Cam 1"), "tile 1 is named after its source " + repr(name(1)))

    status, body = rig.get("/api/tally/set?tile=1&program=1")
    check(status == 200 and body["ok"], "tile 1 goes on programme")
    cell = lambda n: driver.find_element(By.CSS_SELECTOR, '#tiles figure.tile[data-tile="%d"]' % n)
    check(wait(driver, lambda: "program" in cell(1).get_attribute("class")), "the tile shows its tally")
    # The sources send no sound, and the tiles watch for silence.
    check(wait(driver, lambda: cell(1).find_element(By.CSS_SELECTOR, ".alarm").text == "⚠ SILENCE", 20),
          "the tile shows its alarm")

    retry(lambda: box(1).click())
    zoom = driver.find_element(By.ID, "zoom")
    check(wait(driver, zoom.is_displayed), "a tap opens the picture larger")
    check(wait(driver, lambda: picture(driver, zoom.find_element(By.CSS_SELECTOR, ".thumbBox")) == (480, 270)),
          "the enlarged picture")
    check(zoom.find_element(By.ID, "zoomName").text == "1 · Cam 1", "with its tile's name")
    check(zoom.find_element(By.ID, "zoomPicture").size["width"] > box(1).size["width"] * 1.5,
          "larger than in the grid")
    zoom.click()
    check(wait(driver, lambda: not zoom.is_displayed()), "a tap closes it")

    status, body = rig.get("/api/route?" + urllib.parse.urlencode({"out": 1, "source": cam}))
    check(status == 200 and body["ok"], "output 1 routed")
    rig.get("/api/enable?out=1&on=1")
    retry(lambda: driver.find_element(By.ID, "viewRouter").click())
    out = lambda: driver.find_element(By.CSS_SELECTOR, 'th.output[data-out="1"] .thumbBox')
    check(wait(driver, lambda: picture(driver, out()) == (480, 270), 20), "output 1 shows its picture")
    inputs = lambda: {th.get_attribute("title"): th.find_element(By.CSS_SELECTOR, ".thumbBox")
                      for th in driver.find_elements(By.CSS_SELECTOR, "th.input")}
    check(wait(driver, lambda: picture(driver, inputs()[cam]) == (480, 270), 20), "the routed input shows its picture")
    other = next(s for s in rig.state()["sources"] if s != cam)
    check(wait(driver, lambda: picture(driver, inputs()[other]) is None), "an input not received shows the placeholder")
    check(not driver.find_elements(By.CSS_SELECTOR, "img:not(.thumb)"), "no other image element")
    errors = page_errors(driver)
    check(not errors, "no error in the page " + repr(errors))
    if SHOTS:
        retry(lambda: driver.find_element(By.ID, "viewWall").click())
        time.sleep(1.5)
        driver.save_screenshot(os.path.join(SHOTS, "webpanel-wall.png"))


def main():
    rig = Rig()
    driver = None
    try:
        rig.start()
        driver = browser()
        open_routing(rig, driver)

        sources = rig.state()["sources"]
        cam = next(s for s in sources if s.endswith("(Cam 1)"))
        hostile = next(s for s in sources if s != cam)
        # The page stops polling before its server goes: a refused poll of the
        # stopped application is not an error of the next page.
        driver.get("about:blank")
        driver.get_log("browser")
        rig.stop()
        rig.start(KEY, [
            {"name": "Plateau", "outputs": [{"index": 0, "source": cam, "enabled": True},
                                            {"index": 1, "source": hostile, "enabled": True},
                                            {"index": 2, "source": "", "enabled": False}]},
            {"name": "Pause", "outputs": [{"index": 0, "source": "", "enabled": False}]},
        ], [wall_layout("Veille", False), wall_layout(HOSTILE, True)])
        with_key_and_scenes(rig, driver)
        wall_layouts(rig, driver)

        driver.get("about:blank")
        driver.get_log("browser")
        rig.stop()
        rig.start(wall=[cam, ""])
        picture_grid(rig, driver, cam)
    finally:
        if driver:
            driver.quit()
        rig.close()
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
