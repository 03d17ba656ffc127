// The six pictures of the rig visual: one per amp model, and the default for every other
// panel. Each painter draws only the band; particles and the left-edge fade come after.

#include "editor/RigVisual.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zephrane
{
namespace
{
// Alpha replaced, clamped to 0..1.
juce::Colour at (juce::Colour c, float alpha)
{
    return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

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

// Inside a clip already reduced to the body: the body filled with the vertical gradient.
// The same pixels as filling the body path, without building its outline a second time.
void fillClipped (juce::Graphics& g, juce::Colour topColour, juce::Colour bottomColour, float cy, float hh)
{
    g.setGradientFill (juce::ColourGradient (topColour, 0.0f, cy - hh, bottomColour, 0.0f, cy + hh, false));
    g.fillAll();
}

// Adds a run of samples, ordered in x, to a path, leaving out every sample that lies within
// a twentieth of a pixel (vertically) of the straight line drawn past it: the straight
// stretches of an outline become single edges, the curved ones keep their samples.
class StraightRuns
{
public:
    explicit StraightRuns (juce::Path& p) : path (p) {}

    void start (float x, float y, bool newSubPath)
    {
        if (newSubPath)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        anchorX = x;
        anchorY = y;
        pending = false;
    }

    void add (float x, float y)
    {
        auto slopes = [&] (float& s0, float& s1)
        {
            const float inverseDx = 1.0f / (x - anchorX);
            s0 = (y - tolerance - anchorY) * inverseDx;
            s1 = (y + tolerance - anchorY) * inverseDx;
            if (s0 > s1)
                std::swap (s0, s1);
        };
        float s0, s1;
        slopes (s0, s1);
        if (! pending)
        {
            low = s0;
            high = s1;
        }
        else if (juce::jmax (low, s0) <= juce::jmin (high, s1))
        {
            low = juce::jmax (low, s0);
            high = juce::jmin (high, s1);
        }
        else
        {
            // The line can't reach this sample: end it at the previous one, on a slope that
            // passes within the tolerance of every sample it skipped.
            emitPending();
            slopes (s0, s1);
            low = s0;
            high = s1;
        }
        pending = true;
        lastX = x;
        lastY = y;
    }

    void finish()
    {
        if (pending)
            emitPending();
        pending = false;
    }

private:
    void emitPending()
    {
        const float exact = (lastY - anchorY) / (lastX - anchorX);
        const float slope = exact >= low && exact <= high ? exact : 0.5f * (low + high);
        anchorY += slope * (lastX - anchorX);
        anchorX = lastX;
        path.lineTo (anchorX, anchorY);
    }

    static constexpr float tolerance = 0.05f;
    juce::Path& path;
    float anchorX = 0, anchorY = 0, lastX = 0, lastY = 0, low = 0, high = 0;
    bool pending = false;
};

float levelOf (const std::vector<float>& top, const std::vector<float>& bottom, size_t i)
{
    return juce::jmax (bottom[i], top[i]);
}
} // namespace

// An edge stroked with round joints and butt ends, filled as one outline. The edge's
// vertices step to the right, so the stroke (the union of its segments widened to the
// thickness, with a disc at every inner vertex) meets each vertical line in one span; the
// outline runs along the tops of those spans sampled every half pixel and back along their
// bottoms. Every vertex lies on that grid. Stroking a long zigzag directly would trace both
// sides of every segment and a fan of tiny pieces around every joint, most of it hidden
// inside the neighbouring segments when the line is thick.
void RigVisual::fillRoundStroke (juce::Graphics& g, bool upper, float thickness)
{
    const auto n = top.size();
    if (n < 2)
        return;

    const auto& edge = upper ? top : bottom;
    const float sign = upper ? -1.0f : 1.0f;
    edgeY.resize (n);
    for (size_t i = 0; i < n; ++i)
        edgeY[i] = centreY + sign * edge[i] * halfHeight;

    constexpr float step = 0.5f;
    const float r = 0.5f * thickness;
    // The oldest vertex lies left of the component and the newest on its right edge;
    // the outline covers the component and a little beyond its left side.
    const float left = std::ceil (juce::jmax (columnX (0), -2.0f) / step) * step;
    const float right = columnX ((int) n - 1);
    const int count = (int) std::floor ((right - left) / step) + 1;
    if (count < 2)
        return;

    strokeLow.assign ((size_t) count, std::numeric_limits<float>::max());
    strokeHigh.assign ((size_t) count, std::numeric_limits<float>::lowest());
    auto widen = [this] (int k, float lo, float hi)
    {
        strokeLow[(size_t) k] = juce::jmin (strokeLow[(size_t) k], lo);
        strokeHigh[(size_t) k] = juce::jmax (strokeHigh[(size_t) k], hi);
    };
    auto firstSample = [&] (float x) { return juce::jmax (0, (int) std::ceil ((x - left) / step)); };
    auto lastSample = [&] (float x) { return juce::jmin (count - 1, (int) std::floor ((x - left) / step)); };

    for (size_t i = 0; i + 1 < n; ++i)
    {
        const float px = columnX ((int) i), py = edgeY[i];
        const float dx = columnX ((int) i + 1) - px, dy = edgeY[i + 1] - py;
        const float lengthSquared = dx * dx + dy * dy;
        const float slope = dy / dx;   // dx > 0: the vertices step to the right

        // The joint at the segment's start: a disc (none at the first vertex, a butt end).
        if (i > 0)
            for (int k = firstSample (px - r), last = lastSample (px + r); k <= last; ++k)
            {
                const float ex = left + step * (float) k - px;
                const float h = std::sqrt (juce::jmax (0.0f, r * r - ex * ex));
                widen (k, py - h, py + h);
            }

        // The segment widened to the thickness: on a vertical line at ex from its start, the
        // band within r across it is ex * slope +- r / cos, and the part within 0..len along
        // it lies between the perpendiculars through its two ends.
        const float halfSpan = r * std::sqrt (lengthSquared) / dx;
        const float spread = r * std::abs (dy) / std::sqrt (lengthSquared);
        const bool flat = std::abs (dy) <= 1.0e-6f * dx;
        const float inverseSlope = flat ? 0.0f : dx / dy, endOffset = flat ? 0.0f : lengthSquared / dy;
        for (int k = firstSample (px - spread), last = lastSample (px + dx + spread); k <= last; ++k)
        {
            const float ex = left + step * (float) k - px;
            const float centre = py + ex * slope;
            float lo = centre - halfSpan, hi = centre + halfSpan;
            if (! flat)
            {
                float a = py - ex * inverseSlope, b = a + endOffset;
                if (a > b)
                    std::swap (a, b);
                lo = juce::jmax (lo, a);
                hi = juce::jmin (hi, b);
            }
            else if (ex < 0.0f || ex > dx)
            {
                continue;
            }
            if (lo <= hi)
                widen (k, lo, hi);
        }
    }

    // Every sample lies on the stroke (each lies between the first and the last vertex), but
    // rounding at a segment's very end could leave one empty: it takes its neighbour's span.
    for (int k = 0; k < count; ++k)
        if (strokeLow[(size_t) k] > strokeHigh[(size_t) k])
        {
            const auto from = (size_t) (k > 0 ? k - 1 : k + 1);
            strokeLow[(size_t) k] = strokeLow[from];
            strokeHigh[(size_t) k] = strokeHigh[from];
        }

    auto& path = strokeScratch;
    path.clear();
    path.preallocateSpace (6 * count + 4);
    StraightRuns runs (path);
    runs.start (left, strokeLow[0], true);
    for (int k = 1; k < count; ++k)
        runs.add (left + step * (float) k, strokeLow[(size_t) k]);
    runs.finish();
    runs.start (left + step * (float) (count - 1), strokeHigh[(size_t) count - 1], false);
    for (int k = count - 1; k-- > 0;)
        runs.add (left + step * (float) k, strokeHigh[(size_t) k]);
    runs.finish();
    path.closeSubPath();
    g.fillPath (path);
}

// Reduces the clip to the body within an area (the caller saves and restores the state).
// The body is cut to the columns around the area, a few edges in place of the whole band's
// outline: inside the area the clip is the same, and building it costs next to nothing.
void RigVisual::clipToBodyNear (juce::Graphics& g, juce::Rectangle<float> area, float jitter)
{
    const int n = (int) top.size();
    const float x0 = columnX (0);
    // Columns from at least a column beyond the area's pixels on either side.
    const int first = juce::jlimit (0, n - 1, (int) std::floor ((area.getX() - 2.0f - x0) / columnSpacing) - 1);
    const int last = juce::jlimit (0, n - 1, (int) std::ceil ((area.getRight() + 2.0f - x0) / columnSpacing) + 1);
    auto& piece = pieceScratch;
    piece.clear();
    piece.startNewSubPath (columnX (first), centreY - (top[(size_t) first] + wobble ((size_t) first, 1, jitter)) * halfHeight);
    for (int j = first + 1; j <= last; ++j)
        piece.lineTo (columnX (j), centreY - (top[(size_t) j] + wobble ((size_t) j, 1, jitter)) * halfHeight);
    for (int i = last; i >= first; --i)
        piece.lineTo (columnX (i), centreY + (bottom[(size_t) i] + wobble ((size_t) i, 2, jitter)) * halfHeight);
    piece.closeSubPath();

    g.reduceClipRegion (area.getSmallestIntegerContainer().expanded (1));
    g.reduceClipRegion (piece);
}

// Whether the body covers every pixel of an area fully: the area's pixels lie inside the
// body's border over the columns around them, between which the border runs straight.
bool RigVisual::bodyHolds (juce::Rectangle<float> area, float jitter) const
{
    const int n = (int) top.size();
    const float x0 = columnX (0);
    const int first = (int) std::floor ((area.getX() - 1.0f - x0) / columnSpacing);
    const int last = (int) std::ceil ((area.getRight() + 1.0f - x0) / columnSpacing);
    if (first < 0 || last > n - 1)
        return false;
    const float above = std::floor (area.getY()), below = std::ceil (area.getBottom());
    for (int j = first; j <= last; ++j)
    {
        const float up = top[(size_t) j] + wobble ((size_t) j, 1, jitter);
        const float down = bottom[(size_t) j] + wobble ((size_t) j, 2, jitter);
        if (above < centreY - up * halfHeight || below > centreY + down * halfHeight)
            return false;
    }
    return true;
}

// A dark slate band crossed by slanted column lines, with a glow that swells with the level.
void RigVisual::paintKorval (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth();
    const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * fastLevel);

    buildBody (bodyScratch, 1.0f, 0.0f);
    fillVertical (g, bodyScratch, at (juce::Colour (0xff3a3f47), 0.42f * a), at (juce::Colour (0xff1c2026), 0.42f * a), cy, hh);
    {

        const int n = (int) top.size();
        for (int i = 0; i < n; ++i)
        {
            const auto t = columnIndex[(size_t) i];
            if (t % 9 != 0)
                continue;
            const float level = levelOf (top, bottom, (size_t) i);
            const float x = columnX (i);
            const float x0 = x + (columnHash ((std::uint32_t) t, 3) - 0.5f) * 3.0f;
            const float x1 = x0 + (columnHash ((std::uint32_t) t, 4) - 0.5f) * 6.0f;
            const float thickness = 1.5f * level + 1.2f;

            // The body clips the line, so it is drawn over the body's height near its column
            // (with a margin) instead of the full 2.4 hh, clipped to the body around it: the
            // same pixels, far fewer rows to clip.
            float reachUp = 0.0f, reachDown = 0.0f;
            for (int j = juce::jmax (0, i - 4), last = juce::jmin (n - 1, i + 4); j <= last; ++j)
            {
                reachUp = juce::jmax (reachUp, top[(size_t) j]);
                reachDown = juce::jmax (reachDown, bottom[(size_t) j]);
            }
            const float yTop = cy - 1.2f * hh, span = 2.4f * hh;
            const float margin = thickness + 2.0f;
            const float from = juce::jlimit (0.0f, 1.0f, (hh * (1.2f - reachUp) - margin) / span);
            const float to = juce::jlimit (0.0f, 1.0f, (hh * (1.2f + reachDown) + margin) / span);
            const juce::Line<float> line (x0 + (x1 - x0) * from, yTop + span * from, x0 + (x1 - x0) * to, yTop + span * to);
            juce::Graphics::ScopedSaveState state (g);
            clipToBodyNear (g, juce::Rectangle<float> (line.getStart(), line.getEnd()).expanded (thickness), 0.0f);
            g.setColour (at (accent, (0.4f * level * level + 0.06f) * a));
            g.drawLine (line, thickness);
        }

        // The radial glow is transparent beyond its radius: only the square around its
        // circle needs filling.
        if (glow * a > 0.0f)
        {
            const float radius = 0.6f * hh + 1.0f;
            const juce::Rectangle<float> band (0.0f, cy - hh, w, juce::jmax (2.0f * hh, 0.0f));
            const auto square = band.getIntersection ({ -radius, cy - radius, 2.0f * radius, 2.0f * radius });
            juce::Graphics::ScopedSaveState state (g);
            clipToBodyNear (g, square, 0.0f);
            g.setGradientFill (juce::ColourGradient (at (accent, 0.55f * glow * a), 0.0f, cy,
                                                     at (accent, 0.0f), 0.0f, cy - 0.6f * hh, true));
            g.fillRect (square);
        }
    }

    g.setColour (at (accent, (0.25f * glow + 0.15f) * a));
    fillRoundStroke (g, true, 6.0f);
    fillRoundStroke (g, false, 6.0f);
    g.setColour (at (accent, 0.9f * a));
    fillRoundStroke (g, true, 1.5f);
    fillRoundStroke (g, false, 1.5f);
}

// A cool steel band with pale edges, a hot right end and a flash on every transient.
void RigVisual::paintDrask (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth();
    buildBody (bodyScratch, 1.0f, 0.0f);
    fillVertical (g, bodyScratch, at (juce::Colour (0xff8a93a3), 0.22f * a), at (juce::Colour (0xff3a4250), 0.22f * a), cy, hh);

    buildEdge (edgeScratch, true);
    buildEdge (strokeScratch, false);
    g.setColour (at (juce::Colour (0xffc9d1dc), 0.8f * a));
    strokeEdges (g, edgeScratch, strokeScratch, 1.6f, mitered);

    g.setGradientFill (juce::ColourGradient (at (accent, 0.0f), w - 260.0f, 0.0f, at (accent, 0.9f * a), w, 0.0f, false));
    strokeEdges (g, edgeScratch, strokeScratch, 2.2f, mitered);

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
    buildBody (bodyScratch, 1.0f, 0.0f);
    fillVertical (g, bodyScratch, at (accent, 0.26f * a), at (accent.darker (0.6f), 0.2f * a), cy, hh);
    {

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
            const juce::Rectangle<float> mark (x - r, yc - r, 2.0f * r, 2.0f * r);
            juce::Graphics::ScopedSaveState state (g);
            if (! bodyHolds (mark.expanded (0.4f), 0.0f))
                clipToBodyNear (g, mark.expanded (0.4f), 0.0f);
            g.setColour (hole);
            g.fillEllipse (x - r, yc - r, 2.0f * r, 2.0f * r);
            g.setColour (rim);
            g.drawEllipse (x - r, yc - r, 2.0f * r, 2.0f * r, 0.8f);
        }
    }

    g.setColour (at (accent, 0.7f * a));
    fillRoundStroke (g, true, 1.3f);
    fillRoundStroke (g, false, 1.3f);
}

// A rough, red-brown band with a ragged border and glowing specks.
void RigVisual::paintHeskar (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight;
    constexpr float jitter = 0.12f;
    buildBody (bodyScratch, 1.0f, jitter);
    fillVertical (g, bodyScratch, at (juce::Colour (0xff6b2a22), 0.55f * a), at (juce::Colour (0xff2a1512), 0.55f * a), cy, hh);
    {

        for (size_t i = 0; i < top.size(); ++i)
        {
            const auto t = (std::uint32_t) columnIndex[i];
            if (columnHash (t, 8) > 0.12f)
                continue;
            const float level = levelOf (top, bottom, i);
            const float x = columnX ((int) i);
            const float r = columnHash (t, 10) * 2.5f + 1.0f;
            const float yc = (columnHash (t, 9) * 2.0f - 1.0f) * level * hh * 0.8f + cy;
            const juce::Rectangle<float> mark (x - r, yc - r, 2.0f * r, 2.0f * r);
            juce::Graphics::ScopedSaveState state (g);
            if (! bodyHolds (mark, jitter))
                clipToBodyNear (g, mark, jitter);
            g.setColour (at (accent, (0.6f * level + 0.3f) * a));
            g.fillEllipse (x - r, yc - r, 2.0f * r, 2.0f * r);
        }
    }

    g.setColour (at (accent, 0.25f * a));
    g.strokePath (bodyScratch, juce::PathStrokeType (4.0f, mitered, juce::PathStrokeType::butt));
    g.setColour (at (accent, 0.85f * a));
    g.strokePath (bodyScratch, juce::PathStrokeType (1.2f, mitered, juce::PathStrokeType::butt));
}

// A near-black band with a diagonal sheen sweeping across it at 160 px/s.
void RigVisual::paintZelm (juce::Graphics& g, float a)
{
    const float cy = centreY, hh = halfHeight, w = (float) getWidth(), h = (float) getHeight();
    buildBody (bodyScratch, 1.0f, 0.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (bodyScratch);
        fillClipped (g, at (juce::Colour (0xff15121f), 0.72f * a), at (juce::Colour (0xff05040a), 0.72f * a), cy, hh);

        const float sheenX = std::fmod (160.0f * time, w + 400.0f) - 200.0f;
        juce::ColourGradient sheen (at (accent, 0.0f), sheenX - 160.0f, cy - hh, at (accent, 0.0f), sheenX + 160.0f, cy + hh, false);
        sheen.addColour (0.5, at (accent, 0.35f * a));
        g.setGradientFill (sheen);
        g.fillRect (0.0f, 0.0f, w, h);
    }

    const juce::PathStrokeType thin (1.2f, mitered, juce::PathStrokeType::butt);
    g.setColour (at (juce::Colours::white, 0.75f * a));
    buildEdge (edgeScratch, true);
    g.strokePath (edgeScratch, thin);
    g.setColour (at (accent, 0.6f * a));
    buildEdge (edgeScratch, false);
    g.strokePath (edgeScratch, thin);
}

// Every panel but the amp's: a faint band with a soft halo in the block's colour.
void RigVisual::paintDefault (juce::Graphics& g, float a)
{
    buildBody (bodyScratch, 1.0f, 0.0f);
    g.setColour (at (accent, 0.09f * a));
    g.fillPath (bodyScratch);

    g.setColour (at (accent, 0.14f * a));
    fillRoundStroke (g, true, 5.0f);
    fillRoundStroke (g, false, 5.0f);
    g.setColour (at (accent, 0.6f * a));
    fillRoundStroke (g, true, 1.4f);
    fillRoundStroke (g, false, 1.4f);
}
} // namespace zephrane
