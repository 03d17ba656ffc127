#pragma once

#include <vector>

namespace nam
{
// Models that can run a smaller network from the same file: a size in [0, 1] picks
// the network, the boundaries tell where the pick changes.
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;
    virtual void SetSlimmableSize (double size) = 0;
    virtual std::vector<double> GetSizeBoundaries() = 0;
};
} // namespace nam
