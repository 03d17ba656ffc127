#include "capture/SharedSettings.h"

namespace SharedSettings
{
void reloadIfChanged() {}
} // namespace SharedSettings
