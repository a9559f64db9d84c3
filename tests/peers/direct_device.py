#!/usr/bin/python3
"""The directly connected multifunction device, on a pseudo-terminal.

The device owns the master side of a pseudo-terminal (raw mode) and publishes
the slave's path as a symbolic link, which the test names as the port's device
file (Rostal.ini). It speaks the frames of common/include/zep/direct_device_frames.h:

  request: 8-byte head (0 sequence, 2-3 data length, 4-5 command,
           6-7 parameter) + data
  reply:   13-byte head (0: 1, 1: sequence + 1, 2-3: length - 5, 4-5 command,
           6-7: 3, 8-9: request bytes 8-9, 10-11: 2, 12 status) + data

Commands: 1 session start, 3 END SESSION, 4 capabilities, 20 status,
9 send a document (raw bytes follow from the PC), 8 fetch a received fax
(parameter 1) or the phone book (parameter 2) and 14 scan (raw bytes follow
from the device), 18 end of scan, 40 cancel a job.

Run as

  direct_device.py --link PATH --script FILE --record DIR [--lifetime S]

It prints "READY pts=<slave>" once the link is there, and "BACK pts=<slave>"
each time it comes back after a hang-up. It stops when its standard input
ends or after --lifetime seconds (default 300), whichever is first.

The script FILE (JSON) is read again whenever it changes, so a test can
change the device's behaviour while it runs. Keys (all optional):

  model, buffer_kb, resolution, paper   what command 4 reports
  faxes        files of the waiting faxes, handed out in order by 8/1
  phone_book   CSV text, sent in Shift_JIS (CP932) by 8/2
  scans        files handed out in order by 14
  jobs         per document sent (9), in order: {"result": 0 or the device's
               error, "seconds": how long it runs, "forget": true when the
               device then reports no job at all}; missing: 0, 0, false
  silent       commands the device never answers
  split        sizes of the pieces a reply frame is written in (the rest
               goes in one piece), with split_pause_ms between pieces
  padding      {"<command>": n}: n zero bytes appended to that reply's data
  delay_ms     {"<command>": ms}: that reply is written only after ms
  hang_up      raising this number hangs the device up (USB power save)
  hang_up_on   commands that hang the device up instead of being answered
  back_after   seconds after a hang-up until the device is back on a new
               pseudo-terminal (default 2; negative: never)

The record folder keeps every frame received (frames.jsonl, one JSON object
per frame: seq, command, parameter, data as hex) and every document received
(doc-<job>-<name>, the name reduced to its last component).
"""

import argparse
import collections
import json
import os
import pty
import select
import struct
import sys
import time
import tty

SESSION_START, END_SESSION, CAPABILITIES = 1, 3, 4
FETCH, SEND_DOCUMENT, SCAN, SCAN_END, STATUS, CANCEL = 8, 9, 14, 18, 20, 40
FETCH_FAX, FETCH_PHONE_BOOK = 1, 2
OK, NOTHING, FAILED = 0, 1, 2
JOB_NONE, JOB_RUNNING, JOB_DONE = 0, 1, 2
CANCELLED = -2  # a job's result after a cancel

REQUEST_HEAD = 8
REPLY_HEAD = 13


def reply_frame(request, status, data=b""):
    """The reply to a request frame (bytes), as the frames header lays it out."""
    echo = request[8:10] if len(request) >= 10 else b"\0\0"
    head = struct.pack("<BBHHH2sHB", 1, (request[0] + 1) & 0xFF, REPLY_HEAD + len(data) - 5,
                       struct.unpack_from("<H", request, 4)[0], 3, echo, 2, status)
    return head + data


def capability_data(script):
    record = bytearray(90)
    struct.pack_into("<H", record, 50, int(script.get("buffer_kb", 32)))
    name = str(script.get("model", "ZEP DIRECT")).encode("utf-8")[:33]
    record[52:52 + len(name)] = name
    struct.pack_into("<HH", record, 86, int(script.get("resolution", 0)), int(script.get("paper", 0)))
    return bytes(record[REPLY_HEAD:])


class Device:
    def __init__(self, link, script_path, record):
        self.link = link
        self.script_path = script_path
        self.record = record
        self.script = {}
        self.script_stamp = None
        self.master = -1
        self.slave = -1
        self.inbox = bytearray()
        self.out = collections.deque()  # [due time, bytearray] pieces to write
        self.document = None  # (job, name, remaining, bytearray) while raw bytes come in
        self.hangups_done = 0
        self.back_at = None
        self.fax_index = self.scan_index = self.job_index = 0
        self.job = None  # dict: number, result, ends
        self.next_job = 1
        self.frames = open(os.path.join(record, "frames.jsonl"), "a")

    # --- script ---------------------------------------------------------
    def reload(self):
        try:
            stat = os.stat(self.script_path)
        except FileNotFoundError:
            return
        stamp = (stat.st_mtime_ns, stat.st_size)
        if stamp == self.script_stamp:
            return
        try:
            with open(self.script_path) as f:
                self.script = json.load(f)
            self.script_stamp = stamp
        except (OSError, ValueError):
            return  # half-written: read it at the next look

    # --- the line ---------------------------------------------------------
    def connect(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        pts = os.ttyname(self.slave)
        temp = self.link + ".new"
        if os.path.lexists(temp):
            os.unlink(temp)
        os.symlink(pts, temp)
        os.replace(temp, self.link)
        self.inbox.clear()
        self.out.clear()
        self.document = None
        return pts

    def hang_up(self):
        # The link goes first, so that nobody opens the old terminal's number
        # once another program has it.
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.close(self.slave)
        os.close(self.master)
        self.master = self.slave = -1
        back = float(self.script.get("back_after", 2))
        self.back_at = time.monotonic() + back if back >= 0 else None

    def send(self, frame, raw=b"", delay=0.0):
        now = time.monotonic() + delay
        pause = float(self.script.get("split_pause_ms", 20)) / 1000.0
        rest = frame
        for size in self.script.get("split", []):
            if not rest:
                break
            self.out.append([now, bytearray(rest[:size])])
            rest = rest[size:]
            now += pause
        if rest:
            self.out.append([now, bytearray(rest)])
        if raw:
            self.out.append([now, bytearray(raw)])

    def flush(self):
        now = time.monotonic()
        while self.out and self.out[0][0] <= now:
            piece = self.out[0][1]
            try:
                n = os.write(self.master, piece)
            except BlockingIOError:
                return
            del piece[:n]
            if piece:
                return
            self.out.popleft()

    # --- frames -------------------------------------------------------------
    def take_input(self, data):
        self.inbox += data
        while True:
            if self.document is not None:
                job, name, remaining, body = self.document
                part = self.inbox[:remaining]
                del self.inbox[:len(part)]
                body += part
                remaining -= len(part)
                self.document = (job, name, remaining, body)
                if remaining > 0:
                    return
                with open(os.path.join(self.record, "doc-%d-%s" % (job, name)), "wb") as f:
                    f.write(body)
                self.document = None
                continue
            if len(self.inbox) < REQUEST_HEAD:
                return
            total = REQUEST_HEAD + struct.unpack_from("<H", self.inbox, 2)[0]
            if len(self.inbox) < total:
                return
            frame = bytes(self.inbox[:total])
            del self.inbox[:total]
            if not self.answer(frame):
                return

    def log_frame(self, frame, command, parameter):
        self.frames.write(json.dumps({"seq": frame[0], "command": command, "parameter": parameter,
                                      "data": frame[REQUEST_HEAD:].hex()}) + "\n")
        self.frames.flush()

    def answer(self, frame):
        """Answers one request; False when the device hung up on it."""
        self.reload()
        command, parameter = struct.unpack_from("<HH", frame, 4)
        self.log_frame(frame, command, parameter)
        data = frame[REQUEST_HEAD:]
        if command in self.script.get("hang_up_on", []):
            self.hang_up()
            return False
        if command in self.script.get("silent", []):
            return True
        status, reply, raw = self.handle(command, parameter, data)
        reply += b"\0" * int(self.script.get("padding", {}).get(str(command), 0))
        delay = float(self.script.get("delay_ms", {}).get(str(command), 0)) / 1000.0
        self.send(reply_frame(frame, status, reply), raw, delay)
        return True

    def job_status(self):
        if self.job is None or self.job["forget"]:
            return JOB_NONE, 0, 0
        if time.monotonic() < self.job["ends"]:
            return JOB_RUNNING, self.job["number"], 0
        return JOB_DONE, self.job["number"], self.job["result"]

    def handle(self, command, parameter, data):
        script = self.script
        if command in (SESSION_START, END_SESSION, SCAN_END):
            return OK, b"", b""
        if command == CAPABILITIES:
            return OK, capability_data(script), b""
        if command == STATUS:
            faxes = max(0, len(script.get("faxes", [])) - self.fax_index)
            scans = max(0, len(script.get("scans", [])) - self.scan_index)
            state, number, result = self.job_status()
            return OK, struct.pack("<HBHiB", faxes, state, number, result, min(scans, 255)), b""
        if command == SEND_DOCUMENT:
            if len(data) < 108:
                return FAILED, b"", b""
            length = struct.unpack_from("<I", data, 0)[0]
            name = os.path.basename(data[44:108].split(b"\0")[0].decode("utf-8", "replace").replace("\\", "/"))
            jobs = script.get("jobs", [])
            outcome = jobs[self.job_index] if self.job_index < len(jobs) else {}
            self.job_index += 1
            number = self.next_job
            self.next_job += 1
            self.job = {"number": number, "result": int(outcome.get("result", 0)),
                        "ends": time.monotonic() + float(outcome.get("seconds", 0)),
                        "forget": bool(outcome.get("forget", False))}
            if length > 0:
                self.document = (number, name or "document", length, bytearray())
            else:
                open(os.path.join(self.record, "doc-%d-%s" % (number, name or "document")), "wb").close()
            return OK, struct.pack("<H", number), b""
        if command == FETCH:
            if parameter == FETCH_PHONE_BOOK:
                body = str(script.get("phone_book", "")).encode("cp932")
                return OK, struct.pack("<I", len(body)), body
            faxes = script.get("faxes", [])
            if parameter != FETCH_FAX or self.fax_index >= len(faxes):
                return NOTHING, b"", b""
            with open(faxes[self.fax_index], "rb") as f:
                body = f.read()
            self.fax_index += 1
            return OK, struct.pack("<I", len(body)), body
        if command == SCAN:
            scans = script.get("scans", [])
            if self.scan_index >= len(scans):
                return NOTHING, b"", b""
            with open(scans[self.scan_index], "rb") as f:
                body = f.read()
            self.scan_index += 1
            return OK, struct.pack("<I", len(body)), body
        if command == CANCEL:
            number = struct.unpack_from("<H", data, 0)[0] if len(data) >= 2 else 0
            if self.job is not None and self.job["number"] == number and time.monotonic() < self.job["ends"]:
                self.job["ends"] = 0
                self.job["result"] = CANCELLED
            return OK, b"", b""
        return FAILED, b"", b""

    # --- main loop -----------------------------------------------------------
    def run(self, lifetime):
        print("READY pts=" + self.connect(), flush=True)
        stop_at = time.monotonic() + lifetime
        stdin = sys.stdin.fileno()
        while time.monotonic() < stop_at:
            self.reload()
            if self.master < 0:
                if self.back_at is not None and time.monotonic() >= self.back_at:
                    self.back_at = None
                    print("BACK pts=" + self.connect(), flush=True)
                elif select.select([stdin], [], [], 0.05)[0] and not os.read(stdin, 4096):
                    return
                continue
            if int(self.script.get("hang_up", 0)) > self.hangups_done:
                self.hangups_done = int(self.script.get("hang_up", 0))
                self.hang_up()
                continue
            writable = [self.master] if self.out and self.out[0][0] <= time.monotonic() else []
            readable, ready_out, _ = select.select([self.master, stdin], writable, [], 0.02)
            if stdin in readable and not os.read(stdin, 4096):
                return
            if self.master in readable:
                try:
                    data = os.read(self.master, 65536)
                except (BlockingIOError, InterruptedError):
                    data = None
                if data:
                    self.take_input(data)
            if self.master >= 0 and ready_out:
                self.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    os.makedirs(args.record, exist_ok=True)
    device = Device(args.link, args.script, args.record)
    try:
        device.run(args.lifetime)
    finally:
        if os.path.lexists(args.link):
            os.unlink(args.link)


if __name__ == "__main__":
    main()
