"""The local worker processes of tinct.batch.

Each is a fresh interpreter that imports the package and nothing of the
caller's: a script given on standard input, or one without an ``if __name__
== "__main__":`` guard, is never run again in it (process pools that start
by re-running the main module fail there, and a pool whose worker fails to
start waits forever). Jobs and outcomes go over the worker's standard input
and a copy of its standard output as pickles, each after its length; what
the worker prints goes to standard error. A worker that cannot start or
ends before it answers is seen at once, as the end of its pipe.
"""

import os
import pickle
import selectors
import socket
import struct
import subprocess
import sys

_LENGTH = struct.Struct("<Q")
_READY = "ready"


def _send(stream, value):
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    stream.write(_LENGTH.pack(len(data)) + data)
    stream.flush()


def _receive(stream):
    """The next value; EOFError when the other side has gone."""
    head = stream.read(_LENGTH.size)
    if len(head) < _LENGTH.size:
        raise EOFError
    size = _LENGTH.unpack(head)[0]
    data = stream.read(size)
    if len(data) < size:
        raise EOFError
    return pickle.loads(data)


def serve():
    """A worker's life: the job, then files until there are none."""
    answers = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    from . import _batch

    jobs = sys.stdin.buffer
    _send(answers, _READY)
    try:
        job = _receive(jobs)
        while (task := _receive(jobs)) is not None:
            index, path, output, fmt = task
            _send(answers, (index, _batch._run(job, path, output, fmt)))
    except EOFError:
        # The batch ended, or its process did, before it had more for this
        # worker (one that started late may get no job at all): nothing is
        # left to do, and nothing to say on the caller's standard error.
        pass


class _Worker:
    def __init__(self, env):
        self.process = subprocess.Popen(
            [sys.executable, "-c", "from tinct._workers import serve; serve()"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.ready = False
        self.task = None  # the index of the file it runs

    @property
    def name(self):
        return f"{socket.gethostname()}:{self.process.pid}"

    def give(self, value):
        try:
            _send(self.process.stdin, value)
        except (BrokenPipeError, OSError):
            pass  # its end shows on its output

    def stop(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def _environment():
    """The caller's, with the folder this package was imported from first,
    so that a worker imports the same package however the caller found it."""
    env = dict(os.environ)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (here, env.get("PYTHONPATH")) if p)
    return env


def run(job, tasks, count, failed):
    """Runs ``tasks`` (index, path, output, format; the index its place in
    ``tasks``) on ``count`` workers and returns their outcomes in order.
    ``failed(task, worker, message)`` makes the outcome of a file whose
    worker ended before answering, or that no worker was left to run."""
    env = _environment()
    workers = [_Worker(env) for _ in range(count)]
    waiting = list(reversed(tasks))
    outcomes = [None] * len(tasks)
    done = 0
    selector = selectors.DefaultSelector()
    try:
        for w in workers:
            selector.register(w.process.stdout, selectors.EVENT_READ, w)
        while done < len(tasks):
            if not selector.get_map():
                for task in waiting:
                    outcomes[task[0]] = failed(task, "", "no worker process could start or was left to run it")
                break
            for key, _ in selector.select():
                w = key.data
                try:
                    answer = _receive(w.process.stdout)
                except (EOFError, pickle.UnpicklingError):
                    selector.unregister(w.process.stdout)
                    status = w.process.wait()
                    if w.task is not None:
                        message = f"the worker process running it ended (exit status {status})"
                        outcomes[w.task[0]] = failed(w.task, w.name, message)
                        done += 1
                    elif not w.ready:
                        print(f"tinct.batch: a worker process could not start (exit status {status})",
                              file=sys.stderr)
                    w.task = None
                    continue
                if answer == _READY:
                    w.ready = True
                    w.give(job)
                else:
                    index, outcome = answer
                    outcomes[index] = outcome
                    done += 1
                w.task = waiting.pop() if waiting else None
                w.give(w.task)
    finally:
        selector.close()
        for w in workers:
            if w.process.poll() is None and w.task is not None:
                w.process.kill()
            w.stop()
    return outcomes
