// The command-line tool's own header reader on arbitrary bytes: its facts
// and refusals, and the header it writes anew for a stream, which must be
// small enough for an input routine's first buffer and read back the same.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "container_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvik::tool;
    const std::span<const std::uint8_t> all(data, size);
    // A file is judged by its first 8192 bytes and its length.
    const std::span<const std::uint8_t> prefix = all.first(std::min<std::size_t>(size, 8192));
    const ContainerFacts facts = inspectContainer(prefix, size);
    (void)inputRefusal(facts);
    (void)facts.durationSeconds();
    (void)frameBytesInData(facts);
    // The same bytes as the front of a stream that goes on: the file is not
    // cut (a WAVE data chunk may still end inside the container, as its size
    // states), and no more data is claimed than was seen.
    const ContainerFacts front = inspectContainer(prefix, prefix.size(), false);
    if (front.truncation.rfind("truncated: the file", 0) == 0 || front.truncation == "the input is empty") std::abort();
    if (front.haveData && front.dataOffset + front.dataAvailable > prefix.size() && front.dataAvailable != 0) std::abort();
    const std::vector<std::uint8_t> header = compactHeader(prefix, facts);
    if (header.empty()) return 0;
    if (header.size() > 512) std::abort();
    std::vector<std::uint8_t> again = header;
    again.insert(again.end(), prefix.begin() + static_cast<std::ptrdiff_t>(facts.dataOffset), prefix.end());
    const ContainerFacts re = inspectContainer(again, again.size() + (size - prefix.size()));
    const bool same = re.error.empty() && re.truncation.empty() && re.haveData && re.dataOffset == header.size() &&
                      re.form == facts.form && re.haveHeader == facts.haveHeader && re.codec == facts.codec &&
                      re.frames == facts.frames && re.sampleRate == facts.sampleRate &&
                      re.samplesPerFrame == facts.samplesPerFrame && re.flags == facts.flags &&
                      re.wave.present == facts.wave.present && re.wave.haveFormat == facts.wave.haveFormat &&
                      re.wave.formatTag == facts.wave.formatTag && re.wave.channels == facts.wave.channels &&
                      re.wave.sampleRate == facts.wave.sampleRate &&
                      re.wave.bitsPerSample == facts.wave.bitsPerSample && re.wave.haveFact == facts.wave.haveFact &&
                      re.wave.factFrames == facts.wave.factFrames && re.wave.dataSize == facts.wave.dataSize;
    if (!same) std::abort();
    return 0;
}
