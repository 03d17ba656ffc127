#include "capture/CaptureEngine.h"

void CaptureEngine::prepare (double, int) {}
void CaptureEngine::reset() {}
void CaptureEngine::process (float*, int, float, std::optional<float>) {}
