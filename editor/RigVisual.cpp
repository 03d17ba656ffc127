#include "editor/RigVisual.h"

#include "editor/JuceShim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace zephrane
{
namespace
{
constexpr float firstStep = 1.0f / 60.0f;           // s
constexpr float fadeRate = 3.0f;                    // style crossfade: 1/3 s
constexpr double columnsPerSecond = WaveFeed::columnsPerSecond;
constexpr float normDecayPerSecond = 0.6f;
constexpr float normFloor = 0.02f;
constexpr float bandLevel = 0.6f;                   // a normalised peak fills 0.6 of the half height
constexpr float maxEnvelope = 1.15f;
constexpr int holdOffFrames = 6;
constexpr float biggestRow = std::numeric_limits<float>::max();

// How far a style's strokes reach beyond the band's outline, with a pixel for antialiasing.
// A mitered joint reaches at most 3 thicknesses past the stroke's side (JUCE's miter limit).
float strokeReach (int style)
{
    switch (style)
    {
        case 0: return 4.0f;                     // a round 6 px halo
        case 1: return 0.5f * 2.2f + 3.0f * 2.2f + 1.0f;
        case 2: return 2.0f;
        case 3: return 0.5f * 4.0f + 3.0f * 4.0f + 1.0f;
        case 4: return 0.5f * 1.2f + 3.0f * 1.2f + 1.0f;
        default: return 4.0f;                    // a round 5 px halo
    }
}

// The thickness of a style's widest mitered stroke (a mitered joint reaches beyond its
// stroke's side by an amount that depends on the turn); 0 where every stroke is round.
float miteredThickness (int style)
{
    switch (style)
    {
        case 1: return 2.2f;
        case 3: return 4.0f;
        case 4: return 1.2f;
        default: return 0.0f;
    }
}

// How far beyond a strip the values drawn there may come from: a stroke's reach, and three
// columns for the slant of KORVAL's column lines (at most 4.5 px each way) and antialiasing.
constexpr float fingerprintMargin = 3.0f * RigVisual::columnSpacing;

// A running fingerprint of the values a picture is drawn from, 64 bits wide.
struct Fingerprint
{
    std::uint64_t value = 0x243f6a8885a308d3ull;

    void add (std::uint64_t v) noexcept
    {
        value ^= v + 0x9e3779b97f4a7c15ull + (value << 6) + (value >> 2);
        value *= 0xbf58476d1ce4e5b9ull;
        value ^= value >> 31;
    }
    void add (float f) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        add ((std::uint64_t) bits);
    }
    void add (juce::Colour c) noexcept { add ((std::uint64_t) c.getARGB()); }
};
} // namespace

RigVisual::RigVisual (WaveFeed& waveFeed) : feed (waveFeed)
{
    // Bounded: spawning stops above the limit and one spawn adds at most 24 sparks.
    particles.reserve ((size_t) particleLimit + 64);
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    vblank = shim::attachVBlank (*this, [this] (double seconds) { frame (seconds); });
}

RigVisual::~RigVisual()
{
    vblank.reset();
}

void RigVisual::frame (double timestamp)
{
    float dt = firstStep;
    if (lastTimestamp >= 0.0)
    {
        const double d = timestamp - lastTimestamp;
        dt = d < 0.0 ? 0.0f : (float) juce::jmin (d, (double) longestStep);
    }
    lastTimestamp = timestamp;
    advance (dt);
    repaintChanges();
}

int RigVisual::stripCount() const
{
    return (juce::jmax (0, getWidth()) + stripWidth - 1) / stripWidth;
}

void RigVisual::measureRows (std::vector<juce::Range<int>>& rows) const
{
    const int strips = stripCount(), h = getHeight();
    rows.assign ((size_t) strips, {});
    const int n = (int) top.size();
    if (n == 0 || h <= 0)
        return;

    // While a style fades out, its picture is drawn too.
    const bool fading = fade < 1.0f && previousStyle != style;
    const bool flash = holdOff > 0 && (style == 1 || (fading && previousStyle == 1));

    auto widen = [&rows, h, strips] (float x0, float x1, float y0, float y1)
    {
        // A reading that is not a number may have been drawn anywhere: the whole height then.
        const bool known = std::isfinite (y0) && std::isfinite (y1);
        const auto clipped = known ? juce::Range<int> ((int) juce::jlimit (-1.0f, (float) h + 1.0f, std::floor (y0)),
                                                       (int) juce::jlimit (-1.0f, (float) h + 1.0f, std::ceil (y1)))
                                         .getIntersectionWith ({ 0, h })
                                   : juce::Range<int> (0, h);
        if (clipped.isEmpty() || ! std::isfinite (x0) || ! std::isfinite (x1))
            return;
        const int first = juce::jmax (0, (int) juce::jmax (-1.0f, std::floor (x0)) / stripWidth);
        const int last = juce::jmin (strips - 1, (int) juce::jmin ((float) (strips * stripWidth), std::ceil (x1)) / stripWidth);
        for (int k = first; k <= last; ++k)
        {
            auto& r = rows[(size_t) k];
            r = r.isEmpty() ? clipped : r.getUnionWith (clipped);
        }
    };

    // The outline over a strip runs through the columns within a column's spacing of it;
    // the strokes reach a little further.
    const float x0 = columnX (0);
    auto stripColumns = [&] (int k, float reach)
    {
        const float left = (float) (k * stripWidth) - reach - columnSpacing;
        const float right = (float) ((k + 1) * stripWidth) + reach + columnSpacing;
        return juce::Range<int> (juce::jlimit (0, n - 1, (int) std::floor ((left - x0) / columnSpacing)),
                                 juce::jlimit (0, n - 1, (int) std::ceil ((right - x0) / columnSpacing)) + 1);
    };
    auto outlineOf = [&] (int drawnStyle)
    {
        const float reach = strokeReach (drawnStyle), thickness = miteredThickness (drawnStyle);
        if (thickness <= 0.0f)
        {
            // Round strokes reach the same distance everywhere: the band's envelope over the
            // strip, widened by it.
            for (int k = 0; k < strips; ++k)
            {
                const auto columns = stripColumns (k, reach);
                float up = 0.0f, down = 0.0f;
                for (int j = columns.getStart(); j < columns.getEnd(); ++j)
                {
                    up = juce::jmax (up, top[(size_t) j]);
                    down = juce::jmax (down, bottom[(size_t) j]);
                }
                const float x = (float) (k * stripWidth);
                widen (x, x, centreY - up * halfHeight - reach, centreY + down * halfHeight + reach);
            }
            return;
        }

        // Mitered strokes: each joint of the outline (jittered as it is drawn) reaches as far
        // as its own miter does. The outline's two ends join the upright piece between its
        // edges; they take the longest miter.
        const float jitter = drawnStyle == 3 ? heskarJitter : 0.0f;
        const float r = 0.5f * thickness, longest = r + 3.0f * thickness + 1.0f;
        auto edgeY = [&] (int j, bool upper)
        {
            return upper ? centreY - (top[(size_t) j] + wobble ((size_t) j, 1, jitter)) * halfHeight
                         : centreY + (bottom[(size_t) j] + wobble ((size_t) j, 2, jitter)) * halfHeight;
        };
        rowBounds.resize ((size_t) n);
        for (int j = 0; j < n; ++j)
        {
            float lo = biggestRow, hi = -biggestRow;
            for (const bool upper : { true, false })
            {
                const float y = edgeY (j, upper);
                float beyond = longest;
                if (j > 0 && j + 1 < n)
                {
                    // As far as the miter's point, r * tan (turn / 2) past the stroke's side, or
                    // the stroke's half width where the joint is bevelled (3 thicknesses or more).
                    const float ax = columnSpacing, ay = y - edgeY (j - 1, upper), bx = columnSpacing, by = edgeY (j + 1, upper) - y;
                    const float la = std::sqrt (ax * ax + ay * ay), lb = std::sqrt (bx * bx + by * by);
                    const float cross = (ax * by - ay * bx) / (la * lb), turn = 1.0f + (ax * bx + ay * by) / (la * lb);
                    const float tip = turn > 0.0f ? r * std::abs (cross) / turn : thickness * 3.0f;
                    beyond = (tip < 3.0f * thickness ? std::sqrt (r * r + tip * tip) : r) + 1.0f;
                }
                lo = juce::jmin (lo, y - beyond);
                hi = juce::jmax (hi, y + beyond);
                if (! std::isfinite (y) || ! std::isfinite (beyond))
                    lo = hi = std::numeric_limits<float>::quiet_NaN();
            }
            rowBounds[(size_t) j] = { lo, hi };
        }
        for (int k = 0; k < strips; ++k)
        {
            const auto columns = stripColumns (k, reach);
            float up = biggestRow, down = -biggestRow;
            bool known = true;
            for (int j = columns.getStart(); j < columns.getEnd(); ++j)
            {
                const auto [lo, hi] = rowBounds[(size_t) j];
                known = known && std::isfinite (lo) && std::isfinite (hi);
                up = juce::jmin (up, lo);
                down = juce::jmax (down, hi);
            }
            const float x = (float) (k * stripWidth);
            if (known)
                widen (x, x, up, down);
            else
                widen (x, x, std::numeric_limits<float>::quiet_NaN(), 0.0f);
        }
    };
    if (fading)
        outlineOf (previousStyle);
    outlineOf (style);

    for (const auto& p : particles)
    {
        const juce::Rectangle<float> area = p.kind == 0
            ? juce::Rectangle<float> (juce::Point<float> (p.x, p.y), juce::Point<float> (p.x - 0.02f * p.vx, p.y - 0.02f * p.vy))
                  .expanded (0.5f * p.size + 1.0f)
            : juce::Rectangle<float> (p.x, p.y, 0.0f, 0.0f).expanded (2.0f * p.size + 1.0f);
        widen (area.getX(), area.getRight(), area.getY(), area.getBottom());
    }

    if (flash)
    {
        const float w = (float) getWidth();
        widen (w - 41.0f, w + 21.0f, centreY - 31.0f, centreY + 31.0f);
    }
}

void RigVisual::fingerprintStrips (std::vector<std::uint64_t>& prints) const
{
    const int strips = stripCount();
    const int n = (int) top.size();
    if (n == 0)
    {
        prints.assign ((size_t) strips, 0);
        return;
    }

    // What every strip shows depends on: the geometry, the colours and alphas of the styles
    // drawn, and what each style takes from the state as a whole.
    Fingerprint whole;
    whole.add ((std::uint64_t) getWidth());
    whole.add ((std::uint64_t) getHeight());
    for (const float f : { centreY, halfHeight, brightness })
        whole.add (f);
    whole.add (background);

    const bool fading = fade < 1.0f && previousStyle != style;
    bool jittered = false, sheen = false;
    float reach = 0.0f;
    auto drawn = [&] (int s, juce::Colour colour, float a)
    {
        whole.add ((std::uint64_t) (std::uint32_t) s);
        whole.add (colour);
        whole.add (a);
        reach = juce::jmax (reach, strokeReach (s));
        if (s == 0)
        {
            // KORVAL's level shows only in the alpha of its halo and its glow, eight bits each.
            const float glow = juce::jlimit (0.0f, 1.0f, 0.9f * fastLevel);
            whole.add (colour.withAlpha (juce::jlimit (0.0f, 1.0f, (0.25f * glow + 0.15f) * a)));
            whole.add (colour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.55f * glow * a)));
        }
        else if (s == 1)
            whole.add ((std::uint64_t) (std::uint32_t) holdOff);   // the flash
        jittered = jittered || s == 3;                             // a ragged outline even when flat
        sheen = sheen || s == 4;                                   // the sheen moves with the clock
    };
    if (fading)
        drawn (previousStyle, previousAccent, (1.0f - fade) * brightness);
    drawn (style, accent, brightness * fade);

    // Each strip adds its own columns: their envelope and, wherever the band is not flat (or
    // its outline is ragged), the column numbers the details are hashed from and, for the
    // sheen, the clock. Inside a flat band there is nothing for them to show.
    prints.resize ((size_t) strips);
    const float x0 = columnX (0), margin = reach + fingerprintMargin;
    for (int k = 0; k < strips; ++k)
    {
        Fingerprint strip (whole);
        const int first = juce::jlimit (0, n - 1, (int) std::floor (((float) (k * stripWidth) - margin - x0) / columnSpacing));
        const int last = juce::jlimit (0, n - 1, (int) std::ceil (((float) ((k + 1) * stripWidth) + margin - x0) / columnSpacing));
        bool flat = true;
        for (int j = first; j <= last; ++j)
        {
            strip.add (top[(size_t) j]);
            strip.add (bottom[(size_t) j]);
            flat = flat && top[(size_t) j] == 0.0f && bottom[(size_t) j] == 0.0f;
        }
        if (! flat || jittered)
            for (int j = first; j <= last; ++j)
                strip.add ((std::uint64_t) columnIndex[(size_t) j]);
        if (! flat && sheen)
            strip.add (time);
        prints[(size_t) k] = strip.value;
    }

    // A particle shows in the strips its streak or glow reaches.
    for (const auto& p : particles)
    {
        const float extent = p.kind == 0 ? 0.5f * p.size + 1.0f + 0.02f * std::abs (p.vx) : 2.0f * p.size + 1.0f;
        // One that is not a number may have been drawn anywhere.
        const bool known = std::isfinite (p.x) && std::isfinite (extent);
        const float limit = (float) (strips + 1) * stripWidth;
        const int first = known ? (int) std::floor (juce::jlimit (-limit, limit, p.x - extent) / (float) stripWidth) : 0;
        const int last = known ? (int) std::floor (juce::jlimit (-limit, limit, p.x + extent) / (float) stripWidth) : strips - 1;
        for (int k = juce::jmax (0, first); k <= juce::jmin (strips - 1, last); ++k)
        {
            Fingerprint strip { prints[(size_t) k] };
            for (const float f : { p.x, p.y, p.vx, p.vy, p.age, p.life, p.size })
                strip.add (f);
            strip.add ((std::uint64_t) (std::uint32_t) p.kind);
            prints[(size_t) k] = strip.value;
        }
    }
}

// Only what the picture covered in the last frame or covers now is repainted, strip by
// strip: the panels above the band redraw where it passes, not over the whole area. A strip
// whose picture is the same as in the last frame is left alone: a silent band, flat on the
// centre line, repaints nothing.
//
// JUCE's renderer stops a shape 1/256 of a pixel short of the right edge of its clip's bounds,
// so a strip repainted without the strips to its right would get a last pixel column a level
// fainter than the same picture drawn whole: a seam. Whenever the band repaints, the repainted
// area's bounds therefore reach the visual's right edge, as they do when it is drawn whole.
void RigVisual::repaintChanges()
{
    measureRows (rowsNow);
    fingerprintStrips (printsNow);
    shownRows.resize (rowsNow.size());
    shownPrints.resize (printsNow.size());
    const int w = getWidth();
    juce::Range<int> repainted;
    bool reachesRightEdge = false;
    for (size_t k = 0; k < rowsNow.size(); ++k)
    {
        if (shownKnown && printsNow[k] == shownPrints[k])
            continue;
        const auto now = rowsNow[k], before = shownRows[k];
        const auto rows = now.isEmpty() ? before : before.isEmpty() ? now : now.getUnionWith (before);
        const int x = (int) k * stripWidth;
        if (rows.isEmpty())
            continue;
        repaint (x, rows.getStart(), juce::jmin (stripWidth, w - x), rows.getLength());
        repainted = repainted.isEmpty() ? rows : repainted.getUnionWith (rows);
        reachesRightEdge = k + 1 == rowsNow.size();
    }
    if (! repainted.isEmpty() && ! reachesRightEdge)
        repaint (w - 1, repainted.getStart(), 1, 1);
    std::swap (shownRows, rowsNow);
    std::swap (shownPrints, printsNow);
    shownKnown = true;
}

void RigVisual::advance (float dt)
{
    time += dt;
    fade = juce::jmin (1.0f, fade + fadeRate * dt);

    // The only shared value read: the counter, stored by the audio thread after the column
    // it counts. Slots below it are complete.
    const auto c = (std::uint64_t) juce::jmax<std::int64_t> (0, feed.columns.load (std::memory_order_acquire));
    if (! primed)
    {
        consumed = c;
        readPosition = (double) c;
        primed = true;
    }
    if (c > consumed && c - consumed > (std::uint64_t) historySize)
        consumed = c - (std::uint64_t) historySize;

    float peak = 0.0f;
    while (consumed < c)
    {
        const auto slot = (size_t) (consumed & (historySize - 1));
        const float hi = feed.max[slot], lo = feed.min[slot];
        maxHistory[slot] = hi;
        minHistory[slot] = lo;
        ++consumed;
        idleTime = 0.0f;
        peak = juce::jmax (peak, hi - lo);
    }
    idleTime += dt;

    readPosition = juce::jmin (readPosition + columnsPerSecond * dt, (double) consumed);
    if ((double) consumed - readPosition > maxLagColumns)
        readPosition = (double) consumed - maxLagColumns;

    norm = juce::jmax (norm * std::pow (normDecayPerSecond, dt), 0.5f * peak, normFloor);
    const float gain = bandLevel / norm;

    const auto n = (std::int64_t) top.size();
    const auto newest = (std::int64_t) readPosition;
    const float shimmerWeight = juce::jlimit (0.0f, 1.0f, idleTime - 0.3f);
    for (std::int64_t i = 0; i < n; ++i)
    {
        const std::int64_t t = newest - (n - 1 - i);
        columnIndex[(size_t) i] = t;
        float hi = 0.0f, lo = 0.0f;
        if (t >= 0 && (std::uint64_t) t < consumed && consumed - (std::uint64_t) t < (std::uint64_t) historySize)
        {
            hi = maxHistory[(size_t) (t & (historySize - 1))];
            lo = minHistory[(size_t) (t & (historySize - 1))];
        }
        // While columns keep arriving the shimmer's weight is 0, and so is the shimmer.
        const float shimmer = shimmerWeight > 0.0f ? (std::sin (1.3f * time + 0.045f * (float) t) + 1.0f) * 0.035f * shimmerWeight : 0.0f;
        top[(size_t) i] = juce::jlimit (0.0f, maxEnvelope, juce::jmax (shimmer, hi * gain));
        bottom[(size_t) i] = juce::jlimit (0.0f, maxEnvelope, juce::jmax (shimmer, -lo * gain));
    }

    fastLevel += (gain * peak - fastLevel) * juce::jmin (20.0f * dt, 1.0f);
    slowLevel += (fastLevel - slowLevel) * juce::jmin (2.0f * dt, 1.0f);

    if (holdOff > 0)
        --holdOff;
    const bool transient = fastLevel > 0.45f && fastLevel > 1.5f * slowLevel && holdOff == 0;
    if (transient)
        holdOff = holdOffFrames;

    spawnParticles (fastLevel, transient);

    for (auto& p : particles)
    {
        const bool ember = p.kind == 1;
        p.age += dt;
        p.y += p.vy * dt;
        p.x += p.vx * dt - 300.0f * dt * (ember ? 0.25f : 1.0f);   // drift with the scrolling picture
        p.vy += ember ? -10.0f * dt : 260.0f * dt;                 // embers rise, sparks fall
    }

    const float h = (float) getHeight();
    particles.erase (std::remove_if (particles.begin(), particles.end(),
                                     [h] (const Particle& p)
                                     { return p.age > p.life || p.x < -20.0f || p.y < -20.0f || p.y > h + 20.0f; }),
                     particles.end());
}

void RigVisual::spawnParticles (float level, bool transient)
{
    if ((int) particles.size() > particleLimit)
        return;

    const float w = (float) getWidth();
    if (style == 1 && transient)
    {
        const int count = 8 + (int) (14.0f * level);
        for (int i = 0; i < count; ++i)
        {
            Particle p {};
            p.x = w - 6.0f - 20.0f * random.nextFloat();
            p.y = centreY + (random.nextFloat() - 0.5f) * halfHeight * level;
            p.vx = 320.0f * random.nextFloat() - 260.0f;
            p.vy = 360.0f * random.nextFloat() - 320.0f;
            p.age = 0.0f;
            p.life = 0.5f * random.nextFloat() + 0.3f;
            p.size = 1.2f * random.nextFloat() + 1.0f;
            p.kind = 0;
            particles.push_back (p);
        }
    }

    if (style == 3 && level > 0.15f && random.nextFloat() < 0.25f + 0.4f * level)
    {
        Particle p {};
        p.x = w - 6.0f - 40.0f * random.nextFloat();
        p.y = centreY - (0.7f * random.nextFloat() + 0.2f) * halfHeight * level;
        p.vx = 50.0f * random.nextFloat() - 40.0f;
        p.vy = 40.0f * random.nextFloat() - 60.0f;
        p.age = 0.0f;
        p.life = 1.2f * random.nextFloat() + 0.8f;
        p.size = 1.5f * random.nextFloat() + 1.5f;
        p.kind = 1;
        particles.push_back (p);
    }
}

void RigVisual::setStyle (int newStyle, juce::Colour newAccent)
{
    if (newStyle == style && newAccent == accent)
        return;

    previousAccent = accent;
    accent = newAccent;
    previousStyle = style;
    fade = newStyle == style ? 1.0f : 0.0f;
    style = newStyle;
    particles.clear();
    resized();
}

void RigVisual::resized()
{
    const int n = juce::jmax ((int) std::ceil ((float) getWidth() / columnSpacing) + 2, 8);
    top.assign ((size_t) n, 0.0f);
    bottom.assign ((size_t) n, 0.0f);
    columnIndex.assign ((size_t) n, 0);
    halfHeight = juce::jmax ((float) getHeight() * (style < 0 ? 0.22f : 0.27f), 20.0f);
    // Whatever was drawn before is unknown from here on: the next frame clears it all.
    shownRows.assign ((size_t) stripCount(), { 0, juce::jmax (0, getHeight()) });
    rowsNow.reserve (shownRows.size());
    shownKnown = false;
    shownPrints.reserve (shownRows.size());
    printsNow.reserve (shownRows.size());
}

// The newest column sits at the right edge, the oldest just beyond the left one.
float RigVisual::columnX (int i) const
{
    return (float) getWidth() - (float) (top.size() - 1) * columnSpacing + columnSpacing * (float) i;
}

juce::Path RigVisual::edgePath (bool upper, float scale) const
{
    juce::Path path;
    buildEdge (path, upper, scale);
    return path;
}

juce::Path RigVisual::bodyPath (float scale, float jitter) const
{
    juce::Path path;
    buildBody (path, scale, jitter);
    return path;
}

void RigVisual::buildEdge (juce::Path& path, bool upper, float scale) const
{
    path.clear();
    const auto& edge = upper ? top : bottom;
    const float sign = upper ? -1.0f : 1.0f;
    const float reach = halfHeight * scale;
    path.preallocateSpace ((int) edge.size() * 3 + 3);
    for (size_t i = 0; i < edge.size(); ++i)
    {
        const juce::Point<float> p (columnX ((int) i), centreY + sign * edge[i] * reach);
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
}

// Clears the path first; its storage is kept, so a path reused frame after frame stops
// allocating once it has grown to the band's size.
void RigVisual::buildBody (juce::Path& path, float scale, float jitter) const
{
    path.clear();
    const auto n = top.size();
    if (n <= 1)
        return;

    path.preallocateSpace ((int) n * 6 + 6);
    for (size_t j = 0; j < n; ++j)
    {
        const juce::Point<float> p (columnX ((int) j), centreY - (top[j] + wobble (j, 1, jitter)) * halfHeight * scale);
        if (j == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    for (size_t i = n; i-- > 0;)
        path.lineTo (columnX ((int) i), centreY + (bottom[i] + wobble (i, 2, jitter)) * halfHeight * scale);
    path.closeSubPath();
}

// The jitter is hashed from the column number, so it travels with the picture.
float RigVisual::wobble (size_t i, std::uint32_t key, float jitter) const
{
    return jitter > 0.0f ? (columnHash ((std::uint32_t) columnIndex[i], key) - 0.5f) * jitter : 0.0f;
}

float RigVisual::columnHash (std::uint32_t n, std::uint32_t k)
{
    std::uint32_t x = (n * 0x9E3779B1u) ^ (k * 0x9E3779B9u);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    return (float) (x & 0xFFFFFFu) / 16777215.0f;
}

void RigVisual::drawStyle (juce::Graphics& g, int styleToDraw, float alpha)
{
    if (alpha <= 0.0f)
        return;   // fully faded: nothing would show
    switch (styleToDraw)
    {
        case 0: paintKorval (g, alpha); break;
        case 1: paintDrask (g, alpha); break;
        case 2: paintVeltor (g, alpha); break;
        case 3: paintHeskar (g, alpha); break;
        case 4: paintZelm (g, alpha); break;
        default: paintDefault (g, alpha); break;
    }
}

void RigVisual::paint (juce::Graphics& g)
{
    if (top.empty())
        return;

    const bool fading = fade < 1.0f && previousStyle != style;
    if (fading)
    {
        const auto current = accent;
        accent = previousAccent;
        drawStyle (g, previousStyle, (1.0f - fade) * brightness);
        accent = current;
    }
    particlesToLayer = true;
    drawStyle (g, style, brightness * fade);
    if (! particlesToLayer)
        return;
    particlesToLayer = false;

    // Nothing was drawn into a layer: the particles are drawn here, melting into the panel at
    // the left edge as the band would.
    for (const auto& p : particles)
    {
        const float remaining = (1.0f - p.age / p.life) * juce::jlimit (0.0f, 1.0f, p.x / (float) leftFadeWidth);
        if (p.kind == 0)
        {
            g.setColour (juce::Colour (0xfffff4c8).withAlpha (juce::jlimit (0.0f, 1.0f, brightness * remaining)));
            g.drawLine (p.x, p.y, p.x - 0.02f * p.vx, p.y - 0.02f * p.vy, p.size);   // a 20 ms streak
        }
        else
        {
            g.setColour (juce::Colour (0xffff6a3a).withAlpha (juce::jlimit (0.0f, 1.0f, 0.25f * remaining * brightness)));
            g.fillEllipse (p.x - 2.0f * p.size, p.y - 2.0f * p.size, 4.0f * p.size, 4.0f * p.size);
            g.setColour (juce::Colour (0xffffb27a).withAlpha (juce::jlimit (0.0f, 1.0f, 0.9f * remaining * brightness)));
            g.fillEllipse (p.x - p.size / 2.0f, p.y - p.size / 2.0f, p.size, p.size);
        }
    }
}
} // namespace zephrane
