#include "rig/NamBlockProc.h"

namespace zephrane
{
NamBlockProc::NamBlockProc (juce::AudioProcessorValueTreeState&) {}

void NamBlockProc::prepare (double sampleRate, int maxBlockSize) { engine.prepare (sampleRate, maxBlockSize); }
void NamBlockProc::reset() { engine.reset(); }
void NamBlockProc::update (const BlockContext&) {}
void NamBlockProc::process (float*, float*, int, bool) {}
float NamBlockProc::getLatency() const { return (float) engine.latency.load(); }
} // namespace zephrane
