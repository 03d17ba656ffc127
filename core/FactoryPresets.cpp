#include "core/ZephraneProcessor.h"

void ZephraneProcessor::loadPreset (int) {}
