#include "editor/RigVisual.h"

#include "editor/JuceShim.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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
    repaint();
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
        const float shimmer = (std::sin (1.3f * time + 0.045f * (float) t) + 1.0f) * 0.035f * shimmerWeight;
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

    if (fade < 1.0f && previousStyle != style)
    {
        const auto current = accent;
        accent = previousAccent;
        drawStyle (g, previousStyle, (1.0f - fade) * brightness);
        accent = current;
    }
    drawStyle (g, style, brightness * fade);

    for (const auto& p : particles)
    {
        const float remaining = 1.0f - p.age / p.life;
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

    // The oldest columns melt into the panel. The fade is the same every frame: it is filled
    // once into an image of its own, and copying that costs far less than filling the
    // gradient anew.
    const int fadeWidth = 90, height = getHeight();
    if (height <= 0)
        return;
    if (! leftFade.isValid() || leftFade.getHeight() != height || leftFadeColour != background)
    {
        leftFade = juce::Image (juce::Image::ARGB, fadeWidth, height, true, juce::SoftwareImageType());
        leftFadeColour = background;
        juce::Graphics fade (leftFade);
        fade.setGradientFill (juce::ColourGradient (background, 0.0f, 0.0f, background.withAlpha (0.0f), (float) fadeWidth, 0.0f, false));
        fade.fillRect (0, 0, fadeWidth, height);
    }
    g.setOpacity (1.0f);   // an image is drawn with the opacity of the current colour
    g.drawImageAt (leftFade, 0, 0);
}
} // namespace zephrane
