// Types of the tinct package. Pictures are RGBA bytes: ImageData or any
// {data, width, height}; a one-bit picture (a mask, most often) may be
// booleans, true for black.

export interface RgbaPicture {
  data: Uint8ClampedArray | Uint8Array;
  width: number;
  height: number;
}
export type BooleanPicture = boolean[][] | { data: boolean[]; width: number; height: number };
export type PictureInput = RgbaPicture | ImageDataLike | BooleanPicture;
interface ImageDataLike {
  readonly data: Uint8ClampedArray;
  readonly width: number;
  readonly height: number;
}

/** A method's result: ImageData where the platform has it; `depth` is the host picture's bits per pixel. */
export interface Result {
  data: Uint8ClampedArray;
  width: number;
  height: number;
  depth: 1 | 8 | 16 | 24 | 32;
}

export type Depth = 1 | 8 | 16 | 24 | 32;
export type Point = [number, number] | { x: number; y: number };
export type Progress = (value: number, total: number) => void;

interface Common {
  /**
   * A mask the method will not apply (smaller than the picture, or of a depth it applies no mask
   * at): "error" (default) throws a RangeError before the call, saying why; "keep" calls the
   * method anyway and gives what it returns, with a warning.
   */
  maskMismatch?: 'error' | 'keep';
  /** With maskMismatch "keep": each mask the method will not apply, said in the package's names (default: a MaskWarning or console.warn). */
  onWarning?: (line: string) => void;
  /**
   * Where a result of the main picture's size is written (not the picture itself): an image
   * (without a copy), or the RGBA bytes of an ordinary picture of that size, such as an ImageData
   * kept from call to call (no new array to allocate). It is then the result, with `depth`.
   */
  into?: TinctImage | RgbaPicture;
}

/**
 * RGBA pixels in a module instance's memory (Tinct.image): methods take them and write their
 * result without a copy. A method called on one gives a TinctImage (or `into`). `data` is a
 * view on the module's memory, made again when the memory grows: read it anew after a call.
 */
export declare class TinctImage {
  readonly data: Uint8ClampedArray;
  readonly width: number;
  readonly height: number;
  readonly ptr: number;
  depth?: Depth;
  /** Gives the memory back; the image must not be used after. */
  free(): void;
}
interface EveryDepth {
  /** The depth every picture is made at (default 32; booleans at one bit where the method applies one-bit masks). */
  depth?: Depth;
}

export interface InvertPictureOptions extends Common, EveryDepth {
  mask?: PictureInput;
  maskDepth?: Depth;
  pDepth?: Depth;
  progress?: Progress;
}
export interface GrayScaleOptions extends Common, EveryDepth {
  grayscaleTypeValue: number;
  mask?: PictureInput;
  maskDepth?: Depth;
  srcDepth?: Depth;
  progress?: Progress;
}
export interface ValueOptions extends Common, EveryDepth {
  value: number;
  mask?: PictureInput;
  maskDepth?: Depth;
  srcDepth?: Depth;
  progress?: Progress;
}
export interface SepiaOptions extends Common, EveryDepth {
  value: number;
  mask?: PictureInput;
  maskDepth?: Depth;
  sourceDepth?: Depth;
  progress?: Progress;
}
export interface ColorFilterOptions extends Common, EveryDepth {
  red: number;
  green: number;
  blue: number;
  mask?: PictureInput;
  maskDepth?: Depth;
  srcDepth?: Depth;
  progress?: Progress;
}
export interface BlendOptions extends Common, EveryDepth {
  fillPicture: PictureInput;
  opacity: number;
  fillMask?: PictureInput;
  location?: Point;
  size?: Point;
  srcDepth?: Depth;
  fillPictureDepth?: Depth;
  fillMaskDepth?: Depth;
  /** "mask" (default): the fill picture's transparency is its mask when none is given; "ignore": it is not. */
  fillAlpha?: 'mask' | 'ignore';
  progress?: Progress;
}
export interface EnsurePictureBitsOptions extends Common {
  depth: number;
  srcDepth?: Depth;
}
export interface EnsurePictureCompatibleOptions extends Common, EveryDepth {
  srcDepth?: Depth;
}

/** A picture given a band of rows at a time. */
export interface BandSource {
  width: number;
  height: number;
  bands: Iterable<RgbaPicture> | AsyncIterable<RgbaPicture>;
}
export interface Band extends Result {
  /** The band's first row in the whole picture. */
  top: number;
}
/** In bands, a mask of the picture may also be a function giving each band's. */
type Banded<O> = { [K in keyof O]: K extends 'mask' ? PictureInput | ((top: number, rows: number) => PictureInput) : O[K] };

export interface MethodFunction<O> {
  (picture: PictureInput | null, options: O): Result;
  /** The method on each band of a picture too large for memory; yields the result's bands in order. */
  strips(source: BandSource, options: Banded<O>): AsyncGenerator<Band>;
  readonly method: MethodDescription;
}

export interface ParamDescription {
  name: string;
  typeName: string;
  kind: 'picture' | 'point' | 'integer' | 'double' | 'progress' | 'nil';
  serves: number;
  oneBitOnly: boolean;
  overlaid: number;
  text: string;
  rules: {
    range?: [number, number];
    clamp?: [number, number];
    choices?: number[];
    required: boolean;
    depths?: number[];
    sameDepthAs?: string;
  };
}
export interface MethodDescription {
  name: string;
  declaration: string;
  result: string;
  mainPicture: number;
  summary: string;
  maskDepths: number[];
  maskCroppedBy: string;
  depthsIgnoringMask: number[];
  strips: { strips: boolean; shiftedPoint: string; longestSide: number };
  params: ParamDescription[];
}

/** A mask the method would not apply, so the call was not made (see maskMismatch); `reasons` says why. */
export class MaskMismatch extends RangeError {
  readonly reasons: string[];
}

/** A method returned nil; `reason` says why as far as the arguments tell. */
export class NoPicture extends Error {
  readonly method: string;
  readonly reason: string;
}

export class Tinct {
  readonly methods: MethodDescription[];
  readonly depths: number[];
  readonly invertPicture: MethodFunction<InvertPictureOptions>;
  readonly grayScale: MethodFunction<GrayScaleOptions>;
  readonly brightness: MethodFunction<ValueOptions>;
  readonly contrast: MethodFunction<ValueOptions>;
  readonly colorFilter: MethodFunction<ColorFilterOptions>;
  readonly blend: MethodFunction<BlendOptions>;
  readonly sepia: MethodFunction<SepiaOptions>;
  readonly ensurePictureBits: MethodFunction<EnsurePictureBitsOptions>;
  readonly ensurePictureCompatible: MethodFunction<EnsurePictureCompatibleOptions>;
  method(name: string): MethodDescription;
  call(method: MethodDescription, picture: PictureInput | null, options: object): Result;
  /**
   * Rows of each band that an ordinary picture goes to the module in, for the methods that may go
   * in bands: undefined (default) for about 256 KB of the picture written into a target given as
   * `into` when it is the call's only picture, else about 4 MB; 0 for whole pictures only.
   */
  bandRows: number | undefined;
  /** Bytes of the module's memory now. */
  heapBytes(): number;
  /** A new image in the module's memory, transparent black or a copy of `data` (RGBA bytes). */
  image(width: number, height: number, data?: ArrayLike<number>): TinctImage;
}

/** A new instance: its own memory and host. */
export function load(options?: { wasmBinary?: ArrayBuffer | Uint8Array }): Promise<Tinct>;
/** Loads the instance that the functions below use. */
export function init(options?: { wasmBinary?: ArrayBuffer | Uint8Array }): Promise<Tinct>;
export function camelCase(name: string): string;

export const invertPicture: (picture: PictureInput | null, options?: InvertPictureOptions) => Result;
export const grayScale: (picture: PictureInput | null, options: GrayScaleOptions) => Result;
export const brightness: (picture: PictureInput | null, options: ValueOptions) => Result;
export const contrast: (picture: PictureInput | null, options: ValueOptions) => Result;
export const colorFilter: (picture: PictureInput | null, options: ColorFilterOptions) => Result;
export const blend: (picture: PictureInput | null, options: BlendOptions) => Result;
export const sepia: (picture: PictureInput | null, options: SepiaOptions) => Result;
export const ensurePictureBits: (picture: PictureInput | null, options: EnsurePictureBitsOptions) => Result;
export const ensurePictureCompatible: (picture: PictureInput | null, options?: EnsurePictureCompatibleOptions) => Result;
