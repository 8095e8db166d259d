#include "streams/fileio.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "record/record.h"
#include "streams/stream_set.h"
#include "platform/memory.h"

namespace zorvik {
namespace {

std::uint32_t errorNumber() { return static_cast<std::uint32_t>(errno); }

// Size of a read file, or 0 when the stream cannot be positioned (a pipe).
std::uint32_t measureSize(std::FILE* handle) {
    if (std::fseek(handle, 0, SEEK_END) != 0) {
        std::clearerr(handle);
        return 0;
    }
    const long end = std::ftell(handle);
    std::rewind(handle);
    if (end < 0) return 0;
    return static_cast<unsigned long>(end) > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(end);
}

// A failed output is removed only when it is a regular file: a device such
// as /dev/full, a pipe or a socket given as the output must survive.
int removeIfRegular(const char* name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec)) return 0;
    return std::remove(name);
}

}  // namespace

std::uint16_t openFile(DcmpParamBlock* record, std::uint32_t typeCode, const char* name, std::uint16_t mode,
                       FileStream** slot) {
    if (*slot != nullptr) return DCMP_E_FILE_SLOT;
    auto* file = static_cast<FileStream*>(ZV_ALLOC(sizeof(FileStream)));
    if (file == nullptr) return fail(record, DCMP_E_NO_MEMORY_FILE_STREAM, sizeof(FileStream));
    // Hung at once, so that closeFile releases whatever this open leaves.
    *slot = file;
    file->record = record;
    file->mode = mode;
    file->isFile = 1;
    if (DCMP_TYPE_MEDIUM(typeCode) != DCMP_MEDIUM_FILE) return fail(record, DCMP_E_FILE_MEDIUM, typeCode);

    if (mode == kFileRead) {
        file->buffer = static_cast<std::uint8_t*>(ZV_ALLOC(kFileBufferSize));
        if (file->buffer == nullptr) return fail(record, DCMP_E_NO_MEMORY_FILE_BUFFER, kFileBufferSize);
        file->capacity = kFileBufferSize;
        // A missing name is an open failure, not a crash inside the C library.
        errno = name == nullptr ? EINVAL : 0;
        file->handle = name == nullptr ? nullptr : std::fopen(name, "rb");
        if (file->handle == nullptr) {
            file->atEnd = 1;
            return fail(record, DCMP_E_OPEN_INPUT, errorNumber());
        }
        file->size = measureSize(file->handle);
        return DCMP_OK;
    }

    if (name == nullptr) return fail(record, DCMP_E_CREATE_OUTPUT, EINVAL);
    // The name is copied before the file is created, so that a failed copy
    // leaves no file behind.
    const std::size_t nameBytes = std::strlen(name) + 1;
    file->name = static_cast<char*>(ZV_ALLOC(nameBytes));
    if (file->name == nullptr) {
        return fail(record, DCMP_E_NO_MEMORY_FILE_STREAM, static_cast<std::uint32_t>(nameBytes));
    }
    std::memcpy(file->name, name, nameBytes);
    // The kernel's cost of a write into the page cache falls with its size:
    // 7.5 MB in 8192-byte writes (one staging buffer each) took 12.7 ms of
    // CPU, through this 64 KiB buffer 7.0 ms (32 KiB: 7.3 ms). Its flushes
    // also fall on whole pages of the file, behind the header's bytes.
    // Allocated before the file is created, so that a failure leaves none.
    file->writeBuffer = static_cast<char*>(ZV_ALLOC(kFileWriteBufferSize));
    if (file->writeBuffer == nullptr) return fail(record, DCMP_E_NO_MEMORY_FILE_BUFFER, kFileWriteBufferSize);
    errno = 0;
    file->handle = std::fopen(name, "wb");
    if (file->handle == nullptr) return fail(record, DCMP_E_CREATE_OUTPUT, errorNumber());
    // Should the C library refuse the buffer, the stream keeps its own: slower, not wrong.
    std::setvbuf(file->handle, file->writeBuffer, _IOFBF, kFileWriteBufferSize);
    return DCMP_OK;
}

std::uint16_t fillFile(FileStream* file, std::uint32_t consumed) {
    if (file == nullptr || file->isFile != 1 || file->buffer == nullptr || file->handle == nullptr) {
        return DCMP_E_FILL_NOT_FILE;
    }
    DcmpParamBlock* record = file->record;
    if (consumed <= file->capacity) {
        // Never more than is held: a count beyond valid empties the buffer.
        const std::uint32_t kept = consumed < file->valid ? file->valid - consumed : 0;
        if (kept != 0) std::memmove(file->buffer, file->buffer + consumed, kept);
        file->valid = kept;
        if (file->valid == file->capacity) {
            file->atEnd = 1;
            return DCMP_S_END_OF_INPUT;
        }
    } else {
        file->valid = 0;
    }

    const std::size_t wanted = file->capacity - file->valid;
    errno = 0;
    const std::size_t got = std::fread(file->buffer + file->valid, 1, wanted, file->handle);
    file->atEnd = std::feof(file->handle) ? 1 : 0;
    if (got < wanted && file->atEnd == 0) {
        file->atEnd = 1;
        return fail(record, DCMP_E_READ, errorNumber());
    }
    file->valid += static_cast<std::uint32_t>(got);
    file->totalRead += static_cast<std::uint32_t>(got);

    StreamSet* streams = record != nullptr ? streamsOf(record) : nullptr;
    InputStream* stream = streams != nullptr ? streams->inputStream : nullptr;
    if (stream == nullptr || stream->tag != kInputStreamTag) {
        return fail(record, DCMP_E_INPUT_TAG, stream != nullptr ? stream->tag : 0);
    }
    if (stream->dataEnd != 0 && file->totalRead >= stream->dataEnd) {
        file->atEnd = 1;
        const std::uint32_t beyond = file->totalRead - stream->dataEnd;
        file->valid = beyond < file->valid ? file->valid - beyond : 0;
    }
    return DCMP_OK;
}

std::uint16_t writeFile(FileStream* file, std::uint32_t count, const std::uint8_t* bytes) {
    if (file == nullptr || file->isFile != 1 || file->handle == nullptr) return DCMP_E_WRITE_NOT_FILE;
    if (count == 0) return DCMP_OK;
    errno = 0;
    if (std::fwrite(bytes, 1, count, file->handle) < count) {
        return fail(file->record, DCMP_E_WRITE, errorNumber());
    }
    return DCMP_OK;
}

std::uint16_t flushFile(FileStream* file) {
    if (file == nullptr || file->isFile != 1 || file->handle == nullptr) return DCMP_E_WRITE_NOT_FILE;
    errno = 0;
    if (std::fflush(file->handle) != 0 || std::ferror(file->handle) != 0) {
        return fail(file->record, DCMP_E_WRITE, errno != 0 ? errorNumber() : EIO);
    }
    return DCMP_OK;
}

std::uint16_t closeFile(FileStream* file, std::uint16_t prior) {
    if (file == nullptr) return prior;
    DcmpParamBlock* record = file->record;
    std::uint16_t result = DCMP_OK;
    bool closeFailed = false;
    // Only a file this layer created is ever deleted: a name that could not be
    // opened may belong to someone else's file.
    const bool opened = file->handle != nullptr;
    if (opened) {
        errno = 0;
        const bool flushed = std::fflush(file->handle) == 0;
        const std::uint32_t flushError = errorNumber();
        const bool closed = std::fclose(file->handle) == 0;
        file->handle = nullptr;
        if ((!flushed || !closed) && prior == DCMP_OK) {
            closeFailed = true;
            const std::uint32_t error = flushed ? errorNumber() : flushError;
            result = fail(record, file->mode == kFileWrite ? DCMP_E_CLOSE_OUTPUT : DCMP_E_CLOSE_INPUT, error);
        }
    }
    if (opened && !closeFailed && file->mode == kFileWrite &&
        (prior != DCMP_OK || (record != nullptr && record->detail == DCMP_E_ROUTINE_FAILED))) {
        errno = 0;
        if (removeIfRegular(file->name) != 0 && prior == DCMP_OK) {
            result = fail(record, DCMP_E_CLOSE_OUTPUT, errorNumber());
        }
    }
    ZV_FREE(file->name);
    ZV_FREE(file->buffer);
    ZV_FREE(file->writeBuffer);  // only now: the C stream used it until fclose
    ZV_FREE(file);
    return prior != DCMP_OK ? prior : result;
}

}  // namespace zorvik
