#include "rig/CabinetIrs.h"

namespace zephrane
{
std::vector<float> buildCabImpulseResponse (int)
{
    return { 1.0f };
}
} // namespace zephrane
