// Stream objects and the handler protocol shared by every input and output
// handler: open (10), read (20), write (30), close (40).
#pragma once

#include <cstdint>
#include <cstdio>

#include "zorvik/dcmp.h"

namespace zorvik {

inline constexpr std::uint32_t kInputStreamTag = 0xf0000du;
inline constexpr std::uint32_t kOutputStreamTag = 0xd00d00u;

inline constexpr std::uint16_t kCommandOpen = 10;
inline constexpr std::uint16_t kCommandRead = 20;
inline constexpr std::uint16_t kCommandWrite = 30;
inline constexpr std::uint16_t kCommandClose = 40;

inline constexpr std::uint32_t kFileBufferSize = 8192;     // file read buffer and output staging
inline constexpr std::uint32_t kFileWriteBufferSize = 65536;  // the C stream's buffer of a written file
inline constexpr std::uint32_t kRoutineBufferSize = 512;   // routine stream buffers; largest piece handed over

using StreamHandler = std::uint16_t (*)(DcmpParamBlock* record, std::uint16_t command);

// What a header reader found (zero-filled before each header is read).
struct StreamFormat {
    std::uint16_t formatTag;      // 1 PCM WAVE, 98 compressed WAVE, 714 AIFF, 0 headerless
    std::uint16_t channels;
    std::uint16_t bitsPerSample;
    std::uint32_t sampleRate;     // Hz
    std::uint32_t dataOffset;     // first data byte, from the start of the stream
    std::uint32_t dataLength;     // bytes of data
    std::uint16_t blockAlign;     // bytes per sample frame
    std::uint32_t frameCount;     // sample frames
    std::uint32_t bytesPerSecond;
};

inline constexpr std::uint16_t kFormatTagPcm = 1;
inline constexpr std::uint16_t kFormatTagCompressed = 98;
inline constexpr std::uint16_t kFormatTagAiff = 714;

// The file layer's object: a C stdio stream with an 8192-byte read buffer,
// or, written, with a 64 KiB buffer of its own.
struct FileStream {
    std::uint8_t* buffer;       // read buffer (read mode only)
    std::uint32_t capacity;     // 8192 in read mode
    std::uint32_t valid;        // bytes in buffer
    DcmpParamBlock* record;     // for detail values
    std::uint32_t isFile;       // 1
    std::FILE* handle;
    std::uint32_t totalRead;    // bytes read from the file so far
    std::uint16_t atEnd;        // end-of-file seen, or 1 after a failure
    std::uint16_t mode;         // 0 read, 1 write
    char* name;                 // copy of the name (write mode; to delete a failed output)
    std::uint32_t size;         // bytes, measured at open (read mode)
    char* writeBuffer;          // the C stream's buffer, kFileWriteBufferSize bytes (write mode)
};

inline constexpr std::uint16_t kFileRead = 0;
inline constexpr std::uint16_t kFileWrite = 1;

struct InputStream {
    std::uint32_t tag;          // kInputStreamTag
    std::uint8_t* data;         // bytes the frame loop consumes
    std::uint32_t dataEnd;      // file position where the data end; 0 = unknown
    std::uint32_t frameCount;   // sample frames given by the header
    FileStream* file;           // file input only
    std::uint32_t capacity;     // routine buffer size (routine input only)
    std::uint32_t valid;        // bytes in data
    std::uint32_t position;     // next byte to consume
    std::uint16_t atEnd;        // 1 once nothing more can be fetched
    std::uint32_t flags;        // container flags word, kept and not interpreted
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t sampleRate;   // Hz
    std::uint32_t bytesPerSecond;
    std::uint16_t blockAlign;
    std::uint16_t sampleBytes;
    std::uint16_t swapBytes;    // 1 for AIFF input
    std::uint16_t dataOffset;   // low 16 bits of the data offset (segment positioning)
    std::uint32_t routineValue; // the input routine's own value
    std::uint16_t callerBuffer; // 1: data is the caller's memory buffer; fixed at open, whatever
                                // the record's input type says later
};

struct OutputStream {
    std::uint32_t tag;          // kOutputStreamTag
    std::uint8_t* data;         // staging bytes: own 8192 (file), the caller's (buffer), own 512 (routine)
    FileStream* file;           // file output only
    std::uint32_t capacity;
    std::uint32_t count;        // bytes now in data
    std::uint16_t finished;     // 1 once the input was converted to its end: close finalises
    std::uint16_t incremental;  // 1 for instances opened by dcmpQelInit
    std::uint32_t routineValue; // the output routine's own value
    std::uint32_t converted;    // bytes at the front of data already in output byte order (the header,
                                // earlier writes); set to count by whoever hands the stream a new buffer
    std::uint64_t written;      // bytes written to the file so far (file output)
    std::uint16_t callerBuffer; // 1: data is the caller's memory buffer; fixed at open, whatever
                                // the record's output type says later
};

}  // namespace zorvik
