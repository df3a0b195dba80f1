// OnProgress relayed to a caller's callback (value, total).

// The first exception the callback throws is kept for after the call,
// which runs to its end, and the callback is not called again: an
// exception must not unwind through the module's frames.
export class ProgressRelay {
  constructor(fn) {
    this.fn = fn;
    this.error = undefined;
    this.failed = false;
  }
  call(value, total) {
    if (this.failed) return;
    try {
      this.fn(value, total);
    } catch (e) {
      this.failed = true;
      this.error = e;
    }
  }
  raise() {
    if (this.failed) throw this.error;
  }
}

// A call made band by band reports as the call on the whole picture: a
// band's rows counted from the picture's top, out of its height, and the
// report of a band's end (its rows out of its rows) only at the last. The
// methods report every 20th row, so bands of a multiple of 20 rows report
// the rows the whole call does. Until `release()`, reports are held back:
// the first band may be given up for a whole call.
export class BandProgress {
  constructor(relay, height) {
    this.relay = relay;
    this.height = height;
    this.top = 0;
    this.last = false;
    this.held = [];
  }
  band(top, last) {
    this.top = top;
    this.last = last;
  }
  call(value, total) {
    if (value === total && !this.last) return;
    const report = [value === total ? this.height : this.top + value, this.height];
    if (this.held) this.held.push(report);
    else this.relay.call(...report);
  }
  release() {
    for (const report of this.held) this.relay.call(...report);
    this.held = null;
  }
}
