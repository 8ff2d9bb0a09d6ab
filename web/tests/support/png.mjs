// A PNG taken apart: its chunks in order, the header's fields, the palette's
// bytes and the decoded pixel values, to hold two files to each other.
import { decode } from 'fast-png';

export function pngChunks(bytes) {
  const data = Buffer.from(bytes);
  const signature = '89504e470d0a1a0a';
  if (data.subarray(0, 8).toString('hex') !== signature) throw new Error('not a PNG');
  const chunks = [];
  for (let at = 8; at < data.length; ) {
    const length = data.readUInt32BE(at);
    chunks.push({ type: data.subarray(at + 4, at + 8).toString('latin1'), data: data.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}

export function readIndexedPng(bytes) {
  const chunks = pngChunks(bytes);
  const header = chunks.find((chunk) => chunk.type === 'IHDR').data;
  const palette = chunks.find((chunk) => chunk.type === 'PLTE')?.data;
  const decoded = decode(bytes);
  return {
    // The chunks but for how many IDATs the encoder cut the data into.
    chunkTypes: chunks.map((chunk) => chunk.type).filter((type, i, all) => type !== 'IDAT' || all[i - 1] !== 'IDAT'),
    width: header.readUInt32BE(0),
    height: header.readUInt32BE(4),
    bitDepth: header[8],
    colourType: header[9],
    compression: header[10],
    filter: header[11],
    interlace: header[12],
    palette: palette && Buffer.from(palette),
    indices: Buffer.from(decoded.data),
  };
}
