#!/usr/bin/env python3
"""Prints a TCP port free on the loopback address (127.0.0.1).

  scripts/porta-livre.py            a port drawn below the ephemeral range
  scripts/porta-livre.py --desde N  the first free port from N on

Drawn ports lie below the ephemeral range (20000-32767), which outgoing
connections take their local ports from: a port found free there may be taken
before the server binds it. A port a test holds reserved (tests/apoio/porta.cpp:
a lock on /tmp/estacao-porta-N.lock) is skipped, even while nothing listens on it.
"""
import fcntl
import os
import random
import socket
import sys


def reservada(porta):
    try:
        fd = os.open("/tmp/estacao-porta-%d.lock" % porta, os.O_RDWR | os.O_CREAT, 0o666)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except OSError:
        return True
    finally:
        os.close(fd)


def livre(porta):
    """True when `porta` can be bound on 127.0.0.1 now and no test holds it."""
    if reservada(porta):
        return False
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", porta))
        return True
    except OSError:
        return False
    finally:
        s.close()


def sorteada():
    for _ in range(64):
        porta = random.randint(20000, 32767)
        if livre(porta):
            return porta
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    porta = s.getsockname()[1]
    s.close()
    return porta


def desde(inicio):
    for porta in range(inicio, 65536):
        if livre(porta):
            return porta
    sys.exit("nenhuma porta livre a partir de %d" % inicio)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--desde":
        print(desde(int(sys.argv[2])))
    elif len(sys.argv) == 1:
        print(sorteada())
    else:
        sys.exit("uso: porta-livre.py [--desde N]")
