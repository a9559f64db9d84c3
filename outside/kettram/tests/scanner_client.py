#!/usr/bin/env python3
"""A network scanner asking for the PC's address-book entry, for Kettram's tests.

    scanner_client.py <port> <datagram as hex> <wait in ms>

Sends the datagram from 127.0.0.1 to 127.0.0.1:<port> and prints the one
answer as "reply <hex>", or "no reply" when none comes within the wait.
"""
import socket
import sys


def main():
    port, datagram, wait_ms = int(sys.argv[1]), bytes.fromhex(sys.argv[2]), int(sys.argv[3])
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind(("127.0.0.1", 0))
        sock.settimeout(wait_ms / 1000.0)
        sock.sendto(datagram, ("127.0.0.1", port))
        try:
            reply, _ = sock.recvfrom(4096)
        except socket.timeout:
            print("no reply", flush=True)
            return 0
        print("reply " + reply.hex(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
