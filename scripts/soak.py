#!/usr/bin/env python3
"""Soak: keeps a real `talven --serve` busy for a chosen time with everything a working session does at once
(a project's dev server running on Debian's Go, a terminal printing without pause, chat turns of the fake
agent one after another, a stream of small IPC calls) and samples the proportional memory (PSS), the
anonymous memory (what a leak grows) and the open descriptors of the application's process tree at a fixed
interval. At the end it prints the growth of each from a window starting at the baseline minute (5 by
default, or halfway through a shorter run) to a window of the same length at the end (each
a third of the time after the baseline minute, at most 10 minutes); flat means within 5 %. Anonymous memory
(by the windows' medians) and descriptors (by their lowest counts) are judged; PSS is shown, as it moves
with pages the application shares for a moment with every child it forks. Usage (scripts/soak.sh runs it):
  soak.py <talven> [--minutes M] [--interval S] [--baseline-minute B] [--strict]
With --strict the exit code is 1 when a judged figure grew by more than 5 %."""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from abuse import Ws  # noqa: E402  (the minimal WebSocket client, standard library only)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT = 5.0

# What one chat turn of the fake agent prints: an assistant reply growing line by line, then the result.
TURN = """i=0
while [ $i -lt 40 ]; do
  printf '{"type":"assistant","message":{"content":[{"type":"text","text":"soak line %s of the reply"}]}}\\n' $i
  i=$((i + 1))
done
printf '{"type":"result","subtype":"success","session_id":"%s","total_cost_usd":0.001}\\n' "$6"
"""
# The terminal's flood: about 2 MB/s of text, without end.
FLOOD = "while :; do head -c 200000 /dev/zero | tr '\\0' x; echo; sleep 0.1; done\n"


class Client:
    """One WebSocket: calls with replies matched by id; events counted and dropped as they arrive."""

    def __init__(self, port, token):
        # As the page does: terminal output as binary frames, each acknowledged once read, so the
        # terminal's flow control paces the flood instead of a backlog building up in the server.
        self.ws = Ws(port, token, query="&binary=1")
        self.next_id = 0
        self.replies = {}
        self.events = {}
        self.cond = threading.Condition()
        self.closed = False
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        try:
            while True:
                opcode, frame = self.ws.recv()
                if opcode == 0x2:  # kind 1, name length, name, then the output bytes
                    n = frame[1]
                    name = frame[2:2 + n].decode()
                    self.ws.send_text(json.dumps({"ack": name, "bytes": len(frame) - 2 - n}))
                    continue
                if frame.startswith(b'{"id"'):
                    reply = json.loads(frame)
                    with self.cond:
                        self.replies[reply["id"]] = reply
                        self.cond.notify_all()
                    continue
                head = frame[:80]
                if head.startswith(b'{"event":"'):
                    name = head[10:].split(b'"', 1)[0].decode()
                    with self.cond:
                        self.events[name] = self.events.get(name, 0) + 1
                        self.cond.notify_all()
        except (ConnectionError, OSError):
            with self.cond:
                self.closed = True
                self.cond.notify_all()

    def call(self, cmd, args=None, timeout=120):
        with self.cond:
            self.next_id += 1
            n = self.next_id
        self.ws.send_text(json.dumps({"id": n, "cmd": cmd, "args": args or {}}))
        deadline = time.monotonic() + timeout
        with self.cond:
            while n not in self.replies:
                if self.closed or not self.cond.wait(timeout=max(0.0, deadline - time.monotonic())):
                    if self.closed or time.monotonic() >= deadline:
                        raise RuntimeError(f"{cmd}: no reply")
            reply = self.replies.pop(n)
        if "error" in reply:
            raise RuntimeError(f"{cmd}: {reply['error']}")
        return reply.get("ok")

    def wait_event(self, name, count, timeout=120):
        deadline = time.monotonic() + timeout
        with self.cond:
            while self.events.get(name, 0) < count:
                if self.closed or not self.cond.wait(timeout=max(0.0, deadline - time.monotonic())):
                    if self.closed or time.monotonic() >= deadline:
                        return False
        return True


def tree(pid):
    """The process and all its descendants (from /proc)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def rollup(p):
    """(PSS, anonymous memory) of one process in KiB, from /proc/<pid>/smaps_rollup."""
    pss = anon = 0
    with open(f"/proc/{p}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
            elif line.startswith("Anonymous:"):
                anon = int(line.split()[1])
    return pss, anon


def sample(pid):
    """PSS, anonymous memory (KiB) and open descriptors of the whole tree, and of the application alone."""
    total = {"pss": 0, "anon": 0, "fds": 0}
    app = dict(total)
    for p in tree(pid):
        try:
            pss, anon = rollup(p)
            fds = len(os.listdir(f"/proc/{p}/fd"))
        except OSError:
            continue
        for key, value in (("pss", pss), ("anon", anon), ("fds", fds)):
            total[key] += value
            if p == pid:
                app[key] = value
    return total, app


def growth(first, last):
    return 100.0 * (last - first) / first if first else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--minutes", type=float, default=2.0)
    parser.add_argument("--interval", type=float, default=60.0, help="seconds between samples")
    parser.add_argument("--baseline-minute", type=float, default=5.0)
    parser.add_argument("--strict", action="store_true")
    opts = parser.parse_args()
    # Stopped from outside (kill, a CI timeout): end through the cleanup below, taking the server along.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    duration = opts.minutes * 60
    baseline_at = min(opts.baseline_minute * 60, duration / 2)

    scratch = tempfile.mkdtemp(prefix="talven-soak-")
    data, home = os.path.join(scratch, "data"), os.path.join(scratch, "home")
    resources = os.path.join(scratch, "resources")
    shutil.copytree(os.path.join(ROOT, "workspace-go"), os.path.join(resources, "workspace-go"), symlinks=True)
    air = os.path.join(resources, "workspace-go", ".air.toml")
    if os.path.exists(air):
        os.remove(air)  # the dev server is then `go run`, with Debian's Go
    os.makedirs(os.path.join(data, "tools"))
    # The dev server's port: one free on this machine now, so it meets no other program's server.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        free = probe.getsockname()[1]
    with open(os.path.join(data, "projects.json"), "w") as f:
        json.dump({"projects": [], "next_port": free}, f)
    os.symlink(os.path.realpath("/usr/lib/go"), os.path.join(data, "tools", "go"))
    agent = os.path.join(home, ".local", "bin", "claude")
    os.makedirs(os.path.dirname(agent))
    shutil.copy(os.path.join(ROOT, "tests", "fakes", "claude"), agent)
    os.chmod(agent, 0o755)

    ready = os.path.join(scratch, "ready.json")
    env = dict(os.environ, TALVEN_DATA_DIR=data, TALVEN_HOME=home, HOME=home,
               TALVEN_RESOURCE_DIR=resources, TALVEN_GIT_EMAIL="soak@talven.test", GOPROXY="off",
               GIT_CONFIG_NOSYSTEM="1", SHELL="/bin/sh", TMPDIR=scratch)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    log = open(os.path.join(scratch, "server.out"), "wb")
    proc = subprocess.Popen([opts.binary, "--serve", "--ready-file", ready], env=env, stdout=log,
                            stderr=subprocess.STDOUT)
    failures = []
    stop = threading.Event()
    counts = {"calls": 0, "turns": 0}
    try:
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):  # written whole (a rename), so it is complete once it exists
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("talven did not start")
            time.sleep(0.05)
        with open(ready) as f:
            started = json.load(f)
        client = Client(started["port"], started["token"])
        project = client.call("create_project", {"name": "Soak", "template": "claude"}, timeout=300)
        with open(os.path.join(project["path"], "turn.sh"), "w") as f:
            f.write(TURN)
        client.call("start_go_server", {"id": project["id"]}, timeout=300)
        pty = client.call("create_pty", {"projectId": project["id"], "projectPath": project["path"],
                                         "rows": 24, "cols": 80})
        client.call("write_pty", {"ptyId": pty, "data": list(FLOOD.encode())})

        def chat():
            session = str(uuid.uuid4())
            first = True
            while not stop.is_set():
                try:
                    client.call("send_chat_message", {"sessionId": session, "message": "keep going",
                                                      "workingDir": project["path"], "isFirstTurn": first,
                                                      "projectId": project["id"]})
                    first = False
                    counts["turns"] += 1
                    if not client.wait_event(f"chat-done-{session}", counts["turns"]):
                        failures.append("a chat turn did not end")
                        return
                    stop.wait(0.5)  # a person reads the reply before the next message
                except RuntimeError as e:
                    failures.append(str(e))
                    return

        def calls():
            prefs = client.call("load_preferences")
            while not stop.is_set():
                try:
                    client.call("list_projects")
                    client.call("save_preferences", {"preferences": prefs})
                    client.call("list_chat_sessions", {"projectId": project["id"]})
                    counts["calls"] += 3
                except RuntimeError as e:
                    failures.append(str(e))
                    return
                stop.wait(0.02)

        workers = [threading.Thread(target=chat, daemon=True), threading.Thread(target=calls, daemon=True)]
        for w in workers:
            w.start()

        print("minute  tree PSS  tree anon  tree fds  app PSS  app anon  app fds  (MiB, descriptors)   calls  turns",
              flush=True)
        started = time.monotonic()
        samples = []
        while True:
            elapsed = time.monotonic() - started
            tree_now, app_now = sample(proc.pid)
            samples.append((elapsed, tree_now, app_now))
            print(f"{elapsed / 60:6.1f}  {tree_now['pss'] / 1024:8.1f}  {tree_now['anon'] / 1024:9.1f}  {tree_now['fds']:8d}  "
                  f"{app_now['pss'] / 1024:7.1f}  {app_now['anon'] / 1024:8.1f}  {app_now['fds']:7d}  "
                  f"{' ' * 20}{counts['calls']:6d}  {counts['turns']:5d}", flush=True)
            if proc.poll() is not None:
                failures.append("talven ended during the soak")
                break
            if failures or elapsed >= duration:
                break
            stop.wait(min(opts.interval, max(0.0, duration - elapsed)))
        stop.set()
        for w in workers:
            w.join(timeout=60)

        # A single sample is a poor baseline: memory and descriptors breathe with whatever the workload
        # holds at that moment (a terminal batch in flight, a chat turn's process), so the figure compares
        # a window that starts at the baseline minute with a window of the same length at the end.
        window = max(opts.interval, min(600.0, (samples[-1][0] - baseline_at) / 3))
        first_window = [s for s in samples if baseline_at <= s[0] < baseline_at + window] or samples[:1]
        last_window = [s for s in samples if s[0] >= samples[-1][0] - window] or samples[-1:]

        def median(window_samples, part, key):
            values = sorted(s[part][key] for s in window_samples)
            return values[len(values) // 2]

        def floor(window_samples, part, key):
            return min(s[part][key] for s in window_samples)

        # PSS splits every page shared between processes among them. The application's pages are shared
        # for a moment with each child it forks (every chat turn, every spawn) until the child runs its
        # program, so one process's PSS swings by half between two samples while its resident and
        # anonymous memory do not move. A leak grows anonymous memory: that is judged, by its medians; PSS
        # is shown beside it. Descriptors are judged by the lowest count of each window: a chat turn in
        # flight holds two or three pipes more for a moment (8 % of 24), a leaked descriptor stays open
        # for good and raises the floor.
        rows = [("tree PSS", 1, "pss", median, False), ("tree anonymous", 1, "anon", median, True),
                ("tree descriptors", 1, "fds", floor, True), ("app PSS", 2, "pss", median, False),
                ("app anonymous", 2, "anon", median, True), ("app descriptors", 2, "fds", floor, True)]
        print(f"growth from minutes {first_window[0][0] / 60:.1f}-{first_window[-1][0] / 60:.1f} to minutes "
              f"{last_window[0][0] / 60:.1f}-{last_window[-1][0] / 60:.1f} "
              f"({counts['calls']} calls, {counts['turns']} chat turns):")
        grew = False
        for name, part, key, measure, judged in rows:
            first, final = measure(first_window, part, key), measure(last_window, part, key)
            g = growth(first, final)
            flat = g <= LIMIT
            what = "median" if measure is median else "lowest"
            if judged:
                grew |= not flat
                verdict = f"{'flat' if flat else 'GREW'} (limit {LIMIT:.0f} %)"
            else:
                verdict = "shown, not judged: moves with pages shared with short-lived children"
            extra = ""
            if measure is floor:
                extra = f" (medians {median(first_window, part, key)} -> {median(last_window, part, key)})"
            print(f"  {name:17} {what:6} {first:>9} -> {final:>9}  {g:+6.1f} %  {verdict}{extra}")
        for f in failures:
            print(f"failure: {f}", file=sys.stderr)
        if failures:
            log.flush()
            with open(os.path.join(scratch, "server.out"), "rb") as f:
                tail = f.read()[-4000:].decode(errors="replace")
            print(f"the application's last output:\n{tail}", file=sys.stderr)
        return 1 if failures or (opts.strict and grew) else 0
    finally:
        stop.set()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        log.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
