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
export function readPicture(path: string): Promise<DecodedPicture>;
export function writePicture(path: string, picture: RgbaPicture, options?: { format?: Format; encoder?: object }): Promise<void>;
