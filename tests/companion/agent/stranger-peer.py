# A program of the owner's, or of another user, that is not the desk: it opens connections to the
# agent's socket, asks each for the inspection, and counts the answers.
#
#     python3 stranger-peer.py <socket> <processes> <connections>
#
# Every process opens its connections at once and keeps them until each has answered or closed.
# Prints "ready" once every process has its first connections open, then "answered:<n>".

import os
import socket
import struct
import sys

INSPECT = b"PLC1" + struct.pack(">QI", 1, 0)
EARLY = 10


def connections(path, count, ready):
    opened = []
    for i in range(count):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        try:
            s.connect(path)
            s.send(INSPECT)
        except OSError:
            s.close()
            continue
        opened.append(s)
        if i + 1 == min(EARLY, count):
            os.write(ready, b"r")
    if len(opened) < min(EARLY, count):
        os.write(ready, b"r")
    answered = 0
    for s in opened:
        s.settimeout(35)
        try:
            if s.recv(70000):
                answered += 1
        except OSError:
            pass
        s.close()
    return answered


def main():
    path, processes, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    ready_read, ready_write = os.pipe()
    results_read, results_write = os.pipe()
    children = []
    for _ in range(processes):
        pid = os.fork()
        if pid == 0:
            os.close(ready_read)
            os.close(results_read)
            answered = connections(path, count, ready_write)
            os.write(results_write, struct.pack(">I", answered))
            os._exit(0)
        children.append(pid)
    os.close(ready_write)
    os.close(results_write)
    for _ in range(processes):
        if not os.read(ready_read, 1):
            break
    print("ready", flush=True)
    total = 0
    for _ in range(processes):
        total += struct.unpack(">I", os.read(results_read, 4))[0]
    for pid in children:
        os.waitpid(pid, 0)
    print("answered:%d" % total, flush=True)


main()
