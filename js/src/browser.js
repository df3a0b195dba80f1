// Files to RGBA pixels and back in a browser or worker, through the
// platform's own codecs: createImageBitmap to decode, an OffscreenCanvas to
// read the pixels and to encode. Colour is taken as the file holds it (no
// colour-space conversion, no premultiplication), as the command reads it.
export async function decodeBlob(blob) {
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

// A Blob of the picture in `type` ("image/png", "image/jpeg", "image/webp").
export async function encodeBlob(picture, type = 'image/png', quality) {
  const canvas = new OffscreenCanvas(picture.width, picture.height);
  const data = picture instanceof ImageData ? picture : new ImageData(new Uint8ClampedArray(picture.data), picture.width, picture.height);
  canvas.getContext('2d').putImageData(data, 0, 0);
  return canvas.convertToBlob({ type, quality });
}
