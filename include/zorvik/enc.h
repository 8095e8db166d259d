/* zorvik encoder: 8000 Hz speech into 2400 bit/s parametric frames.
 *
 * The encoder is the decoder's counterpart: it analyses speech in frames of
 * 180 samples and chooses, for every frame, the fourteen index fields that
 * the zorvik decoder turns into the closest speech. Usable from C99 and C++.
 *
 * Every operation returns a 16-bit status, 0 for success; zencStatusText()
 * turns any status into a sentence. The library keeps no global state
 * besides constant tables built once per process; calls on different data
 * may run on different threads at the same time. The calling thread's
 * floating-point environment does not change the results: every function
 * computes in one of its own (round to nearest, exceptions masked, no
 * flush-to-zero, x87 at 64-bit precision) and gives the caller's back.
 *
 * Typical use:
 *   zencReadAudio(fileBytes, size, NULL, &pcm, &count);   any WAVE/AIFF/raw input
 *   zencEncode(pcm, count, ZENC_OUTPUT_CONTAINER, &bytes, &length);
 *   ... write bytes ...
 *   zencFree(bytes); zencFree(pcm);
 */
#ifndef ZORVIK_ENC_H
#define ZORVIK_ENC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  if defined(ZORVIK_BUILDING_ENCODER)
#    define ZENC_EXPORT __declspec(dllexport)
#  else
#    define ZENC_EXPORT
#  endif
#elif defined(__GNUC__)
#  define ZENC_EXPORT __attribute__((visibility("default")))
#else
#  define ZENC_EXPORT
#endif

#define ZENC_SAMPLE_RATE 8000u     /* Hz: the rate the frames describe */
#define ZENC_FRAME_SAMPLES 180u    /* samples per frame (22.5 ms) */
#define ZENC_FIELD_COUNT 14u       /* index fields per frame */
#define ZENC_FRAME_BITS 54u
#define ZENC_CODEC_ID 1284u
#define ZENC_WAVE_FORMAT_TAG 98u   /* WAVE format tag of a wrapped container */

/* Status codes. */
enum {
    ZENC_OK = 0,
    ZENC_E_ARGUMENT = 1,       /* a required pointer is null or a value is out of range */
    ZENC_E_MEMORY = 2,         /* memory could not be obtained */
    ZENC_E_OUTPUT_SPACE = 3,   /* the output buffer is too small */
    ZENC_E_TOO_LONG = 4,       /* the input needs more frames or bytes than a container holds */
    ZENC_E_FORMAT = 5,         /* the input is neither WAVE nor AIFF and no raw format was given */
    ZENC_E_TRUNCATED = 6,      /* a header or chunk runs past the end of the input */
    ZENC_E_SAMPLE_FORMAT = 7,  /* an encoding, sample size or channel count that is not read */
    ZENC_E_RATE = 8,           /* a sample rate below 1000 Hz or beyond 768000 Hz */
    ZENC_E_RESAMPLER = 9,      /* resampling failed or is not available in this build */
    ZENC_STATUS_LAST = 9
};

/* The fields of one frame and what the analysis found. */
typedef struct ZencFrame {
    uint8_t fields[ZENC_FIELD_COUNT]; /* voicing, pitch, gain, ten frequency indices, spare bit */
    float pitchHz;        /* pitch the analysis estimated, Hz; 0 for unvoiced frames */
    float voicedFraction; /* share of 0..3720 Hz judged harmonic (fields[0] / 15) */
    float levelDb;        /* input level of the frame, dB relative to a full-scale sine */
} ZencFrame;

/* Number of frames that `sampleCount` samples at 8000 Hz make: one for
 * every started 180 samples. */
ZENC_EXPORT uint32_t zencFrameCount(size_t sampleCount);

/* Analyses `count` samples at 8000 Hz into zencFrameCount(count) frames.
 * `frames` must hold that many; `frameCapacity` says how many it holds. */
ZENC_EXPORT uint16_t zencAnalyse(const int16_t *samples, size_t count, ZencFrame *frames,
                                 size_t frameCapacity);

/* Output forms. */
#define ZENC_OUTPUT_CONTAINER 0u /* "QEL!" header chunk and "QELd" frames */
#define ZENC_OUTPUT_WAVE 1u      /* the container inside a WAVE file of format tag 98 */

/* Bytes that `frameCount` frames take in the given output form; 0 when the
 * form is unknown or the count does not fit a container. */
ZENC_EXPORT size_t zencOutputSize(uint32_t frameCount, unsigned form);

/* Writes analysed frames in the given form into `out`; `*written` receives
 * the byte count. */
ZENC_EXPORT uint16_t zencWriteOutput(const ZencFrame *frames, uint32_t frameCount, unsigned form,
                                     uint8_t *out, size_t capacity, size_t *written);

/* Analysis and output in one call. `*out` receives a buffer that the caller
 * releases with zencFree; `*outSize` its length. */
ZENC_EXPORT uint16_t zencEncode(const int16_t *samples, size_t count, unsigned form, uint8_t **out,
                                size_t *outSize);

/* How to read input that carries no header. */
typedef struct ZencRawFormat {
    uint32_t sampleRate;     /* Hz */
    uint16_t channels;       /* 1 or more; interleaved */
    uint16_t bytesPerSample; /* 1 (unsigned), 2 (signed little-endian) */
} ZencRawFormat;

/* Turns a file image into mono 16-bit samples at 8000 Hz: WAVE (PCM 8, 16,
 * 24, 32 bit and 32-bit float), AIFF and AIFF-C (uncompressed 8, 16, 24,
 * 32 bit, or "sowt"), recognised by their magic bytes; anything else is
 * read as raw PCM in `raw` when it is given, otherwise refused with
 * ZENC_E_FORMAT. Channels are averaged; other rates are resampled, in
 * pieces (memory beyond the image and the result stays small); rates
 * below 1000 Hz or above 768000 Hz are refused with ZENC_E_RATE.
 * `*samples` is released with zencFree. */
ZENC_EXPORT uint16_t zencReadAudio(const uint8_t *bytes, size_t size, const ZencRawFormat *raw,
                                   int16_t **samples, size_t *count);

/* The decoder's parameters for one frame's fourteen fields. */
typedef struct ZencFrameParams {
    float voicing;      /* voicing fraction, 0 (unvoiced) to 1 (fully voiced) */
    float pitchHz;      /* pitch frequency, Hz */
    float gainLog10;    /* frame gain, base-10 logarithm */
    float lsfHz[10];    /* line spectral frequencies, Hz, ascending */
} ZencFrameParams;

/* Fills `params` for one frame; ZENC_E_ARGUMENT for a null pointer or a
 * field beyond its width. These are the decoder's values for a frame that
 * is heard, not lost (a declared loss replaces them while decoding). */
ZENC_EXPORT uint16_t zencFrameParams(const uint8_t fields[ZENC_FIELD_COUNT], ZencFrameParams *params);

/* Unpacks every whole frame of a container image ("QEL!" chunks, a "QELh"
 * or "qel!" header) or a compressed-WAVE image into *fields (frameCount *
 * ZENC_FIELD_COUNT bytes, allocated, release with zencFree), bounded as
 * the decoder bounds them: by the header's frame count where the form has
 * one, and by the bytes present. The 16-byte "qel!" header is stepped
 * over. A partial frame at the end is not returned. ZENC_E_FORMAT for an
 * image of another kind, ZENC_E_TRUNCATED when a header or chunk is cut. */
ZENC_EXPORT uint16_t zencReadFrames(const void *image, size_t size, uint8_t **fields, size_t *frameCount);

/* Incremental encoding: feed samples (or the bytes of an audio file) as
 * they arrive, take frames or container bytes as they are ready, flush at
 * the end. Memory stays the same whatever the length of the input; frames
 * come out at most about 6 s of input after the samples they describe (the
 * analysis looks ahead and compares frames with their neighbours). The
 * frames are those zencEncode makes of the same input.
 *
 *   ZencStream *s;
 *   zencStreamOpen(ZENC_OUTPUT_CONTAINER, NULL, &s);
 *   for each piece: zencStreamFeedAudio(s, piece, size);
 *                   while (zencStreamTakeBytes(s, buf, sizeof buf, &n) == 0 && n) write(buf, n);
 *   zencStreamFlush(s); take the last bytes as above;
 *   if the output can be rewritten: zencStreamHeader(s, buf, sizeof buf, &n), write at offset 0;
 *   zencStreamClose(s);
 *
 * The header taken first has the frame count 0xFFFFFFFF (and the same in
 * its chunk sizes) and a pitch summary of 0 Hz: the decoder reads such a
 * container to the end of its input. zencStreamHeader gives, after the flush, the header with the real
 * count and pitch summary, of the same size. Frames not taken wait in
 * memory, so take them after every feed to keep it constant. A stream is
 * used from one thread at a time. */
typedef struct ZencStream ZencStream;

#define ZENC_OUTPUT_FRAMES 2u  /* zencStreamOpen: frames through zencStreamTakeFrames, no bytes */

/* `form` is ZENC_OUTPUT_CONTAINER, ZENC_OUTPUT_WAVE or ZENC_OUTPUT_FRAMES;
 * `raw` (may be null, copied) says how zencStreamFeedAudio reads input
 * without a header. *stream is released with zencStreamClose. */
ZENC_EXPORT uint16_t zencStreamOpen(unsigned form, const ZencRawFormat *raw, ZencStream **stream);
/* Samples at 8000 Hz. ZENC_E_TOO_LONG once the frames would not fit the
 * form's 32-bit sizes. Either this or zencStreamFeedAudio, not both. */
ZENC_EXPORT uint16_t zencStreamFeed(ZencStream *stream, const int16_t *samples, size_t count);
/* The bytes of a WAVE, AIFF or raw file, any piece at a time, read as
 * zencReadAudio reads the whole image (the header must end within its
 * first MiB). The samples of a data chunk end where its size says. A call
 * with no bytes makes the stream a file's, so that an empty file fails at
 * the flush as zencReadAudio fails on it. */
ZENC_EXPORT uint16_t zencStreamFeedAudio(ZencStream *stream, const uint8_t *bytes, size_t size);
/* The end of the input: every remaining frame becomes ready. */
ZENC_EXPORT uint16_t zencStreamFlush(ZencStream *stream);
/* Up to `capacity` frames, in order; `*taken` may be 0. */
ZENC_EXPORT uint16_t zencStreamTakeFrames(ZencStream *stream, ZencFrame *frames, size_t capacity, size_t *taken);
/* Up to `capacity` bytes of the output, in order; `*written` is 0 when
 * nothing more is ready (until more is fed, or for good after the flush). */
ZENC_EXPORT uint16_t zencStreamTakeBytes(ZencStream *stream, uint8_t *out, size_t capacity, size_t *written);
/* After the flush and every byte taken: the final header (56 bytes, 112
 * for WAVE). */
ZENC_EXPORT uint16_t zencStreamHeader(const ZencStream *stream, uint8_t *out, size_t capacity, size_t *written);

/* A WAVE or AIFF data size from here up (0x7FFFFFFF, 0xFFFFFFFF and their
 * neighbours) is what writers that stream put in a header whose length they
 * do not know: such a data chunk is read to the end of the input. */
#define ZENC_OPEN_DATA_SIZE 0x7FFF0000u

/* What zencStreamFeedAudio found in the input's header. */
typedef struct ZencInputFacts {
    uint32_t kind;            /* 0 no header seen yet, 1 WAVE, 2 AIFF or AIFF-C, 3 raw */
    uint32_t sampleRate;      /* Hz */
    uint16_t channels;
    uint16_t bitsPerSample;
    uint16_t formatTag;       /* WAVE format tag (an extensible file's sub-format) */
    char compression[5];      /* AIFF-C compression type, NUL-terminated; empty otherwise */
    uint64_t declaredBytes;   /* data bytes the header states; UINT64_MAX for raw input */
    uint64_t dataBytes;       /* data bytes taken so far */
    uint64_t leftoverBytes;   /* bytes of a sample frame the data ended inside (after the flush) */
    uint64_t samples;         /* samples at 8000 Hz handed to the analysis */
} ZencInputFacts;

/* Fills `facts`; also after zencStreamFeedAudio failed on the header, so
 * that a refused encoding can be named. */
ZENC_EXPORT uint16_t zencStreamInputFacts(const ZencStream *stream, ZencInputFacts *facts);
/* Null is ignored. */
ZENC_EXPORT void zencStreamClose(ZencStream *stream);

/* Releases a buffer that the encoder handed out; null is ignored. */
ZENC_EXPORT void zencFree(void *buffer);

/* A short English sentence for every status; never null. */
ZENC_EXPORT const char *zencStatusText(uint16_t status);

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_ENC_H */
