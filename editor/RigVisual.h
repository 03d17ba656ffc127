#pragma once

#include "core/DisplayFeeds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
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
    bool shownKnown = false;

    // Drawing helpers of the painters: bodyPath and edgePath into a path that is reused,
    // round-jointed edges filled as one outline, and the body's clip around a small area.
    void buildBody (juce::Path& path, float scale, float jitter) const;
    void buildEdge (juce::Path& path, bool upper, float scale = 1.0f) const;
    struct RoundStroke
    {
        bool upper;
        float thickness;
        juce::Colour colour;
    };
    // The band's body, filled with a vertical gradient from top to bottom colour, drawn into
    // the same layer under the strokes; inside, the style's details (blended into the layer's
    // pixels, within the body) come before the strokes.
    struct LayerBody
    {
        juce::Colour topColour, bottomColour;
        void (RigVisual::*details) (juce::Image::BitmapData& layer, float scale, float a);
        float a;
    };
    void drawRoundStrokes (juce::Graphics&, std::initializer_list<RoundStroke> strokes, const LayerBody* body = nullptr);
    void measureBody (float left, float step, int count);
    void paintKorvalDetails (juce::Image::BitmapData& layer, float scale, float a);
    float bodyCoverage (int x, int y, float scale) const;
    void measureRoundStroke (bool upper, float thickness, float left, float step, int count);
    void clipToBodyNear (juce::Graphics&, juce::Rectangle<float> area, float jitter);
    bool bodyHolds (juce::Rectangle<float> area, float jitter) const;
    // The jitter of column i's edge for a key (1 upper, 2 lower); 0 without jitter.
    float wobble (size_t i, std::uint32_t key, float jitter) const;

    // The painters' working storage, kept from frame to frame so that drawing allocates
    // nothing once the sizes have settled.
    juce::Path bodyScratch, edgeScratch, strokeScratch, pieceScratch;
    std::vector<float> edgeY, strokeLow, strokeHigh;
    juce::Image strokeLayer;                   // device pixels of the body and the round strokes
    std::vector<juce::Range<int>> layerRows[2];   // per layer column, the rows the upper (with the body) and lower strokes touched
    std::vector<juce::PixelARGB> rowColours;      // the body's colour on each layer row
    struct BodySpan
    {
        int y0 = 0, y1 = 0, fullFrom = 0, fullTo = 0;
    };
    std::vector<BodySpan> bodySpans;              // per layer column, the body's rows
    // True while every style being drawn puts its whole band into the layer: the left-edge
    // fade is then applied to the layer's pixels (and the particles' alpha) instead of
    // painting the panel's colour over the band.
    bool fadeInLayer = false;

    void paintKorval (juce::Graphics&, float a);
    void paintDrask (juce::Graphics&, float a);
    void paintVeltor (juce::Graphics&, float a);
    void paintHeskar (juce::Graphics&, float a);
    void paintZelm (juce::Graphics&, float a);
    void paintDefault (juce::Graphics&, float a);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RigVisual)
};
} // namespace zephrane
