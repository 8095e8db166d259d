// What the development checks share: each worker thread's count of
// misrounded results and its hardest arguments, merged into one list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::mathcheck {

template <class Hard>
struct Result {
    std::uint64_t wrong = 0;
    std::vector<Hard> hardest;
};

// The `keep` hardest cases of all workers, nearest to a rounding boundary
// first; `wrong` receives the total of misrounded results.
template <class Hard>
std::vector<Hard> mergeHardest(const std::vector<Result<Hard>>& results, std::size_t keep, std::uint64_t& wrong) {
    wrong = 0;
    std::vector<Hard> all;
    for (const Result<Hard>& r : results) {
        wrong += r.wrong;
        all.insert(all.end(), r.hardest.begin(), r.hardest.end());
    }
    std::sort(all.begin(), all.end(), [](const Hard& a, const Hard& b) { return a.distance < b.distance; });
    if (all.size() > keep) all.resize(keep);
    return all;
}

}  // namespace zorvik::mathcheck
