#include "capture/CaptureSlot.h"

#include "capture/SharedSettings.h"

CaptureSlot::CaptureSlot (CaptureEngine& e, const juce::String& p) : engine (e), prefix (p)
{
    SharedSettings::reloadIfChanged();
}

void CaptureSlot::poll() {}
void CaptureSlot::setSampleRate (double rate) { sampleRate = rate; }
void CaptureSlot::saveState (juce::ValueTree&) const {}
void CaptureSlot::restoreState (const juce::ValueTree&) {}
