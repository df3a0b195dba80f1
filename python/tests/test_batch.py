"""tinct.batch against the command's batches: the same files, the same
outcome for each input, on a local pool and on a Dask cluster."""

import os
import shutil
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

import tinct
from conftest import patterned, run_command


@pytest.fixture
def inputs(pictures, tmp_path):
    """Eleven inputs of every kind and format, one unreadable, one missing."""
    d = tmp_path / "in"
    d.mkdir()
    names = []
    for i, source in enumerate(["rgb.png", "rgba.png", "grey.png", "photo.jpg"] * 2 +
                               ["scan.tif", "icon.webp", "anim.gif"]):
        stem, ext = os.path.splitext(source)
        shutil.copy(pictures / source, d / f"{stem}-{i}{ext}")
        names.append(str(d / f"{stem}-{i}{ext}"))
    (d / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n broken")
    return names + [str(d / "broken.png"), str(d / "missing.jpg")]


def command_batch(method, paths, out_dir, *options):
    """The command's status and its errors (its notes left out)."""
    code, _, err = run_command(method, *paths, *options, "-o", f"{out_dir}/")
    said = {line.removeprefix("tinct: ") for line in err.splitlines() if not line.startswith("tinct: note: ")}
    return code, said


def same_files(a, b):
    names = sorted(os.listdir(a))
    assert names == sorted(os.listdir(b))
    for name in names:
        assert (a / name).read_bytes() == (b / name).read_bytes(), name
    return names


def test_local_pool_as_the_command(pictures, inputs, tmp_path):
    code, said = command_batch("Sepia", inputs, tmp_path / "command", "--value", "25", "--mask", pictures / "mask.png",
                               "--quality", "70", "--lossless")
    report = tinct.batch("Sepia", inputs, tmp_path / "package", value=25, mask=str(pictures / "mask.png"), jobs=3,
                         quality=70, lossless=True)
    names = same_files(tmp_path / "command", tmp_path / "package")
    assert len(names) == 11 and "anim-10.png" in names  # a GIF's output is a PNG
    assert [o.input for o in report] == inputs
    assert [o.status for o in report] == ["written"] * 11 + ["unreadable"] * 2
    assert [os.path.basename(o.output) for o in report] == [
        os.path.basename(p).replace(".gif", ".png") for p in inputs]
    assert {o.message for o in report.failed} == said and len(said) == 2
    assert report.status == code == 3
    assert all(o.worker.split(":")[1] != str(os.getpid()) for o in report)


def test_dask_cluster_as_the_command(pictures, inputs, tmp_path):
    distributed = pytest.importorskip("distributed")
    code, said = command_batch("Blend", inputs, tmp_path / "command", "--fillpicture", pictures / "fill.png",
                               "--opacity", "0.7", "--location", "12,-3", "--format", "png")
    fill = tinct.read(pictures / "fill.png")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        report = tinct.batch(tinct.blend, inputs, tmp_path / "package", fill_picture=fill, opacity=0.7,
                             location=(12, -3), format="png", client=client)
        workers = {w["id"] for w in client.scheduler_info()["workers"].values()}
    names = same_files(tmp_path / "command", tmp_path / "package")
    assert len(names) == 11 and all(n.endswith(".png") for n in names)
    assert [o.status for o in report] == ["written"] * 11 + ["unreadable"] * 2
    assert {o.message for o in report.failed} == said
    assert report.status == code == 3
    # Spread over the cluster's two worker processes.
    assert len(workers) == 2 and len({o.worker for o in report}) == 2


def test_no_picture_for_every_file(inputs, tmp_path):
    code, said = command_batch("brightness", inputs[:3], tmp_path / "command", "--value", "300")
    report = tinct.batch("BRIGHTNESS", inputs[:3], tmp_path / "package", value=300, jobs=1)
    assert code == report.status == 1
    assert [o.status for o in report] == ["no picture"] * 3
    assert os.listdir(tmp_path / "package") == os.listdir(tmp_path / "command") == []
    for o in report:
        assert o.message == f"{o.input}: Brightness returned no picture: value 300 is outside -255 to 255"
    # The command gives the same reason, naming the value by its option.
    assert said == {o.message.replace(": value 300", ": --value 300") for o in report}


def test_unwritable_output(pictures, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "rgb.png").mkdir()  # a folder where the output goes
    report = tinct.batch("invertpicture", [str(pictures / "rgb.png"), str(pictures / "grey.png")], out, jobs=1)
    assert [o.status for o in report] == ["unwritable", "written"]
    assert report.status == 3 and str(out / "rgb.png") in report[0].message


@pytest.mark.parametrize("call, error, words", [
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png", p / "x" / "rgb.png"], d, value=20), ValueError,
     "two inputs would both be written to"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png", p / "a.bmp"], d, value=20), ValueError,
     "cannot tell the output format for"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], p / "rgb.png", value=20), ValueError, "is not one"),
    (lambda p, d: tinct.batch("Sepia", [], d, value=20), ValueError, "no input files"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=2**40), ValueError, "value: 1099511627776"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, vlaue=20), TypeError, "unexpected keyword argument 'vlaue'"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, source=p / "rgb.png"), TypeError, "source"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, progress=print), TypeError, "progress"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, mask=p / "missing.png"), tinct.ImageError,
     "cannot open"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, format="gif"), ValueError,
     "format: GIF files are read, not written (png, jpg, tiff or webp)"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, subsampling="411"), ValueError,
     "subsampling: '411' is not 444, 422 or 420"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, fail_on="all"), ValueError, "fail_on: 'all'"),
    (lambda p, d: tinct.batch("Sepia", [p / "rgb.png"], d, value=20, auto_orient="yes"), TypeError,
     "auto_orient: expected True or False"),
    (lambda p, d: tinct.batch("Sepiaa", [p / "rgb.png"], d, value=20), ValueError, "no method Sepiaa"),
    (lambda p, d: tinct.batch(np.mean, [p / "rgb.png"], d), TypeError, "expected a registered name"),
])
def test_refused_before_any_work(pictures, tmp_path, call, error, words):
    with pytest.raises(error) as caught:
        call(pictures, tmp_path / "out")
    assert words in str(caught.value)
    assert not (tmp_path / "out").exists()


def _orientation_exif(orientation):
    """An EXIF block of one entry: Orientation."""
    return bytes([0x4D, 0x4D, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0,
                  0, 0])


@pytest.fixture
def oriented(tmp_path):
    """JPEGs stored turned as cameras store them, one upright PNG, and a
    fill picture stored turned too."""
    d = tmp_path / "oriented"
    d.mkdir()
    names = []
    for i, orientation in enumerate([6, 8, 3, 1]):
        name = d / (f"camera-{orientation}.jpg" if i < 3 else "upright.png")
        tinct.write(name, tinct.Image(patterned(19, 27, seed=i), exif=_orientation_exif(orientation)), quality=95)
        names.append(str(name))
    tinct.write(d / "fill.png", tinct.Image(patterned(11, 7, 4, seed=9), exif=_orientation_exif(5)))
    return names, d / "fill.png"


@pytest.mark.parametrize("runner", ["pool", "dask"])
def test_auto_orient_as_the_command(oriented, tmp_path, runner):
    paths, fill = oriented
    options = ["--fillpicture", fill, "--opacity", "0.6", "--location", "4,9"]
    code, said = command_batch("Blend", paths, tmp_path / "command", *options, "--auto-orient")
    assert code == 0 and not said
    # The fill given as a path is read upright; as an Image read as stored, it is turned.
    for fill_picture in (str(fill), tinct.read(fill)):
        out = tmp_path / "package"
        shutil.rmtree(out, ignore_errors=True)
        keywords = dict(fill_picture=fill_picture, opacity=0.6, location=(4, 9), auto_orient=True)
        if runner == "dask":
            distributed = pytest.importorskip("distributed")
            with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                          dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
                report = tinct.batch("Blend", paths, out, client=client, **keywords)
        else:
            report = tinct.batch("Blend", paths, out, jobs=2, **keywords)
        assert report.status == 0
        same_files(tmp_path / "command", out)
    shown = [tinct.read(tmp_path / "command" / os.path.basename(p)) for p in paths]
    assert [(s.orientation, s.array.shape[:2]) for s in shown] == [(1, (27, 19))] * 2 + [(1, (19, 27))] * 2

    # Without it the pictures are used as stored, as the command uses them.
    command_batch("Blend", paths, tmp_path / "as-stored", *options)
    tinct.batch("Blend", paths, tmp_path / "package-as-stored", fill_picture=str(fill), opacity=0.6,
                location=(4, 9), jobs=1)
    same_files(tmp_path / "as-stored", tmp_path / "package-as-stored")
    assert tinct.read(tmp_path / "as-stored" / "camera-6.jpg").orientation == 6


@pytest.mark.parametrize("orientation", range(1, 9))
def test_a_given_image_turns_as_read_upright(tmp_path, orientation):
    from tinct._batch import _upright

    for kind in [patterned(5, 9, 4, seed=orientation), patterned(5, 9, 1), patterned(5, 9, 1) > 128]:
        tinct.write(tmp_path / "stored.png", tinct.Image(kind, exif=_orientation_exif(orientation)))
        upright = _upright(tinct.read(tmp_path / "stored.png"))
        expected = tinct.read(tmp_path / "stored.png", auto_orient=True)
        assert upright.orientation == 1
        np.testing.assert_array_equal(upright.array, expected.array)
        assert upright.array.flags.c_contiguous


def test_no_writing_over_the_inputs_unless_asked(pictures, tmp_path):
    d = tmp_path / "in"
    d.mkdir()
    for name in ("rgb.png", "grey.png"):
        shutil.copy(pictures / name, d / name)
    paths = [str(d / "rgb.png"), str(d / "grey.png")]
    before = [open(p, "rb").read() for p in paths]
    with pytest.raises(ValueError, match=f"{d / 'rgb.png'} is one of the inputs: give overwrite=True"):
        tinct.batch("InvertPicture", paths, d, jobs=1)
    assert [open(p, "rb").read() for p in paths] == before
    # A link to an input is the input.
    (tmp_path / "out").mkdir()
    os.link(d / "grey.png", tmp_path / "out" / "grey.png")
    with pytest.raises(ValueError, match="is one of the inputs"):
        tinct.batch("InvertPicture", paths, tmp_path / "out", jobs=1)
    report = tinct.batch("InvertPicture", paths, d, jobs=2, overwrite=True)
    assert report.status == 0
    assert np.array_equal(tinct.read(paths[0]).array, 255 - tinct.read(pictures / "rgb.png").array)


SCRIPT = """
import sys
sys.path.insert(0, {path!r})
import tinct
report = tinct.batch("Sepia", {inputs!r}, {out!r}, value=20, jobs=2)
print([o.status for o in report])
"""


def test_a_script_on_standard_input_runs_a_pool(inputs, tmp_path):
    # `python - < script.py`: process pools that re-run the main module in
    # each worker fail there, and waited for ever.
    script = SCRIPT.format(path=os.path.dirname(os.path.dirname(tinct.__file__)), inputs=inputs[:4],
                           out=str(tmp_path / "out"))
    ran = subprocess.run(["/usr/bin/python3", "-"], input=script, capture_output=True, text=True,
                         timeout=120)  # a safety net: the call takes a second
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.strip() == str(["written"] * 4)
    assert sorted(os.listdir(tmp_path / "out")) == sorted(os.path.basename(p) for p in inputs[:4])


def test_a_worker_given_no_job_ends_quietly():
    # A worker that starts after the batch's last file is done finds its
    # input closed before any job: it ends, and says nothing on the caller's
    # standard error.
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(tinct.__file__)))
    ran = subprocess.run(["/usr/bin/python3", "-c", "from tinct._workers import serve; serve()"],
                         stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
    assert (ran.returncode, ran.stderr) == (0, b"")
    assert ran.stdout  # it said it was ready


def test_workers_that_cannot_start(inputs, tmp_path, monkeypatch):
    monkeypatch.setenv("TINCT_PLUGIN", str(tmp_path / "missing.so"))  # each worker's import fails
    report = tinct.batch("Sepia", inputs[:3], tmp_path / "out", value=20, jobs=2)
    assert [o.status for o in report] == ["failed"] * 3
    assert all("no worker process could start" in o.message for o in report)
    assert report.status == 3


def _kill_a_worker_once_it_reads(fifo):
    """Kills the worker that opens `fifo` for reading, once it has."""
    with open(fifo, "wb"):  # returns once a reader has opened it
        while True:
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if int(pid) != os.getpid() and any(
                            os.readlink(f"/proc/{pid}/fd/{fd}") == str(fifo) for fd in os.listdir(f"/proc/{pid}/fd")):
                        os.kill(int(pid), signal.SIGKILL)
                        return
                except OSError:
                    continue
            time.sleep(0.01)


def test_a_worker_that_dies_fails_its_file(inputs, tmp_path):
    fifo = tmp_path / "stuck.png"
    os.mkfifo(fifo)
    killer = threading.Thread(target=_kill_a_worker_once_it_reads, args=(fifo,), daemon=True)
    killer.start()
    paths = [str(fifo)] + inputs[:3]
    report = tinct.batch("Sepia", paths, tmp_path / "out", value=20, jobs=2)
    killer.join(timeout=60)
    assert [o.status for o in report] == ["failed", "written", "written", "written"]
    assert report[0].message == f"{fifo}: the worker process running it ended (exit status -9)"


def test_files_whose_mask_is_not_applied_fail(tmp_path):
    paths = []
    for i, (h, w) in enumerate([(20, 30), (30, 40), (15, 20)]):
        paths.append(str(tmp_path / f"p{i}.png"))
        tinct.write(paths[-1], patterned(h, w, 3, seed=i))
    mask = patterned(20, 30, 3, seed=9)
    report = tinct.batch("Sepia", paths, tmp_path / "out", value=30, mask=mask, jobs=1)
    assert [o.status for o in report] == ["written", "mask not applied", "written"]
    assert report.failed[0].message == (
        f"{paths[1]}: mask (30x20) is smaller than source (40x30): Sepia will not apply it "
        '(mask_mismatch="keep" returns what it gives)')
    assert sorted(os.listdir(tmp_path / "out")) == ["p0.png", "p2.png"]
    tinct.write(tmp_path / "m.png", mask)
    code, said = command_batch("Sepia", paths, tmp_path / "command", "--value", "30", "--mask", tmp_path / "m.png")
    assert code == report.status == 1 and sorted(os.listdir(tmp_path / "command")) == ["p0.png", "p2.png"]
    assert said == {f"{paths[1]}: --mask (30x20) is smaller than the picture (40x30): Sepia will not apply it "
                    "(--mask-mismatch keep writes what it returns)"}
    kept = tinct.batch("Sepia", paths, tmp_path / "kept", value=30, mask=mask, mask_mismatch="keep", jobs=1)
    assert [o.status for o in kept] == ["written"] * 3
