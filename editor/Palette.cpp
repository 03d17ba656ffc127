/*
 * Maps block types and amp models to their colours, and routes every font through the shim so the
 * editor's text comes from one place.
 */
#include "editor/Palette.h"

#include "editor/JuceShim.h"

#include <array>

namespace zephrane
{
juce::Colour blockColour (int blockType)
{
    // Entries follow the block-type order, and the table is built once on first call.
    static const std::array<juce::Colour, 16> colours {
        juce::Colour (0xff7dd3fc), // gate
        juce::Colour (0xff60a5fa), // comp
        juce::Colour (0xffc084fc), // oct
        juce::Colour (0xffe879f9), // synth
        juce::Colour (0xffa78bfa), // env
        juce::Colour (0xfff472b6), // pitch
        juce::Colour (0xffff8a3d), // grind
        juce::Colour (0xfffbbf24), // warm
        juce::Colour (0xffef4444), // fuzz
        juce::Colour (0xffff7a45), // amp
        juce::Colour (0xff34d399), // nam
        juce::Colour (0xffe8eef5), // cab
        juce::Colour (0xffa3e635), // eq
        juce::Colour (0xff22d3ee), // chorus
        juce::Colour (0xff36c9b0), // delay
        juce::Colour (0xffffd166), // reverb
    };
    // Out-of-range types are clamped rather than rejected. For example, 20 takes entry 15 and -1
    // takes entry 0.
    return colours[(size_t) juce::jlimit (0, (int) colours.size() - 1, blockType)];
}

juce::Colour ampColour (int ampModel)
{
    static const std::array<juce::Colour, 5> colours {
        juce::Colour (0xffff7a45), // KORVAL
        juce::Colour (0xfff2c14e), // DRASK
        juce::Colour (0xffe9dcc4), // VELTOR
        juce::Colour (0xffe0604f), // HESKAR
        juce::Colour (0xff9b8cff), // ZELM
    };
    // For example, model 7 clamps to 4, the last entry.
    return colours[(size_t) juce::jlimit (0, (int) colours.size() - 1, ampModel)];
}

juce::Font makeFont (float height, int styleFlags)
{
    return shim::font (height, styleFlags);
}
} // namespace zephrane
