#!/usr/bin/python3
"""Mail polling speed: Osprel.so against Python's poplib and email modules.

Puts 200 messages of about 50 KB (a short text and one binary attachment)
into a real dovecot mailbox (tests/peers/mail_peers.py) and, in the same run:
  - Python: poplib fetches each message, email parses it, the attachment is
    decoded and written to a file, and the message is deleted;
  - Osprel: OsprelPolling does the same through its callback, which answers
    "delete" for every message.
Osprel also syncs the saved files to disk before the session ends (the
deletions take effect then), which Python's pass does not: the comparison
counts that durability against Osprel. The mailbox is filled again before
each pass; the sides take turns (bench_support.py), and the median pass of
each side counts.

Prints the raw times and "BENCH mail_poll ratio=<python/osprel> target=1
at-least": the ratio is Osprel's speed-up over Python, and the target is a
minimum.
Needs BUILD_DIR (the build folder holding bin/Osprel.so).
"""

import ctypes
import email
import email.policy
import os
import poplib
import shutil
import sys
import tempfile
import time
from email.message import EmailMessage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peers"))
sys.path.insert(0, HERE)
from mail_peers import MailPeers  # noqa: E402
from bench_support import Turns, result  # noqa: E402

MESSAGES = 200
ATTACHMENT_BYTES = 36 * 1024  # base64 makes it about 49 KB on the wire
MOST_TURNS = 5


class OsprelParam(ctypes.Structure):
    _fields_ = [("server", ctypes.c_char_p), ("port", ctypes.c_int32),
                ("user", ctypes.c_char_p), ("password", ctypes.c_char_p)]


CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ssize_t)


def make_messages():
    messages = []
    payload = bytes((i * 7 + 3) % 256 for i in range(ATTACHMENT_BYTES))
    for n in range(MESSAGES):
        m = EmailMessage()
        m["From"] = "Fax Device <device@fax.test>"
        m["To"] = "faxuser@pc.test"
        m["Subject"] = "受信ファックス %03d" % n
        m["X-TulkParameter"] = "TYPE=FAX; SUB=%03d; TSI=0312345678;" % n
        m.set_content("fax %d received\n" % n)
        m.add_attachment(payload, maintype="image", subtype="tiff", filename="fax%03d.tif" % n)
        messages.append(m.as_bytes(policy=email.policy.SMTP))
    return messages


def fill(peers, messages):
    for n, data in enumerate(messages):
        peers.deliver_raw(data, name="bench.%d.%d" % (time.time_ns(), n))


def python_pass(peers, folder, pause=0.0):
    """Fetches, parses, saves and deletes every message; `pause` seconds after
    each one."""
    start = time.perf_counter()
    pop = poplib.POP3("127.0.0.1", peers.pop3_port, timeout=60)
    pop.user(peers.user)
    pop.pass_(peers.password)
    count, _ = pop.stat()
    for i in range(1, count + 1):
        _, lines, _ = pop.retr(i)
        message = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.default)
        _ = (message["From"].addresses[0].display_name, message["Subject"],
             message.get_body(("plain",)).get_content(), list(message.items()))
        for part in message.iter_attachments():
            with open(os.path.join(folder, part.get_filename()), "wb") as f:
                f.write(part.get_content())
        pop.dele(i)
        if pause:
            time.sleep(pause)
    pop.quit()
    return time.perf_counter() - start, count


def osprel_pass(osprel, peers, folder):
    seen = [0]

    def on_message(message, attachments, context):
        seen[0] += 1
        return 0  # delete

    callback = CALLBACK(on_message)
    param = OsprelParam(b"127.0.0.1", peers.pop3_port, peers.user.encode(), peers.password.encode())
    start = time.perf_counter()
    result = osprel.OsprelPolling(ctypes.byref(param), folder.encode(), callback, 0)
    elapsed = time.perf_counter() - start
    if result != 0:
        raise RuntimeError("OsprelPolling returned %d" % result)
    return elapsed, seen[0]


def main():
    build = os.environ.get("BUILD_DIR")
    if not build:
        print("mail_bench: BUILD_DIR is not set", file=sys.stderr)
        return 1
    osprel = ctypes.CDLL(os.path.join(build, "bin", "Osprel.so"))
    osprel.OsprelPolling.restype = ctypes.c_int32
    osprel.OsprelPolling.argtypes = [ctypes.POINTER(OsprelParam), ctypes.c_char_p, CALLBACK,
                                     ctypes.c_ssize_t]
    messages = make_messages()
    turns = Turns(("python", "osprel"), MOST_TURNS)
    with MailPeers() as peers:
        while turns.next():
            for side, name in enumerate(("python", "osprel")):
                folder = tempfile.mkdtemp(prefix="zepmailbench.")
                try:
                    fill(peers, messages)
                    if name == "python":
                        elapsed, count = python_pass(peers, folder)
                    else:
                        elapsed, count = osprel_pass(osprel, peers, folder)
                    if count != MESSAGES:
                        raise RuntimeError("%s saw %d messages" % (name, count))
                    turns.record(side, elapsed)
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
    print("mail_poll messages=%d size=~50KB" % MESSAGES)
    turns.print()
    result("mail_poll", turns.median(0) / turns.median(1), 1.0, at_least=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
