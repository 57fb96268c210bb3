#!/usr/bin/env python3
"""End-to-end figures of the network display receiver, run by hand (not CI).

For each mode (720p30 and 1080p60 unless told otherwise) it starts, on
127.0.0.1 only:
  - a virtual X display of its own (Xvfb -displayfd: a free display number),
  - zv_mac_peer, the Mac's side, with a real H.264 stream of that size and rate,
  - zv-netdisplay-receiver in video mode, paired with that Mac through a
    data folder of its own,
then streams video for --seconds at the mode's rate and reports:
  - capture-to-acknowledgement latency (the Mac's time stamp on each frame
    to the arrival of the receiver's FrameShown for it, one clock): median,
    95th percentile, frames sent and acknowledged;
  - the receiver's resident memory (VmRSS) after a warm-up and at the end of
    the stream, the growth between them and the highest value seen.

Use a build without sanitizers (the "plain" preset builds both programs and
the test tools):
    cmake --preset plain && cmake --build --preset plain -j3
    tests/tools/receiver_latency.py --build build/plain [--seconds 60] [--modes 720p30,1080p60]

The receiver's own decode, upload and draw times are measured by the
benchmarks bench_h264_decode and bench_receiver_render.
"""

import argparse
import json
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MODES = {"720p30": (1280, 720, 30), "1080p60": (1920, 1080, 60)}


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


class Events:
    """The Mac peer's JSON event lines, read on a thread of their own."""

    def __init__(self, process):
        self.lines = queue.Queue()
        self.thread = threading.Thread(target=self._read, args=(process,), daemon=True)
        self.thread.start()

    def _read(self, process):
        for line in process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            self.lines.put(event)
        self.lines.put(None)

    def wait(self, name, timeout, on_event=None):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                event = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if event is None:
                return None
            if on_event:
                on_event(event)
            if event.get("event") == name:
                return event


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def run_mode(build, mode, seconds, warmup):
    width, height, fps = MODES[mode]
    tools = os.path.join(build, "tests")
    receiver_path = os.path.join(build, "bin", "zv-netdisplay-receiver")
    xvfb, display = start_xvfb()
    data = tempfile.TemporaryDirectory(prefix="zv-latency-")
    mac = receiver = None
    try:
        mac = subprocess.Popen(
            [os.path.join(tools, "zv_mac_peer"), "--width", str(width), "--height", str(height), "--fps", str(fps),
             "--gop", str(2 * fps)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        events = Events(mac)
        ready = events.wait("ready", 30)
        if not ready:
            raise RuntimeError("zv_mac_peer did not start")
        folder = os.path.join(data.name, "Zorvane")
        os.makedirs(folder, mode=0o700)
        with open(os.path.join(folder, "peers.json"), "w") as peers:
            json.dump({"peers": [{"public_key": ready["public"], "name": "Latency Mac"}]}, peers)
        env = dict(os.environ, DISPLAY=display, LOCALAPPDATA=data.name)
        receiver = subprocess.Popen(
            [receiver_path, "--host", "127.0.0.1", "--port", str(ready["port"]), "--monitor", "1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not events.wait("authenticated", 30):
            raise RuntimeError("the receiver did not connect")

        latencies = []
        sent = [0]

        def collect(event):
            if event.get("event") == "message" and event.get("name") == "FrameShown" and "latencyUs" in event:
                latencies.append(event["latencyUs"])
            elif event.get("event") == "sent" and event.get("what") == "frame":
                sent[0] += 1

        frames = seconds * fps
        mac.stdin.write("config\n")
        mac.stdin.write(f"video {frames} {fps}\n")
        mac.stdin.flush()
        # The Mac encodes its group of pictures before the first frame.
        while sent[0] == 0:
            if events.wait("sent", 120, collect) is None:
                raise RuntimeError("no video was sent")
        start = time.monotonic()
        rss = []  # (seconds since the first frame, KiB)
        while sent[0] < frames and time.monotonic() - start < seconds * 3 + 30:
            events.wait("never", 1.0, collect)
            value = rss_kib(receiver.pid)
            if value is None:
                raise RuntimeError("the receiver ended during the stream")
            rss.append((time.monotonic() - start, value))
        events.wait("never", 1.0, collect)  # the last acknowledgements
        mac.stdin.write("close orderly\n")
        mac.stdin.flush()
        code = receiver.wait(30)

        after_warmup = next((kib for at, kib in rss if at >= warmup), rss[0][1] if rss else 0)
        end = rss[-1][1] if rss else 0
        result = {
            "mode": mode,
            "frames_sent": sent[0],
            "frames_acknowledged": len(latencies),
            "latency_median_ms": round(statistics.median(latencies) / 1000, 2) if latencies else None,
            "latency_p95_ms": round(percentile(latencies, 0.95) / 1000, 2) if latencies else None,
            "rss_after_warmup_mib": round(after_warmup / 1024, 1),
            "rss_end_mib": round(end / 1024, 1),
            "rss_growth_mib": round((end - after_warmup) / 1024, 1),
            "rss_max_mib": round(max(kib for _, kib in rss) / 1024, 1) if rss else 0,
            "stream_seconds": round(rss[-1][0], 1) if rss else 0,
            "receiver_exit_code": code,
        }
        return result
    finally:
        for process in (receiver, mac):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        xvfb.terminate()
        xvfb.wait()
        data.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="a build folder (plain preset)")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--warmup", type=float, default=5.0, help="seconds before the memory baseline")
    parser.add_argument("--modes", default="720p30,1080p60")
    args = parser.parse_args()
    failed = False
    for mode in args.modes.split(","):
        try:
            print(json.dumps(run_mode(args.build, mode, args.seconds, args.warmup)), flush=True)
        except RuntimeError as error:
            print(json.dumps({"mode": mode, "error": str(error)}), flush=True)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
