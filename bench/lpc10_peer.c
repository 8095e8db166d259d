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

/* One direction of the codec: whole frames of `inBytes` in, the bytes of the
 * frames out, through `step` (the state is the codec's). */
typedef struct {
    size_t inBytes;
    int (*step)(void* state, void* out, const void* in, int frames);
    void* state;
} Direction;

static int encodeStep(void* state, void* out, const void* in, int frames) {
    return lpc10_encode((lpc10_encode_state_t*)state, (uint8_t*)out, (const int16_t*)in, frames * FRAME_SAMPLES);
}

static int decodeStep(void* state, void* out, const void* in, int frames) {
    const int samples = lpc10_decode((lpc10_decode_state_t*)state, (int16_t*)out, (const uint8_t*)in,
                                     frames * FRAME_BYTES);
    return samples * (int)sizeof(int16_t);
}

/* 16-bit arrays, so that both the samples and the code bytes may live in them. */
static int convertFile(const Direction* d, FILE* in, FILE* out) {
    static int16_t from[FRAME_SAMPLES * FRAMES_PER_CHUNK];
    static int16_t to[FRAME_SAMPLES * FRAMES_PER_CHUNK];
    size_t got;
    if (d->state == NULL) return 1;
    while ((got = fread(from, d->inBytes, FRAMES_PER_CHUNK, in)) > 0) {
        const int bytes = d->step(d->state, to, from, (int)got);
        if (fwrite(to, 1, (size_t)bytes, out) != (size_t)bytes) return 1;
    }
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
    if (argv[1][0] == 'e') {
        const Direction encode = {FRAME_SAMPLES * 2, encodeStep, lpc10_encode_init(NULL, 0)};
        failed = convertFile(&encode, in, out);
        if (encode.state != NULL) lpc10_encode_free(encode.state);
    } else {
        const Direction decode = {FRAME_BYTES, decodeStep, lpc10_decode_init(NULL, 0)};
        failed = convertFile(&decode, in, out);
        if (decode.state != NULL) lpc10_decode_free(decode.state);
    }
    failed |= fclose(out) != 0;
    fclose(in);
    return failed;
}
