"""Bounded process handling for end-to-end tests.

Every helper here has a deadline, so that a stuck tool, display or program fails the test with
a message naming what was stuck instead of stalling the test run:

- run(): subprocess.run with a timeout; a timeout becomes a CommandTimeout naming the command.
- start(): a process in a session (process group) of its own, registered so that it can be
  stopped together with everything it started (a web view's helper processes, say).
- stop(): SIGTERM to the process group, a bounded wait, then SIGKILL to the group.
- wait_until(): polls a condition until a deadline.
- arm_watchdog(): when the whole test outlives its budget, prints every thread's stack, stops
  every registered process group and ends the test with exit code 1, before CTest's own
  timeout kills only the test driver and leaves its displays and programs behind.
"""

import faulthandler
import os
import signal
import subprocess
import sys
import threading
import time

_lock = threading.Lock()
_started = []
_cleanups = []


class CommandTimeout(AssertionError):
    """A command that did not finish in time; an AssertionError so that unittest reports it
    as a failure with this message."""


def run(args, timeout=60, **kwargs):
    """subprocess.run with a deadline. Standard input is /dev/null unless given."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    try:
        return subprocess.run(args, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise CommandTimeout(f"{' '.join(map(str, args))} did not finish within {timeout} s") \
            from None


def start(args, **kwargs):
    """Popen in a new session, registered for stop_all() and the watchdog."""
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    proc = subprocess.Popen(args, start_new_session=True, **kwargs)
    with _lock:
        _started.append(proc)
    return proc


def _signal_group(proc, sig):
    try:
        os.killpg(proc.pid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def stop(proc, grace=10):
    """Ends the process and its group: SIGTERM, up to `grace` seconds, then SIGKILL.
    Returns the exit code, or None when even SIGKILL did not end it within 30 s."""
    if proc.poll() is None:
        _signal_group(proc, signal.SIGTERM)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    # Whatever is left of the group (helper processes of the program) goes too.
    _signal_group(proc, signal.SIGKILL)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        print(f"process {proc.pid} ({proc.args!r}) did not end after SIGKILL", file=sys.stderr)
    with _lock:
        if proc in _started:
            _started.remove(proc)
    return proc.returncode


def stop_all():
    """Stops every registered process, the last started first."""
    with _lock:
        procs = list(reversed(_started))
    for proc in procs:
        stop(proc, grace=5)


def at_watchdog(callback):
    """Runs `callback` (after the processes are stopped) when the watchdog fires."""
    with _lock:
        _cleanups.append(callback)


def wait_until(predicate, timeout=60, interval=0.1):
    """Polls `predicate` until it is true or the deadline passes; returns its last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def arm_watchdog(seconds):
    """Ends the test after `seconds` with its stacks on standard error and its processes
    stopped. Set it well below the test's CTest TIMEOUT."""

    def fire():
        print(f"\nwatchdog: the test did not finish within {seconds} s; where it stands:",
              file=sys.stderr, flush=True)
        faulthandler.dump_traceback(file=sys.stderr, all_threads=True)
        stop_all()
        with _lock:
            cleanups = list(_cleanups)
        for callback in cleanups:
            try:
                callback()
            except Exception as error:  # noqa: BLE001 - the test is ending anyway
                print(f"watchdog: clean-up failed: {error}", file=sys.stderr)
        sys.stderr.flush()
        os._exit(1)

    timer = threading.Timer(seconds, fire)
    timer.daemon = True
    timer.start()
    return timer
