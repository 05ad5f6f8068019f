#!/usr/bin/python3
"""The application's processor time for the web panel's pictures: a 4 x 4 wall
of live tiles (offscreen), first with no panel open, then with 4 panels, each
asking for every tile's picture once a second as the panel does. Everything
runs on loopback, in a discovery domain of this run's own.

Usage: bench/thumbs-cpu.py <bin dir> [--seconds S] [--sources N]
Prints `figure value unit` lines: the application's CPU without and with the
panels, in % of one core, and the difference."""
import argparse, json, os, shutil, signal, socket, subprocess, sys, tempfile, threading, time

parser = argparse.ArgumentParser()
parser.add_argument("bin")
parser.add_argument("--seconds", type=float, default=20, help="length of each measuring window")
parser.add_argument("--sources", type=int, default=4, help="test patterns shared by the 16 tiles")
parser.add_argument("--panels", type=int, default=4)
args = parser.parse_args()

TILES = 16
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(port, path, source):
    """One GET from `source` (an address of the loopback network); the whole answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0)) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return data


def get(port, path, source):
    """The status of one GET."""
    data = exchange(port, path, source)
    return int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.1 ") else 0


def body(port, path):
    data = exchange(port, path, "127.0.0.1")
    return data[data.find(b"\r\n\r\n") + 4:]


class Panel(threading.Thread):
    """Asks for each tile's picture once a second, one after the other."""

    def __init__(self, port, source):
        super().__init__(daemon=True)
        self.port, self.source = port, source
        self.stop = threading.Event()
        self.statuses = {}

    def run(self):
        while not self.stop.is_set():
            start = time.monotonic()
            for tile in range(1, TILES + 1):
                try:
                    status = get(self.port, "/api/thumb?tile=%d" % tile, self.source)
                except OSError:
                    status = 0
                self.statuses[status] = self.statuses.get(status, 0) + 1
            self.stop.wait(max(0.0, 1.0 - (time.monotonic() - start)))


def main():
    home = tempfile.mkdtemp(prefix="hlr-thumbs-cpu-")
    env = dict(os.environ)
    for sub in ("config/Halvaro", "data", "cache", "runtime"):
        os.makedirs(os.path.join(home, sub))
    os.chmod(os.path.join(home, "runtime"), 0o700)
    env.update(XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
               XDG_RUNTIME_DIR=home + "/runtime", HLR_NDI_DOMAIN="thumbs-cpu-%d" % os.getpid(),
               HLR_NDI_LOOPBACK="1", QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software")
    env.pop("HLR_DEBUG", None)
    port = free_port()
    sources = [subprocess.Popen([args.bin + "/halvaro-mire", "--name", "Vignette %d" % n, "--resolution", "1280x720",
                                 "--rate", "25", "--no-tone"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL) for n in range(1, args.sources + 1)]
    config = home + "/config/Halvaro/NDI Multiviewer.conf"
    app = None

    def start(lines):
        with open(config, "w", encoding="utf-8") as f:
            f.write("\n".join(["[ctl]", "httpOn=true", "httpPort=%d" % port, ""] + lines) + "\n")
        return subprocess.Popen([args.bin + "/halvaro"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def stop(process):
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    try:
        # A first start learns the sources' full names, as the network gives them.
        app = start(["[app]", "mode=router"])
        names, deadline = [], time.time() + 60
        while len(names) < args.sources and time.time() < deadline:
            try:
                names = [n for n in json.loads(body(port, "/api/sources")).get("sources", [])
                         if "(Vignette " in str(n)]
            except (OSError, ValueError):
                pass
            time.sleep(0.3)
        stop(app)
        if len(names) < args.sources:
            sys.exit("the sources were not found")
        names.sort()
        app = start(["[app]", "mode=viewer", "", "[grid]", "cols=4", "rows=4", "", "[slots]"]
                    + ['%d\\source="%s"' % (n, names[n % len(names)]) for n in range(TILES)])
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                if all(get(port, "/api/thumb?tile=%d" % t, "127.0.0.1") == 200 for t in range(1, TILES + 1)):
                    break
            except OSError:
                pass
            time.sleep(0.5)
        else:
            sys.exit("the tiles did not all show a picture")
        time.sleep(3)  # the receivers settle

        def window(panels):
            clients = [Panel(port, "127.0.0.%d" % (2 + i)) for i in range(panels)]
            for c in clients:
                c.start()
            time.sleep(1.5 if panels else 0)  # the pictures' receivers taps taken
            before, start = cpu_seconds(app.pid), time.monotonic()
            time.sleep(args.seconds)
            used = (cpu_seconds(app.pid) - before) / (time.monotonic() - start)
            for c in clients:
                c.stop.set()
            for c in clients:
                c.join()
            # Let the taps go before the next window without panels.
            time.sleep(6 if panels else 0)
            statuses = {}
            for c in clients:
                for k, v in c.statuses.items():
                    statuses[k] = statuses.get(k, 0) + v
            return used * 100, statuses

        idle, busy, answers = [], [], {}
        for _ in range(2):
            idle.append(window(0)[0])
            used, statuses = window(args.panels)
            busy.append(used)
            for k, v in statuses.items():
                answers[k] = answers.get(k, 0) + v
        print("wall 4x4, %d sources 1280x720 25 fps, %d panels, windows of %.0f s" %
              (args.sources, args.panels, args.seconds))
        print("cpu_without_panels %.1f %%" % (sum(idle) / len(idle)))
        print("cpu_with_panels %.1f %%" % (sum(busy) / len(busy)))
        print("cpu_added_by_panels %.1f %% (target < 10 %%)" % ((sum(busy) - sum(idle)) / len(busy)))
        print("answers %s" % " ".join("%s:%d" % kv for kv in sorted(answers.items())))
    finally:
        if app:
            stop(app)
        for s in sources:
            s.terminate()
        for s in sources:
            try:
                s.wait(10)
            except subprocess.TimeoutExpired:
                s.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
