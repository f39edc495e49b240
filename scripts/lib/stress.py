#!/usr/bin/env python3
"""Kill and race trials of hvsave on a btrfs volume; called by scripts/stress.sh.

Each trial builds a small save tree, runs hvsave over it under strace, which lands a
SIGKILL or a pause on one chosen system call of the run's worker thread, and, where the
trial is a race, lets another process act on the tree while the worker is paused there.
Then it checks the tree against what it held before:

  names lost        a name of the tree that is gone (one the racer deleted aside)
  contents changed  a name whose bytes are neither what it held nor what the racer wrote
  newest saves lost the racer's last save is under neither the copy's name nor a name
                    beside it
  files outside     a file outside the chosen folder whose inode or bytes changed
  leftovers         temporary names (.hvsave-*.tmp) still there after one more, undisturbed
                    run, whose bytes another name holds (spare: a run should remove them)
  kept              temporary names holding bytes found under no other name: kept by right
                    (a newest save left beside the copy's name, say); not a fault
  missed            the racer never saw its moment (the run took another way); not a fault

Kinds: kill (SIGKILL at the N-th call of a system call picked at random from the worker's
calls), rename-over (a game writing NAME.new and renaming it over the copy's name),
write (a game rewriting the copy in place), delete (a game deleting the copy), each once or
twice at the chosen moments of one replacement, moved-out
(a subfolder moved out of the tree, on the same volume, while the run opens a file).
Kinds restore-kill, restore-rename-over, restore-write: the same, in a restore (hvsave
--restore) of the tree after an undisturbed run linked it; the restore's exchange is
paused on the same calls. What a killed restore leaves is removed by the run after it.
A write through a name that is by then a link to the first file reaches the first file's
other names too: that is what a hard link is, and those names are counted as written by the
racer, not as changed by the run.

Kind plan-change: hvsave without --yes plans and asks; while its question waits, the
tree changes in one to four ways picked at random (a newer save renamed over a file, a
file written in place with new bytes or with the bytes it had, a folder moved out of the
tree, a file deleted, a new copy of a content added), and then the answer is "y". Every
name then holds its newest bytes (a changed name's are counted under newest saves lost),
the folders moved out are as they were moved, and a new file is left for the next run
(counted under contents changed when it took another file's name).

Kind owner: at one of the same moments another process gives the copy or its first file
another mode (chmod 444, 4755, 600), owner (chown), access list or file capability, while
the run is paused there, and notes which names are then names of that file. Afterwards:

  metadata handed   a name that shows another mode, owner, group, access list, capability
                    or extended attribute than its own, or than what was given through it
                    or to its file while it was already a name of that file
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TMP_PREFIX = ".hvsave-"
TMP_SUFFIX = ".tmp"
SYSCALL_NUMBERS = {
    "x86_64": {"openat": 257, "linkat": 265, "unlinkat": 263, "renameat2": 316},
    "aarch64": {"openat": 56, "linkat": 37, "unlinkat": 35, "renameat2": 276},
}
# The calls through which a run reads and changes the tree; kill points are drawn from these.
KILL_CALLS = ["openat", "read", "newfstatat", "fstat", "linkat", "renameat2", "unlinkat", "ioctl", "close"]
REPLACE_CALLS = ["linkat", "renameat2", "unlinkat"]


def is_temporary(name):
    return name.startswith(TMP_PREFIX) and name.endswith(TMP_SUFFIX)


def content(seed, size):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(min(size, 64))) * (size // 64 + 1)


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def snapshot(root):
    """rel path -> (sha256, inode, link count) of every regular file, and apart from them
    the temporary names, rel path -> sha256."""
    files, temporary = {}, {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            try:
                st = os.lstat(path)
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                continue
            if is_temporary(name):
                temporary[rel] = digest
            else:
                files[rel] = (digest, st.st_ino, st.st_nlink)
    return files, temporary


def metadata(path):
    """What a further name of the file would hand on: mode, owner, group, and the extended
    attributes but the btrfs properties, which say how it is stored."""
    st = os.lstat(path)
    attrs = tuple(sorted((a, os.getxattr(path, a, follow_symlinks=False))
                         for a in os.listxattr(path, follow_symlinks=False) if not a.startswith("btrfs.")))
    return (st.st_mode & 0o7777, st.st_uid, st.st_gid, attrs)


def acl_denying(uid):
    """An access list (system.posix_acl_access) that denies one user, the mode kept 644."""
    import struct
    entries = [(0x01, 6, 0xFFFFFFFF), (0x02, 0, uid), (0x04, 4, 0xFFFFFFFF), (0x10, 4, 0xFFFFFFFF),
               (0x20, 4, 0xFFFFFFFF)]
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


def cap_net_raw():
    import struct
    return struct.pack("<IIIII", 0x02000001, 1 << 13, 0, 0, 0)


# What the owner kind gives, and to which of the two files.
GIVEN = [
    ("copy", "chmod 444", lambda p: os.chmod(p, 0o444)),
    ("copy", "chown", lambda p: os.chown(p, 4321, 4321)),
    ("copy", "access list", lambda p: os.setxattr(p, "system.posix_acl_access", acl_denying(4321))),
    ("copy", "capability", lambda p: os.setxattr(p, "security.capability", cap_net_raw())),
    ("first", "chmod 4755", lambda p: os.chmod(p, 0o4755)),
    ("first", "chmod 600", lambda p: os.chmod(p, 0o600)),
    ("first", "chown", lambda p: os.chown(p, 4321, 4321)),
    ("first", "access list", lambda p: os.setxattr(p, "system.posix_acl_access", acl_denying(4321))),
    ("first", "capability", lambda p: os.setxattr(p, "security.capability", cap_net_raw())),
]


def sha(data):
    return hashlib.sha256(data).hexdigest()


def leftovers(files, temporary):
    """(spare, kept): temporary names whose bytes another name holds, which a run should
    have removed, and those holding bytes found nowhere else, which it must keep."""
    held = {v[0] for v in files.values()}
    spare = sum(1 for d in temporary.values() if d in held)
    return spare, len(temporary) - spare


class Stress:
    def __init__(self, hvsave, volume, delay_us):
        self.hvsave = hvsave
        self.volume = volume
        self.delay_us = delay_us
        self.numbers = SYSCALL_NUMBERS.get(os.uname().machine)
        if self.numbers is None:
            sys.exit("stress.py: no system call numbers for " + os.uname().machine)
        self.trial = 0

    # ---- trees -------------------------------------------------------------------------
    def fresh(self):
        self.trial += 1
        base = tempfile.mkdtemp(prefix="trial-%d-" % self.trial, dir=self.volume)
        root, outside = os.path.join(base, "saves"), os.path.join(base, "outside")
        os.makedirs(root)
        os.makedirs(outside)
        return base, root, outside

    def save_tree(self, root, outside):
        """Three save slots sharing most contents, small and large, a read-only copy, a
        folder named Current, and copies of the same contents outside the chosen folder."""
        sizes = [100, 4096, 16 * 1024, 16 * 1024 + 1, 70 * 1024, 300 * 1024]
        for i in range(12):
            write(os.path.join(root, "Slot 1", "save%02d.dat" % i), content(i, sizes[i % len(sizes)]))
        for i in range(12):
            seed = i if i < 9 else 100 + i
            write(os.path.join(root, "Slot 2", "save%02d.dat" % i), content(seed, sizes[i % len(sizes)]))
        for i in range(6):
            write(os.path.join(root, "Slot 3", "deep", "save%02d.dat" % i), content(i, sizes[i % len(sizes)]))
        write(os.path.join(root, "Slot 3", "readonly.dat"), content(1, sizes[1]), 0o444)
        write(os.path.join(root, "Slot 3", "Current", "save00.dat"), content(0, sizes[0]))
        for i in range(4):
            write(os.path.join(outside, "save%02d.dat" % i), content(i, sizes[i % len(sizes)]))

    def pair_tree(self, root, outside):
        """One copy (Slot 2/save.dat of Slot 1/save.dat) among unique files."""
        data = content(7, 20 * 1024)
        write(os.path.join(root, "Slot 1", "save.dat"), data)
        write(os.path.join(root, "Slot 2", "save.dat"), data)
        for i in range(3):
            write(os.path.join(root, "Slot %d" % (i % 2 + 1), "other%d.dat" % i), content(50 + i, 900))
        write(os.path.join(outside, "save.dat"), data)
        return os.path.join(root, "Slot 2", "save.dat")

    def moved_tree(self, root, outside):
        for i in range(20):
            data = content(200 + i, 2000 + 37 * i)
            write(os.path.join(root, "Slot 1", "save%02d.dat" % i), data)
            write(os.path.join(root, "Slot 2", "sub", "save%02d.dat" % i), data)
        write(os.path.join(outside, "keep.dat"), content(999, 500))

    # ---- runs --------------------------------------------------------------------------
    def run(self, root, inject=None, trace=None, log=None, restore=False):
        cmd = [self.hvsave, "--yes"] + (["--restore"] if restore else []) + [root + "/"]
        if inject or trace:
            # (--seccomp-bpf would be faster, but with it strace 6.1 injects no signal into
            # threads.)
            strace = ["strace", "-f", "-qq", "-o", log or "/dev/null"]
            calls = sorted(set((trace or []) + [i.split(":")[0] for i in inject or []]))
            strace += ["-e", "trace=" + ",".join(calls)]
            for i in inject or []:
                strace += ["-e", "inject=" + i]
            cmd = strace + cmd
        return subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def worker_calls(self, tree, calls, restore=False):
        """Each thread's calls (of those named) in a run over a tree of the given kind, or
        in a restore of it after a run."""
        base, root, outside = self.fresh()
        tree(root, outside)
        if restore:
            self.run(root).wait()
        log = os.path.join(base, "strace.log")
        self.run(root, trace=calls, log=log, restore=restore).wait()
        by_tid = {}
        with open(log) as f:
            for line in f:
                tid, _, rest = line.partition(" ")
                name = rest.lstrip().split("(", 1)[0]
                if name in calls:
                    by_tid.setdefault(tid, []).append(name)
        shutil.rmtree(base)
        if not by_tid:
            sys.exit("stress.py: strace saw no calls of hvsave")
        return list(by_tid.values())

    # ---- the racer ---------------------------------------------------------------------
    def stops(self, pid, done):
        """Yields (syscall number, how many stops at that number came before) for each new
        pause of a thread of pid in a tracing stop, until done is set."""
        seen = {}
        last = {}
        # pid is strace's; the run is the child of it that runs hvsave.
        found = None
        while found is None and not done.is_set():
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    children = f.read().split()
            except OSError:
                return
            for child in children:
                try:
                    if os.readlink("/proc/%s/exe" % child) == self.hvsave:
                        found = int(child)
                except OSError:
                    pass
            time.sleep(0.001)
        pid = found
        while not done.is_set():
            try:
                tids = os.listdir("/proc/%d/task" % pid)
            except OSError:
                return
            for tid in tids:
                try:
                    with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                        state = f.read().rsplit(")", 1)[1].split()[0]
                    if state != "t":
                        last.pop(tid, None)
                        continue
                    with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                        nr = int(f.read().split()[0])
                    with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                        switches = [l for l in f if l.startswith("voluntary_ctxt_switches")][0]
                except (OSError, ValueError, IndexError):
                    continue
                if last.get(tid) == switches:
                    continue
                # A pause lasts delay_us; a plain trace stop is over within microseconds.
                time.sleep(0.005)
                try:
                    with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                        still = [l for l in f if l.startswith("voluntary_ctxt_switches")][0]
                except (OSError, IndexError):
                    continue
                if still != switches:
                    continue
                last[tid] = switches
                count = seen.get(nr, 0)
                seen[nr] = count + 1
                yield nr, count
            time.sleep(0.001)

    # ---- trials ------------------------------------------------------------------------
    def kill_trial(self, threads, restore=False):
        base, root, outside = self.fresh()
        self.save_tree(root, outside)
        if restore:
            self.run(root).wait()
        before, _ = snapshot(root)
        out_before, _ = snapshot(outside)
        # A point of one thread's calls; strace counts each thread's calls apart, so the
        # point is taken only where no other thread makes that many calls of the kind.
        while True:
            calls = random.choices(threads, weights=[len(t) for t in threads])[0]
            pick = random.randrange(len(calls))
            name = calls[pick]
            nth = calls[: pick + 1].count(name)
            if all(other.count(name) < nth for other in threads if other is not calls):
                break
        self.run(root, inject=["%s:signal=KILL:when=%d" % (name, nth)], restore=restore).wait()
        self.run(root).wait()
        after, temporary = snapshot(root)
        out_after, _ = snapshot(outside)
        spare, kept = leftovers(after, temporary)
        result = {
            "names lost": sum(1 for rel in before if rel not in after),
            "contents changed": sum(1 for rel, v in before.items() if rel in after and after[rel][0] != v[0]),
            "newest saves lost": 0,
            "files outside changed": sum(1 for rel, v in out_before.items() if out_after.get(rel, (None,) * 3)[:2] != v[:2]),
            "leftovers": spare,
            "kept": kept,
            "missed": 0,
        }
        shutil.rmtree(base)
        return result

    def race_trial(self, kind, restore=False):
        base, root, outside = self.fresh()
        name = self.pair_tree(root, outside)
        folder = os.path.dirname(name)
        if restore:
            self.run(root).wait()
        before, _ = snapshot(root)
        out_before, _ = snapshot(outside)
        # Pause on entry to and exit from the first two of each replacing call; the racer
        # acts at one pause picked at random and, saving twice, at one of the next three.
        # (The second exchange, the way back, comes only after a first action.)
        target = random.choice([(c, k) for c in REPLACE_CALLS for k in range(2)])
        again = random.randint(1, 3) if kind != "delete" and random.random() < 0.5 else 0
        inject = ["%s:delay_enter=%d:delay_exit=%d:when=1..2" % (c, self.delay_us, self.delay_us) for c in REPLACE_CALLS]
        proc = self.run(root, inject=inject, restore=restore)
        written = []  # every save the racer made, oldest first
        done = threading.Event()
        acted = False
        order = {self.numbers[c]: c for c in REPLACE_CALLS}

        def act():
            nonlocal acted
            acted = True
            data = ("save %d of trial %d\n" % (len(written), self.trial)).encode() * 300
            if kind == "rename-over":
                write(name + ".new", data)
                os.rename(name + ".new", name)
                written.append(data)
            elif kind == "write":
                with open(name, "r+b") as f:
                    f.write(data)
                    f.truncate()
                written.append(data)
            elif kind == "delete":
                try:
                    os.unlink(name)
                except FileNotFoundError:
                    pass

        def racer():
            later = None  # stops since the first action
            for nr, count in self.stops(proc.pid, done):
                if nr not in order:
                    continue
                if later is None and (order[nr], count) == target:
                    later = 0
                    act()
                elif later is not None:
                    later += 1
                    if later == again:
                        act()

        thread = threading.Thread(target=racer)
        thread.start()
        proc.wait()
        done.set()
        thread.join()
        after, temporary_now = snapshot(root)
        out_after, _ = snapshot(outside)
        racer_bytes = {sha(d) for d in written}
        rel_name = os.path.relpath(name, root)
        lost = sum(1 for rel in before if rel not in after and not (kind == "delete" and acted and rel == rel_name))
        changed = 0
        for rel, v in before.items():
            if rel in after and after[rel][0] != v[0] and after[rel][0] not in racer_bytes:
                changed += 1
        newest_lost = 0
        if written:
            newest = sha(written[-1])
            beside = [after.get(os.path.relpath(os.path.join(folder, n), root), (None,))[0] for n in os.listdir(folder)
                      if not is_temporary(n)]
            beside += list(temporary_now.values())
            if newest not in beside:
                newest_lost = 1
        self.run(root).wait()
        spare, kept = leftovers(*snapshot(root))
        result = {
            "names lost": lost,
            "contents changed": changed,
            "newest saves lost": newest_lost,
            "files outside changed": sum(1 for rel, v in out_before.items() if out_after.get(rel, (None,) * 3)[:2] != v[:2]),
            "leftovers": spare,
            "kept": kept,
            "missed": 0 if acted else 1,
        }
        shutil.rmtree(base)
        return result

    def owner_trial(self):
        base, root, outside = self.fresh()
        copy = self.pair_tree(root, outside)
        first = os.path.join(root, "Slot 1", "save.dat")
        before, _ = snapshot(root)
        out_before, _ = snapshot(outside)
        own = {rel: metadata(os.path.join(root, rel)) for rel in before}
        which, label, give = random.choice(GIVEN)
        target = copy if which == "copy" else first
        moment = random.choice([(c, k) for c in REPLACE_CALLS for k in range(2)])
        inject = ["%s:delay_enter=%d:delay_exit=%d:when=1..2" % (c, self.delay_us, self.delay_us) for c in REPLACE_CALLS]
        proc = self.run(root, inject=inject)
        done = threading.Event()
        given = {}  # rel -> (inode, what it shows) for the names of the file given to, then
        order = {self.numbers[c]: c for c in REPLACE_CALLS}

        def racer():
            for nr, count in self.stops(proc.pid, done):
                if nr in order and (order[nr], count) == moment:
                    give(target)
                    ino = os.lstat(target).st_ino
                    shown = metadata(target)
                    for dirpath, _, names in os.walk(root):
                        for n in names:
                            path = os.path.join(dirpath, n)
                            if not is_temporary(n) and os.lstat(path).st_ino == ino:
                                given[os.path.relpath(path, root)] = (ino, shown)
                    return

        thread = threading.Thread(target=racer)
        thread.start()
        proc.wait()
        done.set()
        thread.join()
        after, temporary = snapshot(root)
        out_after, _ = snapshot(outside)
        # After one more, undisturbed run, which must not hand anything across either.
        self.run(root).wait()
        # A name of the file given to, then, is still one, showing what was given, or holds
        # its own file again as it was (put back, when what was given came through it while
        # it named the first file); any other name shows what it showed before the run,
        # linked to a first file that showed the same or not.
        handed = 0
        for rel in before:
            path = os.path.join(root, rel)
            if not os.path.lexists(path):
                continue
            ino = os.lstat(path).st_ino
            if rel in given and ino == given[rel][0]:
                expected = given[rel][1]
            elif rel in given and ino != before[rel][1]:
                expected = "its own file"  # a name given to may be put back, not linked elsewhere
            else:
                expected = own[rel]
            if metadata(path) != expected:
                handed += 1
                print("  trial %d: %s of the %s at %s %d: %s shows %r, not %r" %
                      (self.trial, label, which, moment[0], moment[1], rel, metadata(path), expected),
                      file=sys.stderr)
        spare, kept = leftovers(*snapshot(root))
        result = {
            "names lost": sum(1 for rel in before if rel not in after),
            "contents changed": sum(1 for rel, v in before.items() if rel in after and after[rel][0] != v[0]),
            "newest saves lost": 0,
            "files outside changed": sum(1 for rel, v in out_before.items() if out_after.get(rel, (None,) * 3)[:2] != v[:2]),
            "metadata handed": handed,
            "leftovers": spare,
            "kept": kept,
            "missed": 0 if given else 1,
        }
        shutil.rmtree(base)
        return result

    def moved_trial(self, opens):
        base, root, outside = self.fresh()
        self.moved_tree(root, outside)
        before, _ = snapshot(root)
        out_before, _ = snapshot(outside)
        nth = random.randint(1, opens)
        proc = self.run(root, inject=["openat:delay_enter=%d:when=%d" % (self.delay_us, nth)])
        done = threading.Event()
        moved = {}

        def racer():
            for _ in self.stops(proc.pid, done):
                sub = os.path.join(root, "Slot 2", "sub")
                state, _ = snapshot(sub)
                os.rename(sub, os.path.join(outside, "sub"))
                moved.update({os.path.join("sub", rel): v for rel, v in state.items()})
                return

        thread = threading.Thread(target=racer)
        thread.start()
        proc.wait()
        done.set()
        thread.join()
        after, temporary = snapshot(root)
        out_after, out_temporary = snapshot(outside)
        expected_outside = dict(out_before)
        expected_outside.update(moved)
        gone = {os.path.join("Slot 2", rel) for rel in moved}
        result = {
            "names lost": sum(1 for rel in before if rel not in after and rel not in gone),
            "contents changed": sum(1 for rel, v in before.items() if rel in after and after[rel][0] != v[0]),
            "newest saves lost": 0,
            "files outside changed": sum(1 for rel, v in expected_outside.items()
                                         if out_after.get(rel, (None,) * 3)[:2] != v[:2]) + len(out_temporary),
            "leftovers": leftovers(after, temporary)[0],
            "kept": leftovers(after, temporary)[1],
            "missed": 0 if moved else 1,
        }
        shutil.rmtree(base)
        return result


class PlanChange:
    """One plan-change trial: the changes made while hvsave's question waits."""

    def __init__(self, stress):
        self.stress = stress

    def files(self, root):
        found = []
        for dirpath, _, filenames in os.walk(root):
            for name in filenames:
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                if not is_temporary(name):
                    found.append(rel)
        return sorted(found)

    def change(self, root, outside, expected, newest, moved, added, trial):
        files = self.files(root)
        if not files:
            return
        how = random.choice(["rename-over", "write", "write-same", "move-out", "delete", "add"])
        rel = random.choice(files)
        path = os.path.join(root, rel)
        data = ("newer save %d of trial %d\n" % (len(newest), trial)).encode() * random.choice([1, 70, 300])
        if how == "rename-over":
            write(path + ".new", data)
            os.rename(path + ".new", path)
            expected[rel] = newest[rel] = sha(data)
        elif how == "write":
            with open(path, "r+b") as f:
                f.write(data)
                f.truncate()
            expected[rel] = newest[rel] = sha(data)
        elif how == "write-same":
            with open(path, "rb") as f:
                old = f.read()
            with open(path, "r+b") as f:
                f.write(old)
        elif how == "move-out":
            folder = os.path.dirname(rel)
            if not folder:
                return
            top = folder.split(os.sep)[0] if random.random() < 0.5 else folder
            to = os.path.join(outside, "moved %d" % len(moved))
            os.rename(os.path.join(root, top), to)
            for r in [r for r in expected if r == top or r.startswith(top + os.sep)]:
                moved[os.path.join(os.path.basename(to), os.path.relpath(r, top))] = expected.pop(r)
                newest.pop(r, None)
                added.discard(r)
        elif how == "delete":
            os.unlink(path)
            expected.pop(rel, None)
            newest.pop(rel, None)
            added.discard(rel)
        elif how == "add":
            with open(path, "rb") as f:
                old = f.read()
            new = os.path.join("Slot %d" % random.randint(1, 4), "new %d.dat" % len(added))
            if new in expected:
                return
            write(os.path.join(root, new), old)
            expected[new] = sha(old)
            added.add(new)

    def trial(self):
        stress = self.stress
        base, root, outside = stress.fresh()
        stress.save_tree(root, outside)
        before, _ = snapshot(root)
        expected = {rel: v[0] for rel, v in before.items()}
        newest, moved, added = {}, {}, set()
        proc = subprocess.Popen([stress.hvsave, root + "/"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        asked = b""
        while not asked.endswith(b"[y/N] "):
            got = os.read(proc.stderr.fileno(), 4096)
            if not got:
                break
            asked += got
        if asked.endswith(b"[y/N] "):
            for _ in range(random.randint(1, 4)):
                self.change(root, outside, expected, newest, moved, added, stress.trial)
        out_before, _ = snapshot(outside)
        proc.stdin.write(b"y\n")
        proc.stdin.close()
        proc.stderr.read()
        status = proc.wait()
        if status != 0:
            print("  plan-change trial %d: hvsave ended with status %d" % (stress.trial, status), file=sys.stderr)
        after, _ = snapshot(root)
        out_after, out_temporary = snapshot(outside)
        stress.run(root).wait()
        spare, kept = leftovers(*snapshot(root))
        changed = sum(1 for rel, d in expected.items() if rel in after and after[rel][0] != d and rel not in newest)
        # A new file is left for the next run: it shares its file with no other name.
        changed += sum(1 for rel in added if rel in after and after[rel][2] != 1)
        result = {
            "names lost": sum(1 for rel in expected if rel not in after),
            "contents changed": changed,
            "newest saves lost": sum(1 for rel, d in newest.items() if after.get(rel, (None,))[0] != d),
            "files outside changed": sum(1 for rel, v in out_before.items()
                                         if out_after.get(rel, (None,) * 3)[:2] != v[:2]) + len(out_temporary),
            "leftovers": spare,
            "kept": kept,
            "missed": 0 if asked.endswith(b"[y/N] ") and status == 0 else 1,
        }
        shutil.rmtree(base)
        return result


COLUMNS = ["names lost", "contents changed", "newest saves lost", "files outside changed", "metadata handed",
           "leftovers", "kept", "missed"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--hvsave", required=True)
    parser.add_argument("--volume", required=True, help="a folder on a mounted btrfs volume")
    parser.add_argument("-n", type=int, default=20, help="trials of each kind")
    parser.add_argument("--kinds", default="kill,rename-over,write,delete,moved-out,owner,plan-change,"
                        "restore-kill,restore-rename-over,restore-write")
    parser.add_argument("--delay-us", type=int, default=60000, help="length of a pause, in microseconds")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    random.seed(seed)
    stress = Stress(os.path.abspath(args.hvsave), args.volume, args.delay_us)
    kinds = args.kinds.split(",")
    print("seed %d, %d trials of each kind: %s" % (seed, args.n, ", ".join(kinds)), file=sys.stderr)
    kill_threads = stress.worker_calls(stress.save_tree, KILL_CALLS) if "kill" in kinds else []
    restore_threads = stress.worker_calls(stress.save_tree, KILL_CALLS, True) if "restore-kill" in kinds else []
    opens = max(len(t) for t in stress.worker_calls(stress.moved_tree, ["openat"])) if "moved-out" in kinds else 0
    rows = []
    started = time.monotonic()
    for kind in kinds:
        totals = dict.fromkeys(COLUMNS, 0)
        kind_started = time.monotonic()
        for i in range(args.n):
            if kind == "kill":
                r = stress.kill_trial(kill_threads)
            elif kind == "moved-out":
                r = stress.moved_trial(opens)
            elif kind in ("rename-over", "write", "delete"):
                r = stress.race_trial(kind)
            elif kind == "owner":
                r = stress.owner_trial()
            elif kind == "plan-change":
                r = PlanChange(stress).trial()
            elif kind == "restore-kill":
                r = stress.kill_trial(restore_threads, True)
            elif kind in ("restore-rename-over", "restore-write"):
                r = stress.race_trial(kind[len("restore-"):], True)
            else:
                sys.exit("stress.py: unknown kind " + kind)
            for c in COLUMNS:
                totals[c] += r.get(c, 0)
        rows.append((kind, args.n, totals, time.monotonic() - kind_started))
        print("  %s done in %.0f s" % (kind, rows[-1][3]), file=sys.stderr)
    header = "%-19s %7s" % ("kind", "trials") + "".join(" %*s" % (len(c), c) for c in COLUMNS) + " %8s" % "seconds"
    print(header)
    for kind, n, totals, seconds in rows:
        print("%-19s %7d" % (kind, n) + "".join(" %*d" % (len(c), totals[c]) for c in COLUMNS) + " %8.0f" % seconds)
    print("total %.0f s" % (time.monotonic() - started), file=sys.stderr)
    faults = sum(t[c] for _, _, t, _ in rows for c in COLUMNS if c not in ("kept", "missed"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
