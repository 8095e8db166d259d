// The record layout is part of the interface: prove every documented offset.
#include <cstddef>

#include "zorvik/dcmp.h"

// Compile-time checks that pin the byte layout of the structures shared with callers; nothing here
// runs, and a moved field stops the build with its name as the message. Each check picks the first
// number when pointers are 4 bytes and the second otherwise.
#define ZV_AT(type, field, offset32, offset64) \
    static_assert(offsetof(type, field) == (sizeof(void*) == 4 ? (offset32) : (offset64)), #field)

// Offsets on 64-bit: each earlier address field adds 4 bytes.
ZV_AT(DcmpParamBlock, recordSize, 0, 0);
ZV_AT(DcmpParamBlock, reserved2, 2, 2);
ZV_AT(DcmpParamBlock, inputType, 8, 8);
ZV_AT(DcmpParamBlock, inputSource, 12, 12);
// The two columns part here because inputSource widens from 4 to 8 bytes: 12 + 4 = 16, 12 + 8 =
// 20.
ZV_AT(DcmpParamBlock, inputLength, 16, 20);
ZV_AT(DcmpParamBlock, inputPosition, 20, 24);
ZV_AT(DcmpParamBlock, inputSampleRate, 24, 28);
ZV_AT(DcmpParamBlock, inputSampleBytes, 28, 32);
ZV_AT(DcmpParamBlock, outputType, 30, 34);
// 34 and 38 are not multiples of 4, so this holds only while the record is packed; natural
// alignment would insert padding.
ZV_AT(DcmpParamBlock, outputTarget, 34, 38);
ZV_AT(DcmpParamBlock, outputCapacity, 38, 46);
ZV_AT(DcmpParamBlock, outputCount, 42, 50);
ZV_AT(DcmpParamBlock, outputSampleRate, 46, 54);
ZV_AT(DcmpParamBlock, outputSampleBytes, 50, 58);
ZV_AT(DcmpParamBlock, monotoneSwitch, 52, 60);
ZV_AT(DcmpParamBlock, pitchShift, 54, 62);
ZV_AT(DcmpParamBlock, monotonePitch, 58, 66);
ZV_AT(DcmpParamBlock, timeScale, 62, 70);
ZV_AT(DcmpParamBlock, pitchMapping, 66, 74);
ZV_AT(DcmpParamBlock, reserved70, 70, 82);
ZV_AT(DcmpParamBlock, detail, 74, 86);
ZV_AT(DcmpParamBlock, framesRemaining, 78, 90);
ZV_AT(DcmpParamBlock, notifyRoutine, 82, 94);
ZV_AT(DcmpParamBlock, instance, 86, 102);
ZV_AT(DcmpParamBlock, reserved90, 90, 110);
ZV_AT(DcmpParamBlock, lastEvent, 94, 114);
ZV_AT(DcmpParamBlock, reserved98, 98, 118);
ZV_AT(DcmpParamBlock, reserved100, 100, 120);
ZV_AT(DcmpParamBlock, reserved102, 102, 122);
ZV_AT(DcmpParamBlock, reserved110, 110, 130);
ZV_AT(DcmpParamBlock, synthesisMethod, 112, 132);
ZV_AT(DcmpParamBlock, reserved114, 114, 134);
ZV_AT(DcmpParamBlock, segment, 122, 142);
// Six address fields make the 24-byte difference. The size also covers what no offset shows: the
// width of segment and any trailing padding.
static_assert(sizeof(DcmpParamBlock) == (sizeof(void*) == 4 ? 126 : 150), "record size");
// Equals the offset of reserved90, so the older record ends right after instance, and lastEvent,
// synthesisMethod and segment lie beyond it.
static_assert(DCMP_RECORD_SIZE_V1 == (sizeof(void*) == 4 ? 90 : 110), "older record size");

ZV_AT(DcmpRoutineBlock, size, 0, 0);
ZV_AT(DcmpRoutineBlock, data, 2, 2);
ZV_AT(DcmpRoutineBlock, count, 6, 10);
ZV_AT(DcmpRoutineBlock, routineValue, 10, 14);
ZV_AT(DcmpRoutineBlock, record, 14, 18);
static_assert(sizeof(DcmpRoutineBlock) == (sizeof(void*) == 4 ? 18 : 26), "routine block size");

ZV_AT(DcmpSegment, version, 0, 0);
ZV_AT(DcmpSegment, size, 4, 4);
ZV_AT(DcmpSegment, bitOffset, 8, 8);
ZV_AT(DcmpSegment, firstByte, 12, 12);
ZV_AT(DcmpSegment, endByte, 20, 20);
// No field here varies with pointer width, so one size serves both.
static_assert(sizeof(DcmpSegment) == 24, "segment size");

ZV_AT(DcmpPitchMapping, targetMeanPitch, 36, 36);
