// The DAC's 6-bit levels as 8-bit screen levels, as the native displays and
// the snapshot show them: round(v * 255 / 63).
export function dacTo8bit(level) {
  return Math.floor((level * 255 + 31) / 63);
}

// The 256 colours of the 768 DAC bytes (red, green, blue each) as [r, g, b].
export function coloursOfDac(dac) {
  return Array.from({ length: 256 }, (_, index) => [
    dacTo8bit(dac[3 * index]),
    dacTo8bit(dac[3 * index + 1]),
    dacTo8bit(dac[3 * index + 2]),
  ]);
}
