/* decode_file: decodes a compressed speech file (a container, or a WAVE file
 * holding one) to a 16-bit WAVE file with the zorvik library.
 *
 *   cc decode_file.c $(pkg-config --cflags --libs zorvik) -o decode_file
 *   ./decode_file speech.qel speech.wav
 */
#include <stdio.h>
#include <string.h>

#include <zorvik/dcmp.h>

/* A WAVE file begins with "RIFF"; anything else is taken as a container. */
static uint32_t input_type(const char *path)
{
    char tag[4] = {0};
    FILE *file = fopen(path, "rb");
    if (file != NULL) {
        if (fread(tag, 1, sizeof tag, file) != sizeof tag)
            tag[0] = 0;
        fclose(file);
    }
    return memcmp(tag, "RIFF", 4) == 0 ? DCMP_IN_WAVE_FILE_COMPRESSED : DCMP_IN_CONTAINER_FILE;
}

int main(int argc, char **argv)
{
    DcmpParamBlock record;
    uint16_t status;

    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT OUTPUT.wav\n", argv[0]);
        return 2;
    }

    memset(&record, 0, sizeof record);
    record.recordSize = DCMP_RECORD_SIZE;
    record.inputType = input_type(argv[1]);
    record.inputSource = (DcmpAddress)argv[1];
    record.outputType = DCMP_OUT_WAVE_FILE;
    record.outputTarget = (DcmpAddress)argv[2];
    record.outputSampleBytes = 2;
    record.timeScale = 1.0f;

    status = dcmpZorvikDecompress(&record);
    if (status != DCMP_OK) {
        fprintf(stderr, "%s: %s (status %u, detail %lu)\n", argv[1], dcmpStatusText(status),
                (unsigned)status, (unsigned long)record.detail);
        return 1;
    }
    printf("%s -> %s\n", argv[1], argv[2]);
    return 0;
}
