// A conversion whose compressed input arrives from an input routine in pieces
// whose sizes come from the first eight bytes, to an output routine that
// takes pieces of sizes from the same bytes. The first byte chooses the
// types, the time scale, routines left null (bits 5 and 6) and the calls
// (bit 7: Init, Convert and Free whatever each answers; else a whole job).
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "zorvik/dcmp.h"

namespace {

struct Feed {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t offset;
    const std::uint8_t* pieces;  // eight piece sizes, cycled
    unsigned call;
    std::size_t collected;
};
thread_local Feed t_feed;

std::uint16_t DCMP_STDCALL input(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    Feed& f = t_feed;
    if (command == DCMP_ROUTINE_CLOSE) return 0;
    std::size_t n = 1 + f.pieces[f.call++ % 8] % 97;
    n = std::min<std::size_t>({n, block->count, f.size - f.offset});
    std::copy_n(f.bytes + f.offset, n, reinterpret_cast<std::uint8_t*>(block->data));
    f.offset += n;
    block->count = static_cast<std::uint32_t>(n);
    return f.offset == f.size ? 1 : 0;  // a non-zero answer ends the input
}

std::uint16_t DCMP_STDCALL output(std::uint32_t, std::uint32_t command, DcmpRoutineBlock* block) {
    Feed& f = t_feed;
    if (command == DCMP_ROUTINE_WRITE) {
        const std::uint32_t most = 1 + f.pieces[f.call++ % 8] * 2u;
        if (block->count > most) block->count = most;
    }
    if (command == DCMP_ROUTINE_WRITE || command == DCMP_ROUTINE_OPEN) f.collected += block->count;
    if (command == DCMP_ROUTINE_OPEN) block->count = 0;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik;
    if (size < 9) return 0;
    fuzz::LeakCheck leaks;
    t_feed = {data + 9, size - 9, 0, data + 1, 0, 0};
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    record.inputType = (data[0] & 1) ? DCMP_IN_WAVE_ROUTINE : DCMP_IN_CONTAINER_ROUTINE;
    record.outputType = (data[0] & 2) ? DCMP_OUT_WAVE_ROUTINE : DCMP_OUT_RAW_ROUTINE;
    record.timeScale = 1.0f + static_cast<float>((data[0] >> 2) % 5);
    record.inputSource = (data[0] & 0x20) ? 0 : reinterpret_cast<DcmpAddress>(&input);
    record.outputTarget = (data[0] & 0x40) ? 0 : reinterpret_cast<DcmpAddress>(&output);
    fuzz::runCalls(record, (data[0] & 0x80) != 0);
    if (record.instance != 0) __builtin_trap();
    return 0;
}
