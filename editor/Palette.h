#pragma once

// The editor's colours and fonts. Every component draws with these, so that the window
// reads as a whole.

#include <juce_graphics/juce_graphics.h>

namespace zephrane
{
namespace Palette
{
inline const juce::Colour background { 0xff0f1318 };
inline const juce::Colour panel { 0xff171d24 };
inline const juce::Colour control { 0xff232b35 };
inline const juce::Colour outline { 0xff2a333e };
inline const juce::Colour text { 0xffd9e0e8 };
inline const juce::Colour textMuted { 0xff7d8896 };
inline const juce::Colour textBright { 0xffe8eef5 };
inline const juce::Colour violet { 0xff9b8cff };
inline const juce::Colour alert { 0xffff5a5a };
inline const juce::Colour teal { 0xff36c9b0 };
} // namespace Palette

// Colour of a block type 0..15; types outside the range take the nearest end.
juce::Colour blockColour (int blockType);

// Colour of an amp model 0..4 (the "ampModel" choice); outside the range, the nearest end.
juce::Colour ampColour (int ampModel);

// The default sans-serif typeface at a pixel height, juce::Font::plain or juce::Font::bold.
juce::Font makeFont (float height, int styleFlags);
} // namespace zephrane
