// The screen as the native snapshot writes it: an 8-bit indexed PNG of
// 320 x 200 whose palette is the DAC's 256 colours and whose pixel values
// are the colour indices.
import { encode } from 'fast-png';

import { coloursOfDac } from './dac.js';

export const screenWidth = 320;
export const screenHeight = 200;

export function encodeSnapshot(indices, dac) {
  return encode(
    {
      width: screenWidth,
      height: screenHeight,
      data: Uint8Array.from(indices),
      depth: 8,
      channels: 1,
      palette: coloursOfDac(dac),
    },
    { zlib: { level: 9 } },
  );
}

// mandelview-0001.png, mandelview-0002.png, ...: the names the native window
// gives the snapshots it saves.
export function snapshotName(number) {
  return `mandelview-${String(number).padStart(4, '0')}.png`;
}
