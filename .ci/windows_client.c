/* A Windows client of zorvikdcmp.dll and zorvikenc.dll as an application
 * developer builds it from the release zip, with no C runtime at all
 * (lld-link /nodefaultlib, or MinGW): windows_client IN.qel OUT.raw decodes
 * IN to headerless PCM, calling the stdcall entry points through the import
 * library, calls an entry point of the encoder through its own, and exits
 * with the status (3 when the encoder's answer is wrong). The few system calls are declared here: no Windows SDK
 * is needed to build it. */
#include <stddef.h>

#include "zorvik/dcmp.h"
#include "zorvik/enc.h"

#if defined(_M_IX86) || defined(__i386__)
#  define WINAPI_CALL __stdcall
#else
#  define WINAPI_CALL
#endif
__declspec(dllimport) void WINAPI_CALL ExitProcess(unsigned int code);
__declspec(dllimport) char *WINAPI_CALL GetCommandLineA(void);
__declspec(dllimport) void *WINAPI_CALL GetStdHandle(unsigned long which);
__declspec(dllimport) int WINAPI_CALL WriteFile(void *file, const void *data, unsigned long size,
                                                unsigned long *written, void *overlapped);
#define STD_ERROR_HANDLE ((unsigned long)-12)

/* The compiler may call memset for the zero-filled record; volatile keeps
 * it from turning this loop into a call to itself. */
void *memset(void *to, int value, size_t size) {
    volatile unsigned char *p = (volatile unsigned char *)to;
    while (size-- > 0) *p++ = (unsigned char)value;
    return to;
}

#if defined(_MSC_VER)
/* Microsoft's compilers mark a program that uses floating point with it. */
int _fltused = 0;
#endif

static char *nextWord(char *at, char **word) {
    while (*at == ' ' || *at == '\t') ++at;
    *word = at;
    if (*at == '"') {
        *word = ++at;
        while (*at != '\0' && *at != '"') ++at;
    } else {
        while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
    }
    if (*at != '\0') *at++ = '\0';
    return at;
}

static void say(const char *text) {
    unsigned long length = 0, written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, length, &written, 0);
}

int main(void) {
    char *program, *input, *output;
    char *rest = nextWord(nextWord(nextWord(GetCommandLineA(), &program), &input), &output);
    DcmpParamBlock record;
    uint16_t status;
    (void)rest;
    if (*input == '\0' || *output == '\0') {
        say("usage: windows_client IN.qel OUT.raw\n");
        ExitProcess(2);
    }
    memset(&record, 0, sizeof record);
    record.recordSize = DCMP_RECORD_SIZE;
    record.inputType = DCMP_IN_CONTAINER_FILE;
    record.inputSource = (DcmpAddress)input;
    record.outputType = DCMP_OUT_RAW_FILE;
    record.outputTarget = (DcmpAddress)output;
    record.timeScale = 1.0f;
    status = dcmpQelFileToFile(&record);
    if (status != DCMP_OK) {
        say(dcmpStatusText(status));
        say("\n");
    } else if (zencFrameCount(2 * ZENC_FRAME_SAMPLES + 1) != 3) {
        say("zencFrameCount: not one frame for every started 180 samples\n");
        status = 3;
    }
    ExitProcess(status);
    return status;
}
