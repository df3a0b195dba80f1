"""Calls on several threads at once give what one thread gives."""

import concurrent.futures

import numpy as np

import tinct
from conftest import patterned
from tinct import _tinct


def _jobs():
    jobs = []
    for seed, (h, w) in enumerate([(301, 197), (64, 50), (120, 333), (9, 7)]):
        a, b = patterned(h, w, 4, seed=seed), patterned(h, w, seed=seed + 10)
        mask = patterned(h, w, seed=seed + 20)
        jobs += [
            (tinct.invert_picture, (a,), {"mask": mask[..., 0] < 100}),
            (tinct.gray_scale, (b, seed), {"mask": mask}),
            (tinct.brightness, (a, 40), {"depth": 24}),
            (tinct.contrast, (b, -30), {"mask": mask}),
            (tinct.color_filter, (a, 10, -20, 30), {}),
            (tinct.blend, (b, mask, 0.3), {"location": (seed, -seed), "fill_mask": a[..., 0] < 128}),
            (tinct.sepia, (a, 25), {"mask": mask}),
            (tinct.ensure_picture_bits, (b, 8 if seed % 2 else 1), {}),
            (tinct.ensure_picture_compatible, (a,), {"src_depth": 16}),
        ]
    return jobs


def _run(job):
    fn, args, kwargs = job
    reports = []
    result = fn(*args, **kwargs, **({"progress": lambda v, t: reports.append((v, t))}
                                    if "progress" in fn.__signature__.parameters else {}))
    return result, reports


def test_threads_give_what_one_thread_gives():
    jobs = _jobs()
    alone = [_run(job) for job in jobs]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        together = list(pool.map(_run, jobs * 4))
    for i, (result, reports) in enumerate(together):
        want_result, want_reports = alone[i % len(jobs)]
        assert result.dtype == want_result.dtype and np.array_equal(result, want_result), jobs[i % len(jobs)][0]
        assert reports == want_reports
    assert _tinct.host_state() == {"live_objects": 0, "held_locks": "", "misuse": ""}


def test_threads_copying_rgb_rows_keep_their_own_buffers():
    # An RGB invert goes through buffers each thread keeps and lends for its
    # results: pictures of one size on several threads must not meet there.
    pictures = [patterned(h, w, seed=seed) for seed, (h, w) in enumerate([(480, 640), (97, 213), (3, 5)] * 4)]
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        results = list(pool.map(tinct.invert_picture, pictures * 8))
    for i, result in enumerate(results):
        assert np.array_equal(result, 255 - pictures[i % len(pictures)])
    assert _tinct.host_state() == {"live_objects": 0, "held_locks": "", "misuse": ""}
