// The six pictures of the rig visual: one per amp model, and the default for every other
// panel. Each painter draws only the band; particles and the left-edge fade come after.

#include "editor/RigVisual.h"

#include <cmath>

namespace zephrane
{
namespace
{
// Alpha replaced, clamped to 0..1.
juce::Colour at (juce::Colour c, float alpha)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
const juce::PathStrokeType::JointStyle mitered = juce::PathStrokeType::mitered;

void strokeEdges (juce::Graphics& g, const juce::Path& upper, const juce::Path& lower, float thickness,
                  juce::PathStrokeType::JointStyle joints)
{
    const juce::PathStrokeType stroke (thickness, joints, juce::PathStrokeType::butt);
    g.strokePath (upper, stroke);
    g.strokePath (lower, stroke);
}

void fillVertical (juce::Graphics& g, const juce::Path& body, juce::Colour topColour, juce::Colour bottomColour,
                   float cy, float hh)
{
    g.setGradientFill (juce::ColourGradient (topColour, 0.0f, cy - hh, bottomColour, 0.0f, cy + hh, false));
    g.fillPath (body);
}

float levelOf (const std::vector<float>& top, const std::vector<float>& bottom, size_t i)
{
    return juce::jmax (bottom[i], top[i]);
}
} // namespace

// A dark slate band crossed by slanted column lines, with a glow that swells with the level.
void RigVisual::paintKorval (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth();
    const auto body = bodyPath (1.0f, 0.0f);
    const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * fastLevel);

    fillVertical (g, body, at (juce::Colour (0xff3a3f47), 0.42f * a), at (juce::Colour (0xff1c2026), 0.42f * a), cy, hh);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        for (size_t i = 0; i < top.size(); ++i)
        {
            const auto t = columnIndex[i];
            if (t % 9 != 0)
                continue;
            const float level = levelOf (top, bottom, i);
            const float x = columnX ((int) i);
            const float x0 = x + (columnHash ((std::uint32_t) t, 3) - 0.5f) * 3.0f;
            const float x1 = x0 + (columnHash ((std::uint32_t) t, 4) - 0.5f) * 6.0f;
            g.setColour (at (accent, (0.4f * level * level + 0.06f) * a));
            g.drawLine (x0, cy - 1.2f * hh, x1, cy + 1.2f * hh, 1.5f * level + 1.2f);
        }

        g.setGradientFill (juce::ColourGradient (at (accent, 0.55f * glow * a), 0.0f, cy,
                                                 at (accent, 0.0f), 0.0f, cy - 0.6f * hh, true));
        g.fillRect (0.0f, cy - hh, w, juce::jmax (2.0f * hh, 0.0f));
    }

    const auto upper = edgePath (true, 1.0f), lower = edgePath (false, 1.0f);
    g.setColour (at (accent, (0.25f * glow + 0.15f) * a));
    strokeEdges (g, upper, lower, 6.0f, curved);
    g.setColour (at (accent, 0.9f * a));
    strokeEdges (g, upper, lower, 1.5f, curved);
}

// A cool steel band with pale edges, a hot right end and a flash on every transient.
void RigVisual::paintDrask (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth();
    const auto body = bodyPath (1.0f, 0.0f);
    fillVertical (g, body, at (juce::Colour (0xff8a93a3), 0.22f * a), at (juce::Colour (0xff3a4250), 0.22f * a), cy, hh);

    const auto upper = edgePath (true, 1.0f), lower = edgePath (false, 1.0f);
    g.setColour (at (juce::Colour (0xffc9d1dc), 0.8f * a));
    strokeEdges (g, upper, lower, 1.6f, mitered);

    g.setGradientFill (juce::ColourGradient (at (accent, 0.0f), w - 260.0f, 0.0f, at (accent, 0.9f * a), w, 0.0f, false));
    strokeEdges (g, upper, lower, 2.2f, mitered);

    const float k = juce::jmin ((float) holdOff / 6.0f, 1.0f);
    if (k > 0.0f)
    {
        g.setColour (at (juce::Colour (0xfffff4c8), 0.35f * k * a));
        g.fillEllipse (w - 40.0f, cy - 30.0f, 60.0f, 60.0f);
    }
}

// A light, porous band: holes spread with the level of their column.
void RigVisual::paintVeltor (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight;
    const auto body = bodyPath (1.0f, 0.0f);
    fillVertical (g, body, at (accent, 0.26f * a), at (accent.darker (0.6f), 0.2f * a), cy, hh);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        const auto rim = at (accent.brighter (0.3f), 0.35f * a);
        const auto hole = at (background, 0.75f * a);
        for (size_t i = 0; i < top.size(); ++i)
        {
            const auto t = (std::uint32_t) columnIndex[i];
            if (columnHash (t, 5) > 0.22f)
                continue;
            const float x = columnX ((int) i);
            const float r = columnHash (t, 6) * 5.0f + 1.5f;
            const float yc = (columnHash (t, 7) * 2.0f - 1.0f) * levelOf (top, bottom, i) * hh * 0.85f + cy;
            g.setColour (hole);
            g.fillEllipse (x - r, yc - r, 2.0f * r, 2.0f * r);
            g.setColour (rim);
            g.drawEllipse (x - r, yc - r, 2.0f * r, 2.0f * r, 0.8f);
        }
    }

    g.setColour (at (accent, 0.7f * a));
    strokeEdges (g, edgePath (true, 1.0f), edgePath (false, 1.0f), 1.3f, curved);
}

// A rough, red-brown band with a ragged border and glowing specks.
void RigVisual::paintHeskar (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight;
    const auto body = bodyPath (1.0f, 0.12f);
    fillVertical (g, body, at (juce::Colour (0xff6b2a22), 0.55f * a), at (juce::Colour (0xff2a1512), 0.55f * a), cy, hh);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        for (size_t i = 0; i < top.size(); ++i)
        {
            const auto t = (std::uint32_t) columnIndex[i];
            if (columnHash (t, 8) > 0.12f)
                continue;
            const float level = levelOf (top, bottom, i);
            const float x = columnX ((int) i);
            const float r = columnHash (t, 10) * 2.5f + 1.0f;
            const float yc = (columnHash (t, 9) * 2.0f - 1.0f) * level * hh * 0.8f + cy;
            g.setColour (at (accent, (0.6f * level + 0.3f) * a));
            g.fillEllipse (x - r, yc - r, 2.0f * r, 2.0f * r);
        }
    }

    g.setColour (at (accent, 0.25f * a));
    g.strokePath (body, juce::PathStrokeType (4.0f, mitered, juce::PathStrokeType::butt));
    g.setColour (at (accent, 0.85f * a));
    g.strokePath (body, juce::PathStrokeType (1.2f, mitered, juce::PathStrokeType::butt));
}

// A near-black band with a diagonal sheen sweeping across it at 160 px/s.
void RigVisual::paintZelm (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth(), h = (float) getHeight();
    const auto body = bodyPath (1.0f, 0.0f);
    fillVertical (g, body, at (juce::Colour (0xff15121f), 0.72f * a), at (juce::Colour (0xff05040a), 0.72f * a), cy, hh);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);

        const float sheenX = std::fmod (160.0f * time, w + 400.0f) - 200.0f;
        juce::ColourGradient sheen (at (accent, 0.0f), sheenX - 160.0f, cy - hh, at (accent, 0.0f), sheenX + 160.0f, cy + hh, false);
        sheen.addColour (0.5, at (accent, 0.35f * a));
        g.setGradientFill (sheen);
        g.fillRect (0.0f, 0.0f, w, h);
    }

    const juce::PathStrokeType thin (1.2f, mitered, juce::PathStrokeType::butt);
    g.setColour (at (juce::Colours::white, 0.75f * a));
    g.strokePath (edgePath (true, 1.0f), thin);
    g.setColour (at (accent, 0.6f * a));
    g.strokePath (edgePath (false, 1.0f), thin);
}

// Every panel but the amp's: a faint band with a soft halo in the block's colour.
void RigVisual::paintDefault (juce::Graphics& g, float a)
{
    g.setColour (at (accent, 0.09f * a));
    g.fillPath (bodyPath (1.0f, 0.0f));

    const auto upper = edgePath (true, 1.0f), lower = edgePath (false, 1.0f);
    g.setColour (at (accent, 0.14f * a));
    strokeEdges (g, upper, lower, 5.0f, curved);
    g.setColour (at (accent, 0.6f * a));
    strokeEdges (g, upper, lower, 1.4f, curved);
}
} // namespace zephrane
