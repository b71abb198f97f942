#!/usr/bin/env python3
"""Start-up time and the cost of waiting, measured in a real window (Xvfb).

Runs one or more builds of a program side by side, in alternating rounds, under one Xvfb
with the user's default SDL settings (no SDL hints set here). For each run it records:
  - time from exec to the first presented frame (a preloaded probe notes the first
    SDL_UpdateRect/SDL_UpdateRects/SDL_Flip);
  - with the program waiting at its first prompt: CPU time and wake-ups (voluntary
    context switches) per second for every thread, from /proc/<pid>/task/*;
  - peak resident memory (VmHWM).
Medians over the rounds are printed per build.

  python3 tools/idlemeasure/idlemeasure.py --probe build/tools/idlemeasure/frame_probe.so \
      --close build/tools/xclose/xclose before=/tmp/base/build/adventure after=build/adventure
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb(folder):
    read_end, write_end = os.pipe()
    # -noreset: the server does not restart whenever its last client leaves, which would
    # drop the program's connection if it came in during the restart.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # The server writes the number and the line end separately; the pipe stays open
    # until both are read, or the second write would fail and end the server.
    text = b""
    while not text.endswith(b"\n"):
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        text += chunk
    os.close(read_end)
    return xvfb, ":" + text.decode().strip()


def window_ids(display, name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return out.stdout.split()


def thread_sample(pid):
    """{tid: (name, run_ns, voluntary switches, all switches)} for every thread."""
    sample = {}
    task_folder = "/proc/%d/task" % pid
    for tid in os.listdir(task_folder):
        try:
            with open("%s/%s/comm" % (task_folder, tid)) as f:
                name = f.read().strip()
            with open("%s/%s/schedstat" % (task_folder, tid)) as f:
                run_ns = int(f.read().split()[0])
            voluntary = involuntary = 0
            with open("%s/%s/status" % (task_folder, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        voluntary = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        involuntary = int(line.split()[1])
            sample[int(tid)] = (name, run_ns, voluntary, voluntary + involuntary)
        except OSError:
            pass  # the thread ended meanwhile
    return sample


def peak_memory_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def thread_roles(pid, start, exe_name):
    """Names the threads: the main thread is the display loop; our own threads are named
    by the runtime ('program', 'timer'); in builds that do not name them they are the
    first two threads carrying the executable's name, in creation order."""
    roles = {}
    unnamed = sorted(tid for tid, s in start.items() if tid != pid and s[0] == exe_name[:15])
    fallback = dict(zip(unnamed, ["program", "timer"]))
    for tid, s in start.items():
        if tid == pid:
            roles[tid] = "display loop (main)"
        elif s[0] in ("program", "timer"):
            roles[tid] = s[0]
        elif tid in fallback:
            roles[tid] = fallback[tid]
        elif s[0].startswith("llvmpipe"):
            roles[tid] = "GL rasteriser threads"
        else:
            roles[tid] = "other library threads"
    return roles


def run_once(exe, display, probe, close_tool, settle_s, window_s, name):
    folder = tempfile.mkdtemp(prefix="idlemeasure.")
    probe_file = os.path.join(folder, "first_frame")
    env = dict(os.environ, DISPLAY=display, FRAME_PROBE_FILE=probe_file, LD_PRELOAD=probe)
    for hint in ("SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION", "SDL_VIDEODRIVER"):
        env.pop(hint, None)
    t0 = time.time_ns()
    proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    wid = []
    while not wid and time.time() < deadline:
        wid = window_ids(display, name)
        if not wid:
            time.sleep(0.05)
    first_frame_s = None
    while time.time() < deadline and first_frame_s is None:
        try:
            with open(probe_file) as f:
                first_frame_s = (int(f.read()) - t0) / 1e9
        except (OSError, ValueError):
            time.sleep(0.02)
    time.sleep(settle_s)
    start = thread_sample(proc.pid)
    t_start = time.monotonic_ns()
    time.sleep(window_s)
    end = thread_sample(proc.pid)
    elapsed_s = (time.monotonic_ns() - t_start) / 1e9
    peak_mb = peak_memory_mb(proc.pid)
    roles = thread_roles(proc.pid, start, os.path.basename(exe))
    per_role = {}
    for tid, (tname, run_ns, voluntary, _) in end.items():
        base = start.get(tid, (tname, 0, 0, 0))
        role = roles.get(tid, "other library threads")
        cpu, wakes = per_role.get(role, (0.0, 0.0))
        per_role[role] = (cpu + 100.0 * (run_ns - base[1]) / 1e9 / elapsed_s, wakes + (voluntary - base[2]) / elapsed_s)
    if close_tool and wid:
        subprocess.run([close_tool, wid[0]], env=dict(os.environ, DISPLAY=display))
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    return {"first_frame_s": first_frame_s, "peak_mb": peak_mb, "threads": per_role, "status": proc.returncode}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--probe", required=True, help="path of frame_probe.so")
    parser.add_argument("--close", default="", help="xclose tool (closes the window as a user would)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after the window appears")
    parser.add_argument("--window", type=float, default=10.0, help="seconds measured at the prompt")
    parser.add_argument("--name", default="Untitled", help="window caption to wait for")
    parser.add_argument("builds", nargs="+", help="label=executable")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    probe = os.path.abspath(args.probe)

    results = {label: [] for label, _ in builds}
    for round_number in range(args.rounds):
        for label, exe in builds:
            # Each run gets an X server of its own; a run whose window or exit went wrong
            # (a server lost on a busy machine) is tried again.
            for attempt in range(3):
                xvfb, display = start_xvfb(tempfile.gettempdir())
                try:
                    r = run_once(os.path.abspath(exe), display, probe, args.close, args.settle, args.window, args.name)
                finally:
                    xvfb.terminate()
                    xvfb.wait()
                ok = r["status"] == 0 and r["first_frame_s"] is not None and r["peak_mb"] > 0
                total = sum(c for c, _ in r["threads"].values())
                print("round %d %-8s first frame %.3f s, CPU %.2f %%, peak %.1f MB, exit %s%s" %
                      (round_number + 1, label, r["first_frame_s"] or -1, total, r["peak_mb"], r["status"],
                       "" if ok else " (discarded)"), flush=True)
                if ok:
                    results[label].append(r)
                    break

    print()
    print("medians over %d rounds, %.0f s at the first prompt each" % (args.rounds, args.window))
    for label, _ in builds:
        runs = results[label]
        if not runs:
            print("%s: no complete run" % label)
            continue
        def med(values):
            values = [v for v in values if v is not None]
            return statistics.median(values) if values else float("nan")
        total_cpu = med([sum(c for c, _ in r["threads"].values()) for r in runs])
        total_wakes = med([sum(w for _, w in r["threads"].values()) for r in runs])
        print("%s: first frame %.3f s (max %.3f), whole process %.2f %% CPU, %.0f wake-ups/s, peak %.1f MB" %
              (label, med([r["first_frame_s"] for r in runs]),
               max((r["first_frame_s"] or 0) for r in runs), total_cpu, total_wakes,
               med([r["peak_mb"] for r in runs])))
        roles = sorted({role for r in runs for role in r["threads"]})
        for role in roles:
            cpu = med([r["threads"].get(role, (0.0, 0.0))[0] for r in runs])
            wakes = med([r["threads"].get(role, (0.0, 0.0))[1] for r in runs])
            print("    %-24s %6.2f %% CPU %7.1f wake-ups/s" % (role, cpu, wakes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
