#pragma once

#include "core/DisplayFeeds.h"

namespace zephrane
{
// Fundamental frequency of the newest 1024 samples of the tuner feed, in Hz; 0 when the
// signal is too quiet or no period qualifies. Runs on the message thread while the audio
// thread writes the feed; holds no state between calls.
float detectPitch (const TunerFeed& feed);
} // namespace zephrane
