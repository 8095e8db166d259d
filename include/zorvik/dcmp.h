/* zorvik: decompression of 2400 bit/s parametric speech into PCM.
 *
 * The one header an application needs. Usable from C99 and C++.
 *
 * Every operation takes a caller-owned DcmpParamBlock and returns a 16-bit
 * status: 0 is success; on failure the record's `detail` field holds a value
 * that says more (the offending value, a requested size, errno, or the status
 * of an inner step). dcmpStatusText() turns any status into a sentence.
 *
 * Records that cross the library boundary are packed and little-endian. On a
 * 32-bit target every address field is 32 bits wide and DcmpParamBlock is
 * exactly 126 bytes. On a 64-bit target the address fields are pointer-sized
 * (DcmpAddress) and the record grows; set recordSize to DCMP_RECORD_SIZE.
 *
 * The calling thread's floating-point environment does not change the
 * samples: every function computes in one of its own (round to nearest, all
 * exceptions masked, no flush-to-zero, x87 at 64-bit precision) and gives
 * the caller's back on return. The application's routines (notify, input,
 * output), the window procedures the message loop dispatches and, on
 * Windows, the thread's hooks and the messages other threads send, which
 * the system delivers from inside the library's window calls, run in the
 * caller's environment; what they change in it stays changed. Exception
 * flags raised by the library's own arithmetic (and by the system's inside
 * those calls) are not reported.
 *
 * recordSize: DCMP_RECORD_SIZE is validated; a 32-bit record of any size from
 * DCMP_RECORD_SIZE_V1 up to it is taken without its value checks (and gets no
 * lastEvent). A 64-bit record must have exactly one of the two sizes; every
 * other size is refused with DCMP_E_RECORD_SIZE. A record that holds an
 * instance is refused by every call that would make one (DCMP_E_HAS_INSTANCE),
 * whatever its size, and the job it holds goes on untouched.
 */
#ifndef ZORVIK_DCMP_H
#define ZORVIK_DCMP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions: callee-cleans (stdcall) and caller-cleans (cdecl) on
 * 32-bit x86, nothing elsewhere. */
#if defined(__i386__) || defined(_M_IX86)
#  if defined(_MSC_VER)
#    define DCMP_STDCALL __stdcall
#    define DCMP_CDECL __cdecl
#  else
#    define DCMP_STDCALL __attribute__((stdcall))
#    define DCMP_CDECL __attribute__((cdecl))
#  endif
#else
#  define DCMP_STDCALL
#  define DCMP_CDECL
#endif

#if defined(_WIN32)
/* The DLL's exports, names and ordinals, come from its .def file alone. */
#  define DCMP_EXPORT
#elif defined(__GNUC__)
#  define DCMP_EXPORT __attribute__((visibility("default")))
#else
#  define DCMP_EXPORT
#endif

/* An address in a record: a file name, a buffer, a routine or a record. */
typedef uintptr_t DcmpAddress;

#if defined(_MSC_VER)
#  pragma pack(push, 1)
#  define DCMP_PACKED
#else
#  define DCMP_PACKED __attribute__((packed))
#endif

/* The parameter record. Fill it with zeros, set recordSize, the type codes
 * and the fields your types need, and leave `instance` at 0.
 * Offsets in the comments are those of the 32-bit layout. */
typedef struct DCMP_PACKED DcmpParamBlock {
    uint16_t recordSize;        /*   0 in: DCMP_RECORD_SIZE (or the older DCMP_RECORD_SIZE_V1) */
    uint8_t reserved2[6];       /*   2 not used by the library */
    uint32_t inputType;         /*   8 in: input stream type code (DCMP_IN_...) */
    DcmpAddress inputSource;    /*  12 in: file name, buffer address or input routine */
    uint32_t inputLength;       /*  16 in/out: bytes in the input buffer */
    uint32_t inputPosition;     /*  20 in/out: offset at which reading resumes */
    uint32_t inputSampleRate;   /*  24 in/out: rate of headerless PCM input; after open, the input's */
    uint16_t inputSampleBytes;  /*  28 in/out: bytes per sample of headerless PCM input (1 or 2) */
    uint32_t outputType;        /*  30 in: output stream type code (DCMP_OUT_...) */
    DcmpAddress outputTarget;   /*  34 in: file name, buffer address or output routine */
    uint32_t outputCapacity;    /*  38 in: capacity of the output buffer in bytes */
    uint32_t outputCount;       /*  42 in/out: bytes placed in the output buffer */
    uint32_t outputSampleRate;  /*  46 in/out: 0 means the input's rate; the rate in use after set-up */
    uint16_t outputSampleBytes; /*  50 in/out: 1 or 2; 0 means 2 (PCM input: the input's); the size in use after set-up */
    uint16_t monotoneSwitch;    /*  52 in: 1 selects the monotone pitch effect (during conversion only) */
    float pitchShift;           /*  54 in: pitch shift in semitones (during conversion only) */
    float monotonePitch;        /*  58 in: monotone pitch in Hz, 70..400 */
    float timeScale;            /*  62 in: duration factor of the output, 0.2..5.0 */
    DcmpAddress pitchMapping;   /*  66 in: DcmpPitchMapping address, or 0 (refused by this codec) */
    uint32_t reserved70;        /*  70 not used by the library */
    uint32_t detail;            /*  74 out: detail value of the last failure */
    uint32_t framesRemaining;   /*  78 in/out: compressed frames still to decode */
    DcmpAddress notifyRoutine;  /*  82 in: DcmpNotifyRoutine, or 0 */
    DcmpAddress instance;       /*  86 out: the library's instance; 0 when none exists */
    uint32_t reserved90;        /*  90 not used by the library */
    uint32_t lastEvent;         /*  94 out: code of the last event reported */
    uint16_t reserved98;        /*  98 not used by the library */
    uint16_t reserved100;       /* 100 in: must be 0 */
    uint8_t reserved102[8];     /* 102 not used by the library */
    uint16_t reserved110;       /* 110 out: receives 0 with every frame event */
    uint16_t synthesisMethod;   /* 112 in/out: 1, 2 or 3; 0 lets set-up choose and write it back */
    uint8_t reserved114[8];     /* 114 not used by the library */
    DcmpAddress segment;        /* 122 in: DcmpSegment address, or 0 */
} DcmpParamBlock;

/* The block exchanged with application input and output routines. */
typedef struct DCMP_PACKED DcmpRoutineBlock {
    uint16_t size;            /*  0 DCMP_ROUTINE_BLOCK_SIZE */
    DcmpAddress data;         /*  2 address of the data bytes */
    uint32_t count;           /*  6 byte count; its meaning depends on the command */
    uint32_t routineValue;    /* 10 the routine's own value, kept between calls (0 at first) */
    DcmpAddress record;       /* 14 the parameter record */
} DcmpRoutineBlock;

/* A segment of an input file to decode (24 bytes, no addresses). */
typedef struct DCMP_PACKED DcmpSegment {
    uint32_t version;         /*  0 must be 1 */
    uint32_t size;            /*  4 must be 24 */
    uint16_t bitOffset;       /*  8 bit (0..7) of the first frame in its first byte */
    uint16_t reserved10;      /* 10 not read */
    uint32_t firstByte;       /* 12 offset of the first frame from the first data byte */
    uint32_t reserved16;      /* 16 not read */
    uint32_t endByte;         /* 20 offset from the first data byte at which input ends */
} DcmpSegment;

/* A pitch-mapping record. This codec refuses it (status 11170, or 151 at
 * set-up); only the field at offset 36 is ever read. */
typedef struct DCMP_PACKED DcmpPitchMapping {
    uint8_t reserved0[36];
    float targetMeanPitch;    /* 36 Hz */
} DcmpPitchMapping;

#if defined(_MSC_VER)
#  pragma pack(pop)
#endif

#define DCMP_RECORD_SIZE ((uint16_t)sizeof(DcmpParamBlock))
/* The older record ends with `instance`. */
#define DCMP_RECORD_SIZE_V1 ((uint16_t)(offsetof(DcmpParamBlock, instance) + sizeof(DcmpAddress)))
#define DCMP_ROUTINE_BLOCK_SIZE ((uint16_t)sizeof(DcmpRoutineBlock))
#define DCMP_SEGMENT_VERSION 1u
#define DCMP_SEGMENT_SIZE 24u

/* Application routines. They run on the thread that drives the instance
 * (the caller's thread; during playback the thread that dispatches the
 * play window's messages) and must not call back into the library for the
 * same record, except dcmpSetVoiceEffects and dcmpIndicateLostFrame from
 * the notify routine. They answer 0 to go on. */
typedef uint16_t(DCMP_STDCALL *DcmpNotifyRoutine)(uint32_t zero, uint32_t event,
                                                 DcmpParamBlock *record);
typedef uint16_t(DCMP_STDCALL *DcmpStreamRoutine)(uint32_t zero, uint32_t command,
                                                 DcmpRoutineBlock *block);

/* Commands sent to application stream routines. */
#define DCMP_ROUTINE_OPEN 40u  /* input: fill the buffer; output: take the header (count = bytes
                                * left: its tail, offered again before the samples) */
#define DCMP_ROUTINE_READ 41u  /* input: deliver more bytes */
#define DCMP_ROUTINE_WRITE 42u /* output: take these bytes; count = bytes taken, 0 fails */
#define DCMP_ROUTINE_CLOSE 43u

/* Stream type codes: bits 16-19 file format (1 WAVE, 2 headerless, 3 AIFF),
 * bits 8-15 medium, bit 0 compressed content. */
#define DCMP_FORMAT_WAVE 1u
#define DCMP_FORMAT_RAW 2u
#define DCMP_FORMAT_AIFF 3u
#define DCMP_MEDIUM_FILE 0x01u
#define DCMP_MEDIUM_BUFFER 0x02u
#define DCMP_MEDIUM_DEVICE 0x04u
#define DCMP_MEDIUM_ROUTINE 0x08u
#define DCMP_MEDIUM_STREAM_BUFFERS 0x11u
#define DCMP_TYPE_FORMAT(code) (((code) >> 16) & 0xFu)
#define DCMP_TYPE_MEDIUM(code) (((code) >> 8) & 0xFFu)
#define DCMP_TYPE_COMPRESSED(code) ((code) & 1u)

#define DCMP_IN_WAVE_FILE 0x10100u               /* WAVE file, PCM */
#define DCMP_IN_WAVE_FILE_COMPRESSED 0x10101u    /* WAVE file, format tag 98 */
#define DCMP_IN_WAVE_BUFFER 0x10200u             /* WAVE image in memory, PCM */
#define DCMP_IN_WAVE_BUFFER_COMPRESSED 0x10201u  /* WAVE image in memory, format tag 98 */
#define DCMP_IN_RAW_FILE 0x20100u                /* headerless PCM file */
#define DCMP_IN_CONTAINER_FILE 0x20101u          /* compressed container file */
#define DCMP_IN_RAW_BUFFER 0x20200u              /* headerless PCM in memory */
#define DCMP_IN_CONTAINER_BUFFER 0x20201u        /* compressed container in memory */
#define DCMP_IN_STREAM_BUFFERS 0x21101u          /* buffers behind a 16-byte stream header */
#define DCMP_IN_AIFF_FILE 0x30100u               /* AIFF or AIFF-C file, PCM */
#define DCMP_IN_AIFF_BUFFER 0x30200u             /* AIFF or AIFF-C image in memory, PCM */
#define DCMP_IN_WAVE_ROUTINE 0x10801u            /* compressed WAVE from a routine */
#define DCMP_IN_CONTAINER_ROUTINE 0x20801u       /* compressed container from a routine */

/* PCM input (bit 0 clear) is converted, not decoded: every whole sample
 * frame of the input goes to the output in order, channels and rate
 * unchanged, only the sample size changing to outputSampleBytes (16 -> 8 bits
 * keeps the top byte + 128; 8 -> 16 bits gives (byte - 128) << 8). A partial
 * sample frame at the end of the input is dropped. An output rate other than
 * the input's is refused with DCMP_E_RATE_MISMATCH (detail: the input's rate);
 * input samples of a size other than 1 or 2 bytes with DCMP_E_INPUT_SAMPLE_BYTES.
 * timeScale, pitchShift, monotoneSwitch, monotonePitch and pitchMapping have
 * no effect and are not validated; dcmpIndicateLostFrame has no effect;
 * framesRemaining is not counted down and no frame event (19) is reported.
 * An echo effect selected with dcmpSetVoiceEffects (between dcmpQelInit and
 * dcmpQelConvert: a whole job reports no event after its effect state exists)
 * applies to the samples written into a memory output, never to its header
 * (8-bit samples as the 16-bit values they stand for). Incremental conversion from memory converts in place (AIFF order)
 * the input bytes each dcmpQelConvert consumes and leaves the others as given. */

#define DCMP_OUT_DEVICE 0x400u                   /* the sound device */
#define DCMP_OUT_DEVICE_WAVE 0x10400u            /* the sound device */
#define DCMP_OUT_WAVE_FILE 0x10100u
#define DCMP_OUT_WAVE_BUFFER 0x10200u
#define DCMP_OUT_RAW_FILE 0x20100u
#define DCMP_OUT_RAW_BUFFER 0x20200u
#define DCMP_OUT_AIFF_FILE 0x30100u              /* AIFF-C file */
#define DCMP_OUT_AIFF_BUFFER 0x30200u            /* AIFF-C image in memory */
#define DCMP_OUT_WAVE_ROUTINE 0x10800u
#define DCMP_OUT_RAW_ROUTINE 0x20800u

/* Events, passed to the notify routine and stored in lastEvent (records of
 * the current size only). */
#define DCMP_EVENT_PLAY_FAILED 10u     /* playback cannot start; detail 506 or 507 */
#define DCMP_EVENT_CONVERT_START 13u
#define DCMP_EVENT_CONVERT_END 14u
#define DCMP_EVENT_PLAY_START 15u
#define DCMP_EVENT_PLAY_END 16u
#define DCMP_EVENT_FRAME 19u           /* a frame is about to be decoded */
#define DCMP_EVENT_DEVICE_FAILED 507u  /* a wave-out request failed */

/* Voice effects for dcmpSetVoiceEffects (8000 Hz):
 *   0 none
 *   1 feedback echo, 12 ms:  y = 0.99 x + 0.76 y[-96]
 *   2 slap-back echo, 100 ms: y = 0.99 x + 0.50 x[-800]
 *   3 single echo, 45 ms:    y = 0.99 x + 0.76 x[-360]
 *   4 feedback echo, 150 ms: y = 0.99 x + 0.45 y[-1200]
 *   5 feedback echo, 275 ms: y = 0.99 x + 0.50 y[-2200]
 * Applied to a memory output buffer when a conversion reaches the end of its
 * input; sums beyond 16 bits saturate. */
#define DCMP_EFFECT_NONE 0u
#define DCMP_EFFECT_MAX 5u

/* Status codes. */
enum {
    DCMP_OK = 0,
    DCMP_S_NEED_INPUT = 91,             /* the frame loop needs more input */
    DCMP_S_OUTPUT_FULL = 92,            /* the output has no room for the next block */
    DCMP_E_ROUTINE_FAILED = 93,         /* an application routine failed */
    DCMP_S_ROUTINE_PAUSE = 94,          /* the input routine asked for a pause */
    DCMP_E_NO_RECORD = 105,
    DCMP_E_RECORD_SIZE = 106,
    DCMP_E_INPUT_TYPE = 114,
    DCMP_E_OUTPUT_TYPE = 115,
    DCMP_E_INPUT_COMMAND = 116,
    DCMP_E_OUTPUT_COMMAND = 117,
    DCMP_E_TIME_SCALE_HIGH = 119,
    DCMP_E_TIME_SCALE_LOW = 120,
    DCMP_E_MONOTONE_HIGH = 121,
    DCMP_E_MONOTONE_LOW = 122,
    DCMP_E_PITCH_SHIFT_HIGH = 123,
    DCMP_E_PITCH_SHIFT_LOW = 124,
    DCMP_E_INPUT_SAMPLE_BYTES = 126,
    DCMP_E_OUTPUT_SAMPLE_BYTES = 127,
    DCMP_E_COMPRESSED_AS_PCM = 128,
    DCMP_E_NO_INSTANCE = 130,
    DCMP_E_SEGMENT_VERSION = 134,
    DCMP_E_NO_INPUT_SAMPLE_BYTES = 135,
    DCMP_E_NO_INPUT_SAMPLE_RATE = 136,
    DCMP_E_INPUT_RATE = 137,
    DCMP_E_OUTPUT_RATE = 138,
    DCMP_E_RATE_WITH_HEADER = 147,
    DCMP_E_SAMPLE_BYTES_WITH_HEADER = 148,
    DCMP_E_RATE_FOR_COMPRESSED = 149,
    DCMP_E_SAMPLE_BYTES_FOR_COMPRESSED = 150,
    DCMP_E_PITCH_EFFECT_AT_SETUP = 151,
    DCMP_E_SEGMENT_SIZE = 154,
    DCMP_E_INSTANCE_TAG = 155,
    DCMP_E_OUTPUT_TAG = 156,
    DCMP_E_INPUT_TAG = 157,
    DCMP_E_HAS_INSTANCE = 162,
    DCMP_E_NOT_DEVICE_OUTPUT = 163,
    DCMP_E_DEVICE_OUTPUT = 164,
    DCMP_E_WAVE_FMT_SIZE = 203,
    DCMP_E_WAVE_FORM = 204,
    DCMP_E_CONTAINER_TAG = 205,
    DCMP_E_CONTAINER_HEADER_SIZE = 206,
    DCMP_S_END_OF_INPUT = 221,
    DCMP_E_READ = 222,                  /* detail: the error number (ENODATA: a memory input with no bytes) */
    DCMP_E_WRITE = 223,                 /* detail: the error number (EFBIG: a WAVE / AIFF-C file past 4 GiB) */
    DCMP_E_OPEN_INPUT = 226,            /* also: no input routine given (detail EINVAL) */
    DCMP_E_CREATE_OUTPUT = 227,         /* also: no output routine given (detail EINVAL) */
    DCMP_E_CLOSE_INPUT = 228,
    DCMP_E_CLOSE_OUTPUT = 229,
    DCMP_E_SEEK = 233,
    DCMP_S_BUFFER_FULL = 238,           /* the memory output is full, or nothing arrived at open */
    DCMP_E_WAVE_RIFX = 303,
    DCMP_E_WAVE_RIFF = 304,
    DCMP_E_AIFF_HEADER = 306,
    DCMP_E_STREAM_HEADER_SIZE = 307,
    DCMP_E_STREAM_HEADER_TAG = 308,
    DCMP_E_NO_MEMORY_SAMPLE_BUFFER = 401,
    DCMP_E_NO_MEMORY_INSTANCE = 402,
    DCMP_E_NO_MEMORY_WAVE_HEADER = 405,
    DCMP_E_NO_MEMORY_INPUT_STREAM = 408,
    DCMP_E_NO_MEMORY_OUTPUT_STREAM = 409,
    DCMP_E_NO_MEMORY_FILE_STREAM = 412,
    DCMP_E_NO_MEMORY_FILE_BUFFER = 414, /* detail: 8192 (a file's read buffer) or 65536 (a written file's buffer) */
    DCMP_E_NO_MEMORY_STAGING_BUFFER = 415,
    DCMP_E_NO_MEMORY_INPUT_ROUTINE_BUFFER = 417,
    DCMP_E_NO_MEMORY_OUTPUT_ROUTINE_BUFFER = 418,
    DCMP_E_CORE = 501,                  /* decoder-core construction failed; detail: why */
    DCMP_E_NO_WINDOW = 503,
    DCMP_E_FRAME = 504,                 /* a frame failed; detail: the inner status */
    DCMP_E_DEVICE_OPEN = 505,
    DCMP_E_DEVICE_PREPARE = 506,
    DCMP_E_DEVICE_REQUEST = 507,
    DCMP_E_STOPPED = 514,               /* the notify routine asked to stop; detail: its answer */
    DCMP_E_RESERVED_FIELD = 1001,
    DCMP_E_FILE_MEDIUM = 1003,
    DCMP_E_WRITE_NOT_FILE = 2345,
    DCMP_E_FILE_SLOT = 4001,
    DCMP_E_FILL_NOT_FILE = 4321,
    DCMP_E_NO_MEMORY_PARAMETERS = 10031,
    DCMP_E_CODEC = 10041,
    DCMP_E_CORE_MODE = 10042,
    DCMP_E_NO_MEMORY_BLOCK_SCRATCH = 10045,
    DCMP_E_CODEC_FRAME = 10050,
    DCMP_E_NO_MEMORY_FRAME_LAYOUT = 11000,
    DCMP_E_SPEED_LOW = 11140,
    DCMP_E_SPEED_HIGH = 11141,
    DCMP_E_PITCH_MAPPING = 11170,
    DCMP_E_NO_MEMORY_NOISE_BANK = 20040,
    DCMP_E_NO_MEMORY_SYNTH_STATE = 21000,
    DCMP_E_NO_MEMORY_FIXED_HARMONICS = 21020,
    DCMP_E_RATE_MISMATCH = 21130,
    DCMP_E_NO_MEMORY_SYNTH_BUFFERS = 30100,
    DCMP_E_NO_MEMORY_INDEX_RECORD = 30110,
    DCMP_E_SYNTH_METHOD = 30122
};

/* Whole job: set up, convert the whole input, tear down. */
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpZorvikDecompress(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelFileToFile(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelBufferToFile(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelFileToBuffer(DcmpParamBlock *record);

/* Playback through the sound device; returns while playback goes on. The
 * calling thread must keep dispatching messages (zorvik/platform.h). */
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpZorvikPlay(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpPlayQelFile(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpPlayQelBuffer(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpZorvikResume(DcmpParamBlock *record);

/* Incremental conversion: Init, Convert as often as needed, Free. */
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelInit(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelConvert(DcmpParamBlock *record);
DCMP_EXPORT uint16_t DCMP_STDCALL dcmpQelFree(DcmpParamBlock *record);

/* Act on a running instance. */
DCMP_EXPORT uint16_t DCMP_CDECL dcmpSetVoiceEffects(DcmpParamBlock *record, uint32_t effect);
DCMP_EXPORT uint16_t DCMP_CDECL dcmpIndicateLostFrame(DcmpParamBlock *record, uint32_t lost);

/* A short English sentence for a status code; never NULL. */
DCMP_EXPORT const char *dcmpStatusText(uint32_t status);

/* The library's version, "MAJOR.MINOR.PATCH". */
DCMP_EXPORT const char *dcmpVersionString(void);

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_DCMP_H */
