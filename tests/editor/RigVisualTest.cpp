#include "EditorTestUtil.h"
#include "RepaintRecorder.h"
#include "RigVisualFeed.h"

#include "editor/Palette.h"
#include "editor/RigVisual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace zephrane;
using vorn::test::writeColumns;

namespace
{
constexpr float frameStep = 1.0f / 60.0f;

// The amp panel's rig visual at design size, over the panel, in a style with its colour.
void showStyle (RigVisual& v, int style)
{
    v.setBounds (0, 0, 778, 440);
    v.centreY = 218.0f;
    v.background = Palette::panel;
    v.setStyle (style, style < 0 ? blockColour (6) : ampColour (style));
}

struct RigVisualTest : ::testing::Test
{
    WaveFeed feed;
    RigVisual visual { feed };

    RigVisualTest()
    {
        visual.setBounds (0, 0, 778, 440);   // the amp panel's rig visual at design size
        visual.centreY = 218.0f;
    }

    // One frame with `columns` new columns of the given peaks written before it.
    void frameWith (int columns, float hi, float lo, float dt = frameStep)
    {
        writeColumns (feed, columns, hi, lo);
        visual.advance (dt);
    }

    int sparks() const
    {
        return (int) std::count_if (visual.particles.begin(), visual.particles.end(),
                                    [] (const RigVisual::Particle& p) { return p.kind == 0; });
    }
};
} // namespace

TEST_F (RigVisualTest, FrameStepsFollowTheDisplayClock)
{
    const struct { double timestamp; float expectedTime; } frames[] = {
        { 50.0, 1.0f / 60.0f },                 // first frame: one refresh
        { 50.02, 1.0f / 60.0f + 0.02f },
        { 49.0, 1.0f / 60.0f + 0.02f },         // running backwards: no step
        { 49.01, 1.0f / 60.0f + 0.03f },
        { 55.0, 1.0f / 60.0f + 0.13f },         // a long pause counts as 0.1 s
    };
    for (const auto& f : frames)
    {
        visual.frame (f.timestamp);
        EXPECT_NEAR (visual.time, f.expectedTime, 1e-5f) << f.timestamp;
        EXPECT_EQ (visual.lastTimestamp, f.timestamp);
    }
}

TEST_F (RigVisualTest, FirstFrameStartsAtTheFeedAndOnlyTheNewest2048ColumnsAreCopied)
{
    writeColumns (feed, 5000, 0.9f, -0.9f);
    visual.advance (frameStep);
    EXPECT_EQ (visual.consumed, 5000u) << "old columns are never replayed";
    EXPECT_EQ (visual.readPosition, 5000.0);
    EXPECT_FLOAT_EQ (visual.norm, 0.05f * std::pow (0.6f, frameStep)) << "nothing taken, nothing measured";

    // Far ahead: only one ring's worth is taken, so the frame stays short.
    for (int i = 0; i < WaveFeed::size; ++i)
    {
        feed.max[i] = 0.001f * (float) (i + 1);
        feed.min[i] = -feed.max[i];
    }
    feed.columns.store (std::int64_t (1) << 40, std::memory_order_release);
    visual.advance (frameStep);
    EXPECT_EQ (visual.consumed, std::uint64_t (1) << 40);
    for (int i = 0; i < WaveFeed::size; ++i)
        ASSERT_EQ (visual.maxHistory[i], feed.max[i]) << i;
    EXPECT_EQ (visual.consumed - (std::uint64_t) visual.readPosition, 30u);
}

TEST_F (RigVisualTest, PictureScrollsAtTheFeedRateAndNeverLagsMoreThan30Columns)
{
    visual.advance (frameStep);
    const struct { int columns; float dt; double lag; } frames[] = {
        { 2, frameStep, 0.0 },    // exactly on time
        { 100, frameStep, 30.0 }, // a burst: jump to 30 behind
        { 0, frameStep, 28.0 },   // no new columns: keep scrolling at 120 a second
        { 0, 0.1f, 16.0 },
        { 0, 0.2f, 0.0 },         // caught up: stop at the newest column
    };
    for (const auto& f : frames)
    {
        frameWith (f.columns, 0.2f, -0.2f, f.dt);
        EXPECT_NEAR ((double) visual.consumed - visual.readPosition, f.lag, 1e-4) << f.columns << " " << f.dt;
        EXPECT_LE (visual.readPosition, (double) visual.consumed);
    }
}

TEST_F (RigVisualTest, NormaliserFollowsPeaksAndFallsToItsFloor)
{
    visual.advance (frameStep);
    frameWith (2, 0.8f, -0.8f);
    EXPECT_FLOAT_EQ (visual.norm, 0.8f) << "half the peak-to-peak";

    // The newest complete column, one in from the right edge, fills 0.6 of the half height;
    // the edge column is the one still being written.
    const auto n = visual.top.size();
    EXPECT_NEAR (visual.top[n - 2], 0.6f, 1e-5f);
    EXPECT_NEAR (visual.bottom[n - 2], 0.6f, 1e-5f);
    EXPECT_EQ (visual.top[n - 1], 0.0f);

    float previous = visual.norm;
    visual.advance (1.0f);
    EXPECT_NEAR (visual.norm, previous * 0.6f, 1e-5f);
    for (int i = 0; i < 200; ++i)
        visual.advance (0.1f);
    EXPECT_FLOAT_EQ (visual.norm, 0.02f);
}

TEST_F (RigVisualTest, IdleShimmerOnlyWhileNoColumnsArrive)
{
    visual.advance (frameStep);
    for (size_t i = 0; i < visual.top.size(); ++i)
        EXPECT_GT (visual.top[i] + visual.bottom[i], 0.0f) << "idle from the start: shimmer everywhere";

    // Audio running on silence: flat, and columns outside the history show nothing.
    for (int i = 0; i < 10; ++i)
        frameWith (2, 0.0f, 0.0f);
    EXPECT_LT (visual.columnIndex.front(), 0);
    for (size_t i = 0; i < visual.top.size(); ++i)
        ASSERT_EQ (visual.top[i] + visual.bottom[i], 0.0f) << i;

    // The feed stops: 0.3 s of stillness, then the ripple fades in over a second.
    for (int i = 0; i < 14; ++i)
        visual.advance (0.02f);
    float most = 0.0f;
    for (float v : visual.top)
        most = std::max (most, v);
    EXPECT_EQ (most, 0.0f);
    for (int i = 0; i < 70; ++i)
        visual.advance (0.02f);
    for (float v : visual.top)
        most = std::max (most, v);
    EXPECT_GT (most, 0.06f);
    EXPECT_LE (most, 0.07f + 1e-6f);
}

TEST_F (RigVisualTest, TransientOnDraskFiresOneBurstThenHoldsOff)
{
    visual.setStyle (1, ampColour (1));
    visual.advance (frameStep);
    for (int i = 0; i < 60; ++i)
        frameWith (2, 0.01f, -0.01f);
    ASSERT_EQ (sparks(), 0);

    // A loud onset: the fast envelope rises over a few frames.
    int burstFrame = -1;
    for (int frame = 0; frame < 10 && burstFrame < 0; ++frame)
    {
        frameWith (2, 0.9f, -0.9f);
        if (sparks() > 0)
        {
            burstFrame = frame;
            EXPECT_EQ (sparks(), 8 + (int) (14.0f * visual.fastLevel));
            EXPECT_EQ (visual.holdOff, 6);
        }
    }
    ASSERT_GE (burstFrame, 0);

    // Five frames of hold-off: no second burst however the level moves.
    for (int frame = 0; frame < 5; ++frame)
    {
        const auto before = sparks();
        frameWith (2, frame % 2 ? 0.9f : 0.05f, frame % 2 ? -0.9f : -0.05f);
        EXPECT_LE (sparks(), before);
        EXPECT_EQ (visual.holdOff, 5 - frame);
    }
}

TEST_F (RigVisualTest, EmbersOnHeskarAndNothingSpawnsAboveTheLimit)
{
    visual.setStyle (3, ampColour (3));
    visual.advance (frameStep);
    for (int i = 0; i < 30; ++i)
        frameWith (2, 0.6f, -0.6f);
    EXPECT_GT (visual.particles.size(), 0u);
    for (const auto& p : visual.particles)
        EXPECT_EQ (p.kind, 1);

    for (const int style : { 1, 3 })
    {
        visual.setStyle (style, ampColour (style));
        const RigVisual::Particle still { 400.0f, 200.0f, 300.0f, 0.0f, 0.0f, 100.0f, 1.0f, 0 };
        visual.particles.assign (261, still);
        for (int i = 0; i < 20; ++i)
        {
            frameWith (2, i < 10 ? 0.01f : 0.9f, i < 10 ? -0.01f : -0.9f);
            ASSERT_EQ (visual.particles.size(), 261u) << "style " << style << " frame " << i;
        }
    }
}

TEST_F (RigVisualTest, StyleChangesFadeAndColourChangesSwitchAtOnce)
{
    visual.particles.push_back ({ 400.0f, 200.0f, 0.0f, 0.0f, 0.0f, 5.0f, 1.0f, 1 });
    visual.setStyle (-1, juce::Colour (0xffff7a45));
    EXPECT_EQ (visual.particles.size(), 1u) << "unchanged: nothing happens";
    EXPECT_EQ (visual.fade, 1.0f);

    visual.setStyle (2, ampColour (2));
    EXPECT_EQ (visual.previousStyle, -1);
    EXPECT_EQ (visual.style, 2);
    EXPECT_EQ (visual.fade, 0.0f);
    EXPECT_TRUE (visual.particles.empty());
    EXPECT_FLOAT_EQ (visual.halfHeight, 440.0f * 0.27f);

    visual.advance (0.1f);
    EXPECT_NEAR (visual.fade, 0.3f, 1e-6f);
    visual.advance (0.3f);
    EXPECT_EQ (visual.fade, 1.0f);

    visual.particles.push_back ({ 400.0f, 200.0f, 0.0f, 0.0f, 0.0f, 5.0f, 1.0f, 1 });
    visual.setStyle (2, ampColour (4));
    EXPECT_EQ (visual.fade, 1.0f) << "colour only: no crossfade";
    EXPECT_EQ (visual.previousAccent, ampColour (2));
    EXPECT_EQ (visual.accent, ampColour (4));
    EXPECT_TRUE (visual.particles.empty());

    visual.setStyle (-1, blockColour (0));
    EXPECT_FLOAT_EQ (visual.halfHeight, 440.0f * 0.22f);
}

TEST_F (RigVisualTest, TinySizesKeepEightColumnsAndATwentyPixelBand)
{
    const struct { int w, h; size_t columns; float halfHeight; } sizes[] = {
        { 0, 0, 8, 20.0f }, { 10, 60, 8, 20.0f }, { 100, 100, 42, 22.0f }, { 982, 440, 395, 96.8f },
    };
    for (const auto& s : sizes)
    {
        visual.setBounds (0, 0, s.w, s.h);
        EXPECT_EQ (visual.top.size(), s.columns) << s.w;
        EXPECT_EQ (visual.bottom.size(), s.columns);
        EXPECT_EQ (visual.columnIndex.size(), s.columns);
        EXPECT_NEAR (visual.halfHeight, s.halfHeight, 1e-4f) << s.w << "x" << s.h;
        visual.advance (frameStep);
        vorn::test::renderOver (visual, Palette::panel);   // draws without trouble
    }
}

TEST_F (RigVisualTest, SilentRigDrawsOnlyTheCentreLineInEveryStyle)
{
    visual.advance (frameStep);
    for (int i = 0; i < 30; ++i)
        frameWith (2, 0.0f, 0.0f);

    for (const int style : { -1, 0, 1, 2, 3, 4 })
    {
        visual.setStyle (style, style < 0 ? blockColour (6) : ampColour (style));
        visual.advance (0.5f);
        const auto image = vorn::test::renderOver (visual, Palette::panel);
        const auto away = [&] (juce::Colour c) { return ! vorn::test::near (c, Palette::panel, 1); };
        // Clear of the centre line by the widest stroke, and by the mitred spikes of
        // HESKAR's ragged border.
        const int margin = style == 3 ? 40 : 13;
        EXPECT_EQ (vorn::test::countPixels (image, away, { 100, 0, 678, 218 - margin }), 0) << style;
        EXPECT_EQ (vorn::test::countPixels (image, away, { 100, 218 + margin, 678, 222 - margin }), 0) << style;
        EXPECT_GT (vorn::test::countPixels (image, away, { 100, 214, 678, 9 }), 600) << style;
    }
}

// On a silent band both edges lie on the centre line, stroke over stroke: each stroke is
// blended once, in order (the halos, then the lines), never the pair of edges twice.
TEST_F (RigVisualTest, EdgesOfASilentBandAreBlendedOnce)
{
    visual.centreY = 218.5f;   // row 218 lies wholly inside every stroke
    visual.advance (frameStep);
    for (int i = 0; i < 30; ++i)
        frameWith (2, 0.0f, 0.0f);

    struct Case
    {
        int style;
        float halo, line;   // alpha of each edge's halo (none: 0) and line
    };
    for (const auto& c : { Case { -1, 0.14f, 0.6f }, Case { 2, 0.0f, 0.7f } })
    {
        const auto accent = c.style < 0 ? blockColour (6) : ampColour (c.style);
        visual.setStyle (c.style, accent);
        for (int i = 0; i < 30; ++i)   // past the crossfade, audio still running
            frameWith (2, 0.0f, 0.0f);
        auto expected = Palette::panel;
        for (const float alpha : { c.halo, c.halo, c.line, c.line })
            expected = expected.overlaidWith (accent.withAlpha (alpha));
        const auto image = vorn::test::renderOver (visual, Palette::panel);
        for (const int x : { 300, 500, 700 })
            EXPECT_TRUE (vorn::test::near (image.getPixelAt (x, 218), expected, 3))
                << "style " << c.style << ", x " << x << ": " << image.getPixelAt (x, 218).toDisplayString (false)
                << " instead of " << expected.toDisplayString (false);
    }
}

TEST_F (RigVisualTest, ColumnDetailsTravelWithTheirColumns)
{
    EXPECT_EQ (RigVisual::columnHash (0, 0), 0.0f);
    for (std::uint32_t n : { 1u, 77u, 0xFFFFFFF7u })
        for (std::uint32_t k : { 1u, 2u, 3u })
        {
            const auto h = RigVisual::columnHash (n, k);
            EXPECT_GE (h, 0.0f);
            EXPECT_LE (h, 1.0f);
        }
    EXPECT_NE (RigVisual::columnHash (5, 1), RigVisual::columnHash (5, 2));

    // Scrolling by one column moves every point of the jittered outline 2.5 px to the left
    // and keeps its height: the jitter belongs to the column, it does not flicker.
    visual.setStyle (3, ampColour (3));
    visual.advance (frameStep);
    for (int i = 0; i < 40; ++i)
        frameWith (2, 0.2f + 0.01f * (float) i, -0.3f);
    auto upperPoints = [this]
    {
        std::vector<juce::Point<float>> points;
        const auto body = visual.bodyPath (1.0f, 0.12f);
        juce::Path::Iterator it (body);
        while (it.next() && points.size() < visual.top.size())
            points.emplace_back (it.x1, it.y1);
        return points;
    };
    visual.readPosition -= 1.0;
    visual.advance (0.0f);
    const auto before = upperPoints();
    visual.readPosition += 1.0;
    visual.advance (0.0f);
    const auto after = upperPoints();
    ASSERT_EQ (before.size(), visual.top.size());
    for (size_t j = 0; j + 1 < before.size(); ++j)
    {
        EXPECT_NEAR (after[j].x, before[j + 1].x - 2.5f, 1e-3f) << j;
        EXPECT_NEAR (after[j].y, before[j + 1].y, 1e-3f) << j;
    }
}

namespace
{
// The band in a style, and the particles over it, drawn step by step through JUCE's own path
// filler and clip regions, as the styles are described: a reference for the visual's own
// rasteriser. Alpha factor 1.
void drawReference (juce::Graphics& g, RigVisual& v, int style)
{
    const float cy = v.centreY, hh = v.halfHeight, w = (float) v.getWidth();
    const auto accent = v.accent;
    const auto round = juce::PathStrokeType::curved, mitered = juce::PathStrokeType::mitered;
    auto vertical = [&] (juce::Colour topColour, juce::Colour bottomColour)
    { g.setGradientFill (juce::ColourGradient (topColour, 0.0f, cy - hh, bottomColour, 0.0f, cy + hh, false)); };
    auto stroke = [&] (const juce::Path& path, float thickness, juce::PathStrokeType::JointStyle joints)
    { g.strokePath (path, juce::PathStrokeType (thickness, joints, juce::PathStrokeType::butt)); };
    auto edges = [&] (float thickness, juce::PathStrokeType::JointStyle joints)
    {
        stroke (v.edgePath (true, 1.0f), thickness, joints);
        stroke (v.edgePath (false, 1.0f), thickness, joints);
    };
    const auto body = v.bodyPath (1.0f, style == 3 ? 0.12f : 0.0f);
    const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * v.fastLevel);
    // Details drawn column by column (at x, with the column's number and level) inside the body.
    auto inBody = [&] (auto&& detail, auto&& more)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);
        for (size_t i = 0; i < v.top.size(); ++i)
            detail ((float) v.getWidth() - (float) (v.top.size() - 1) * 2.5f + 2.5f * (float) i, v.columnIndex[i],
                    std::max (v.bottom[i], v.top[i]));
        more();
    };
    // Discs on the columns whose hash under `chosen` is at most `share`: their radii and heights
    // (spread by the column's level) hashed under the next keys.
    auto discsInBody = [&] (std::uint32_t chosen, float share, std::uint32_t radiusKey, float radius, float smallest,
                            std::uint32_t heightKey, float spread, auto&& disc)
    {
        inBody (
            [&] (float x, std::int64_t column, float level)
            {
                const auto t = (std::uint32_t) column;
                if (RigVisual::columnHash (t, chosen) > share)
                    return;
                const float r = RigVisual::columnHash (t, radiusKey) * radius + smallest;
                const float yc = (RigVisual::columnHash (t, heightKey) * 2.0f - 1.0f) * level * hh * spread + cy;
                disc (juce::Rectangle<float> (x - r, yc - r, 2.0f * r, 2.0f * r), level);
            },
            [] {});
    };
    switch (style)
    {
        case 0:
        {
            vertical (juce::Colour (0xff3a3f47).withAlpha (0.42f), juce::Colour (0xff1c2026).withAlpha (0.42f));
            g.fillPath (body);
            inBody (
                [&] (float x, std::int64_t t, float level)
                {
                    if (t % 9 != 0)
                        return;
                    const float x0 = x + (RigVisual::columnHash ((std::uint32_t) t, 3) - 0.5f) * 3.0f;
                    const float x1 = x0 + (RigVisual::columnHash ((std::uint32_t) t, 4) - 0.5f) * 6.0f;
                    g.setColour (accent.withAlpha (juce::jlimit (0.0f, 1.0f, 0.4f * level * level + 0.06f)));
                    g.drawLine (x0, cy - 1.2f * hh, x1, cy + 1.2f * hh, 1.5f * level + 1.2f);
                },
                [&]
                {
                    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.55f * glow), 0.0f, cy, accent.withAlpha (0.0f),
                                                             0.0f, cy - 0.6f * hh, true));
                    g.fillRect (0.0f, cy - hh, w, std::max (2.0f * hh, 0.0f));
                });
            g.setColour (accent.withAlpha (0.25f * glow + 0.15f));
            edges (6.0f, round);
            g.setColour (accent.withAlpha (0.9f));
            edges (1.5f, round);
            break;
        }
        case 1:
        {
            vertical (juce::Colour (0xff8a93a3).withAlpha (0.22f), juce::Colour (0xff3a4250).withAlpha (0.22f));
            g.fillPath (body);
            g.setColour (juce::Colour (0xffc9d1dc).withAlpha (0.8f));
            edges (1.6f, mitered);
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.0f), w - 260.0f, 0.0f, accent.withAlpha (0.9f), w, 0.0f, false));
            edges (2.2f, mitered);
            const float k = std::min ((float) v.holdOff / 6.0f, 1.0f);
            if (k > 0.0f)
            {
                g.setColour (juce::Colour (0xfffff4c8).withAlpha (0.35f * k));
                g.fillEllipse (w - 40.0f, cy - 30.0f, 60.0f, 60.0f);
            }
            break;
        }
        case 2:
        {
            vertical (accent.withAlpha (0.26f), accent.darker (0.6f).withAlpha (0.2f));
            g.fillPath (body);
            discsInBody (5, 0.22f, 6, 5.0f, 1.5f, 7, 0.85f,
                         [&] (juce::Rectangle<float> hole, float)
                         {
                             g.setColour (v.background.withAlpha (0.75f));
                             g.fillEllipse (hole);
                             g.setColour (accent.brighter (0.3f).withAlpha (0.35f));
                             g.drawEllipse (hole, 0.8f);
                         });
            g.setColour (accent.withAlpha (0.7f));
            edges (1.3f, round);
            break;
        }
        case 3:
        {
            vertical (juce::Colour (0xff6b2a22).withAlpha (0.55f), juce::Colour (0xff2a1512).withAlpha (0.55f));
            g.fillPath (body);
            discsInBody (8, 0.12f, 10, 2.5f, 1.0f, 9, 0.8f,
                         [&] (juce::Rectangle<float> speck, float level)
                         {
                             g.setColour (accent.withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f * level + 0.3f)));
                             g.fillEllipse (speck);
                         });
            g.setColour (accent.withAlpha (0.25f));
            stroke (body, 4.0f, mitered);
            g.setColour (accent.withAlpha (0.85f));
            stroke (body, 1.2f, mitered);
            break;
        }
        case 4:
        {
            {
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (body);
                vertical (juce::Colour (0xff15121f).withAlpha (0.72f), juce::Colour (0xff05040a).withAlpha (0.72f));
                g.fillAll();
                const float x = std::fmod (160.0f * v.time, w + 400.0f) - 200.0f;
                juce::ColourGradient sheen (accent.withAlpha (0.0f), x - 160.0f, cy - hh, accent.withAlpha (0.0f), x + 160.0f, cy + hh, false);
                sheen.addColour (0.5, accent.withAlpha (0.35f));
                g.setGradientFill (sheen);
                g.fillRect (0.0f, 0.0f, w, (float) v.getHeight());
            }
            g.setColour (juce::Colours::white.withAlpha (0.75f));
            stroke (v.edgePath (true, 1.0f), 1.2f, mitered);
            g.setColour (accent.withAlpha (0.6f));
            stroke (v.edgePath (false, 1.0f), 1.2f, mitered);
            break;
        }
        default:
        {
            g.setColour (accent.withAlpha (0.09f));
            g.fillPath (body);
            g.setColour (accent.withAlpha (0.14f));
            edges (5.0f, round);
            g.setColour (accent.withAlpha (0.6f));
            edges (1.4f, round);
            break;
        }
    }

    for (const auto& p : v.particles)
    {
        const float remaining = 1.0f - p.age / p.life;
        if (p.kind == 0)
        {
            g.setColour (juce::Colour (0xfffff4c8).withAlpha (juce::jlimit (0.0f, 1.0f, remaining)));
            g.drawLine (p.x, p.y, p.x - 0.02f * p.vx, p.y - 0.02f * p.vy, p.size);
        }
        else
        {
            g.setColour (juce::Colour (0xffff6a3a).withAlpha (juce::jlimit (0.0f, 1.0f, 0.25f * remaining)));
            g.fillEllipse (p.x - 2.0f * p.size, p.y - 2.0f * p.size, 4.0f * p.size, 4.0f * p.size);
            g.setColour (juce::Colour (0xffffb27a).withAlpha (juce::jlimit (0.0f, 1.0f, 0.9f * remaining)));
            g.fillEllipse (p.x - p.size / 2.0f, p.y - p.size / 2.0f, p.size, p.size);
        }
    }
}

// The largest difference, in levels of any colour channel, between two pictures' averages over
// boxes of 4 x 4 pixels right of the left-edge fade (narrower at the right edge, lower at the
// bottom), and the average difference over the boxes that show the band.
struct BoxDifference
{
    int worst = 0, boxes = 0, band = 0;
    double meanInBand = 0.0;
    juce::Point<int> worstAt;
};

BoxDifference compareBoxes (const juce::Image& drawn, const juce::Image& expected, int fromX, juce::Colour background)
{
    constexpr int box = 4;
    BoxDifference result;
    const int w = drawn.getWidth(), h = drawn.getHeight();
    for (int y0 = 0; y0 < h; y0 += box)
        for (int x0 = fromX; x0 < w; x0 += box)
        {
            int sums[2][3] {};
            bool inBand = false;
            const int x1 = std::min (x0 + box, w), y1 = std::min (y0 + box, h), pixels = (x1 - x0) * (y1 - y0);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const juce::Colour pair[] = { drawn.getPixelAt (x, y), expected.getPixelAt (x, y) };
                    for (int i = 0; i < 2; ++i)
                    {
                        sums[i][0] += pair[i].getRed();
                        sums[i][1] += pair[i].getGreen();
                        sums[i][2] += pair[i].getBlue();
                    }
                    inBand = inBand || pair[1] != background;
                }
            for (int c = 0; c < 3; ++c)
            {
                const int d = std::abs (sums[0][c] - sums[1][c]) / pixels;
                if (d > result.worst)
                {
                    result.worst = d;
                    result.worstAt = { x0, y0 };
                }
                if (inBand)
                    result.meanInBand += (double) std::abs (sums[0][c] - sums[1][c]) / (pixels * 3);
            }
            ++result.boxes;
            result.band += inBand ? 1 : 0;
        }
    result.meanInBand /= std::max (1, result.band);
    return result;
}
} // namespace

// Every style's band, rasterised by the visual itself into device pixels, matches what JUCE's
// path renderer draws for the same outlines, details and clips: a bass line with steep attacks
// (DRASK's flash lit, ZELM's sheen half-way across), then the quiet band after it, whose edges
// lie over each other, at several zooms. The two antialias differently along the edges (a
// steep line's share of a pixel column by two samples here), but over boxes of 4 x 4 pixels
// the shares agree: a missing or misplaced run of pixels shows. Each style is allowed a few
// levels above what the two differ by where they draw the same; tall, thin spikes (a quiet
// band after loud notes) differ most.
TEST (RigVisualPicture, EveryStyleMatchesThePathRenderer)
{
    const struct { int style, worst; double mean; } styles[] = {
        { -1, 16, 0.9 }, { 0, 27, 1.1 }, { 1, 20, 1.7 }, { 2, 20, 1.9 }, { 3, 18, 1.1 }, { 4, 25, 2.2 },
    };
    for (const auto [style, worst, mean] : styles)
    {
        WaveFeed feed;
        feed.prepare (48000.0);
        RigVisual v (feed);
        showStyle (v, style);
        vorn::test::BassLine bass;
        double clock = 10.0;
        for (const bool loud : { true, false })
        {
            for (int frame = 0; frame < 60; ++frame)
            {
                if (loud)
                    bass.fill (feed, 800);
                else
                    for (int i = 0; i < 800; ++i)
                        feed.push (0.0f);
                v.frame (clock += 1.0 / 60.0);
            }
            v.holdOff = 4;
            v.time = ((float) v.getWidth() / 2.0f + 200.0f) / 160.0f;

            for (const float scale : { 1.0f, 1.25f, 1.6f })
            {
                const int w = (int) std::ceil (778.0f * scale), h = (int) std::ceil (440.0f * scale);
                auto render = [&] (auto&& draw)
                {
                    juce::Image image (juce::Image::ARGB, w, h, true);
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.fillAll (Palette::panel);
                    draw (g);
                    return image;
                };
                const auto drawn = render ([&] (juce::Graphics& g) { v.paint (g); });
                const auto expected = render ([&] (juce::Graphics& g) { drawReference (g, v, style); });
                const auto d = compareBoxes (drawn, expected, (int) std::ceil ((float) (RigVisual::leftFadeWidth + 4) * scale), Palette::panel);
                if (loud)
                    EXPECT_GT (d.band, d.boxes / 20) << style;   // the bass line fills much of the picture
                const auto where = juce::String ("style ") + juce::String (style) + (loud ? ", loud" : ", quiet") + ", scale "
                                 + juce::String (scale) + " at " + d.worstAt.toString();
                EXPECT_LE (d.worst, worst) << where;
                EXPECT_LE (d.meanInBand, mean) << where;
            }
        }
    }
}

// One second of a bass line, then the picture in each style.
TEST_F (RigVisualTest, Screenshots)
{
    feed.prepare (48000.0);
    for (const int style : { 0, 1, 2, 3, 4, -1 })
    {
        WaveFeed styleFeed;
        styleFeed.prepare (48000.0);
        RigVisual v (styleFeed);
        v.setBounds (0, 0, style < 0 ? 982 : 778, 440);
        v.centreY = 218.0f;
        v.background = Palette::panel;
        v.setStyle (style, style < 0 ? blockColour (6) : ampColour (style));
        vorn::test::BassLine bass;
        double clock = 10.0;
        for (int frame = 0; frame < 60; ++frame)
        {
            bass.fill (styleFeed, 800);
            v.frame (clock += 1.0 / 60.0);
        }
        const char* names[] = { "korval", "drask", "veltor", "heskar", "zelm" };
        vorn::test::saveScreenshot (vorn::test::renderOver (v, Palette::panel),
                                    juce::String ("rig_visual_") + (style < 0 ? "default" : names[style]));
    }
}

// Repainting only what each frame marks leaves the picture a full repaint gives, in every
// style, through a bass line, a jump of the centre line and the silence after: nothing drawn
// (sparks, embers, the flash, the ragged and mitered outlines) reaches past the marked areas,
// and what went away is cleared. A band that does not change is not repainted: once the
// silence has settled it flat on the centre line, its frames mark nothing, but for HESKAR's
// ragged outline, which travels with the columns (a thin strip). Sound marks it again.
TEST (RigVisualRepaint, MarkedAreasHoldEverythingAFrameChanges)
{
    for (const int style : { -1, 0, 1, 2, 3, 4 })
    {
        WaveFeed feed;
        feed.prepare (48000.0);
        juce::Component parent;
        parent.setBounds (0, 0, 800, 460);
        parent.setVisible (true);
        auto* recorder = new vorn::test::RepaintRecorder (parent);
        parent.setCachedComponentImage (recorder);
        RigVisual visual (feed);
        parent.addAndMakeVisible (visual);
        visual.setBounds (10, 10, 778, 440);
        visual.centreY = 218.0f;
        visual.background = Palette::panel;
        visual.setStyle (style, style < 0 ? blockColour (6) : ampColour (style));

        auto whole = [&parent]
        {
            juce::Image image (juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            parent.paintEntireComponent (g, true);
            return image;
        };
        auto shown = whole();
        recorder->region.clear();

        vorn::test::BassLine bass;
        double clock = 10.0, quietArea = 0.0;
        for (int frame = 0; frame < 300; ++frame)
        {
            if (frame < 90)
                bass.fill (feed, 800);
            else
                for (int i = 0; i < 800; ++i)
                    feed.push (0.0f);
            if (frame == 60)
                visual.centreY = 160.0f;   // the panel host moves the band
            visual.frame (clock += 1.0 / 60.0);
            if (frame >= 290)
                quietArea += recorder->area();
            recorder->paintInto (shown);
            if (frame % 15 == 14)
                ASSERT_EQ (vorn::test::differingPixels (shown, whole(), 2), 0) << "style " << style << ", frame " << frame;
        }
        if (style == 3)
            EXPECT_LT (quietArea / 10.0, 0.15 * 778.0 * 440.0);
        else
            EXPECT_EQ (quietArea, 0.0) << "style " << style;

        bass.fill (feed, 800);
        visual.frame (clock += 1.0 / 60.0);
        EXPECT_GT (recorder->area(), 0.0) << "style " << style;
    }
}

// The band keeps its own layer of device pixels from frame to frame: nothing an earlier frame
// drew there shows in a later one. A visual painted every frame draws what one painted only
// now and then draws in the same state, at the design size and zoomed, through a loud bass
// line (steep edges, sparks, embers and flashes) and the silence after, in every style.
TEST (RigVisualRepaint, NothingEarlierFramesDrewRemains)
{
    for (const float scale : { 1.0f, 1.6f })
        for (const int style : { -1, 0, 1, 2, 3, 4 })
        {
            WaveFeed feeds[2];
            std::unique_ptr<RigVisual> visuals[2];
            for (int k = 0; k < 2; ++k)
            {
                feeds[k].prepare (48000.0);
                visuals[k] = std::make_unique<RigVisual> (feeds[k]);
                showStyle (*visuals[k], style);
            }
            auto draw = [scale] (RigVisual& v)
            {
                juce::Image image (juce::Image::ARGB, juce::roundToInt (778 * scale), juce::roundToInt (440 * scale), true,
                                   juce::SoftwareImageType());
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                v.paintEntireComponent (g, true);
                return image;
            };

            vorn::test::BassLine bass[2];
            double clock = 10.0;
            for (int frame = 0; frame < 150; ++frame)
            {
                clock += 1.0 / 60.0;
                for (int k = 0; k < 2; ++k)
                {
                    if (frame < 120)
                        bass[k].fill (feeds[k], 800);
                    else
                        for (int i = 0; i < 800; ++i)
                            feeds[k].push (0.0f);
                    visuals[k]->frame (clock);
                }
                const auto everyFrame = draw (*visuals[0]);
                if (frame % 25 == 24)
                    ASSERT_EQ (vorn::test::differingPixels (everyFrame, draw (*visuals[1]), 0), 0)
                        << "scale " << scale << ", style " << style << ", frame " << frame;
            }
        }
}

// The rows measured over each strip hold every pixel the band draws there, at the design size
// and zoomed: through a jagged band (columns at random levels, so that the mitered outlines
// turn at every angle, from nearly straight to bevelled), a bass line and the crossfade from
// each style into the next.
TEST (RigVisualRepaint, MeasuredRowsHoldEveryPixelDrawn)
{
    for (const float scale : { 1.0f, 1.6f })
        for (const int style : { -1, 0, 1, 2, 3, 4 })
        {
            WaveFeed feed;
            feed.prepare (48000.0);
            RigVisual visual (feed);
            showStyle (visual, style);
            juce::Random random (style + 17);
            vorn::test::BassLine bass;
            std::vector<juce::Range<int>> rows;
            double clock = 10.0;
            for (int frame = 0; frame < 120; ++frame)
            {
                if (frame < 50)
                    for (int c = 0; c < 2; ++c)
                        writeColumns (feed, 1, random.nextFloat(), -random.nextFloat() * random.nextFloat());
                else
                    bass.fill (feed, 800);
                if (frame == 90)
                    visual.setStyle (style == 4 ? 3 : style + 1, ampColour (juce::jmax (0, style)));
                visual.frame (clock += 1.0 / 60.0);
                if (frame % 5 != 4)
                    continue;

                visual.measureRows (rows);
                juce::Image image (juce::Image::ARGB, juce::roundToInt (778 * scale), juce::roundToInt (440 * scale), true,
                                   juce::SoftwareImageType());
                {
                    juce::Graphics g (image);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    visual.paintEntireComponent (g, true);
                }
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
                int outside = 0;
                for (int y = 0; y < pixels.height; ++y)
                    for (int x = 0; x < pixels.width; ++x)
                    {
                        if (pixels.getPixelColour (x, y).getAlpha() == 0)
                            continue;
                        // Repainted when the pixel's area meets a strip's marked area.
                        const float left = (float) x / scale, right = (float) (x + 1) / scale;
                        const float upper = (float) y / scale, lower = (float) (y + 1) / scale;
                        bool marked = false;
                        for (int k = (int) (left / RigVisual::stripWidth); k < (int) rows.size() && (float) (k * RigVisual::stripWidth) < right; ++k)
                            marked = marked || ((float) rows[(size_t) k].getStart() < lower && (float) rows[(size_t) k].getEnd() > upper);
                        outside += marked ? 0 : 1;
                    }
                ASSERT_EQ (outside, 0) << "scale " << scale << ", style " << style << ", frame " << frame;
            }
        }
}
