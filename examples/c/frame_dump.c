/* frame_dump: prints the pitch and gain of every frame of a compressed
 * speech file (a container, or a WAVE file holding one) with the zorvik
 * encoder library's frame reader.
 *
 *   cc frame_dump.c $(pkg-config --cflags --libs zorvikenc) -o frame_dump
 *   ./frame_dump speech.qel
 */
#include <stdio.h>
#include <stdlib.h>

#include <zorvik/enc.h>

int main(int argc, char **argv)
{
    FILE *file;
    unsigned char *image = NULL;
    size_t size = 0, got, frames = 0, i;
    uint8_t *fields = NULL;
    uint16_t status;

    if (argc != 2) {
        fprintf(stderr, "usage: %s INPUT\n", argv[0]);
        return 2;
    }
    file = fopen(argv[1], "rb");
    if (file == NULL) {
        fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 1;
    }
    for (;;) {
        unsigned char *grown = (unsigned char *)realloc(image, size + 65536);
        if (grown == NULL)
            break;
        image = grown;
        got = fread(image + size, 1, 65536, file);
        size += got;
        if (got < 65536)
            break;
    }
    fclose(file);

    status = zencReadFrames(image, size, &fields, &frames);
    free(image);
    if (status != ZENC_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], zencStatusText(status));
        return 1;
    }
    for (i = 0; i < frames; ++i) {
        ZencFrameParams params;
        zencFrameParams(fields + i * ZENC_FIELD_COUNT, &params);
        printf("%lu %.2f %.4f\n", (unsigned long)i, params.pitchHz, params.gainLog10);
    }
    zencFree(fields);
    return 0;
}
