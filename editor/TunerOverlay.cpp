#include "editor/TunerOverlay.h"

#include "core/ZephraneProcessor.h"
#include "editor/Palette.h"
#include "rig/PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace zephrane
{
namespace
{
// Below the lowest string of a five-string bass tuned down, above the highest useful
// fundamental: anything outside is a miss.
constexpr float lowestPitchHz = 25.0f;
constexpr float highestPitchHz = 800.0f;
constexpr float smoothing = 0.35f;        // share of the way the cents move per update
constexpr float inTuneCents = 3.0f;

const char* const noteNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
} // namespace

TunerOverlay::TunerOverlay (ZephraneProcessor& p) : processor (p)
{
    pitchSource = [this] { return detectPitch (processor.tunerFeed); };
}

TunerOverlay::~TunerOverlay() = default;

bool TunerOverlay::isShowingReading() const
{
    return missCount <= maxMisses && note.isNotEmpty();
}

bool TunerOverlay::isInTune() const
{
    return isShowingReading() && std::abs (cents) < inTuneCents;
}

juce::String TunerOverlay::statusLine() const
{
    if (! isShowingReading())
        return "Play a single open string";
    if (isInTune())
        return "IN TUNE";
    return (cents >= 0.0f ? "+" : "") + juce::String (cents, 1) + " cents";
}

void TunerOverlay::update()
{
    float f = pitchSource ? pitchSource() : 0.0f;

    if (f > lowestPitchHz && f < highestPitchHz)
    {
        readings[index] = f;
        index = (index + 1) % numReadings;
        missCount = 0;

        // The median of the positive readings, the lower middle one when their number is even.
        float sorted[numReadings];
        std::copy (std::begin (readings), std::end (readings), sorted);
        std::sort (std::begin (sorted), std::end (sorted));
        const auto k = (int) std::count_if (std::begin (sorted), std::end (sorted), [] (float r) { return r > 0.0f; });
        const float median = k > 0 ? sorted[numReadings - 1 - k / 2] : f;

        // Within a semitone the median steadies the display; a larger jump is a new string
        // and shows at once.
        if (std::abs (12.0f * std::log2 (f / median)) <= 1.0f)
            f = median;

        const double x = 12.0 * std::log2 ((double) f / 440.0) + 69.0;
        const double t = std::round (x);
        const int noteNumber = (int) t;
        note = juce::String (noteNames[((noteNumber % 12) + 12) % 12]) + juce::String (noteNumber / 12 - 1);
        cents = cents + ((float) ((x - t) * 100.0) - cents) * smoothing;
        frequency = f;
    }
    else
    {
        // A miss changes what is drawn only when it is the one that ends the reading.
        if (++missCount > maxMisses)
            std::fill (std::begin (readings), std::end (readings), 0.0f);
        if (missCount != maxMisses + 1)
            return;
    }

    repaint();
}

void TunerOverlay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float cy = h / 2.0f - 150.0f;
    const bool showing = isShowingReading();
    const bool inTune = isInTune();

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    const juce::Rectangle<float> titleRow (20.0f, 0.0f, w - 40.0f, 44.0f);
    g.setColour (Palette::text);
    g.setFont (makeFont (13.0f, juce::Font::bold).withExtraKerningFactor (0.08f));
    g.drawText ("TUNER", titleRow, juce::Justification::centredLeft, true);
    g.setColour (Palette::textMuted);
    g.setFont (makeFont (11.0f, juce::Font::plain));
    g.drawText ("Output is muted while the tuner is open", titleRow, juce::Justification::centredRight, true);

    // The idle dash is muted, not outline-dark: on the panel the outline colour is barely
    // lighter than its background and the dash would vanish.
    const auto noteColour = inTune ? Palette::teal : (showing ? Palette::textBright : Palette::textMuted);

    g.setColour (noteColour);
    g.setFont (makeFont (96.0f, juce::Font::bold));
    g.drawText (showing ? note.dropLastCharacters (1) : juce::String ("-"),
                juce::Rectangle<float> (40.0f, cy + 10.0f, w - 80.0f, 120.0f), juce::Justification::centred, true);

    if (showing)
    {
        g.setColour (Palette::textMuted);
        g.setFont (makeFont (14.0f, juce::Font::bold));
        g.drawText ("octave " + note.getLastCharacters (1) + "   " + juce::String (frequency, 1) + " Hz",
                    juce::Rectangle<float> (40.0f, cy + 132.0f, w - 80.0f, 24.0f), juce::Justification::centred, true);
    }

    const float barWidth = juce::jmin (w - 80.0f, 560.0f);
    const float barLeft = 40.0f + (juce::jmax (w - 80.0f, 0.0f) - barWidth) / 2.0f;
    const float y = cy + 190.0f;
    g.setColour (Palette::outline);
    g.fillRoundedRectangle (barLeft, y, barWidth, 8.0f, 4.0f);

    g.setFont (makeFont (10.0f, juce::Font::bold));
    for (int i = -50; i <= 50; i += 10)
    {
        const float x = (float) (i + 50) * barWidth / 100.0f + barLeft;
        g.setColour (i == 0 ? Palette::text : Palette::textMuted.withAlpha (0.6f));
        g.fillRect (x - 0.5f, y + 12.0f, 1.0f, i == 0 ? 10.0f : 6.0f);
        if (i == -50 || i == 0 || i == 50)
            g.drawText ((i > 0 ? "+" : "") + juce::String (i), juce::Rectangle<float> (x - 20.0f, y + 22.0f, 40.0f, 14.0f),
                        juce::Justification::centred, true);
    }

    // The in-tune zone: 3 cents either side of the centre.
    g.setColour (Palette::teal.withAlpha (0.35f));
    g.fillRoundedRectangle ((barWidth - 0.06f * barWidth) / 2.0f + barLeft, y, 0.06f * barWidth, 8.0f, 4.0f);

    const juce::Rectangle<float> statusArea (barLeft, y - 40.0f, barWidth, 20.0f);
    if (showing)
    {
        const float c = juce::jlimit (-50.0f, 50.0f, cents);
        g.setColour (noteColour);
        g.fillRoundedRectangle ((c + 50.0f) * barWidth / 100.0f + barLeft - 3.0f, y - 12.0f, 6.0f, 32.0f, 3.0f);
    }

    g.setColour (Palette::textMuted);
    g.setFont (makeFont (12.0f, showing ? juce::Font::bold : juce::Font::plain));
    g.drawText (statusLine(), statusArea, juce::Justification::centred, true);
}
} // namespace zephrane
