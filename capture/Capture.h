#pragma once

#include "nam/dsp.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

// A loaded capture's descriptive record: what the editor shows and the slot keeps.
struct CaptureInfo
{
    juce::String displayName;
    juce::String name;
    juce::String path;
    juce::String gearType;
    juce::String gearMake;
    juce::String gearModel;
    juce::String modeledBy;
    double sampleRate = 48000.0;           // Hz, the rate the model was trained at
    std::optional<double> inputLevelDbu;   // dBu, the level the capture was recorded at
    double loudness = -18.0;               // dB, used for output normalisation

    // One line of metadata for the capture panel.
    juce::String describe() const;
};

// A complete capture: its record, its file text and its ready-to-run model.
struct Capture : CaptureInfo
{
    juce::String text;
    double hostRate = 48000.0;             // Hz, the host rate the capture was built for
    double processingRate = 48000.0;       // Hz, the rate the model runs at
    bool resample = false;
    std::unique_ptr<nam::DSP> model;
};

void deleteCapture (Capture* capture);

// Largest capture file (and largest embedded capture text) the host reads, in bytes.
constexpr juce::int64 kMaxCaptureBytes = 64 * 1024 * 1024;

// Training rates a capture may declare, in Hz. The rate sizes the loudness phrase and
// the resampler's kernels and rings, so a nonsense value must not reach them.
constexpr double kMinCaptureSampleRate = 8000.0;
constexpr double kMaxCaptureSampleRate = 192000.0;

// Asked between the stages of a build; true abandons it (the loader is shutting down).
using BuildCancelled = std::function<bool()>;

// A capture file's bytes as text: UTF-8 (a byte-order mark is skipped) or UTF-16 with a
// byte-order mark; nothing when the bytes are not well-formed text.
std::optional<juce::String> captureTextFromBytes (const void* data, size_t size);

// Reads and builds a capture file for the host rate. On failure returns null and
// replaces `error` with the reason; never throws.
std::unique_ptr<Capture> loadCaptureFile (const juce::File& file, double hostRate, juce::String& error,
                                          const BuildCancelled& cancelled = {});

// Builds a capture from a capture file's text. `path` only names the capture. A known
// loudness is used as it is; without one the loudness is measured.
std::unique_ptr<Capture> parseCapture (const juce::String& text, const juce::String& path, double hostRate,
                                       std::optional<double> loudness, juce::String& error,
                                       const BuildCancelled& cancelled = {});

juce::String readMetadataString (const nlohmann::json& metadata, const char* key);
std::optional<double> readMetadataNumber (const nlohmann::json& metadata, const char* key);
