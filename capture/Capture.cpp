/*
 * Loads a NAM capture from a file or from text and turns it into a ready-to-run Capture.
 * loadCaptureFile reads the bytes under a size limit, converts them to text and hands them to
 * parseCapture. parseCapture builds the model under load limits, reads its metadata, chooses
 * whether it runs at the host rate or is resampled, and measures or accepts its loudness. A
 * caller-supplied cancel callback is polled between stages and ends the build through a private
 * exception that becomes an error message. CaptureInfo::describe turns the metadata into one line
 * for display.
 */
#include "capture/Capture.h"

#include "capture/Loudness.h"
#include "capture/OutsideText.h"
#include "nam/model_loading.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
// The same value goes into the load limits and both model Resets, so a model accepted here is
// never run with larger blocks than it was checked for.
constexpr int kModelBufferSize = 512; // frames per Process call everywhere the capture runs

// Thrown only by checkCancelled and caught only in parseCapture, which turns it into "the loader
// stopped".
struct CancelledBuild {};

// An empty callback means the build is never cancelled.
void checkCancelled (const BuildCancelled& cancelled)
{
    if (cancelled && cancelled())
        throw CancelledBuild {};
}

// loadCaptureFile maps each outcome to its own error message.
enum class ReadOutcome { ok, notFound, tooBig, unreadable };

#if ! JUCE_WINDOWS
// Opens without blocking (a FIFO would wait for a writer) and accepts only a regular
// file; the read stops one byte past the limit so a growing file is caught too. A
// regular file that is there but can't be read is told apart from a missing one.
ReadOutcome readCaptureBytes (const juce::File& file, juce::MemoryBlock& bytes, juce::String& reason)
{
    const auto path = file.getFullPathName();
    // After a failed open or read, the path is stat'ed again. If it is gone or is not a regular
    // file the result is notFound; only a regular file that exists gives unreadable with the
    // system's error text, e.g. a permission error.
    const auto failure = [&] (int error)
    {
        struct stat info {};
        if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return ReadOutcome::notFound;
        reason = vorn::textFromOutsideReplacing (std::string (std::strerror (error)));
        return ReadOutcome::unreadable;
    };

    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failure (errno);

    // Closes the descriptor on every return path below.
    struct Closer { int fd; ~Closer() { ::close (fd); } } closer { fd };

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return ReadOutcome::notFound;
    // The size is checked before anything is allocated.
    if ((juce::int64) info.st_size > kMaxCaptureBytes)
        return ReadOutcome::tooBig;

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);

    // One spare byte: a 1000-byte file gets a 1001-byte buffer, the read returns 1000 and then 0,
    // and total ends at 1000. A read that fills all 1001 bytes shows that the file grew.
    bytes.setSize ((size_t) info.st_size + 1);
    juce::int64 total = 0;
    for (;;)
    {
        // When full, the buffer grows to twice plus one, capped at the limit plus one. Once more
        // than the limit has been read, the file is refused.
        if (total == (juce::int64) bytes.getSize())
        {
            if (total > kMaxCaptureBytes)
                return ReadOutcome::tooBig;
            bytes.setSize ((size_t) juce::jmin (kMaxCaptureBytes + 1, total * 2 + 1));
        }

        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, (size_t) ((juce::int64) bytes.getSize() - total));
        if (got < 0)
        {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            return failure (errno);
        }
        if (got == 0)
            break;
        total += got;
    }

    // A file of exactly kMaxCaptureBytes passes; any more is refused.
    if (total > kMaxCaptureBytes)
        return ReadOutcome::tooBig;
    // Trims the buffer to the bytes actually read.
    bytes.setSize ((size_t) total);
    return ReadOutcome::ok;
}
#else
// Reads through JUCE, asking for at most one byte past the limit so that a file growing after the
// size check is still refused.
ReadOutcome readCaptureBytes (const juce::File& file, juce::MemoryBlock& bytes, juce::String& reason)
{
    if (! file.existsAsFile())
        return ReadOutcome::notFound;
    if (file.getSize() > kMaxCaptureBytes)
        return ReadOutcome::tooBig;

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        reason = in.getStatus().getErrorMessage();
        return ReadOutcome::unreadable;
    }

    bytes.reset();
    const auto got = in.readIntoMemoryBlock (bytes, kMaxCaptureBytes + 1);
    if (got > kMaxCaptureBytes)
        return ReadOutcome::tooBig;
    return ReadOutcome::ok;
}
#endif

// Both bounds are inclusive.
bool isWithinCaptureRates (double rate)
{
    return rate >= kMinCaptureSampleRate && rate <= kMaxCaptureSampleRate;
}
} // namespace

// Either byte-order mark selects UTF-16; anything else must pass the UTF-8 check. An empty result
// is reported by loadCaptureFile as not UTF-8 text.
std::optional<juce::String> captureTextFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size >= 2 && ((bytes[0] == '\xff' && bytes[1] == '\xfe') || (bytes[0] == '\xfe' && bytes[1] == '\xff')))
    {
        // UTF-16 with a byte-order mark: JUCE converts it; what comes out is checked too.
        const auto converted = juce::String::createStringFromData (data, (int) size);
        const auto* utf8 = converted.toRawUTF8();
        return vorn::textFromOutside (utf8, std::strlen (utf8));
    }
    return vorn::fileTextFromOutside (data, size);
}

// Deleting a null pointer does nothing.
void deleteCapture (Capture* capture)
{
    delete capture;
}

// Gives an empty string when the metadata is not an object, or the key is missing or not a string.
juce::String readMetadataString (const nlohmann::json& metadata, const char* key)
{
    if (! metadata.is_object())
        return {};
    const auto it = metadata.find (key);
    if (it == metadata.end() || ! it->is_string())
        return {};
    return vorn::textFromOutsideReplacing (it->get_ref<const std::string&>());
}

// Any JSON number, integer or floating, comes back as a double; anything else gives no value.
std::optional<double> readMetadataNumber (const nlohmann::json& metadata, const char* key)
{
    if (! metadata.is_object())
        return std::nullopt;
    const auto it = metadata.find (key);
    if (it == metadata.end() || ! it->is_number())
        return std::nullopt;
    return it->get<double>();
}

std::unique_ptr<Capture> loadCaptureFile (const juce::File& file, double hostRate, juce::String& error,
                                          const BuildCancelled& cancelled)
{
    // An empty path is reported as missing without touching the file system.
    if (file.getFullPathName().isEmpty())
    {
        error = "File not found";
        return nullptr;
    }

    juce::MemoryBlock bytes;
    juce::String reason;
    switch (readCaptureBytes (file, bytes, reason))
    {
        case ReadOutcome::notFound:   error = "File not found"; return nullptr;
        case ReadOutcome::tooBig:     error = "That file is too big to be a NAM capture"; return nullptr;
        case ReadOutcome::unreadable: error = "Couldn't read the capture: " + reason; return nullptr;
        case ReadOutcome::ok:         break;
    }

    auto text = captureTextFromBytes (bytes.getData(), bytes.getSize());
    // The converted text is held separately, so the raw bytes are freed before the parse.
    bytes.reset();
    if (! text.has_value())
    {
        error = "Couldn't read the capture: the file is not UTF-8 text";
        return nullptr;
    }
    // No loudness is passed, so parseCapture measures it.
    return parseCapture (*text, file.getFullPathName(), hostRate, std::nullopt, error, cancelled);
}

std::unique_ptr<Capture> parseCapture (const juce::String& text, const juce::String& path, double hostRate,
                                       std::optional<double> loudness, juce::String& error,
                                       const BuildCancelled& cancelled)
{
    try
    {
        // Filled in step by step. The unique_ptr frees it on every early return or exception, so a
        // caller gets a capture only when it is complete.
        auto capture = std::make_unique<Capture>();
        capture->text = text;
        capture->hostRate = hostRate;
        capture->path = path;

        const auto fileName = path.isEmpty() ? juce::String ("Capture") : vorn::displayFileName (path);

        // Refuses documents nested deeper than any capture needs before building them.
        const auto document = nam::parse_model_text (text.toStdString());
        checkCancelled (cancelled);

        // What the capture may cost is checked against how it will run here, before
        // anything of the model is allocated.
        nam::LoadLimits limits;
        limits.mono_only = true;
        limits.sample_rate = hostRate;
        limits.max_block_size = kModelBufferSize;

        nam::ModelSpec spec;
        // A null model and a thrown UnsupportedChannels both end in an error message, the latter
        // in the catch below.
        auto model = nam::create_dsp (document, spec, false, limits);
        if (model == nullptr)
        {
            error = "Not a NAM capture this version can read";
            return nullptr;
        }
        if (model->NumInputChannels() != 1 || model->NumOutputChannels() != 1)
        {
            error = "Only mono captures are supported";
            return nullptr;
        }

        const auto& metadata = spec.metadata;
        capture->gearType = readMetadataString (metadata, "gear_type");
        capture->gearMake = readMetadataString (metadata, "gear_make");
        capture->gearModel = readMetadataString (metadata, "gear_model");
        capture->modeledBy = readMetadataString (metadata, "modeled_by");
        capture->inputLevelDbu = readMetadataNumber (metadata, "input_level_dbu");
        capture->name = readMetadataString (metadata, "name");

        // Prefers the file name, then the metadata name, then "Capture".
        capture->displayName = path.isNotEmpty() ? fileName : capture->name.isNotEmpty() ? capture->name : juce::String ("Capture");

        const double expected = model->GetExpectedSampleRate();
        capture->sampleRate = expected > 0.0 ? expected : 48000.0; // NaN compares false: no rate
        if (! isWithinCaptureRates (capture->sampleRate))
        {
            error = "Couldn't read the capture: its sample rate of " + juce::String (capture->sampleRate) + " Hz is outside "
                    + juce::String (kMinCaptureSampleRate / 1000.0) + " to " + juce::String (kMaxCaptureSampleRate / 1000.0) + " kHz";
            return nullptr;
        }

        // No resampling when the model handles its rate itself or the rates are within 1 Hz. For
        // example, a 44100 Hz capture that can't take 48000 runs at 44100 with resample set.
        if (model->HandlesSampleRate (capture->sampleRate) || std::abs (capture->sampleRate - hostRate) < 1.0)
        {
            capture->processingRate = hostRate;
            capture->resample = false;
        }
        else
        {
            capture->processingRate = capture->sampleRate;
            capture->resample = true;
        }

        checkCancelled (cancelled);
        // The model is reset with prewarm so that the loudness measurement does not start from a
        // cold state.
        model->SetPrewarmOnReset (true);
        model->Reset (capture->processingRate, kModelBufferSize);

        if (loudness.has_value())
        {
            capture->loudness = *loudness;
        }
        else
        {
            checkCancelled (cancelled);
            capture->loudness = measureLoudness (*model, capture->processingRate, cancelled);
            checkCancelled (cancelled);
            // Measuring ran audio through the model, so it is reset again to clear that state
            // before use.
            model->Reset (capture->processingRate, kModelBufferSize);
        }

        // The model is moved in last, after every check that can fail.
        capture->model = std::move (model);
        return capture;
    }
    catch (const CancelledBuild&)
    {
        error = "Couldn't read the capture: the loader stopped";
    }
    catch (const nam::UnsupportedChannels&)
    {
        // Reports the same message as a model refused after it was built.
        error = "Only mono captures are supported"; // as for a model refused after building
    }
    catch (const std::exception& e)
    {
        // Parser messages quote the bytes they stopped at, which need not be UTF-8.
        error = "Couldn't read the capture: " + vorn::textFromOutsideReplacing (std::string (e.what()));
    }
    catch (...)
    {
        // Anything thrown that is not a std::exception still gives an error and a null result.
        error = "Couldn't read the capture";
    }
    return nullptr;
}

juce::String CaptureInfo::describe() const
{
    juce::StringArray parts;

    // The metadata name is quoted, and only shown when it differs from the display name.
    if (name.isNotEmpty() && name != displayName)
        parts.add ("\"" + name + "\"");

    if (gearType.isNotEmpty())
    {
        static const std::pair<const char*, const char*> gearTexts[] = {
            { "amp", "Amp" },           { "amp_cab", "Amp + cab" }, { "amp_pedal", "Pedal + amp" },
            { "amp_pedal_cab", "Pedal + amp + cab" }, { "pedal", "Pedal" }, { "pedal_amp", "Pedal + amp" },
            { "preamp", "Preamp" },     { "studio", "Studio gear" },
        };

        auto shown = gearType;
        const auto lower = gearType.toLowerCase();
        // Matching ignores case and unknown types are shown unchanged. For example, "AMP_CAB"
        // becomes "Amp + cab" and "rack" stays "rack".
        for (const auto& [key, text] : gearTexts)
            if (lower == key)
                shown = text;
        parts.add (shown);
    }

    const auto makeAndModel = (gearMake + " " + gearModel).trim();
    if (makeAndModel.isNotEmpty())
        parts.add (makeAndModel);

    if (modeledBy.isNotEmpty())
        parts.add ("by " + modeledBy);

    const double kHz = sampleRate / 1000.0;
    // 48000 gives kHz 48, which rounds back to exactly 48000, so "48 kHz". 44100 is 100 away from
    // 44000, so "44.1 kHz".
    const bool wholeKHz = std::abs (sampleRate - 1000.0 * std::round (kHz)) < 1.0;
    parts.add ((wholeKHz ? juce::String (juce::roundToInt (kHz)) : juce::String (kHz, 1)) + " kHz");

    if (inputLevelDbu.has_value())
        parts.add ("calibrated at " + juce::String (*inputLevelDbu, 1) + " dBu");

    // An empty name, gear type, make, model or modeler adds no part; the rate is always shown.
    return parts.joinIntoString ("  |  ");
}
