#include "rig/ReadInterpolated.h"

#include <gtest/gtest.h>

#include <vector>

using zephrane::readInterpolated;

TEST (ReadInterpolated, ReadsBetweenNeighboursAndWrapsEveryPosition)
{
    // Exactly eight samples on the heap, so a read past the end shows up under the sanitizer.
    const std::vector<float> ring { 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f };

    const struct { double position; float expected; } cases[] = {
        { 0.0, 10.0f },
        { 2.25, 12.25f },
        { 7.5, 13.5f },     // halfway from the last sample back to the first
        { 8.5, 10.5f },
        { 19.0, 13.0f },
        { -0.75, 15.25f },  // 7.25
        { -8.0, 10.0f },
        { -17.5, 16.5f },   // 6.5
        { -1e-20, 10.0f },  // rounds onto the end of the ring: that is the start
        { -1e-300, 10.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (readInterpolated (ring, c.position), c.expected, 1e-5f) << "position " << c.position;
}
