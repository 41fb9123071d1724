#!/usr/bin/env python3
"""Lists the longest tasks of a page's main thread in a Chromium performance trace (saved by
`node bench/chat_render.mjs --trace FILE`): wall time, CPU time, and the events inside each task by total
wall time. A task whose wall time is far above its CPU time waited for the processor (a loaded machine),
not for the page. Times are from the page's first animation frame.  Usage: long_tasks.py TRACE [count (default 8)]"""
import collections
import json
import sys


def main():
    trace = json.load(open(sys.argv[1]))
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    events = trace["traceEvents"] if isinstance(trace, dict) else trace
    threads = {(e["pid"], e["tid"]) for e in events
               if e.get("ph") == "M" and e.get("name") == "thread_name" and e["args"].get("name") == "CrRendererMain"}
    for thread in threads:
        mine = sorted((e for e in events if (e["pid"], e["tid"]) == thread and e.get("ph") == "X"), key=lambda e: e["ts"])
        tasks = sorted((e for e in mine if e["name"] == "RunTask"), key=lambda e: -e.get("dur", 0))
        longest_cpu = ", ".join(f"{t.get('tdur', 0) / 1000:.1f}" for t in sorted(tasks, key=lambda t: -t.get("tdur", 0))[:count])
        print(f"renderer main thread {thread[0]}: {len(tasks)} tasks, "
              f"{sum(1 for t in tasks if t.get('dur', 0) > 50_000)} over 50 ms wall, "
              f"{sum(1 for t in tasks if t.get('tdur', 0) > 50_000)} over 50 ms CPU; longest CPU: {longest_cpu} ms")
        first_frame = next((e["ts"] for e in mine if e["name"] == "FireAnimationFrame"), mine[0]["ts"] if mine else 0)
        for task in tasks[:count]:
            start, end = task["ts"], task["ts"] + task["dur"]
            inside = collections.Counter()
            for e in mine:
                if e is not task and start <= e["ts"] < end and e["name"] != "RunTask":
                    inside[e["name"]] += e.get("dur", 0)
            what = ", ".join(f"{name} {us / 1000:.1f}" for name, us in inside.most_common(6))
            at = (task["ts"] - first_frame) / 1000
            print(f"  at {at:8.0f} ms  wall {task['dur'] / 1000:6.1f} ms  CPU {task.get('tdur', 0) / 1000:6.1f} ms  {what}")


if __name__ == "__main__":
    main()
