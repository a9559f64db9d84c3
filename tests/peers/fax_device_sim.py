#!/usr/bin/python3
"""A network fax device for the network fax-control library's tests.

One process plays one device at one address:
  - an SMTP server with the product's greeting and an LPD server (RFC 1179),
    both keeping each job's raw bytes;
  - per job, as the test scripts it: delivered, failed with a number, silent
    or late; the result goes back as a confirmation mail whose journal the
    shipped ifax.ini reads (through the PC's mail peers), as a fax-log record
    in its SNMP objects (served to snmpd by the pass_persist mode below), or
    as a trap (snmptrap) to the PC;
  - received faxes handed to the PC, as mails (TIFF attached, optional
    "X-TulkParameter" TYPE FAX or I-FAX) or as LPR jobs with a tag '1';
  - answers to routing-table command mails: "Routing" or "Receipt".

Run as

  fax_device_sim.py serve --address A --device-mail D --pc-mail P --pc-smtp H:N
                          [--smtp-port N] [--lpd-port N] [--state FILE]
                          [--greeting TEXT] [--ifax INI]

it prints "READY smtp=<port> lpd=<port>" and then answers one JSON line per
JSON command line on its standard input (see Device.command); end of input
stops it.

  fax_device_sim.py confirmation --ifax INI --number N [--pages P] [--code C]

prints the confirmation mail the device would send for one job (code 0:
delivered), for tests that read it without the mail peers. The state FILE (JSON) holds the SNMP objects; run

  fax_device_sim.py pass-persist FILE

as snmpd's pass_persist helper: it reads FILE again for every request, so
records the device writes appear at once. Everything listens on the given
address only.
"""

import argparse
import base64
import configparser
import email.message
import email.policy
import email.utils
import json
import os
import smtplib
import socket
import subprocess
import sys
import threading
import time

SUBTREE = "1.3.6.1.4.1.258.402"
STRUCT_VERSION_OID = SUBTREE + ".1.2.1.3.0"
JOB_LOG_DIR_OID = SUBTREE + ".1.2.1.5.0"
FAX_LOG_DIR_OID = SUBTREE + ".1.3.1.5.0"
FAX_LOG_OID = SUBTREE + ".1.3.2.1.2"
TRAP_OID = SUBTREE + ".1.2.2.1.2"
TYPE_CODES_OID = SUBTREE + ".1.1.1.0"

# Job-record tags and the fixed layout the device uses for them:
# (tag, kind, length, offset).
TAG_LAYOUT = [
    (113, 1, 12, 0),    # job name: the PC's trap job id
    (118, 2, 2, 12),    # job type (11: fax from a PC)
    (120, 2, 2, 14),    # job status (trap): 12 done, 11 other end
    (122, 3, 7, 16),    # start time (trap)
    (123, 3, 7, 23),    # end time (trap)
    (184, 2, 2, 30),    # pages (trap)
    (187, 1, 40, 32),   # dialled number
    (189, 2, 2, 72),    # pages (fax log)
    (191, 4, 4, 74),    # result code
    (193, 4, 4, 78),    # sequence number (fax log)
    (195, 3, 7, 82),    # start time (fax log)
    (196, 3, 7, 89),    # end time (fax log)
    (510, 5, 4, 96),    # the PC that asked for the job
]
RECORD_SIZE = 100


def directory_bytes():
    out = b""
    for tag, kind, length, offset in TAG_LAYOUT:
        out += tag.to_bytes(2, "big") + kind.to_bytes(2, "big") + length.to_bytes(2, "big") + offset.to_bytes(2, "big")
    return out


def date_time(t):
    tm = time.localtime(t)
    return tm.tm_year.to_bytes(2, "big") + bytes([tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec])


def job_record(job_name, number, result, pages, sequence, requester, trap_status=12, now=None):
    """One job record in the device's layout (fax log and trap alike)."""
    now = now or time.time()
    values = {
        113: job_name.encode(), 118: (11).to_bytes(2, "big"), 120: trap_status.to_bytes(2, "big"),
        122: date_time(now - 60), 123: date_time(now), 184: pages.to_bytes(2, "big"),
        187: number.encode(), 189: pages.to_bytes(2, "big"), 191: (result & 0xFFFFFFFF).to_bytes(4, "big"),
        193: (sequence & 0xFFFFFFFF).to_bytes(4, "big"), 195: date_time(now - 60), 196: date_time(now),
        510: socket.inet_aton(requester),
    }
    record = bytearray(RECORD_SIZE)
    for tag, _, length, offset in TAG_LAYOUT:
        value = values[tag][:length]
        record[offset:offset + len(value)] = value
    return bytes(record)


def self_describing(record):
    """A trap payload that carries its own item table."""
    return len(TAG_LAYOUT).to_bytes(2, "big") + shift_directory(2 + 8 * len(TAG_LAYOUT)) + record


def shift_directory(by):
    out = b""
    for tag, kind, length, offset in TAG_LAYOUT:
        out += tag.to_bytes(2, "big") + kind.to_bytes(2, "big") + length.to_bytes(2, "big") + (offset + by).to_bytes(2, "big")
    return out


# -- SNMP objects (state file) ------------------------------------------------

def load_state(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {"objects": {}}


def save_state(path, state):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f)
    os.replace(tmp, path)


def oid_key(text):
    return tuple(int(p) for p in text.strip().strip(".").split(".") if p)


def pass_persist(path):
    """snmpd's pass_persist protocol over the objects of the state file."""
    for command in sys.stdin:
        command = command.strip()
        if command == "PING":
            print("PONG")
        elif command in ("get", "getnext"):
            wanted = oid_key(sys.stdin.readline())
            rows = sorted((oid_key(o), o, v) for o, v in load_state(path)["objects"].items())
            found = [r for r in rows if (r[0] == wanted if command == "get" else r[0] > wanted)]
            if found:
                _, oid, (kind, value) = found[0]
                print("." + oid)
                print(kind)
                print(value)
            else:
                print("NONE")
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            print("not-writable")
        sys.stdout.flush()


def hex_octets(data):
    return " ".join("%02x" % b for b in data)


# -- the device ----------------------------------------------------------------

class Result:
    """What the device reports for one destination of a job, from a scripted
    outcome: {"result": "delivered"|"failed"|"late"|"silent", "code": N,
    "pages": N, "delay": seconds (late only)}."""

    def __init__(self, number, outcome):
        self.number = number
        self.ok = outcome.get("code", 0) == 0 and outcome["result"] != "failed"
        self.code = 0 if self.ok else int(outcome.get("code", 0))
        self.pages = int(outcome.get("pages", 1))
        self.delay = float(outcome.get("delay", 0)) if outcome["result"] == "late" else 0.0


class Device:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.jobs = []          # {"kind": "smtp"|"lpd", "raw": bytes}
        self.script = []        # outcomes for the coming jobs, in order
        self.report = "mail"    # how results go back: mail, faxlog, trap
        self.routing_table = ""
        self.routing_answer = "Routing"
        self.sequence = int(args.first_sequence)
        self.trap_target = None
        self.trap_job_names = []
        self.ifax = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",))
        self.ifax.optionxform = str
        if args.ifax:
            self.ifax.read(args.ifax, encoding="latin-1")
        if args.state:
            state = load_state(args.state)
            objects = state.setdefault("objects", {})
            objects.setdefault(STRUCT_VERSION_OID, ["string", "1"])
            objects.setdefault(JOB_LOG_DIR_OID, ["octet", hex_octets(directory_bytes())])
            objects.setdefault(FAX_LOG_DIR_OID, ["octet", hex_octets(directory_bytes())])
            objects.setdefault(TYPE_CODES_OID, ["string", "1,5"])
            save_state(args.state, state)

    # Subjects of each mail kind as the shipped ifax.ini names them.
    def subject_of(self, kind):
        if self.ifax.has_section("Subject"):
            for subject, value in self.ifax.items("Subject"):
                if value == kind:
                    return subject
        return kind

    def journal(self, results):
        """A communication journal the shipped ifax.ini's Journal01 reads,
        with one entry per Result."""
        title = "COMMUNICATION RESULT REPORT"
        section = "Journal01"
        if self.ifax.has_section("JournalName"):
            title, section = next(iter(self.ifax.items("JournalName")))
        get = (lambda k, d="": self.ifax.get(section, k, fallback=d))
        date_label = get("Date", "direct")
        date_label = "* " if date_label == "direct" else date_label + " "
        tm = time.localtime()
        month = get("Month%02d" % tm.tm_mon, time.strftime("%b").upper())
        day = "%02d-%s" % (tm.tm_mday, month)
        clock = "%02d:%02d" % (tm.tm_hour, tm.tm_min)
        # The page column is one word that the file's JobPagesFmt reads back.
        entries = ["%03d %s %s %s " % (n, get("CommOk", "OK") if r.ok else "%d" % r.code, r.number,
                                       get("JobPagesFmt", "%d") % r.pages)
                   for n, r in enumerate(results, 1)]
        return "\r\n".join([
            title,
            "%s%s-%d " % (date_label, day, tm.tm_year),
            "%s MEMORY TX " % get("JournalMode", "JOURNAL MODE"),
            "%s %s %s " % (get("JobStartTime", "START TIME"), day, clock),
            "%s %s %s " % (get("JobEndTime", "END TIME"), day, clock),
            get("CommTitle", "NO.  RESULT  ADDRESS  PAGES"),
        ] + entries + [""])

    def send_mail(self, subject, body, attachments=(), headers=None, from_name=None):
        message = self.compose(subject, body, attachments, headers, from_name)
        host, port = self.args.pc_smtp.rsplit(":", 1)
        with smtplib.SMTP(host, int(port), timeout=20) as smtp:
            smtp.send_message(message)

    def compose(self, subject, body, attachments=(), headers=None, from_name=None):
        message = email.message.EmailMessage()
        sender = self.args.device_mail
        message["From"] = email.utils.formataddr((from_name, sender)) if from_name else sender
        message["To"] = self.args.pc_mail
        message["Subject"] = subject
        message["Message-ID"] = email.utils.make_msgid(domain="device.test")
        message["X-Mailer"] = self.ifax.get("Header", "X-Mailer", fallback="Internet FAX, TULK")
        for name, value in (headers or {}).items():
            message[name] = value
        message.set_content(body)
        for name, data in attachments:
            message.add_attachment(data, maintype="image", subtype="tiff", filename=name)
        return message

    # -- outcomes of jobs from the PC ----------------------------------------
    def settle(self, numbers, job_name):
        """Results for one job: one scripted outcome per destination. Mail
        results go back together, as one journal with an entry for each
        destination; fax-log records and traps go one per destination."""
        with self.lock:
            outcomes = [self.script.pop(0) if self.script else {"result": "delivered"} for _ in numbers]
            default_report = self.report
        journal_entries, journal_delay = [], 0.0
        for number, outcome in zip(numbers, outcomes):
            if outcome["result"] == "silent":
                continue
            # The script may name the job and number where the job's bytes do not.
            result = Result(outcome.get("number", number), outcome)
            report = outcome.get("report", default_report)
            if report == "mail":
                journal_entries.append(result)
                journal_delay = max(journal_delay, result.delay)
                continue
            job = outcome.get("job", job_name)
            # A device that publishes its job-log directory sends trap records
            # in that layout; one without carries the item table along.
            self_described = outcome.get("self_described", not self.args.state)

            def deliver(result=result, report=report, job=job, self_described=self_described):
                time.sleep(result.delay)
                if report == "faxlog":
                    self.add_fax_log(job, result.number, result.code, result.pages)
                elif report == "trap":
                    self.send_trap(job, result.number, result.code, result.pages, 12 if result.ok else 13,
                                   self_described=self_described)

            threading.Thread(target=deliver, daemon=True).start()
        if journal_entries:
            def confirm():
                time.sleep(journal_delay)
                self.send_mail(self.subject_of("Confirm"), self.journal(journal_entries))

            threading.Thread(target=confirm, daemon=True).start()

    def add_fax_log(self, job_name, number, code, pages, requester=None):
        with self.lock:
            sequence = self.sequence
            # Sequence numbers wrap past 2^32 - 1 to 1 (0 is never used).
            self.sequence = (self.sequence + 1) & 0xFFFFFFFF or 1
            state = load_state(self.args.state)
            objects = state.setdefault("objects", {})
            # Oldest first, as the device's walk lists them: the new record
            # takes the next index.
            indexes = [oid_key(o)[-1] for o in objects if o.startswith(FAX_LOG_OID + ".")]
            record = job_record(job_name, number, code, pages, sequence, requester or self.args.pc_address)
            objects[FAX_LOG_OID + ".%d" % (max(indexes, default=0) + 1)] = ["octet", hex_octets(record)]
            save_state(self.args.state, state)
        return sequence

    def send_trap(self, job_name, number, code, pages, trap_status, requester=None, self_described=True):
        target = self.trap_target or self.args.trap_target
        record = job_record(job_name, number, code, pages, 0, requester or self.args.pc_address, trap_status)
        payload = self_describing(record) if self_described else record
        # Sent from the device's own address, as the device would.
        subprocess.run(["/usr/bin/snmptrap", "--clientaddr=" + self.args.address, "-v", "1", "-c", "public", target, "1.3.6.1.4.1.258.402",
                        self.args.address, "6", "1", "0", TRAP_OID + ".1", "x", payload.hex()],
                       check=False, timeout=20, capture_output=True)

    # -- received faxes handed to the PC -------------------------------------
    def receive_mail(self, command):
        headers = {}
        if command.get("tulk"):
            headers["X-TulkParameter"] = command["tulk"]
        tiff = base64.b64decode(command["tiff"]) if "tiff" in command else tiff_bytes(int(command.get("size", 1024)))
        subject = command.get("subject", "Received FAX")
        self.send_mail(subject, command.get("body", "fax"), [(command.get("name", "fax.tif"), tiff)],
                       headers, command.get("from_name"))

    def receive_lpr(self, command):
        tiff = tiff_bytes(int(command.get("size", 1024)))
        tags = b""
        for tag, value in (("1", command.get("sender", "")),):
            tags += tag.encode() + bytes([len(value.encode())]) + value.encode()
        host = command.get("host", "127.0.0.1")
        port = int(command.get("port", 515))
        job = int(command.get("job", 1)) % 1000
        name = "%03d%s" % (job, self.args.address.replace(".", "")[:8])
        control = "Hdevice\nPfax\nldfA%s\nldfB%s\n" % (name, name)
        with socket.create_connection((host, port), timeout=20, source_address=(self.args.address, 0)) as s:
            def exchange(data):
                s.sendall(data)
                if s.recv(1) != b"\0":
                    raise RuntimeError("LPD refused")
            exchange(b"\x02lp\n")
            exchange(b"\x02%d cfA%s\n" % (len(control), name.encode()))
            exchange(control.encode() + b"\0")
            exchange(b"\x03%d dfA%s\n" % (len(tags), name.encode()))
            exchange(tags + b"\0")
            exchange(b"\x03%d dfB%s\n" % (len(tiff), name.encode()))
            exchange(tiff + b"\0")

    # -- commands ------------------------------------------------------------
    def command(self, c):
        name = c.get("cmd")
        if name == "script":
            with self.lock:
                self.script.extend(c.get("outcomes", []))
                self.report = c.get("report", self.report)
                self.trap_target = c.get("target", self.trap_target)
            return {"ok": True}
        if name == "jobs":
            with self.lock:
                return {"jobs": [{"kind": j["kind"], "raw": base64.b64encode(j["raw"]).decode()} for j in self.jobs]}
        if name == "routing":
            self.routing_table = c.get("table", "")
            self.routing_answer = c.get("answer", "Routing")
            return {"ok": True}
        if name == "receive_mail":
            self.receive_mail(c)
            return {"ok": True}
        if name == "receive_lpr":
            self.receive_lpr(c)
            return {"ok": True}
        if name == "fax_log":
            return {"sequence": self.add_fax_log(c["job"], c["number"], int(c.get("code", 0)),
                                                 int(c.get("pages", 1)), c.get("requester"))}
        if name == "trap":
            self.trap_target = c.get("target", self.trap_target)
            self.send_trap(c["job"], c["number"], int(c.get("code", 0)), int(c.get("pages", 1)),
                           int(c.get("status", 12)), c.get("requester"), c.get("self_described", True))
            return {"ok": True}
        return {"error": "unknown command"}

    # -- servers -------------------------------------------------------------
    def on_mail(self, raw, message):
        """A mail from the PC: a routing command, or a fax job."""
        subject = str(message.get("Subject", ""))
        if subject.startswith("#get abbr(") or subject.startswith("#set abbr("):
            with self.lock:
                self.jobs.append({"kind": "routing", "raw": raw})
                answer = self.routing_answer
            if answer == "silent":
                return
            kind = "Receipt" if subject.startswith("#set") else answer
            body = self.routing_table if kind == "Routing" else "OK"
            threading.Thread(target=self.send_mail, args=(self.subject_of(kind), body), daemon=True).start()
            return
        with self.lock:
            self.jobs.append({"kind": "smtp", "raw": raw})
        # One result per destination, in the order of the addresses.
        self.settle(dialled_numbers(message), tulk_value(message, "JOB"))

    def on_lpd_job(self, raw, tags):
        with self.lock:
            self.jobs.append({"kind": "lpd", "raw": raw})
        self.settle([tags.get("1", "")], tags.get("job", ""))


def dialled_numbers(message):
    """The numbers of the mail's To addresses: each local part after the PC's
    prefix ("FAX#0311@device" or "FAX=0311@device")."""
    numbers = []
    for _, address in email.utils.getaddresses(message.get_all("To", [])):
        local = address.split("@")[0]
        for mark in ("#", "="):
            local = local.rsplit(mark, 1)[-1]
        numbers.append(local)
    return numbers or [""]


def tulk_value(message, key):
    """One "KEY=value;" field of the mail's X-TulkParameter header, or ""."""
    for field in str(message.get("X-TulkParameter", "")).split(";"):
        name, _, value = field.strip().partition("=")
        if name == key:
            return value
    return ""


def tiff_bytes(size):
    """A small valid little-endian TIFF header padded to `size` bytes."""
    header = b"II*\x00\x08\x00\x00\x00\x00\x00"
    return header + bytes(max(0, size - len(header)))


def smtp_server(device, listener):
    greeting = device.args.greeting
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=smtp_session, args=(device, conn, greeting), daemon=True).start()


def smtp_session(device, conn, greeting):
    with conn:
        f = conn.makefile("rwb")
        raw = bytearray()

        def reply(text):
            f.write(text.encode() + b"\r\n")
            f.flush()
        reply("220 " + greeting)
        while True:
            line = f.readline()
            if not line:
                return
            raw += line
            verb = line[:4].upper()
            if verb in (b"HELO", b"EHLO"):
                reply("250 device")
            elif verb == b"DATA":
                reply("354 go on")
                body = bytearray()
                while True:
                    data = f.readline()
                    if not data or data in (b".\r\n", b".\n"):
                        break
                    body += data
                raw += body
                reply("250 taken")
                message = email.message_from_bytes(bytes(body))
                device.on_mail(bytes(raw), message)
                raw = bytearray()
            elif verb == b"QUIT":
                reply("221 bye")
                return
            else:
                reply("250 ok")


def lpd_server(device, listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=lpd_session, args=(device, conn), daemon=True).start()


def lpd_session(device, conn):
    """RFC 1179 receive job: keeps the raw bytes; the first data file of two is the tag header."""
    with conn:
        f = conn.makefile("rwb")
        raw = bytearray()
        line = f.readline()
        raw += line
        if not line.startswith(b"\x02"):
            return
        f.write(b"\0")
        f.flush()
        files = []
        while True:
            line = f.readline()
            if not line:
                break
            raw += line
            size = int(line[1:].split(b" ")[0])
            f.write(b"\0")
            f.flush()
            data = f.read(size + 1)
            raw += data
            files.append((line[:1], data[:-1]))
            f.write(b"\0")
            f.flush()
        tags = {}
        data_files = [d for kind, d in files if kind == b"\x03"]
        if len(data_files) >= 2:
            header = data_files[0]
            at = 0
            while at + 2 <= len(header):
                tag, length = header[at], header[at + 1]
                tags[chr(tag)] = header[at + 2:at + 2 + length].decode("latin-1")
                at += 2 + length
        for kind, data in files:
            if kind == b"\x02":
                for control in data.decode("latin-1").splitlines():
                    if control.startswith("J"):
                        tags.setdefault("job", control[1:])
        device.on_lpd_job(bytes(raw), tags)


def listen(address, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(16)
    return s


def serve(args):
    device = Device(args)
    smtp = listen(args.address, args.smtp_port)
    lpd = listen(args.address, args.lpd_port)
    threading.Thread(target=smtp_server, args=(device, smtp), daemon=True).start()
    threading.Thread(target=lpd_server, args=(device, lpd), daemon=True).start()
    print("READY smtp=%d lpd=%d" % (smtp.getsockname()[1], lpd.getsockname()[1]), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            answer = device.command(json.loads(line))
        except Exception as error:  # the test reads the failure from the answer
            answer = {"error": "%s: %s" % (type(error).__name__, error)}
        print(json.dumps(answer), flush=True)


def print_confirmation(args):
    """Writes to standard output the confirmation mail the device would send
    for one job, for tests that read it without the mail peers."""
    args.state, args.first_sequence, args.pc_smtp = "", "1", ""
    device = Device(args)
    outcome = {"result": "delivered" if args.code == 0 else "failed", "code": args.code, "pages": args.pages}
    body = device.journal([Result(args.number, outcome)])
    message = device.compose(device.subject_of("Confirm"), body, from_name="Internet FAX")
    sys.stdout.buffer.write(message.as_bytes(policy=email.policy.SMTP))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--address", default="127.0.0.1")
    s.add_argument("--smtp-port", type=int, default=0)
    s.add_argument("--lpd-port", type=int, default=0)
    s.add_argument("--device-mail", required=True)
    s.add_argument("--pc-mail", required=True)
    s.add_argument("--pc-smtp", required=True)
    s.add_argument("--pc-address", default="127.0.0.1")
    s.add_argument("--trap-target", default="127.0.0.1:162")
    s.add_argument("--greeting", default="device ESMTP TULK FAX 300 ready")
    s.add_argument("--ifax", default="")
    s.add_argument("--state", default="")
    s.add_argument("--first-sequence", default="1")
    p = sub.add_parser("pass-persist")
    p.add_argument("state")
    j = sub.add_parser("confirmation")
    j.add_argument("--ifax", required=True)
    j.add_argument("--device-mail", default="device@fax.test")
    j.add_argument("--pc-mail", default="pc@pc.test")
    j.add_argument("--number", required=True)
    j.add_argument("--pages", type=int, default=1)
    j.add_argument("--code", type=int, default=0)
    args = parser.parse_args()
    if args.mode == "pass-persist":
        pass_persist(args.state)
    elif args.mode == "confirmation":
        print_confirmation(args)
    else:
        serve(args)


if __name__ == "__main__":
    main()
