/* The LPC-10 peer of the whole-process benchmark: SpanDSP's LPC-10 codec as
 * a black box, driven the way the zorvik tool is used, file in, file out.
 *
 *   lpc10_peer encode IN.raw OUT.lpc    16-bit 8 kHz PCM to 7-byte frames
 *   lpc10_peer decode IN.lpc OUT.raw    7-byte frames to 16-bit 8 kHz PCM
 *
 * Whole frames only: a partial frame at the end of the input is dropped. */
#include <spandsp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { FRAME_SAMPLES = 180, FRAME_BYTES = 7, FRAMES_PER_CHUNK = 256 };

static int encodeFile(FILE* in, FILE* out) {
    lpc10_encode_state_t* state = lpc10_encode_init(NULL, 0);
    static int16_t pcm[FRAME_SAMPLES * FRAMES_PER_CHUNK];
    static uint8_t code[FRAME_BYTES * FRAMES_PER_CHUNK];
    size_t got;
    if (state == NULL) return 1;
    while ((got = fread(pcm, sizeof pcm[0] * FRAME_SAMPLES, FRAMES_PER_CHUNK, in)) > 0) {
        const int bytes = lpc10_encode(state, code, pcm, (int)(got * FRAME_SAMPLES));
        if (fwrite(code, 1, (size_t)bytes, out) != (size_t)bytes) return 1;
    }
    lpc10_encode_free(state);
    return 0;
}

static int decodeFile(FILE* in, FILE* out) {
    lpc10_decode_state_t* state = lpc10_decode_init(NULL, 0);
    static uint8_t code[FRAME_BYTES * FRAMES_PER_CHUNK];
    static int16_t pcm[FRAME_SAMPLES * FRAMES_PER_CHUNK];
    size_t got;
    if (state == NULL) return 1;
    while ((got = fread(code, FRAME_BYTES, FRAMES_PER_CHUNK, in)) > 0) {
        const int samples = lpc10_decode(state, pcm, code, (int)(got * FRAME_BYTES));
        if (fwrite(pcm, sizeof pcm[0], (size_t)samples, out) != (size_t)samples) return 1;
    }
    lpc10_decode_free(state);
    return 0;
}

int main(int argc, char** argv) {
    FILE* in;
    FILE* out;
    int failed;
    if (argc != 4 || (strcmp(argv[1], "encode") != 0 && strcmp(argv[1], "decode") != 0)) {
        fprintf(stderr, "usage: lpc10_peer encode|decode IN OUT\n");
        return 2;
    }
    in = fopen(argv[2], "rb");
    out = fopen(argv[3], "wb");
    if (in == NULL || out == NULL) {
        perror("lpc10_peer");
        return 1;
    }
    failed = argv[1][0] == 'e' ? encodeFile(in, out) : decodeFile(in, out);
    failed |= fclose(out) != 0;
    fclose(in);
    return failed;
}
