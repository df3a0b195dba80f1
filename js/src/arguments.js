// A call's arguments checked and put in the module's terms, one per
// parameter of the declaration. Type faults throw TypeError and values out
// of their domain RangeError, naming the argument; whether the method
// takes a value is the method's own affair (NoPicture, with its reason).

const INT32_MIN = -(2 ** 31);
const INT32_MAX = 2 ** 31 - 1;

// A method's result was nil; `reason` says why as far as the arguments
// tell (empty when they do not).
// A mask the method would not apply: the call is not made, since its result
// would look like the effect's without being it (maskMismatch: "keep" asks
// for it anyway). `reasons` says why, one line for each such mask.
export class MaskMismatch extends RangeError {
  constructor(reasons) {
    super(reasons.join('; '));
    this.name = 'MaskMismatch';
    this.reasons = reasons;
  }
}

export class NoPicture extends Error {
  constructor(method, reason) {
    super(`${method} returned no picture${reason ? `: ${reason}` : ''}`);
    this.name = 'NoPicture';
    this.method = method;
    this.reason = reason;
  }
}

// "InvertPicture" -> "invertPicture", "Value" -> "value".
export function camelCase(name) {
  return name.charAt(0).toLowerCase() + name.slice(1);
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value === 'object' ? (value.constructor?.name ?? 'object') : typeof value;
}

function integer(value, name) {
  if (typeof value !== 'number' || !Number.isInteger(value))
    throw new TypeError(`${name}: expected an integer, not ${describe(value)}`);
  if (value < INT32_MIN || value > INT32_MAX)
    throw new RangeError(`${name}: ${value} is outside the 32-bit integer range`);
  return value;
}

function point(value, name) {
  const pair = Array.isArray(value) ? value : value && typeof value === 'object' ? [value.x, value.y] : null;
  if (!pair || pair.length !== 2) throw new TypeError(`${name}: expected a point [x, y] or {x, y}, not ${describe(value)}`);
  return { kind: 'point', x: integer(pair[0], `${name}.x`), y: integer(pair[1], `${name}.y`) };
}

function depth(value, name, depths) {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'number' || !Number.isInteger(value))
    throw new TypeError(`${name}: expected a depth in bits, not ${describe(value)}`);
  if (!depths.includes(value))
    throw new RangeError(`${name}: ${value} bits is not a depth the host makes (${depths.slice(0, -1).join(', ')} or ${depths.at(-1)})`);
  return value;
}

function sideOf(value, name, side) {
  if (!Number.isInteger(value) || value < 1)
    throw new RangeError(`${name}: the ${side} must be a whole number of pixels from 1, not ${value}`);
  return value;
}

// A picture: RGBA bytes ({data, width, height}, ImageData among them) or
// booleans for a one-bit picture (true black): rows of booleans, or
// {data, width, height} whose data holds one boolean a pixel.
export function picture(value, name) {
  if (Array.isArray(value) && Array.isArray(value[0])) return booleanRows(value, name);
  if (!value || typeof value !== 'object' || !('data' in value || 'oneBitBytes' in value))
    throw new TypeError(`${name}: expected ImageData, {data, width, height} or rows of booleans, not ${describe(value)}`);
  const width = sideOf(value.width, name, 'width');
  const height = sideOf(value.height, name, 'height');
  const { data } = value;
  const count = width * height;
  if (value.oneBitBytes instanceof Uint8Array && value.oneBitBytes.length === count)
    return { kind: 'picture', bytes: value.oneBitBytes, width, height, oneBit: true };
  if (Array.isArray(data) && typeof data[0] === 'boolean') {
    if (data.length !== count) throw new RangeError(`${name}: ${data.length} booleans for ${width}x${height} pixels`);
    const bytes = new Uint8Array(count);
    for (let i = 0; i < count; ++i) bytes[i] = data[i] === true ? 1 : 0;
    return { kind: 'picture', bytes, width, height, oneBit: true };
  }
  if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array))
    throw new TypeError(`${name}: expected its data as Uint8ClampedArray or Uint8Array of RGBA bytes, or booleans, not ${describe(data)}`);
  if (data.length !== count * 4)
    throw new RangeError(`${name}: ${data.length} bytes for ${width}x${height} RGBA pixels (${count * 4} expected)`);
  return { kind: 'picture', bytes: data, width, height, oneBit: false };
}

function booleanRows(rows, name) {
  const height = rows.length;
  const width = rows[0].length;
  if (width < 1) throw new RangeError(`${name}: rows of no pixels`);
  const bytes = new Uint8Array(width * height);
  rows.forEach((row, y) => {
    if (!Array.isArray(row) || row.length !== width)
      throw new RangeError(`${name}: row ${y} has ${row?.length} pixels, row 0 ${width}`);
    row.forEach((v, x) => {
      if (typeof v !== 'boolean') throw new TypeError(`${name}: row ${y}, pixel ${x} is ${describe(v)}, not a boolean`);
      bytes[y * width + x] = v ? 1 : 0;
    });
  });
  return { kind: 'picture', bytes, width, height, oneBit: true };
}

// What a method's function takes besides its parameters: `depth` for every
// picture (unless a parameter has that name), NAMEDepth for one picture,
// and fillAlpha where a picture's transparency stands in for a mask.
export function extras(method) {
  const names = new Set(method.params.map((p) => camelCase(p.name)));
  const own = new Map();
  method.params.forEach((p, i) => {
    const key = `${camelCase(p.name)}Depth`;
    if (p.kind === 'picture' && !names.has(key)) own.set(i, key);
  });
  return {
    depth: names.has('depth') ? null : 'depth',
    own,
    fillAlpha: method.params.some((p) => p.overlaid >= 0) && !names.has('fillAlpha') ? 'fillAlpha' : null,
  };
}

function value(method, p, v, name) {
  switch (p.kind) {
    case 'integer':
      if (v === undefined) throw new TypeError(`${camelCase(method.name)}: ${name} (${p.typeName}) is required`);
      return { kind: 'integer', value: integer(v, name) };
    case 'double':
      if (v === undefined) throw new TypeError(`${camelCase(method.name)}: ${name} (${p.typeName}) is required`);
      if (typeof v !== 'number') throw new TypeError(`${name}: expected a number, not ${describe(v)}`);
      return { kind: 'double', value: v };
    case 'point':
      return v == null ? null : point(v, name);
    case 'progress':
      if (v == null) return null;
      if (typeof v !== 'function') throw new TypeError(`${name}: expected a function (value, total), not ${describe(v)}`);
      return { kind: 'progress', fn: v };
    default:
      if (v != null) throw new TypeError(`${name}: tinct cannot make ${p.typeName} objects; leave it out`);
      return null;
  }
}

// The checked values of a call: one per parameter (null for nil), the
// depth of every picture or null, whether a picture's transparency stands
// in for its mask left out, and the names the caller knows the parameters by.
export function checkedArguments(method, main, options, depths) {
  if (options === null || typeof options !== 'object')
    throw new TypeError(`${camelCase(method.name)}: expected an object of options, not ${describe(options)}`);
  const shape = extras(method);
  const names = method.params.map((p) => camelCase(p.name));
  const known = new Set([...names, ...shape.own.values(), 'onWarning', 'maskMismatch']);
  if (method.mainPicture >= 0 && !names.includes('into')) known.add('into');
  if (shape.depth) known.add(shape.depth);
  if (shape.fillAlpha) known.add(shape.fillAlpha);
  for (const key of Object.keys(options))
    if (!known.has(key)) throw new TypeError(`${camelCase(method.name)}: no option ${key}; it takes ${[...known].join(', ')}`);
  if (method.mainPicture >= 0 && options[names[method.mainPicture]] !== undefined)
    throw new TypeError(`${camelCase(method.name)}: the picture is given both first and as ${names[method.mainPicture]}`);

  let fillAlpha = false;
  if (shape.fillAlpha) {
    const v = options.fillAlpha ?? 'mask';
    if (typeof v !== 'string') throw new TypeError(`fillAlpha: expected "mask" or "ignore", not ${describe(v)}`);
    if (v !== 'mask' && v !== 'ignore') throw new RangeError(`fillAlpha: expected "mask" or "ignore", not "${v}"`);
    fillAlpha = v === 'mask';
  }
  const keep = options.maskMismatch ?? 'error';
  if (keep !== 'error' && keep !== 'keep')
    throw new RangeError(`maskMismatch: expected "error" or "keep", not ${describe(keep)}`);
  const every = shape.depth ? depth(options.depth, 'depth', depths) : null;
  const values = method.params.map((p, i) => {
    const name = names[i];
    const v = i === method.mainPicture ? main : options[name];
    if (p.kind !== 'picture') return value(method, p, v, name);
    const bits = shape.own.has(i) ? depth(options[shape.own.get(i)], shape.own.get(i), depths) : null;
    if (v == null) return null;
    return { ...picture(v, name), bits };
  });
  return { values, every, fillAlpha, names, keepMaskMismatch: keep === 'keep' };
}
