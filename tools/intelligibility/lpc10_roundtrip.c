/* Encodes raw 16-bit 8000 Hz PCM with SpanDSP's LPC-10 at 2400 bit/s and
 * decodes it again: the peer the intelligibility measure compares against.
 *   lpc10_roundtrip IN.raw OUT.raw */
#include <spandsp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: lpc10_roundtrip IN.raw OUT.raw\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    if (!in || !out) {
        fprintf(stderr, "lpc10_roundtrip: cannot open the files\n");
        return 1;
    }
    lpc10_encode_state_t* enc = lpc10_encode_init(NULL, 1);
    lpc10_decode_state_t* dec = lpc10_decode_init(NULL, 1);
    if (!enc || !dec) return 1;
    int16_t pcm[LPC10_SAMPLES_PER_FRAME];
    uint8_t code[16];
    for (;;) {
        size_t got = fread(pcm, sizeof pcm[0], LPC10_SAMPLES_PER_FRAME, in);
        if (got == 0) break;
        /* The last frame is padded with silence. */
        if (got < LPC10_SAMPLES_PER_FRAME) memset(pcm + got, 0, (LPC10_SAMPLES_PER_FRAME - got) * sizeof pcm[0]);
        int bytes = lpc10_encode(enc, code, pcm, LPC10_SAMPLES_PER_FRAME);
        int samples = lpc10_decode(dec, pcm, code, bytes);
        if (fwrite(pcm, sizeof pcm[0], (size_t)samples, out) != (size_t)samples) return 1;
        if (got < LPC10_SAMPLES_PER_FRAME) break;
    }
    lpc10_encode_free(enc);
    lpc10_decode_free(dec);
    return fclose(out) == 0 && fclose(in) == 0 ? 0 : 1;
}
