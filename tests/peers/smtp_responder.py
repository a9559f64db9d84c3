#!/usr/bin/python3
"""A scripted SMTP responder for the replies a real server will not give.

usage: smtp_responder.py MODE EVENTS_FILE

Listens on 127.0.0.1 at a free port, prints "READY <port>" and serves one
connection after another until its standard input reaches end of file (the
test that started it is gone) or it gets SIGTERM. Each connection follows
MODE:

  greet           "220" greeting, then a normal dialogue that takes any mail
  greet-multi     a two-line "220-"/"220 " greeting, then as greet
  greet-close     "220" greeting, then closes at once
  greet-451       "451" greeting (no command before it), then waits for QUIT
  greet-554       "554" greeting, then waits for QUIT
  silent          accepts and never says anything
  no-line-end     greeting text without CR LF, then silence
  drip-greeting   the "220" greeting one byte a second
  greet-554-drip  "554" greeting, then one byte a second without a line end
  rcpt-451        normal dialogue; every RCPT TO gets "451 4.7.1 ..."
  rcpt-550        normal dialogue; every RCPT TO gets "550 5.1.1 ..."
  mail-530        normal dialogue; MAIL FROM gets "530 5.7.0 ..."
  helo-rcpt-451   an older server: EHLO gets "502 5.5.2 ...", HELO "250";
                  every RCPT TO then gets "451 4.7.1 ..."

Every connection and every command line received is appended to
EVENTS_FILE ("CONNECT", then the command lines as sent), so a test can tell
what reached the server. A dripping connection stops after DRIP_SECONDS.
"""

import os
import select
import signal
import socket
import sys
import threading
import time

DRIP_SECONDS = 40

GREETINGS = {
    "greet-multi": b"220-responder.test first line\r\n220 responder.test ready\r\n",
    "greet-451": b"451 4.3.2 busy, try again later\r\n",
    "greet-554": b"554 5.3.2 no service here\r\n",
    "no-line-end": b"220 responder.test without a line end",
    "drip": b"220 responder.test ready\r\n",
}
COMMAND_REPLIES = {
    ("rcpt-451", "RCPT"): b"451 4.7.1 greylisted, try again later\r\n",
    ("rcpt-550", "RCPT"): b"550 5.1.1 no such user here\r\n",
    ("mail-530", "MAIL"): b"530 5.7.0 authentication required\r\n",
    ("helo-rcpt-451", "EHLO"): b"502 5.5.2 command not recognized\r\n",
    ("helo-rcpt-451", "RCPT"): b"451 4.7.1 greylisted, try again later\r\n",
}


class Session:
    def __init__(self, conn, mode, events):
        self.conn = conn
        self.mode = mode
        self.events = events
        self.buffer = b""

    def record(self, text):
        with open(self.events, "a") as f:
            f.write(text + "\n")

    def read_line(self):
        while b"\n" not in self.buffer:
            data = self.conn.recv(65536)
            if not data:
                return None
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r")

    def run(self):
        self.record("CONNECT")
        mode = self.mode
        if mode == "silent":
            while self.conn.recv(65536):
                pass
            return
        if mode in ("drip-greeting", "greet-554-drip"):
            if mode == "greet-554-drip":
                self.conn.sendall(GREETINGS["greet-554"])
            text = GREETINGS["drip"] if mode == "drip-greeting" else b"x" * DRIP_SECONDS
            for byte in text[:DRIP_SECONDS]:
                time.sleep(1)
                self.conn.sendall(bytes([byte]))
            return
        self.conn.sendall(GREETINGS.get(mode, b"220 responder.test ESMTP ready\r\n"))
        if mode == "greet-close":
            return
        if mode == "no-line-end":
            while self.conn.recv(65536):
                pass
            return
        while True:
            line = self.read_line()
            if line is None:
                return
            text = line.decode("latin-1")
            self.record(text)
            verb = text[:4].upper()
            if verb == "QUIT":
                self.conn.sendall(b"221 bye\r\n")
                return
            if mode in ("greet-451", "greet-554"):
                self.conn.sendall(b"503 5.5.1 no service\r\n")
                continue
            special = COMMAND_REPLIES.get((mode, verb))
            if special:
                self.conn.sendall(special)
            elif verb == "EHLO":
                self.conn.sendall(b"250-responder.test\r\n250 8BITMIME\r\n")
            elif verb == "DATA":
                self.conn.sendall(b"354 go ahead\r\n")
                while True:
                    data_line = self.read_line()
                    if data_line is None:
                        return
                    if data_line == b".":
                        break
                self.record("MESSAGE")
                self.conn.sendall(b"250 2.0.0 taken\r\n")
            else:
                self.conn.sendall(b"250 ok\r\n")


def serve_sessions(session_class):
    """Runs session_class(conn, MODE, EVENTS_FILE).run() for each connection
    on a free 127.0.0.1 port (printed as "READY <port>") until standard input
    ends or SIGTERM comes. The other scripted responders share it."""
    mode, events = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("READY %d" % listener.getsockname()[1], flush=True)

    def serve(conn):
        with conn:
            try:
                session_class(conn, mode, events).run()
            except OSError:
                pass

    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in ready and not os.read(sys.stdin.fileno(), 4096):
            os._exit(0)  # the starter is gone
        if listener in ready:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    serve_sessions(Session)
