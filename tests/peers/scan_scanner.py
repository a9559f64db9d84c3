#!/usr/bin/env python3
"""A scripted network scanner: sends one scanned file to an LPD service as a
job of two data files, the first carrying the job's attribute records (tag
byte, length byte, value bytes, back to back) and the second the image, as
the scanners the scan side serves send them.

  scan_scanner.py --port P [--job N] [--document NAME] [--tag CODE=VALUE ...] FILE

A tag's VALUE is "b:<n>" (one byte), "s:<n>" (signed 16-bit, little-endian)
or "t:<text>". Exits 0 when the service took every step, 1 otherwise; every
wait is bounded by --timeout seconds."""
import argparse
import socket
import struct
import sys


def tag_bytes(spec):
    code, _, value = spec.partition("=")
    kind, _, text = value.partition(":")
    if kind == "b":
        data = bytes([int(text) & 0xFF])
    elif kind == "s":
        data = struct.pack("<h", int(text))
    elif kind == "t":
        data = text.encode("utf-8")[:255]
    else:
        raise ValueError("tag kind must be b, s or t: " + spec)
    return bytes([int(code), len(data)]) + data


def expect_ack(sock):
    answer = sock.recv(1)
    if answer != b"\0":
        raise ConnectionError("the service refused a step")


def send_file(sock, command, name, data):
    sock.sendall(b"%c%d %s\n" % (command, len(data), name.encode()))
    expect_ack(sock)
    sock.sendall(data + b"\0")
    expect_ack(sock)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--job", type=int, default=1)
    parser.add_argument("--document", default="Scan")
    parser.add_argument("--tag", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("file")
    args = parser.parse_args()

    header = b"".join(tag_bytes(spec) for spec in args.tag)
    with open(args.file, "rb") as image:
        data = image.read()
    host = "scanner"
    tags_name = "dfA%03d%s" % (args.job % 1000, host)
    image_name = "dfB%03d%s" % (args.job % 1000, host)
    control = ("H%s\nPscan\nJ%s\nl%s\nl%s\n" % (host, args.document, tags_name, image_name)).encode()
    try:
        with socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout) as sock:
            sock.sendall(b"\x02scan\n")
            expect_ack(sock)
            send_file(sock, 3, tags_name, header)
            send_file(sock, 3, image_name, data)
            send_file(sock, 2, "cfA%03d%s" % (args.job % 1000, host), control)
    except (OSError, ConnectionError) as error:
        print("scan_scanner: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
