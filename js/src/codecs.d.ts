import type { RgbaPicture } from './index.js';
export interface DecodedPicture {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}
export type Format = 'png' | 'jpeg' | 'webp';
export function formatOfBytes(bytes: Uint8Array): Format | null;
export function formatOfPath(path: string): Format | null;
export function decodePicture(bytes: Uint8Array): Promise<DecodedPicture>;
export function encodePicture(picture: RgbaPicture, format: Format, options?: object): Promise<Uint8Array>;
/** `-` reads standard input. */
export function readPicture(path: string): Promise<DecodedPicture>;
/** `-` writes standard output; a file is written beside itself and renamed over the old one. */
export function writePicture(path: string, picture: RgbaPicture, options?: { format?: Format; encoder?: object }): Promise<void>;
/** Throws, naming the file, where `path` cannot be written (an existing file the caller may not write, a missing or closed folder). */
export function checkWritable(path: string): Promise<void>;
