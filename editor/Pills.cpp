/*
 * Builds one pill button per choice of a choice parameter, or a single toggle pill for a bool or
 * other parameter, and keeps them in step with the parameter through a ParameterAttachment. Clicks
 * go out through the attachment as complete gestures, and the attachment's callback, showValue, is
 * the only place toggle states are set. The constructor wires all of this and pushes the current
 * value at once. resized centres the pills and scales them down together when the row is too
 * narrow.
 */
#include "editor/Pills.h"

#include "editor/JuceShim.h"
#include "editor/Palette.h"
#include "editor/TextBacking.h"
#include "editor/ZephraneLook.h"

#include <cmath>

namespace zephrane
{
namespace
{
constexpr int gap = 5;
constexpr int maxPillHeight = 26;
} // namespace

Pills::Pills (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
              juce::Colour accentColour, const juce::String& labelText)
    : accent (accentColour), label (labelText)
{
    auto* parameter = state.getParameter (parameterId);
    jassert (parameter != nullptr); // rows are made only for identifiers of the parameter layout

    // A choice parameter gives one pill per choice. Anything else gets a single pill, captioned by
    // labelText or, failing that, by the parameter's name cut to 20 characters.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        choices = choice->choices;
    else if (labelText.isNotEmpty())
        choices.add (labelText);
    else if (parameter != nullptr)
        choices.add (parameter->getName (20));

    isBool = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
    // The bool pill already carries the caption as its text, so the label is cleared and paint
    // draws nothing above it.
    if (isBool)
        label.clear();

    for (int i = 0; i < choices.size(); ++i)
    {
        auto* button = buttons.add (std::make_unique<juce::TextButton> (choices[i]));
        button->setColour (juce::TextButton::buttonOnColourId, accent);
        button->setColour (juce::TextButton::textColourOnId, Palette::background);
        button->onClick = [this, i] { clicked (i); };
        addAndMakeVisible (button);
    }

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float value) { showValue (value); }, nullptr);
        // Lights the pill for the parameter's current value right away, without waiting for a
        // change.
        attachment->sendInitialUpdate();
    }
}

void Pills::setAccent (juce::Colour colour)
{
    if (colour == accent)
        return;
    accent = colour;
    for (auto* button : buttons)
        button->setColour (juce::TextButton::buttonOnColourId, accent);
}

void Pills::setTooltip (const juce::String& text)
{
    for (auto* button : buttons)
        button->setTooltip (text);
}

void Pills::showValue (float value)
{
    // Rounds the value to the nearest index, so 1.6 lights pill 2. A bool lights its single pill
    // when the value is above 0.5.
    const int selected = (int) std::lround (value);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (isBool ? value > 0.5f : i == selected, juce::dontSendNotification);
}

void Pills::clicked (int index)
{
    if (attachment == nullptr)
        return;
    // The bool pill asks for the opposite of what it shows. It only lights once the attachment
    // reports the new value back through showValue.
    if (isBool)
        attachment->setValueAsCompleteGesture (buttons[index]->getToggleState() ? 0.0f : 1.0f);
    else
        attachment->setValueAsCompleteGesture ((float) index);
}

void Pills::paint (juce::Graphics& g)
{
    if (label.isEmpty())
        return;
    const juce::Rectangle<int> box (0, 0, getWidth(), juce::jmin (getHeight(), 14));
    const auto font = makeFont (10.5f, juce::Font::bold);
    const auto caption = label.toUpperCase();
    fillTextBacking (g, box, font, caption, juce::Justification::centred);
    g.setColour (Palette::textMuted);
    g.setFont (font);
    g.drawText (caption, box, juce::Justification::centred, true);
}

void Pills::resized()
{
    const int w = getWidth(), h = getHeight();
    // The caption takes the top 16 px at most (paint writes it in the top 14), and the pills are
    // centred vertically in the rest.
    const int caption = label.isNotEmpty() ? juce::jmin (h, 16) : 0;
    const int pillHeight = juce::jmin (h - caption, maxPillHeight);
    const int y = caption + ((h - caption) - pillHeight) / 2;

    const auto font = ZephraneLook::buttonFont();
    juce::Array<int> natural;
    int total = gap * (buttons.size() - 1);
    for (auto* button : buttons)
    {
        // Natural width is the text width plus 22 px of padding, with a 44 px minimum.
        const int width = juce::jmax ((int) shim::stringWidth (font, button->getButtonText()) + 22, 44);
        natural.add (width);
        total += width;
    }

    // Too narrow a row shrinks every pill and gap by the same factor.
    const double scale = total > w ? (double) w / (double) total : 1.0;
    // With w = 200 and total = 250, scale is 0.8 and x starts at 0. Each width and gap is
    // truncated, so a few pixels may be left over at the right.
    int x = juce::jmax ((w - (int) (total * scale)) / 2, 0);
    for (int i = 0; i < buttons.size(); ++i)
    {
        const int width = (int) (natural[i] * scale);
        buttons[i]->setBounds (x, y, width, pillHeight);
        x += width + (int) (gap * scale);
    }
}
} // namespace zephrane
