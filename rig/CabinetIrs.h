#pragma once

#include <vector>

namespace zephrane
{
// The built-in cabinet impulse response of model 0..4, synthesised at 48 kHz.
std::vector<float> buildCabImpulseResponse (int model);
}
