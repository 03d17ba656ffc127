#pragma once

#include "core/DisplayFeeds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace zephrane
{
// The animated picture of the rig's output behind the block panels: a band scrolling from
// right to left, drawn from the per-column peaks that the audio thread writes into the
// WaveFeed at 120 columns a second. Each display refresh advances a clock, takes the new
// columns, normalises them with a slowly falling normaliser, detects transients, moves the
// particles and repaints. The look is one of six styles: the amp model 0..4 on the amp
// panel, the default (-1) elsewhere.
//
// frame() is the display-refresh step and advance() its work without the clock; both run
// without a screen, so tests and benchmarks drive them directly. The feed is read through
// its column counter only (acquire, once per frame), and only columns below it are copied.
// The panel host writes brightness, centreY and background; everything else is the
// visual's own state, public so that its owner and tests can read it.
class RigVisual : public juce::Component
{
public:
    static constexpr int historySize = WaveFeed::size;
    static constexpr float columnSpacing = 2.5f;     // px between displayed columns
    static constexpr int maxLagColumns = 30;         // the picture jumps ahead beyond this
    static constexpr int particleLimit = 260;        // no spawning above this many
    static constexpr float longestStep = 0.1f;       // s; longer pauses count as this
    static constexpr int stripWidth = 32;            // px; the width is repainted in strips this wide
    static constexpr int leftFadeWidth = 90;          // px; the oldest columns melt into the panel over this
    static constexpr float heskarJitter = 0.12f;     // HESKAR's ragged outline: a column's edge moves up to half this (of the half height) either way

    struct Particle
    {
        float x, y, vx, vy, age, life, size;
        std::int32_t kind;   // 0 spark, 1 ember
    };

    explicit RigVisual (WaveFeed& feed);
    ~RigVisual() override;

    // One display refresh at a time stamp in seconds: the step since the previous one
    // (1/60 s for the first, 0 when time runs backwards, at most 0.1 s), advance, and a
    // repaint of what the picture covers now and covered in the frame before.
    void frame (double timestampSeconds);
    void advance (float dt);

    // Style 0..4 (amp model) or any other value for the default style, with its accent.
    void setStyle (int newStyle, juce::Colour newAccent);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The rows that paint draws on over each strip of the width (strip k covering x from
    // k * stripWidth), in the visual's present state: the band with its strokes, the
    // particles and the flash. Empty where it draws nothing.
    void measureRows (std::vector<juce::Range<int>>& rows) const;

    juce::Path edgePath (bool upper, float scale) const;
    juce::Path bodyPath (float scale, float jitter) const;
    static float columnHash (std::uint32_t n, std::uint32_t k);
    void drawStyle (juce::Graphics&, int styleToDraw, float alpha);

    WaveFeed& feed;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    double lastTimestamp = -1.0;
    float maxHistory[historySize] {};
    float minHistory[historySize] {};
    std::uint64_t consumed = 0;
    bool primed = false;
    double readPosition = 0.0;
    std::vector<float> top, bottom;
    std::vector<std::int64_t> columnIndex;
    float norm = 0.05f;
    float fastLevel = 0.0f;
    float time = 0.0f;
    float idleTime = 10.0f;
    float slowLevel = 0.0f;
    std::int32_t holdOff = 0;
    std::vector<Particle> particles;
    std::int32_t style = -1;
    std::int32_t previousStyle = -1;
    float fade = 1.0f;
    juce::Colour accent { 0xffff7a45 };
    juce::Colour previousAccent { 0xffff7a45 };
    juce::Colour background { 0xff171d24 };
    float centreY = 100.0f;
    float halfHeight = 60.0f;
    float brightness = 1.0f;
    juce::Random random { 20261101 };

private:
    void spawnParticles (float level, bool transient);
    float columnX (int i) const;
    int stripCount() const;
    void repaintChanges();
    // A fingerprint, per strip, of everything paint reads that shows in the strip: two strips
    // with the same fingerprint hold the same pixels, and a strip whose fingerprint has not
    // changed since the last frame is not repainted.
    void fingerprintStrips (std::vector<std::uint64_t>& prints) const;

    // What the last repaint covered and showed, per strip, and the working copies for the
    // present frame. Until the first frame after a resize, nothing shown is known.
    std::vector<juce::Range<int>> shownRows, rowsNow;
    std::vector<std::uint64_t> shownPrints, printsNow;
    // measureRows' working storage: per column, the rows its joints reach.
    mutable std::vector<std::pair<float, float>> rowBounds;
    bool shownKnown = false;

    // The band is drawn into a layer of device pixels of its own and the rows it touched are
    // copied over the panel: the body (a vertical gradient, its outline jittered for HESKAR),
    // the style's details inside it, the strokes along its outline and, last, DRASK's flash.
    // Filled as path outlines and clipped region by region, the band would cost JUCE's path
    // filler most of a frame.
    enum class Outline
    {
        upperEdge,
        lowerEdge,
        body   // the whole closed outline: both edges and the two ends
    };
    struct LayerStroke
    {
        Outline outline;
        float thickness;
        bool round;              // round joints, else mitered (JUCE's miter limit)
        juce::Colour colour;
        float rampFrom = 0.0f;   // px; when below rampTo, the colour's alpha rises from 0 here...
        float rampTo = 0.0f;     // ...to its own at this x (a horizontal gradient)
    };
    struct LayerBody
    {
        juce::Colour topColour, bottomColour;   // at centreY - halfHeight and centreY + halfHeight
        float jitter;
        // Blended into the layer's pixels inside the body, weighted by its cover; or none.
        void (RigVisual::*details) (juce::Image::BitmapData& layer, float scale, float a);
        float a;
    };
    struct LayerDisc
    {
        juce::Point<float> centre;
        float radius;
        juce::Colour colour;
    };
    void drawLayer (juce::Graphics&, const LayerBody& body, std::initializer_list<LayerStroke> strokes,
                    const LayerDisc* flash = nullptr);

    // Spans of shapes on vertical lines at x = left + step * k (two across each layer pixel):
    // one span per line, empty while low > high.
    struct Spans
    {
        std::vector<float> low, high;
        float left = 0.0f, step = 1.0f, perStep = 1.0f;
        int from = 0, to = 0;   // the lines measured
        void reset (float left, float step, int count);
        bool empty (int k) const;
        void widen (int k, float lo, float hi);
        int firstAt (float x) const;
        int lastAt (float x) const;
    };
    void measureOutline (float jitter);
    void measureBody (Spans&) const;
    void measureStroke (const LayerStroke&, float fromX);
    void spanPolyline (Spans&, const std::vector<float>& ys, float r, float thickness, bool round, float fromX) const;
    float bodyCoverage (int x, int y, float scale) const;
    template <typename SpanAt>
    void blendShape (juce::Image::BitmapData& layer, float xFrom, float xTo, SpanAt&& spanAt, juce::PixelARGB colour,
                     float scale, bool inBody);
    void blendDisc (juce::Image::BitmapData& layer, juce::Point<float> centre, float outer, float inner,
                    juce::PixelARGB colour, float scale, bool inBody);
    void blendParticles (juce::Image::BitmapData& layer, float scale);
    // Set while the style drawn last is drawn: its layer takes the particles, and clears this.
    bool particlesToLayer = false;
    void paintKorvalDetails (juce::Image::BitmapData& layer, float scale, float a);
    void paintVeltorDetails (juce::Image::BitmapData& layer, float scale, float a);
    void paintHeskarDetails (juce::Image::BitmapData& layer, float scale, float a);
    void paintZelmDetails (juce::Image::BitmapData& layer, float scale, float a);
    // The jitter of column i's edge for a key (1 upper, 2 lower); 0 without jitter.
    float wobble (size_t i, std::uint32_t key, float jitter) const;
    void buildBody (juce::Path& path, float scale, float jitter) const;
    void buildEdge (juce::Path& path, bool upper, float scale = 1.0f) const;

    // The painters' working storage, kept from frame to frame so that drawing allocates
    // nothing once the sizes have settled.
    std::vector<float> upperY, lowerY;            // the outline's two edges at each column
    Spans bodySpansMeasured, strokeSpans[2];     // the body; a stroke's upper and lower runs
    juce::Image bandLayer;                   // device pixels of the band
    std::vector<juce::Range<int>> layerRows[2];   // per layer column, the rows the upper run (with the body, flash and particles) and the lower touched
    std::vector<juce::PixelARGB> rowColours;      // the body's colour on each layer row
    std::vector<juce::PixelARGB> columnColours;   // a stroke's colour on each layer column
    std::vector<juce::PixelARGB> sheenColours;    // ZELM's sheen, along its gradient
    std::vector<juce::Range<int>> sheenRows;      // per layer row of the body, the columns its gradient crosses
    std::vector<float> shareScratch;              // per row of a layer column: the share a shape covers...
    std::vector<std::int32_t> alphaScratch;       // ...and its alpha (or, along a layer row, each pixel's)
    struct BodySpan
    {
        int y0 = 0, y1 = 0, fullFrom = 0, fullTo = 0;
    };
    std::vector<BodySpan> bodySpans;              // per layer column, the body's rows
    std::vector<juce::Range<int>> tileRows;       // per tile of 16 layer columns, the rows cleared or filled
    std::vector<std::int32_t> fullRows[2];        // per layer column (a whole number of tiles), the body's fully covered rows
    std::vector<float> bodySamples[4];            // per layer column (a whole number of tiles), its two samples' spans of the body: top, bottom, top, bottom (0, 0 where one misses)

    void paintKorval (juce::Graphics&, float a);
    void paintDrask (juce::Graphics&, float a);
    void paintVeltor (juce::Graphics&, float a);
    void paintHeskar (juce::Graphics&, float a);
    void paintZelm (juce::Graphics&, float a);
    void paintDefault (juce::Graphics&, float a);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RigVisual)
};
} // namespace zephrane
