// Mode 13h on the page: a <canvas> whose backing store is the 320 x 200
// screen, each pixel its colour index shown through the DAC's colours. The
// page scales it (CSS) with sharp pixels.
import { coloursOfDac } from './dac.js';
import { screenHeight, screenWidth } from './snapshot.js';

export function createPicture(canvas) {
  canvas.width = screenWidth;
  canvas.height = screenHeight;
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(screenWidth, screenHeight);
  const texels = new Uint32Array(image.data.buffer);
  // RGBA words in the byte order of the platform, as ImageData holds them.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  let colours = new Uint32Array(256);
  let screen = null; // { pixels, dac }: views of the program's screen

  function present(left, top, right, bottom) {
    for (let row = top; row <= bottom; ++row) {
      const start = row * screenWidth;
      for (let column = left; column <= right; ++column) {
        texels[start + column] = colours[screen.pixels[start + column]];
      }
    }
    context.putImageData(image, 0, 0, left, top, right - left + 1, bottom - top + 1);
  }

  return {
    show(pixels, dac) {
      screen = { pixels, dac };
      colours = Uint32Array.from(coloursOfDac(dac), ([r, g, b]) =>
        littleEndian ? ((0xff << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0,
      );
      present(0, 0, screenWidth - 1, screenHeight - 1);
    },
    present,
    // The screen as it stands: copies of its indices and DAC bytes, or null
    // before the first switch to the picture.
    contents() {
      return screen && { indices: screen.pixels.slice(), dac: screen.dac.slice() };
    },
  };
}
