// Access to the caller's parameter record. The library never touches a field
// that lies beyond recordSize: fields past the end of a short record read as
// zero and are not written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorvik/dcmp.h"

namespace zorvik {

struct Instance;

#define ZV_RECORD_HAS(record, field) \
    ((record)->recordSize >= offsetof(DcmpParamBlock, field) + sizeof((record)->field))

inline bool isCurrentRecord(const DcmpParamBlock* record) {
    return record->recordSize >= DCMP_RECORD_SIZE;
}

// The record sizes set-up accepts. On 32-bit targets every size from the
// older form's up to the current one: the current size is validated, the
// shorter ones are taken as they are (a record too short to hold `instance`
// could never carry one). No 64-bit program predates the library, so a
// 64-bit record has exactly one of the two sizes of dcmp.h: anything else
// (126 written by code that assumed 32-bit addresses) is a record whose
// layout the caller got wrong, and taking it as a short record would skip
// its validation.
inline bool isAcceptedRecordSize(std::uint16_t size) {
    if constexpr (sizeof(DcmpAddress) > 4) {
        return size == DCMP_RECORD_SIZE || size == DCMP_RECORD_SIZE_V1;
    } else {
        return size >= DCMP_RECORD_SIZE_V1 && size <= DCMP_RECORD_SIZE;
    }
}

// True when the record is long enough to hold an instance and holds one.
inline bool holdsInstance(const DcmpParamBlock* record) {
    return record != nullptr && ZV_RECORD_HAS(record, instance) && record->instance != 0;
}

inline void setDetail(DcmpParamBlock* record, std::uint32_t detail) {
    if (record != nullptr) record->detail = detail;
}

// Stores the detail and hands the status back: `return fail(r, 222, errno);`
inline std::uint16_t fail(DcmpParamBlock* record, std::uint16_t status, std::uint32_t detail) {
    setDetail(record, detail);
    return status;
}

inline std::uint16_t recordSynthesisMethod(const DcmpParamBlock* record) {
    return ZV_RECORD_HAS(record, synthesisMethod) ? record->synthesisMethod : 0;
}

inline void storeSynthesisMethod(DcmpParamBlock* record, std::uint16_t method) {
    if (ZV_RECORD_HAS(record, synthesisMethod)) record->synthesisMethod = method;
}

inline DcmpAddress recordSegment(const DcmpParamBlock* record) {
    return ZV_RECORD_HAS(record, segment) ? record->segment : 0;
}

// lastEvent is kept only in records of the current size.
inline void storeLastEvent(DcmpParamBlock* record, std::uint32_t event) {
    if (isCurrentRecord(record)) record->lastEvent = event;
}

inline Instance* instanceOf(const DcmpParamBlock* record) {
    return reinterpret_cast<Instance*>(record->instance);
}

template <typename T>
inline T* addressAs(DcmpAddress address) {
    return reinterpret_cast<T*>(address);
}

}  // namespace zorvik
