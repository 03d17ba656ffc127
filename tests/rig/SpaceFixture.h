#pragma once

#include "BlockRunner.h"
#include "ParameterTreeHost.h"

#include <cmath>
#include <vector>

using ParameterHost = vorn::test::ParameterTreeHost;

// Runs a block over two channels in chunks the way the engine does: update, then process.
template <typename Block>
void runBlock (Block& block, std::vector<float>& left, std::vector<float>& right,
               const zephrane::BlockContext& context = {}, int chunk = 256, size_t from = 0)
{
    vorn::test::runInChunks (block, left.data(), right.data(), from, left.size(), true, context, chunk);
}

inline double energy (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end && i < x.size(); ++i)
        sum += (double) x[i] * (double) x[i];
    return sum;
}
