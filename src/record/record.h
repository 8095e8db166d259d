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
