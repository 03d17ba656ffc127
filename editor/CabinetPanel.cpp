#include "editor/CabinetPanel.h"

#include "capture/OutsideText.h"
#include "core/Parameters.h"
#include "core/ZephraneProcessor.h"
#include "editor/FileKinds.h"
#include "editor/JuceShim.h"
#include "editor/Knob.h"
#include "editor/Palette.h"
#include "editor/PanelHost.h"
#include "editor/ResponseDisplay.h"
#include "editor/TextBacking.h"
#include "rig/CabBlock.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

// The cabinet's panel: the cabinet choice, the user's impulse response, the mic, tweeter,
// DI and cut knobs and the cabinet's response curve. The curve is drawn from a copy of the
// response in use and the block's own tone designs.

namespace zephrane
{
namespace
{
constexpr int customIrChoice = 5;
constexpr int maxCurveTaps = 4096;
constexpr double toneRate = 48000.0;

// What the panel reads of the user's response, in one copy under the processor's lock.
struct UserIrState
{
    int samples = 0;
    int version = 0;
    juce::String name;
};

UserIrState readUserIr (const ZephraneProcessor& p)
{
    const juce::ScopedLock lock (p.irLock);
    return { p.customIr.getNumSamples(), p.customIrVersion, p.customIrName };
}

// What the curve is drawn from: the values its key was made of, the tone designed from
// them once per curve, and the copy of the response in use, taken again only when the
// choice or the user's response changed.
struct CabinetCurve
{
    float model = 0.0f, mic = 0.0f, tweeter = 0.0f, di = 0.0f, lowCut = 0.0f, highCut = 0.0f;
    int userVersion = 0;
    bool designed = false;
    CabTone tone;

    juce::String irKey;
    std::vector<float> samples;
    double sampleRate = toneRate;
};

double responseMagnitude (const std::vector<float>& h, double frequency, double rate)
{
    const int n = juce::jmin ((int) h.size(), maxCurveTaps);
    if (n == 0)
        return 0.0;
    const double w = -juce::MathConstants<double>::twoPi * frequency / rate;
    const std::complex<double> step (std::cos (w), std::sin (w));
    std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
    for (int k = 0; k < n; ++k)
    {
        sum += (double) h[(size_t) k] * phasor;
        phasor *= step;
    }
    return std::abs (sum);
}
} // namespace

juce::String cabinetStatusText (int model, int customSamples, const juce::String& customName)
{
    const auto name = vorn::repairedText (customName);
    if (customSamples <= 0)
        return model == customIrChoice ? "No IR loaded, using the 8x10" : "Built-in cabinet";
    return (model == customIrChoice ? "IR: " : "Loaded: ") + name;
}

void PanelHost::openImpulseResponseFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    if (! processor.loadCustomIr (file) && showAlert)
        showAlert ("Vorn", "Couldn't read that file as an impulse response.");
}

void PanelHost::buildCabinet (Kit& kit)
{
    auto& content = kit.content;
    auto* box = content.addOwned (std::make_unique<juce::ComboBox>());
    fillChoiceBox (*box, kit.tree, ParamIDs::cabModel);
    auto boxAttachment = std::make_shared<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (kit.tree, ParamIDs::cabModel, *box);

    auto* load = content.addOwned (std::make_unique<juce::TextButton> ("LOAD IR"));
    load->setTooltip ("Load your own cabinet impulse response (.wav or .aif)");

    auto* status = content.addOwned (std::make_unique<juce::Label>());
    status->setFont (makeFont (11.0f, juce::Font::plain));
    status->setColour (juce::Label::textColourId, Palette::textMuted);

    auto* display = content.addOwned (std::make_unique<ResponseDisplay> (kit.accent, 12.0f, -30.0f, 30.0, 16000.0));
    auto* mic = kit.addKnob (ParamIDs::cabMic, "Mic", "Centre of the cone is brighter, edge is darker and smoother");
    auto* tweeter = kit.addKnob (ParamIDs::cabTweeter, "Tweeter", "Top end above 4.5 kHz: the horn on cabs that have one");
    auto* di = kit.addKnob (ParamIDs::cabDi, "DI Blend", "Your direct signal blended with the miked cab, like a studio DI + mic");
    auto* lowCut = kit.addKnob (ParamIDs::cabLowCut, "Low Cut");
    auto* highCut = kit.addKnob (ParamIDs::cabHighCut, "High Cut");

    load->onClick = [this]
    {
        launchChooser ("Load a cabinet impulse response", shim::documentsFolder(),
                       files::chooserPatterns (files::impulseResponseExtensions()),
                       [this] (const juce::File& file) { openImpulseResponseFile (file); });
    };

    // The user response enters the key by its version, which changes with every load, so a
    // second file of the same name is drawn too.
    auto curve = std::make_shared<CabinetCurve>();
    display->curveKey = [this, curve]
    {
        auto& v = *curve;
        v.model = rawValue (ParamIDs::cabModel);
        v.mic = rawValue (ParamIDs::cabMic);
        v.tweeter = rawValue (ParamIDs::cabTweeter);
        v.di = rawValue (ParamIDs::cabDi);
        v.lowCut = rawValue (ParamIDs::cabLowCut);
        v.highCut = rawValue (ParamIDs::cabHighCut);
        v.userVersion = readUserIr (processor).version;
        v.designed = false;
        return juce::String ((double) v.model) + "|" + juce::String (v.mic, 1) + "|" + juce::String (v.tweeter, 1) + "|"
               + juce::String ((double) v.di) + "|" + juce::String ((double) v.lowCut) + "|" + juce::String ((double) v.highCut)
               + "|" + juce::String (v.userVersion);
    };

    display->magnitude = [this, curve] (double frequency)
    {
        auto& v = *curve;
        if (! v.designed)
        {
            v.designed = true;
            const auto irKey = juce::String ((double) v.model) + "|" + juce::String (v.userVersion);
            if (irKey != v.irKey)
            {
                v.irKey = irKey;
                processor.updateCabinetIr();
                // Samples and their rate come from one locked copy, so they always belong together.
                auto copy = processor.copyCurrentIr();
                v.samples = std::move (copy.samples);
                v.sampleRate = copy.sampleRate;
            }

            v.tone.design (toneRate, v.mic, v.tweeter, v.lowCut, v.highCut);
        }

        return v.tone.magnitudeAt (frequency, toneRate, responseMagnitude (v.samples, frequency, v.sampleRate), v.di * 0.01);
    };

    auto* c = &content;
    content.layout = [=] (juce::Rectangle<int> b)
    {
        const int w = b.getWidth(), h = b.getHeight();
        const int l = juce::jmin (w, w * 9 / 20);
        const int t = juce::jmin (h, 28);
        const int bw = juce::jmin (l, 84);
        load->setBounds (l - bw, 0, bw, t);
        const int gap = juce::jmin (l - bw, 8);
        box->setBounds (0, 0, l - bw - gap, t);

        int y = t;
        int remaining = h - t;
        const int g1 = juce::jmin (remaining, 4);
        y += g1;
        remaining -= g1;
        const int sh = juce::jmin (remaining, 20);
        status->setBounds (0, y, l, sh);
        y += sh;
        remaining -= sh;
        const int g2 = juce::jmin (remaining, 6);
        y += g2;
        remaining -= g2;
        display->setBounds (0, y, l, juce::jmax (0, remaining - 6));

        const int rg = juce::jmin (w - l, 20);
        const juce::Rectangle<int> r (l + rg, 0, w - l - rg, h);
        const int rowH = h / 2;
        layoutRow ({ r.getX(), 0, r.getWidth(), rowH }, { mic, tweeter, di }, 170);
        layoutRow ({ r.getX(), rowH, r.getWidth(), h - rowH }, { lowCut, highCut }, 170);
        c->extraArea = { r.getX(), 14, r.getWidth(), juce::jmax (0, rowH - 30) };
    };

    // The rig picture's band can reach up past the plot to the status line.
    content.paintExtra = [status] (juce::Graphics& g) { fillLabelBacking (g, *status); };

    content.refresh = [this, status, display, boxAttachment]
    {
        const int model = (int) rawValue (ParamIDs::cabModel);
        const auto user = readUserIr (processor);
        const auto text = cabinetStatusText (model, user.samples, user.name);
        if (status->getText() != text)
            status->setText (text, juce::dontSendNotification);
        display->updateCurve();
    };
}
} // namespace zephrane
