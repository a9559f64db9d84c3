#!/usr/bin/python3
"""A scripted POP3 server for the answers a real server will not give.

usage: pop3_responder.py MODE EVENTS_FILE

Listens on 127.0.0.1 at a free port, prints "READY <port>" and serves one
connection after another until its standard input reaches end of file (the
test that started it is gone) or it gets SIGTERM. Any user name and password
log in. The mailbox holds three small messages ("Subject: mail 1" .. "mail 3",
identifiers "uid-1" .. "uid-3"); a QUIT removes the messages its session
marked deleted, as a real server does, and a connection that ends without
QUIT removes nothing.

MODE is "normal", or an action and the command it spoils:

  stream <COMMAND>   answers "+OK", then sends listing-like lines as fast as
                     the client takes them and never ends the answer
  drip <COMMAND>     answers "+OK", then 20 bytes every 2 s; the answer ends
                     properly after DRIP_SECONDS

COMMAND is "LIST", "UIDL" or "RETR <n>" (the command as the client sends it).
Either action gives up after a bound of its own (STREAM_SECONDS or
STREAM_BYTES, DRIP_SECONDS), so a client that never stops reading cannot keep
the peer busy past the test.

EVENTS_FILE gets "CONNECT", every command line received (PASS as
"PASS ********") and "EXPUNGE <uid>" for each message a QUIT removed.
"""

import threading
import time

import smtp_responder

STREAM_SECONDS = 15
STREAM_BYTES = 256 << 20
DRIP_SECONDS = 40

MAILBOX_LOCK = threading.Lock()
MAILBOX = [("uid-%d" % k, b"From: a@fax.test\r\nSubject: mail %d\r\n\r\nbody %d\r\n" % (k, k))
           for k in (1, 2, 3)]


class Session(smtp_responder.Session):
    """One connection; record() and read_line() come from the SMTP side."""

    def __init__(self, conn, mode, events):
        super().__init__(conn, mode, events)
        self.action, _, self.spoiled = mode.partition(" ")
        with MAILBOX_LOCK:
            self.messages = list(MAILBOX)  # this session's numbering
        self.deleted = set()

    def multi(self, lines):
        body = b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)
        self.conn.sendall(b"+OK\r\n" + body + b".\r\n")

    def stream(self):
        self.conn.sendall(b"+OK\r\n")
        line = b"1 " + b"x" * 1000 + b"\r\n"
        chunk = line * 64
        sent = 0
        deadline = time.monotonic() + STREAM_SECONDS
        while time.monotonic() < deadline and sent < STREAM_BYTES:
            self.conn.sendall(chunk)
            sent += len(chunk)

    def drip(self):
        self.conn.sendall(b"+OK\r\n")
        deadline = time.monotonic() + DRIP_SECONDS
        while time.monotonic() < deadline:
            self.conn.sendall(b"X-Drip: 1234567890\r\n")  # 20 bytes
            time.sleep(2)
        self.conn.sendall(b"\r\nslow\r\n.\r\n")

    def message(self, argument):
        try:
            number = int(argument)
        except ValueError:
            return None
        if 1 <= number <= len(self.messages) and number not in self.deleted:
            return number
        return None

    def run(self):
        self.record("CONNECT")
        self.conn.sendall(b"+OK responder.test ready\r\n")
        while True:
            line = self.read_line()
            if line is None:
                return
            text = line.decode("latin-1")
            verb, _, argument = text.partition(" ")
            verb = verb.upper()
            self.record("PASS ********" if verb == "PASS" else text)
            if self.action in ("stream", "drip") and text.upper() == self.spoiled.upper():
                self.stream() if self.action == "stream" else self.drip()
                continue
            if verb == "CAPA":
                self.multi([b"USER", b"UIDL"])
            elif verb == "LIST" and not argument:
                self.multi([b"%d %d" % (n, len(m[1])) for n, m in enumerate(self.messages, 1)
                            if n not in self.deleted])
            elif verb == "UIDL" and not argument:
                self.multi([b"%d %s" % (n, m[0].encode()) for n, m in enumerate(self.messages, 1)
                            if n not in self.deleted])
            elif verb == "RETR" and self.message(argument):
                self.multi(self.messages[self.message(argument) - 1][1].split(b"\r\n")[:-1])
            elif verb == "DELE" and self.message(argument):
                self.deleted.add(self.message(argument))
                self.conn.sendall(b"+OK marked\r\n")
            elif verb in ("RETR", "DELE", "LIST", "UIDL"):
                self.conn.sendall(b"-ERR no such message\r\n")
            elif verb == "QUIT":
                self.expunge()
                self.conn.sendall(b"+OK bye\r\n")
                return
            else:  # USER, PASS, NOOP, STAT and the rest: accepted
                self.conn.sendall(b"+OK\r\n")

    def expunge(self):
        gone = {self.messages[n - 1][0] for n in self.deleted}
        with MAILBOX_LOCK:
            MAILBOX[:] = [m for m in MAILBOX if m[0] not in gone]
        for uid in sorted(gone):
            self.record("EXPUNGE " + uid)


if __name__ == "__main__":
    smtp_responder.serve_sessions(Session)
