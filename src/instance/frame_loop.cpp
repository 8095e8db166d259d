// The frame loop: unpacks 54-bit frames from the input buffer and appends
// their PCM blocks to the output buffer until one of the two runs out.
#include <cstring>

#include "record/record.h"
#include "decode/frame_params.h"
#include "decode/pitch_effect.h"
#include "instance/convert.h"
#include "instance/instance.h"
#include "platform/fp_environment.h"
#include "instance/pcm8.h"
#include "instance/speed_control.h"
#include "synth/synth_driver.h"

namespace zorvik {
namespace {

constexpr std::uint16_t kPendingFresh = 1;      // unpacked; not yet counted or announced
constexpr std::uint16_t kPendingAnnounced = 2;  // counted and announced, then the block outgrew the room

constexpr int kFieldWidths[kFieldCount] = {4, 8, 6, 3, 4, 4, 4, 4, 4, 3, 3, 3, 3, 1};

// Bits still unread in data[position, valid) behind the bit offset.
std::uint64_t bitsAvailable(std::uint32_t position, std::uint32_t valid, std::uint16_t bitOffset) {
    if (position >= valid) return 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(valid - position) * 8;
    return bits > bitOffset ? bits - bitOffset : 0;
}

// A field of width w at bit b of byte p: p[0] >> b, with p[1] << (8 - b)
// when the field reaches into the next byte; masked to w bits.
std::uint8_t readField(const std::uint8_t* p, int bit, int width) {
    unsigned value = static_cast<unsigned>(p[0]) >> bit;
    if (bit + width > 8) value |= static_cast<unsigned>(p[1]) << (8 - bit);
    return static_cast<std::uint8_t>(value & ((1u << width) - 1u));
}

// Unpacks one frame into the core's fields, or consumes nothing and returns
// false when the input ends inside it. Voicing and pitch (fields 0 and 1)
// are taken as soon as their bits are there, even from a frame cut short:
// a lost frame that follows takes them from that partial frame.
bool unpackFrame(DecoderCore& core, const std::uint8_t* data, std::uint32_t& position, std::uint32_t valid) {
    const std::uint64_t available = data != nullptr ? bitsAvailable(position, valid, core.bitOffset) : 0;
    if (available < kFrameBits) {
        const int voicingWidth = kFieldWidths[0], pitchWidth = kFieldWidths[1];
        const int bit = core.bitOffset;
        if (available >= static_cast<std::uint64_t>(voicingWidth)) {
            core.fields[0] = readField(data + position, bit, voicingWidth);
        }
        if (available >= static_cast<std::uint64_t>(voicingWidth + pitchWidth)) {
            const int at = bit + voicingWidth;
            core.fields[1] = readField(data + position + at / 8, at % 8, pitchWidth);
        }
        return false;
    }
    const std::uint8_t* p = data + position;
    int bit = core.bitOffset;
    for (int field = 0; field < kFieldCount; ++field) {
        const int width = kFieldWidths[field];
        core.fields[field] = readField(p, bit, width);
        bit += width;
        p += bit / 8;
        bit %= 8;
    }
    position += static_cast<std::uint32_t>(p - (data + position));
    core.bitOffset = static_cast<std::uint16_t>(bit);
    return true;
}

std::uint32_t roomLeft(std::uint32_t count, std::uint32_t capacity) {
    return count < capacity ? capacity - count : 0;
}

std::uint32_t bytesNeeded(const DecoderCore& core) {
    return static_cast<std::uint32_t>(nextBlockSamples(core)) * core.stream.bytesPerSample;
}

void copyControls(DecoderCore& core, const DcmpParamBlock* record) {
    core.monotoneSwitch = record->monotoneSwitch;
    core.pitchShift = record->pitchShift;
    core.monotonePitch = record->monotonePitch;
    core.timeScale = record->timeScale;
}

DcmpNotifyRoutine notifyOf(const DcmpParamBlock* record) {
    const Instance* instance = instanceOf(record);
    return instance != nullptr && instance->streams.tag == kInstanceTag ? instance->notify : nullptr;
}

}  // namespace

std::uint16_t decodeOneFrame(DecoderCore& core) {
    auto* destination = reinterpret_cast<std::uint8_t*>(core.outputPosition);
    // 8-bit output, and 16-bit output at an odd address, are synthesised into
    // the scratch block and then stored byte by byte.
    const bool eightBit = core.stream.bytesPerSample == 1;
    const bool viaScratch = eightBit || reinterpret_cast<std::uintptr_t>(destination) % alignof(std::int16_t) != 0;
    if (viaScratch) core.outputPosition = core.scratch8;

    bool skipped = false;
    std::uint16_t status = speedControl(core, skipped);
    // Without a decoder core (PCM input) there is nothing to decode into:
    // such a frame fails as a frame of a codec that is not decoded.
    if (status == 0 && !skipped && core.coreBuilt != 1) status = DCMP_E_CODEC_FRAME;
    if (status == 0 && !skipped) status = decodeFrameParams(core);
    if (status == 0 && !skipped) status = checkPitchMapping(core);
    if (status == 0 && !skipped) {
        applyPitchEffect(core);
        status = synthGate(core);
    }
    if (viaScratch) {
        core.outputPosition = reinterpret_cast<std::int16_t*>(destination);
        if (status != 0 || skipped) return status;
        const std::int16_t* block = core.scratch8;
        if (eightBit) {
            for (int i = 0; i < core.blockLength; ++i) destination[i] = toUnsigned8(block[i]);
        } else {
            std::memcpy(destination, block, static_cast<std::size_t>(core.blockLength) * sizeof(std::int16_t));
        }
    }
    return status;
}

std::uint16_t frameLoop(DecoderCore& core, DcmpParamBlock* record, const std::uint8_t* inData,
                        std::uint32_t& inPosition, std::uint32_t inValid, std::uint8_t* outData,
                        std::uint32_t& outCount, std::uint32_t outCapacity) {
    auto placeBlock = [&]() -> std::uint16_t {
        core.outputPosition = reinterpret_cast<std::int16_t*>(outData + outCount);
        if (const std::uint16_t status = decodeOneFrame(core); status != 0) {
            return fail(record, DCMP_E_FRAME, status);
        }
        outCount += static_cast<std::uint32_t>(core.blockLength) * core.stream.bytesPerSample;
        return 0;
    };

    if (core.lostFrame != 0) {
        // A substitute frame from the fields left by the last frame unpacked.
        // The time scale is taken before the room is measured, so the block
        // that is checked is the block that is written.
        core.timeScale = record->timeScale;
        if (roomLeft(outCount, outCapacity) < bytesNeeded(core)) return DCMP_S_OUTPUT_FULL;
        if (const std::uint16_t status = placeBlock(); status != 0) return status;
    }

    for (;;) {
        const std::uint16_t pending = core.framePending;
        // An announced frame has been counted already: it is decoded even
        // when it was the last one.
        if (pending != kPendingAnnounced && record->framesRemaining == 0) return DCMP_S_NEED_INPUT;
        if (pending != 0) {
            core.framePending = 0;
        } else if (!unpackFrame(core, inData, inPosition, inValid)) {
            return DCMP_S_NEED_INPUT;
        }
        if (roomLeft(outCount, outCapacity) < bytesNeeded(core)) {
            core.framePending = pending != 0 ? pending : kPendingFresh;
            return DCMP_S_OUTPUT_FULL;
        }

        if (pending != kPendingAnnounced) {
            record->framesRemaining -= 1;
            if (isCurrentRecord(record)) record->reserved110 = 0;
            storeLastEvent(record, DCMP_EVENT_FRAME);
            if (const DcmpNotifyRoutine notify = notifyOf(record); notify != nullptr) {
                const std::uint16_t answer = platform::callApplication(notify, 0, DCMP_EVENT_FRAME, record);
                core.stopRequest = answer;
                if (answer != 0) return fail(record, DCMP_E_STOPPED, answer);
                copyControls(core, record);
                // The routine may have lengthened the block: keep the frame,
                // already counted and announced, until there is room for it.
                if (roomLeft(outCount, outCapacity) < bytesNeeded(core)) {
                    core.framePending = kPendingAnnounced;
                    return DCMP_S_OUTPUT_FULL;
                }
            }
        }
        if (const std::uint16_t status = placeBlock(); status != 0) return status;
    }
}

}  // namespace zorvik
