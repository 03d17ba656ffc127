#include "core/ZephraneProcessor.h"

// The cabinet's impulse responses: the built-in ones and the user's file.

bool ZephraneProcessor::hasCustomIr() const { return false; }
juce::String ZephraneProcessor::getCustomIrName() const { return {}; }
bool ZephraneProcessor::loadCustomIr (const juce::File&) { return false; }
void ZephraneProcessor::updateCabinetIr() {}
