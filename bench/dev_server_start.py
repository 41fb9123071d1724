#!/usr/bin/env python3
"""Time from start_go_server to the project's first answer, for each way the dev server can run.

Usage: bench/dev_server_start.py [BUILD_DIR] [ROUNDS]

Runs the real `talven --serve` (BUILD_DIR/talven, default build/) with a temporary AppDataDir, Debian's Go
standing in for the toolchain's, no module proxy (GOPROXY=off) and a Go build cache of its own that one
warm-up start per mode fills first. Modes, in one run:

  go run .    the project without .air.toml (no hot reload)
  watcher     the shipped .air.toml, air not in the module cache: the built-in watcher
  air cached  the shipped .air.toml with a module at air's pinned path and version in the module cache.
              The real air cannot be fetched here (no module proxy is reachable), so a stand-in module
              (build once, run) takes its place: the figure is the cost of `go run <module>@<version>`
              from the cache plus one build, not real air's own start-up.

Prints one line per mode: median and each round in milliseconds. Timings are printed, never asserted.
"""
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AIR_PATH = "github.com/air-verse/air"


def air_version():
    with open(os.path.join(ROOT, "src/commands/projects/hot_reload.hpp"), encoding="utf-8") as f:
        for line in f:
            if "kAirVersion" in line and '"' in line:
                return line.split('"')[1]
    raise SystemExit("the pinned air version was not found in hot_reload.hpp")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.005)


def answers(port):
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
        c.request("GET", "/")
        ok = c.getresponse().status == 200
        c.close()
        return ok
    except OSError:
        return False


def port_free(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) != 0


class Talven:
    def __init__(self, exe, env, work):
        ready = os.path.join(work, "ready.json")
        self.proc = subprocess.Popen([exe, "--serve", "--ready-file", ready], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def read_ready():
            try:
                return json.load(open(ready))
            except (OSError, ValueError):
                return None
        info = wait_for(read_ready, 30, "talven --serve")
        self.port, self.token = info["port"], info["token"]

    def call(self, cmd, args=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        c.request("POST", f"/ipc/{cmd}", body=json.dumps(args or {}),
                  headers={"Authorization": f"Bearer {self.token}", "Content-Type": "application/json"})
        r = c.getresponse()
        body = json.loads(r.read() or b"null")
        c.close()
        if r.status != 200:
            raise SystemExit(f"{cmd}: {body}")
        return body["ok"]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def publish_stand_in_air(work, version, go, env):
    """Puts a module at air's path and version into the module cache through a folder acting as proxy."""
    at = os.path.join(work, "proxy", AIR_PATH, "@v")
    os.makedirs(at)
    go_mod = f"module {AIR_PATH}\n\ngo 1.19\n"
    main_go = """package main

import (
	"os"
	"os/exec"
)

func main() {
	build := exec.Command("go", "build", "-o", "./tmp/main", ".")
	build.Stdout, build.Stderr = os.Stdout, os.Stderr
	if build.Run() != nil {
		os.Exit(1)
	}
	server := exec.Command("./tmp/main")
	server.Stdout, server.Stderr = os.Stdout, os.Stderr
	_ = server.Run()
}
"""
    open(os.path.join(at, "list"), "w").write(version + "\n")
    open(os.path.join(at, version + ".info"), "w").write(json.dumps({"Version": version, "Time": "2025-01-01T00:00:00Z"}))
    open(os.path.join(at, version + ".mod"), "w").write(go_mod)
    with zipfile.ZipFile(os.path.join(at, version + ".zip"), "w") as z:
        z.writestr(f"{AIR_PATH}@{version}/go.mod", go_mod)
        z.writestr(f"{AIR_PATH}@{version}/main.go", main_go)
    fetch_env = dict(env, GOPROXY="file://" + os.path.join(work, "proxy"))
    subprocess.run([go, "mod", "download", f"{AIR_PATH}@{version}"], env=fetch_env, cwd=work, check=True)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    exe = os.path.join(build, "talven")
    if not os.path.exists("/usr/lib/go/bin/go"):
        raise SystemExit("Debian's Go (/usr/lib/go) is needed")
    work = tempfile.mkdtemp(prefix="talven-bench-devserver-")
    try:
        data = os.path.join(work, "data")
        tools = os.path.join(data, "tools")
        os.makedirs(tools)
        os.symlink("/usr/lib/go", os.path.join(tools, "go"))
        json.dump({t: True for t in ["go", "node", "codex", "gemini", "flyctl", "ko", "claude"]},
                  open(os.path.join(tools, "setup-status.json"), "w"))
        project_port = free_port()
        json.dump({"projects": [], "next_port": project_port}, open(os.path.join(data, "projects.json"), "w"))
        resources = os.path.join(work, "resources")
        shutil.copytree(os.path.join(ROOT, "workspace-go"), os.path.join(resources, "workspace-go"))
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("GO", "TALVEN_"))}
        env.update(TALVEN_DATA_DIR=data, TALVEN_HOME=home, HOME=home, TALVEN_RESOURCE_DIR=resources,
                   GOCACHE=os.path.join(work, "gocache"), GOENV="off", GOFLAGS="", GOPROXY="off",
                   GOSUMDB="off", GOTOOLCHAIN="local", GOPATH=os.path.join(tools, "gopath"))
        app = Talven(exe, env, work)
        try:
            project = app.call("create_project", {"name": "Bench", "template": "claude"})
            air_toml = os.path.join(project["path"], ".air.toml")
            saved_air_toml = open(air_toml).read()

            def measure(label, expect_mode):
                figures = []
                for i in range(rounds + 1):  # the first start fills the build cache and is not counted
                    app.call("stop_go_server", {"id": project["id"]})
                    wait_for(lambda: port_free(project_port), 20, "the port to be free")
                    t0 = time.monotonic()
                    result = app.call("start_go_server", {"id": project["id"]})
                    wait_for(lambda: answers(project_port), 120, f"{label} to answer")
                    elapsed = (time.monotonic() - t0) * 1000
                    if result.get("hot_reload") != expect_mode:
                        raise SystemExit(f"{label}: started as {result.get('hot_reload')}, expected {expect_mode}")
                    if i > 0:
                        figures.append(elapsed)
                app.call("stop_go_server", {"id": project["id"]})
                each = " ".join(f"{f:.0f}" for f in figures)
                print(f"{label:<12} median {statistics.median(figures):6.0f} ms   rounds: {each}", flush=True)

            print(f"dev server start to first answer ({rounds} rounds after one warm-up, Go {subprocess.run(['/usr/lib/go/bin/go', 'env', 'GOVERSION'], capture_output=True, text=True).stdout.strip()})")
            os.remove(air_toml)
            measure("go run .", "off")
            open(air_toml, "w").write(saved_air_toml)
            measure("watcher", "watcher")
            publish_stand_in_air(work, air_version(), os.path.join(tools, "go", "bin", "go"), env)
            measure("air cached", "air")
            print("(air cached: a stand-in module at air's pinned path and version; the real air cannot be "
                  "fetched without the module proxy)")
        finally:
            app.stop()
    finally:
        subprocess.run(["chmod", "-R", "u+w", work], check=False)  # the module cache is read-only
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
