"""One method on many files: a local process pool, or a Dask cluster."""

import dataclasses
import os
import socket

import numpy as np

from . import _functions, _methods, _tinct, _workers
from ._errors import ImageError, MaskMismatch, NoPicture
from ._image import _READ, _WRITE, FORMATS, MAX_PIXELS, WRITTEN_NAMES, Image, output_format, read, write
from ._metadata import _count, _fail_level, _flag, _subsampling

WRITTEN, NO_PICTURE, MASK_NOT_APPLIED, UNREADABLE, UNWRITABLE, FAILED = (
    "written", "no picture", "mask not applied", "unreadable", "unwritable", "failed")
# The command's exit status for each outcome.
CODES = {WRITTEN: 0, NO_PICTURE: 1, MASK_NOT_APPLIED: 1, UNREADABLE: 3, UNWRITABLE: 3, FAILED: 3}


@dataclasses.dataclass(frozen=True)
class Outcome:
    """What became of one input: ``status`` is "written", "no picture",
    "mask not applied", "unreadable", "unwritable" or "failed", ``code`` the command's exit
    status for it (0, 1 or 3), ``message`` what the command says on
    standard error (empty when written), ``worker`` the host and process
    that did it."""

    input: str
    output: str
    status: str
    message: str
    worker: str

    @property
    def code(self):
        return CODES[self.status]


Outcome.__module__ = "tinct"


class BatchReport(list):
    """The outcomes in the order of the inputs; ``status`` is the highest
    code, the command's exit status for the whole batch."""

    @property
    def status(self):
        return max((o.code for o in self), default=0)

    @property
    def failed(self):
        return [o for o in self if o.status != WRITTEN]


BatchReport.__module__ = "tinct"


@dataclasses.dataclass(frozen=True)
class _Job:
    method: str
    main: str  # the main picture's Python name
    params: dict
    read: dict  # tinct.read's keywords
    write: dict  # tinct.write's, but format


def _resolve(method):
    if callable(method) and isinstance(getattr(method, "method", None), _methods.Method):
        return method.method
    if isinstance(method, str):
        return _functions.function(method).method
    raise TypeError(f"method: expected a registered name or a tinct function, not {type(method).__name__}")


def _outputs(paths, out_dir, format):
    """Each input's output and its format, named as the command names a
    batch's outputs: the input's file name, with the extension of the
    format when it is given or is not the input's own."""
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise ValueError(f"several inputs need a directory, and {out_dir} is not one")
    chosen = None if format is None else output_format("", format)
    extensions = {name: ext for name, ext, _ in FORMATS}
    writable = {name: w for name, _, w in FORMATS}
    outputs, formats, seen = [], [], set()
    for path in paths:
        name = os.path.basename(path)
        own = _tinct.format_of(path)
        fmt = chosen or own
        if not fmt:
            raise ValueError(f"cannot tell the output format for {path} (give format= {WRITTEN_NAMES})")
        if not writable[fmt]:
            fmt = "png"  # what is read but not written becomes PNG, which keeps every pixel
        if chosen or fmt != own:
            name = os.path.splitext(name)[0] + extensions[fmt]
        out = os.path.join(out_dir, name)
        if out in seen:
            raise ValueError(f"two inputs would both be written to {out}")
        seen.add(out)
        outputs.append(out)
        formats.append(fmt)
    return outputs, formats


def _stat(path):
    try:
        return os.stat(path)
    except OSError:
        return None


def _refuse_overwrites(paths, outputs):
    """A batch writes over its own inputs only when asked to, as the command
    needs --overwrite."""
    inputs = {(s.st_dev, s.st_ino) for s in map(_stat, paths) if s}
    for output in outputs:
        s = _stat(output)
        if s and (s.st_dev, s.st_ino) in inputs:
            raise ValueError(f"{output} is one of the inputs: give overwrite=True to write over them")


def _upright(image):
    """An Image of the call turned as --auto-orient turns it: the pixels as
    shown, the orientation 1. Only pictures among the parameters come here,
    and of them only the pixels reach the output."""
    o = image.orientation
    if o == 1:
        return image
    a = image.array
    if o >= 5:
        a = a.swapaxes(0, 1)  # 5 transposes; 6, 7 and 8 then mirror or flip it
    a = {2: a[:, ::-1], 3: a[::-1, ::-1], 4: a[::-1], 5: a, 6: a[:, ::-1], 7: a[::-1, ::-1], 8: a[::-1]}[o]
    return image.replace(np.ascontiguousarray(a), orientation=1)


def _run(job, path, output, fmt):
    """One file, in whichever process runs it."""
    worker = f"{socket.gethostname()}:{os.getpid()}"
    fn = _functions.function(job.method)
    try:
        image = read(path, **job.read)
    except ImageError as e:
        return Outcome(path, output, UNREADABLE, str(e), worker)
    try:
        result = fn(**{job.main: image}, **job.params)
    except NoPicture as e:
        return Outcome(path, output, NO_PICTURE, f"{path}: {e}", worker)
    except MaskMismatch as e:
        return Outcome(path, output, MASK_NOT_APPLIED, f"{path}: {e}", worker)
    except (MemoryError, ValueError) as e:
        return Outcome(path, output, FAILED, f"{path}: {e}", worker)
    try:
        write(output, result, format=fmt, **job.write)
    except ImageError as e:
        return Outcome(path, output, UNWRITABLE, str(e), worker)
    return Outcome(path, output, WRITTEN, "", worker)


def batch(method, paths, out_dir, *, client=None, jobs=None, format=None, quality=_WRITE["quality"],
          png_compression=_WRITE["png_compression"], lossless=_WRITE["lossless"], subsampling=None,
          max_pixels=MAX_PIXELS, fail_on=_READ["fail_on"], to_srgb=_READ["to_srgb"], auto_orient=False,
          overwrite=False, **params):
    """Runs a method on every file of ``paths`` and writes one output each
    into ``out_dir``, as ``tinct METHOD FILES... -o DIR/`` does.

    ``method`` is a registered name (any case) or a tinct function;
    ``params`` are its other parameters by their Python names, pictures as
    arrays, Images or file paths (read once, here). Outputs take each
    input's file name in ``out_dir`` (created if needed), with the extension
    of ``format`` ("png", "jpg", "tiff" or "webp") when given; a GIF's
    output is a PNG. ``quality``, ``png_compression``, ``lossless`` and
    ``subsampling`` are as for tinct.write, ``max_pixels``, ``fail_on`` and
    ``to_srgb`` as for tinct.read. ``auto_orient`` is ``--auto-orient``:
    every picture of the call is turned upright by its EXIF or TIFF
    orientation first, each input as tinct.read(auto_orient=True) turns it
    (its output then says upright), pictures among ``params`` whether given
    as paths or as Images; an array has no orientation and is used as given.
    An output that is one of the inputs is refused (ValueError, before any
    file is run) unless ``overwrite`` is True, as the command needs
    ``--overwrite``.

    Without ``client`` the files run on a local pool of ``jobs`` processes
    (default: one per core), fresh interpreters that import tinct and not
    the caller's script; with a ``dask.distributed.Client`` they are spread
    over the cluster's workers, which must see the same paths. A file that
    fails is reported while the others go on, and so is a file whose worker
    process ends before it answers ("failed"). Returns a BatchReport.
    """
    m = _resolve(method)
    if m.main_picture < 0:
        raise ValueError(f"{m.name} takes no picture first, so there is nothing to run on files")
    main = m.params[m.main_picture].python_name
    if main in params:
        raise TypeError(f"batch(): {main} comes from each of the paths")
    for p in m.params:
        if p.kind == "progress" and params.get(p.python_name) is not None:
            raise TypeError(f"batch(): {p.python_name}: a batch reports its outcomes, not progress")
    overwrite = _flag(overwrite, "overwrite")
    reading = {"max_pixels": _count(max_pixels, "max_pixels", 1, 2**63 - 1), "fail_on": _fail_level(fail_on),
               "to_srgb": _flag(to_srgb, "to_srgb"), "auto_orient": _flag(auto_orient, "auto_orient")}
    writing = {"quality": _count(quality, "quality", 1, 100),
               "png_compression": _count(png_compression, "png_compression", 0, 9),
               "lossless": _flag(lossless, "lossless"), "subsampling": _subsampling(subsampling)}
    for p in m.params:
        if p.kind == "picture" and isinstance(params.get(p.python_name), (str, os.PathLike)):
            params[p.python_name] = read(params[p.python_name], **reading)
        elif p.kind == "picture" and reading["auto_orient"] and isinstance(params.get(p.python_name), Image):
            params[p.python_name] = _upright(params[p.python_name])
    # Every argument is checked once, here, before any file is touched.
    try:
        m.function.__signature__.bind_partial(**params)
    except TypeError as e:
        raise TypeError(f"batch(): {e}") from None
    _methods.prepare(m, params)
    paths = [os.fspath(p) for p in paths]
    if not paths:
        raise ValueError("batch(): no input files")
    out_dir = os.fspath(out_dir)
    outputs, formats = _outputs(paths, out_dir, format)
    if not overwrite:
        _refuse_overwrites(paths, outputs)
    job = _Job(m.name, main, params, reading, writing)
    os.makedirs(out_dir, exist_ok=True)

    if client is not None:
        shared = client.scatter(job, broadcast=True, hash=False)
        futures = client.map(_run, [shared] * len(paths), paths, outputs, formats, pure=False)
        return BatchReport(client.gather(futures))
    workers = min(jobs or os.cpu_count() or 1, len(paths))
    if workers == 1:
        return BatchReport(map(_run, [job] * len(paths), paths, outputs, formats))
    tasks = list(zip(range(len(paths)), paths, outputs, formats))
    return BatchReport(_workers.run(job, tasks, workers, _ended))


def _ended(task, worker, message):
    _, path, output, _ = task
    return Outcome(path, output, FAILED, f"{path}: {message}", worker)
