// Instances on different threads are independent; the shared transform
// tables are built once under contention. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <thread>

#include "support/capabilities.h"
#include "support/decode.h"

namespace zorvik::test {
namespace {

TEST(Concurrency, EightThreadsDecodeLikeOne) {
    ZORVIK_NEEDS_THREADS();
    std::vector<Frame> frames;
    for (int i = 0; i < 200; ++i) frames.push_back(makeFrame(i % 16, 20 + i, 30 + i % 30));
    const Bytes stream = makeContainer(frames);
    for (std::uint16_t method : {1, 2, 3}) {
        std::vector<DecodeResult> results(8);
        std::vector<std::thread> threads;
        DecodeOptions options;
        options.method = method;
        for (auto& r : results) threads.emplace_back([&r, &stream, options] { r = decodeBuffer(stream, options); });
        for (auto& t : threads) t.join();
        const DecodeResult single = decodeBuffer(stream, options);
        ASSERT_EQ(single.status, 0);
        for (const auto& r : results) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.bytes, single.bytes) << "method " << method;
        }
    }
}

}  // namespace
}  // namespace zorvik::test
