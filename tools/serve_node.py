#!/usr/bin/env python3
"""Runs a kestrel binary on a copy of a node directory the way a board with
standard-I/O doors does: a socketpair as standard input and output, the
directory's DOOR.SYS, no host option. Fails unless the caller gets the
prompt and the door ends with exit code 0 after a key.
A foreign binary (a Raspberry Pi build) runs through the user-mode emulator
named in KESTREL_EMULATOR.
Usage: serve_node.py BINARY NODE_DIRECTORY"""
import os, shutil, socket, subprocess, sys, tempfile, time

binary, source = sys.argv[1], sys.argv[2]
node = tempfile.mkdtemp(prefix="kestrel-node-")
try:
    for f in os.listdir(source):
        if os.path.isfile(os.path.join(source, f)):
            shutil.copy(os.path.join(source, f), node)
    door, caller = socket.socketpair()
    emulator = [os.environ["KESTREL_EMULATOR"]] if os.environ.get("KESTREL_EMULATOR") else []
    p = subprocess.Popen(emulator + [binary, "/N1", "/P" + node], stdin=door, stdout=door, cwd=node,
                         stderr=subprocess.PIPE)
    door.close()
    caller.settimeout(0.2)
    got, end = b"", time.monotonic() + 15
    while b"Press any key to return to the BBS..." not in got and time.monotonic() < end:
        try:
            chunk = caller.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        got += chunk
    if b"Press any key to return to the BBS..." not in got:
        p.kill()
        sys.exit("serve node: no prompt (%d bytes; stderr %r)" % (len(got), p.stderr.read()))
    caller.send(b"x")
    code = p.wait(timeout=15)
    if code != 0:
        sys.exit("serve node: exit code %d" % code)
    print("serve node: the caller was served, exit code 0")
finally:
    shutil.rmtree(node, ignore_errors=True)
