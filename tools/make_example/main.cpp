// zorvik-make-example: writes the sample utterance as a container and,
// optionally, as a WAVE file holding the same container.
//   zorvik-make-example hello.qel [hello-wave.wav]
#include <cstdio>

#include "container_writer.h"
#include "utterance.h"

namespace {

bool writeFile(const char* path, const zorvik::example::Bytes& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "zorvik-make-example: cannot write %s\n", path);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zorvik-make-example CONTAINER.qel [WAVE.wav]\n");
        return 2;
    }
    const auto frames = zorvik::example::composeUtterance();
    const auto container = zorvik::example::makeContainer(frames);
    if (!writeFile(argv[1], container)) return 1;
    if (argc == 3 &&
        !writeFile(argv[2], zorvik::example::wrapInWave(container, static_cast<std::uint32_t>(frames.size())))) {
        return 1;
    }
    return 0;
}
