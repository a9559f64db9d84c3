#!/usr/bin/python3
"""Fax reception by mail: Wyvel.so against Python's poplib and email modules.

200 received-fax mails of about 50 KB (the messages of mail_bench.py) wait in
two twin mailboxes, filled again for each pass (tests/peers/mail_peers.py).
The sides take turns (bench_support.py), and the median pass of each counts:
  - Wyvel: the time from FaxCtrlStart (a port receiving by "POP", poll
    interval 50 ms) to the 200th received-fax report (job_status 221), each
    image saved in the port's receive folder;
  - Python: poplib fetches each message of the twin mailbox, email parses it,
    the attachment is written to a file and the message is deleted.
Wyvel.so is loaded as the fax core loads it: a copy in a bin folder with
BravCtrl.cfg beside it and the outside libraries of the build in its
Directory Path (a registry file of its own).

Wyvel pauses 10 ms after each received-fax report before it takes the next
mail (the fixed pause that follows every report of a mail analysis), so its
time cannot fall below 200 x 10 ms = 2 s however fast the rest is. Python
pauses as long after each mail, so that both sides do the same work.

Prints the raw times and "BENCH wyvel_pop_receive ratio=<wyvel/python>
target=1": the ratio is Wyvel's time over Python's, at most the target.
Needs BUILD_DIR (the build folder holding bin/Wyvel.so and the libraries).
"""

import ctypes
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peers"))
sys.path.insert(0, HERE)
from mail_peers import MailPeers  # noqa: E402
from mail_bench import MESSAGES, make_messages, fill, python_pass  # noqa: E402
from bench_support import Turns, result  # noqa: E402

LIBRARIES = ("Pardell", "Sorvin", "Gavrin", "Osprel", "Ferrad")
PARAM_COUNT = 32
RECEIVED = 221
JOB_STATUS_OFFSET = 272  # FaxCtrl_Status: port[256], status, ch, err_code, job_id, job_status
WAIT_SECONDS = 300
# The pause Wyvel makes after each received-fax report.
REPORT_PAUSE_SECONDS = 0.010
MOST_TURNS = 5


class DevParam(ctypes.Structure):
    _fields_ = [("recv_enable", ctypes.c_int32), ("redial_count", ctypes.c_int32),
                ("redial_time", ctypes.c_int32), ("rcv_path", ctypes.c_char * 256),
                ("param_num", ctypes.c_int32), ("param", (ctypes.c_char * 256) * PARAM_COUNT)]


NOTIFY = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)


def prepare_root(build, root):
    """A suite root whose bin folder holds Wyvel.so and its libraries."""
    bin_folder = os.path.join(root, "bin")
    os.makedirs(bin_folder)
    os.makedirs(os.path.join(root, "registry"))
    os.makedirs(os.path.join(root, "log"))
    for name in ("Wyvel", "libzepplatform") + LIBRARIES:
        shutil.copy(os.path.join(build, "bin", name + ".so"), bin_folder)
    with open(os.path.join(bin_folder, "BravCtrl.cfg"), "w") as f:
        f.write("[initialization]\nzep_subkey=Software\\Zep\\Wyvel\nfax_subkey=Software\\Zep\\Wyvel\n")
    with open(os.path.join(root, "registry", "machine.reg"), "w") as f:
        f.write('[Software\\Zep\\Wyvel]\n"Directory Path"="%s"\n"Debug Log Path"="%s"\n'
                % (bin_folder, os.path.join(root, "log")))
    os.environ["ZEP_ROOT"] = root
    os.environ["ZEP_REGISTRY_MACHINE"] = os.path.join(root, "registry", "machine.reg")
    os.environ["ZEP_REGISTRY_USER"] = os.path.join(root, "registry", "user.reg")
    os.environ["ZEP_IPC_NAMESPACE"] = os.path.join(root, "ipc")
    return bin_folder


def wyvel_pass(wyvel, peers, folder):
    received = [0]
    done = threading.Event()

    def on_report(status):
        if ctypes.c_int32.from_address(status + JOB_STATUS_OFFSET).value == RECEIVED:
            received[0] += 1
            if received[0] == MESSAGES:
                done.set()
        return 0

    notify = NOTIFY(on_report)
    param = DevParam()
    param.recv_enable = 1
    param.rcv_path = folder.encode()
    param.param_num = PARAM_COUNT
    values = {0: "device@fax.test", 1: "127.0.0.1", 2: peers.user, 3: peers.password, 7: "50",
              12: os.path.join(HERE, "..", "dist", "bin", "ifax.ini"), 15: "POP",
              23: str(peers.pop3_port)}
    for index, value in values.items():
        param.param[index].value = value.encode()
    start = time.perf_counter()
    if wyvel.FaxCtrlStart(b"127.0.0.1", ctypes.byref(param), notify) != 0:
        raise RuntimeError("FaxCtrlStart failed")
    finished = done.wait(WAIT_SECONDS)
    elapsed = time.perf_counter() - start
    wyvel.FaxCtrlEnd(b"127.0.0.1")
    if not finished:
        raise RuntimeError("Wyvel reported %d of %d faxes" % (received[0], MESSAGES))
    return elapsed, received[0]


def main():
    build = os.environ.get("BUILD_DIR")
    if not build:
        print("wyvel_pop_receive_bench: BUILD_DIR is not set", file=sys.stderr)
        return 1
    root = tempfile.mkdtemp(prefix="zepwyvelbench.")
    try:
        bin_folder = prepare_root(build, root)
        wyvel = ctypes.CDLL(os.path.join(bin_folder, "Wyvel.so"))
        wyvel.FaxCtrlStart.restype = ctypes.c_int32
        wyvel.FaxCtrlStart.argtypes = [ctypes.c_char_p, ctypes.POINTER(DevParam), NOTIFY]
        wyvel.FaxCtrlEnd.restype = ctypes.c_int32
        wyvel.FaxCtrlEnd.argtypes = [ctypes.c_char_p]
        messages = make_messages()
        turns = Turns(("wyvel", "python"), MOST_TURNS)
        with MailPeers() as wyvel_box, MailPeers() as python_box:
            while turns.next():
                fill(python_box, messages)
                elapsed, count = python_pass(python_box, tempfile.mkdtemp(prefix="py.", dir=root),
                                             REPORT_PAUSE_SECONDS)
                if count != MESSAGES:
                    raise RuntimeError("python saw %d messages" % count)
                turns.record(1, elapsed)
                fill(wyvel_box, messages)
                turns.record(0, wyvel_pass(wyvel, wyvel_box, tempfile.mkdtemp(prefix="rcv.", dir=root))[0])
        print("wyvel_pop_receive messages=%d size=~50KB, %.0f ms pause after each on both sides"
              % (MESSAGES, REPORT_PAUSE_SECONDS * 1000))
        turns.print()
        result("wyvel_pop_receive", turns.median(0) / turns.median(1), 1.0)
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
