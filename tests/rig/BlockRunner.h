#pragma once

#include "rig/BlockProc.h"

#include <algorithm>
#include <cstddef>

namespace vorn::test
{
// Runs a block over [from, to) in chunks the way the engine does: update, then process.
template <typename Block>
void runInChunks (Block& block, float* left, float* right, size_t from, size_t to, bool stereo,
                  const zephrane::BlockContext& context, int chunk)
{
    for (size_t start = from; start < to; start += (size_t) chunk)
    {
        const int n = (int) std::min ((size_t) chunk, to - start);
        block.update (context);
        block.process (left + start, stereo ? right + start : nullptr, n, stereo);
    }
}
} // namespace vorn::test
