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
    // The screen and the colours in locals, which keeps the loop on the
    // engine's fast path: 64,000 pixels in a tenth of a millisecond rather
    // than three.
    const { pixels } = screen;
    const palette = colours;
    for (let row = top; row <= bottom; ++row) {
      const start = row * screenWidth;
      for (let index = start + left; index <= start + right; ++index) {
        texels[index] = palette[pixels[index]];
      }
    }
    context.putImageData(image, 0, 0, left, top, right - left + 1, bottom - top + 1);
  }

  // A black screen drawn once at the start: the canvas has its backing
  // store, and the conversion its compiled code, before the first switch to
  // the picture, which the program's scan waits for.
  screen = { pixels: new Uint8Array(screenWidth * screenHeight), dac: null };
  present(0, 0, screenWidth - 1, screenHeight - 1);
  screen = null;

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
