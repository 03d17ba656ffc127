// Each drive and amp setting, at each quality, still sounds as it did when its golden render
// was made (tools/drive_goldens writes them into tests/rig/goldens).

#include "RelativeRmsError.h"
#include "drive_goldens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
using vorn::test::relativeRmsError;

// Relative RMS of the difference: the kernels may compute in another order, never another way.
constexpr double tolerance = 1e-5;
} // namespace

TEST (DriveGoldens, EveryRenderMatchesItsGolden)
{
    double worst = 0.0;
    std::string worstName;

    for (const auto& c : vorn::goldens::driveCases())
        for (int q = 0; q < vorn::goldens::qualities; ++q)
        {
            const auto name = vorn::goldens::fileName (c, q);
            SCOPED_TRACE (name);

            std::vector<float> golden;
            ASSERT_TRUE (vorn::goldens::readGolden (std::string (VORN_DRIVE_GOLDEN_DIR) + "/" + name, golden));
            const auto rendered = vorn::goldens::decimate (vorn::goldens::render (c, q));
            ASSERT_EQ (rendered.size(), golden.size());

            const double error = relativeRmsError (rendered, golden);
            EXPECT_LT (error, tolerance);
            if (error > worst)
            {
                worst = error;
                worstName = name;
            }
        }

    std::printf ("largest relative RMS error %.3g (%.1f dB) in %s\n", worst, 20.0 * std::log10 (std::max (worst, 1e-30)),
                 worstName.c_str());
}
