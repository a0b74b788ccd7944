#!/usr/bin/env python3
"""A second start whose context cannot be built stops before it looks for the running
instance: it prints the context's failure, ends with exit code 101, and never connects to the
instance's socket. With a context that builds, the same probe hands its command line over.

The test plays the running instance itself: it holds the instance's lock file and listens on
its socket in a private runtime folder, so that it sees every connection a start makes.
"""

import argparse
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

ARGS = None
IDENTIFIER = "app.harrowick.harrowick"
WAIT = 120  # seconds; long, for a busy machine, and ended as soon as the probe ends


class StartOrder(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="harrowick-order-")
        os.chmod(self.runtime, 0o700)
        self.lock = open(os.path.join(self.runtime, IDENTIFIER + ".lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listening.bind(os.path.join(self.runtime, IDENTIFIER + ".sock"))
        self.listening.listen(8)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)

    def tearDown(self):
        self.listening.close()
        self.lock.close()
        for name in os.listdir(self.runtime):
            os.unlink(os.path.join(self.runtime, name))
        os.rmdir(self.runtime)

    def start_probe(self, version):
        return subprocess.Popen([ARGS.probe, version], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def test_unbuildable_context_stops_before_the_hand_off(self):
        probe = self.start_probe("0.1")
        _, stderr = probe.communicate(timeout=WAIT)
        self.assertEqual(probe.returncode, 101)
        lines = stderr.decode().splitlines()
        self.assertEqual(lines[0], "thread 'harrowick-context' panicked at src/main.cpp:241:14:")
        self.assertTrue(lines[1].startswith("called `Result::unwrap()` on an `Err` value: "),
                        lines)
        self.assertEqual(lines[2:], ["generated application context panicked during creation"])
        # Nothing ever knocked: the listen queue holds no connection, not even a closed one.
        self.listening.setblocking(False)
        with self.assertRaises(BlockingIOError):
            self.listening.accept()

    def test_buildable_context_hands_over(self):
        probe = self.start_probe("0.1.0")
        received = {}

        def answer():
            ready, _, _ = select.select([self.listening], [], [], WAIT)
            if not ready:
                return
            peer, _ = self.listening.accept()
            with peer:
                header = peer.recv(8, socket.MSG_WAITALL)
                size = struct.unpack("<I", header[4:8])[0]
                received["frame"] = header + peer.recv(size, socket.MSG_WAITALL)
                peer.sendall(b"\x06")

        instance = threading.Thread(target=answer)
        instance.start()
        _, stderr = probe.communicate(timeout=WAIT)
        instance.join()
        self.assertEqual(probe.returncode, 0, stderr)
        self.assertEqual(stderr, b"")
        self.assertTrue(received["frame"].startswith(b"HWSI"))
        self.assertIn(b"0.1.0", received["frame"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
