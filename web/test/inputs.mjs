// Inputs the tests make from the examples.

// What `zorvik encode` writes to a pipe, from a container whose "QEL!"
// chunk comes first and "QELd" right after: the frame count and the data
// chunk's size left open (2^32 - 1), the frames running to the end.
export function openEnded(bytes) {
  const out = new Uint8Array(bytes);
  const view = new DataView(out.buffer);
  view.setUint32(20, 0xffffffff, true);
  view.setUint32(52, 0xffffffff, true);
  return out;
}
