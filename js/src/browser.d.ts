import type { RgbaPicture } from './index.js';
export function decodeBlob(blob: Blob): Promise<ImageData>;
export function encodeBlob(picture: RgbaPicture | ImageData, type?: string, quality?: number): Promise<Blob>;
