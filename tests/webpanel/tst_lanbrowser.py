#!/usr/bin/python3
"""Pages of the LAN against the router, in a real browser on LAN addresses.

Over plain http to a private address Chromium sends neither Sec-Fetch-Site nor
Origin with a simple GET, so an <img>, a <script>, a stylesheet, an iframe, a
no-cors fetch, a GET form or a link on any page of the network could run a
command of the router's API when no key is set. This test builds a network of
its own (a network namespace with a veth pair holding 10.77.0.1, the
application, and 10.77.0.2, another machine's page), opens that other page in
headless Chromium and checks that none of its requests changed anything, then
that the panel itself, opened at the LAN address, still routes.

Usage: tst_lanbrowser.py <bin dir>
Exits 77 (skipped) when no network namespace can be made here, or the browser,
its driver or Selenium is missing."""
import http.server, os, shutil, subprocess, sys, threading, time

SKIP = 77
APP = "10.77.0.1"
OTHER = "10.77.0.2"

if os.environ.get("HLR_LAN_NAMESPACE") != "1":
    # Into a network namespace of this test's own: nothing leaves it.
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        print("SKIP: a network namespace needs root, unshare and ip")
        sys.exit(SKIP)
    env = dict(os.environ, HLR_LAN_NAMESPACE="1")
    code = subprocess.call(["unshare", "--net", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                           env=env)
    sys.exit(code)

def ip(*args):
    return subprocess.call(["ip"] + list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0

if not (ip("link", "set", "lo", "up") and ip("link", "add", "lan0", "type", "veth", "peer", "name", "lan1")
        and ip("addr", "add", APP + "/24", "dev", "lan0") and ip("addr", "add", OTHER + "/24", "dev", "lan1")
        and ip("link", "set", "lan0", "up") and ip("link", "set", "lan1", "up")):
    print("SKIP: no veth pair can be made in the test's namespace")
    sys.exit(SKIP)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tst_webpanel as panel  # noqa: E402  (after the namespace is made)
from selenium.webdriver.common.by import By  # noqa: E402

check = panel.check


def attack_page(port):
    """Every way a page makes a browser send a request without asking the page's reader."""
    base = "http://%s:%d" % (APP, port)
    return ("""<!doctype html><html><body>
<img src="{b}/api/clear">
<script src="{b}/api/enable?out=1&on=0"></script>
<link rel="stylesheet" href="{b}/api/route?out=1&source=">
<iframe src="{b}/api/clear"></iframe>
<iframe name="sink"></iframe>
<form id="f" method="get" action="{b}/api/enable" target="sink"><input name="out" value="1"><input name="on" value="0"></form>
<a id="a" href="{b}/api/clear" target="sink">clear</a>
<script>
fetch("{b}/api/clear", {{mode: "no-cors"}}).catch(() => {{}});
setTimeout(() => document.getElementById("f").submit(), 300);
</script>
</body></html>""").format(b=base).encode()


def serve_attack(port):
    page = attack_page(port)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((OTHER, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    rig = panel.Rig()
    driver = None
    server = None
    try:
        rig.start()
        sources = rig.state()["sources"]
        cam = next(s for s in sources if s.endswith("(Cam 1)"))
        # Set up by a client that is not a browser, as a script or a control panel does.
        status, _ = rig.get("/api/route?out=1&source=" + panel.urllib.parse.quote(cam))
        check(status == 200, "a script routes output 1 (status %d)" % status)
        status, _ = rig.get("/api/enable?out=1&on=1")
        check(status == 200 and rig.state()["outputs"][0]["enabled"], "a script switches output 1 on")

        server = serve_attack(rig.http)
        driver = panel.browser()
        driver.get("http://%s:%d/" % (OTHER, server.server_address[1]))
        time.sleep(1.5)
        driver.execute_script("document.getElementById('a').click()")
        time.sleep(1.5)
        out = rig.state()["outputs"][0]
        check(out["source"] == cam, "no page of the LAN changed output 1's route (%r)" % out["source"])
        check(out["enabled"], "no page of the LAN switched output 1 off")

        # The panel itself, opened at the machine's LAN address, still acts.
        driver.get("about:blank")
        driver.get_log("browser")
        driver.get("http://%s:%d/panel" % (APP, rig.http))
        check(panel.wait(driver, lambda: len(driver.find_elements(By.CSS_SELECTOR, "th.output")) == 3),
              "the panel opens at the LAN address")
        row = sources.index(cam) + 1
        panel.retry(lambda: panel.crosspoint(driver, 2, row).click())
        check(panel.wait(driver, lambda: rig.state()["outputs"][1]["source"] == cam),
              "a tap on a crosspoint of the panel routes output 2")
        errors = panel.page_errors(driver)
        check(not errors, "no error in the panel " + repr(errors))
    finally:
        if driver:
            driver.quit()
        if server:
            server.shutdown()
        rig.close()
    if panel.failures:
        print("%d failure(s)" % len(panel.failures))
        sys.exit(1)
    print("all passed")


main()
