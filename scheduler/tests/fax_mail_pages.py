#!/usr/bin/env python3
"""Reads a device simulator's "jobs" answer on standard input and prints one
line per fax job that came by mail: the numbers it was addressed to (comma
separated) and the pages of the TIFF files it carried, e.g. "0312345678 2".
The scheduler's end-to-end tests check with it what the device received."""
import base64
import email
import json
import os
import struct
import sys

# The simulator's own reading of the numbers a job mail is addressed to.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
from fax_device_sim import dialled_numbers  # noqa: E402


def tiff_pages(data):
    """Pages of a TIFF file: the image directories in its chain."""
    if data[:4] == b"II*\x00":
        order = "<"
    elif data[:4] == b"MM\x00*":
        order = ">"
    else:
        return 0
    pages, offset, seen = 0, struct.unpack(order + "I", data[4:8])[0], set()
    while offset and offset + 2 <= len(data) and offset not in seen:
        seen.add(offset)
        entries = struct.unpack(order + "H", data[offset:offset + 2])[0]
        end = offset + 2 + 12 * entries
        if end + 4 > len(data):
            break
        pages += 1
        offset = struct.unpack(order + "I", data[end:end + 4])[0]
    return pages


def main():
    for job in json.load(sys.stdin)["jobs"]:
        if job["kind"] != "smtp":
            continue
        raw = base64.b64decode(job["raw"])
        # The capture holds the SMTP commands, then the message after DATA.
        _, _, body = raw.partition(b"DATA\r\n")
        message = email.message_from_bytes(body or raw)
        pages = 0
        for part in message.walk():
            payload = part.get_payload(decode=True)
            if isinstance(payload, bytes):
                pages += tiff_pages(payload)
        print(",".join(dialled_numbers(message)), pages)


if __name__ == "__main__":
    main()
