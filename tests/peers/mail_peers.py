#!/usr/bin/python3
"""Real mail peers for the mail transport's tests and benchmark.

Starts, on 127.0.0.1 at free ports and with every file in one temporary
folder:
  - an SMTP server (aiosmtpd, "python3 -m aiosmtpd") that delivers each mail
    into a Maildir, and
  - dovecot serving that Maildir over POP3 for one passwd-file user.

Both run unprivileged: as the calling user, or as nobody:nogroup when started
as root (dovecot then runs "rootless", every service under that one user, so
the same configuration serves both cases).

Run as a program it prints one line

  READY smtp=<port> pop3=<port> user=<name> password=<secret> maildir=<path> uid=<n> gid=<n>

and keeps the peers up until its standard input reaches end of file (the test
that started it ended, or died) or it gets SIGTERM/SIGINT; then it stops both
and removes the folder. The peers also get a parent-death signal, so they do
not outlive this script. The benchmark imports MailPeers directly.
"""

import contextlib
import ctypes
import os
import pwd
import grp
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"
# aiosmtpd is Debian's package: run it with the system interpreter.
PEER_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
STARTUP_SECONDS = 20

_PR_SET_PDEATHSIG = 1


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _wait_for_port(port, proc, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        with contextlib.suppress(OSError):
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                # Both servers greet first; a greeting means the service runs.
                s.settimeout(5)
                if s.recv(64):
                    return True
        time.sleep(0.05)
    return False


def _child_setup(uid, gid):
    """Runs in each peer's child before exec: dies with us, drops root."""
    def setup():
        os.setsid()
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getuid() == 0 and uid != 0:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
    return setup


_DOVECOT_CONF = """\
# Test-only dovecot: POP3 on 127.0.0.1, one passwd-file user, everything
# below {root}, every service as {user}.
protocols = pop3
listen = 127.0.0.1
base_dir = {root}/run
state_dir = {root}/state
log_path = {root}/dovecot.log
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {user}
first_valid_uid = 1
first_valid_gid = 1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
mail_location = maildir:{root}/Maildir
pop3_uidl_format = %08Xu%08Xv
# A second session on a mailbox in use is refused with [IN-USE].
pop3_lock_session = yes
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {root}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={root}/home
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {pop3_port}
  }}
  inet_listener pop3s {{
    port = 0
  }}
}}
service anvil {{
  chroot =
}}
service auth-worker {{
  user = {user}
}}
service stats {{
  chroot =
}}
"""


class MailPeers:
    """Starts both peers; stop() (or the with-block's end) ends them."""

    def __init__(self, user="faxuser", password="fax-secret"):
        self.user = user
        self.password = password
        self.procs = []
        self.root = tempfile.mkdtemp(prefix="zepmailpeers.")
        if os.getuid() == 0:
            pw = pwd.getpwnam("nobody")
            self.uid, self.gid = pw.pw_uid, pw.pw_gid
            self.run_user = "nobody"
            self.run_group = grp.getgrgid(pw.pw_gid).gr_name
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
            self.run_user = pwd.getpwuid(self.uid).pw_name
            self.run_group = grp.getgrgid(self.gid).gr_name
        self.maildir = os.path.join(self.root, "Maildir")
        self.smtp_port = 0
        self.pop3_port = 0

    # -- setup -------------------------------------------------------------
    def _prepare(self):
        for sub in ("Maildir/new", "Maildir/cur", "Maildir/tmp", "run", "state", "home"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        with open(os.path.join(self.root, "passwd"), "w") as f:
            f.write("%s:{PLAIN}%s::::::\n" % (self.user, self.password))
        os.chmod(os.path.join(self.root, "passwd"), 0o600)
        for dirpath, dirnames, filenames in os.walk(self.root):
            for name in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
                os.chown(name, self.uid, self.gid)
        os.chmod(self.root, 0o755)

    def _start_dovecot(self):
        self.pop3_port = _free_port()
        conf = os.path.join(self.root, "dovecot.conf")
        with open(conf, "w") as f:
            f.write(_DOVECOT_CONF.format(root=self.root, user=self.run_user, group=self.run_group,
                                         uid=self.uid, gid=self.gid, pop3_port=self.pop3_port))
        os.chown(conf, self.uid, self.gid)
        proc = subprocess.Popen([DOVECOT, "-F", "-c", conf], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=_child_setup(self.uid, self.gid))
        self.procs.append(proc)
        return _wait_for_port(self.pop3_port, proc, STARTUP_SECONDS)

    def _start_smtp(self):
        self.smtp_port = _free_port()
        proc = subprocess.Popen(
            [PEER_PYTHON, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:%d" % self.smtp_port,
             "-c", "aiosmtpd.handlers.Mailbox", self.maildir],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.root, "smtp.log"), "w"), cwd=self.root,
            preexec_fn=_child_setup(self.uid, self.gid))
        self.procs.append(proc)
        return _wait_for_port(self.smtp_port, proc, STARTUP_SECONDS)

    def start(self):
        self._prepare()
        # A free port may be taken between the probe and the server's bind:
        # try a few times before giving up.
        for _ in range(3):
            if self._start_dovecot():
                break
            self._stop_procs()
        else:
            raise RuntimeError("dovecot did not start: " + self._log("dovecot.log"))
        for _ in range(3):
            if self._start_smtp():
                break
            self.procs.pop().kill()
        else:
            raise RuntimeError("aiosmtpd did not start: " + self._log("smtp.log"))
        return self

    def _log(self, name):
        with contextlib.suppress(OSError):
            with open(os.path.join(self.root, name)) as f:
                return f.read()[-2000:]
        return ""

    # -- mailbox access for seeding ------------------------------------------
    def deliver_raw(self, data, name=None):
        """Puts one message straight into the Maildir, as a delivery agent would."""
        name = name or "%d.%d_%d.zeptest" % (time.time_ns(), os.getpid(), len(os.listdir(
            os.path.join(self.maildir, "new"))))
        tmp = os.path.join(self.maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(data)
        os.chown(tmp, self.uid, self.gid)
        os.rename(tmp, os.path.join(self.maildir, "new", name))

    # -- teardown ----------------------------------------------------------
    def _stop_procs(self):
        for proc in self.procs:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, signal.SIGTERM)
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.procs = []

    def stop(self):
        self._stop_procs()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()


def main():
    peers = MailPeers()

    def on_signal(signum, frame):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    with peers:
        print("READY smtp=%d pop3=%d user=%s password=%s maildir=%s uid=%d gid=%d"
              % (peers.smtp_port, peers.pop3_port, peers.user, peers.password, peers.maildir,
                 peers.uid, peers.gid), flush=True)
        # Standard input is the starter's pipe: end of file means it is gone.
        while sys.stdin.buffer.read(4096):
            pass


if __name__ == "__main__":
    main()
