/*
 * Tests for reading NAM capture files and the pieces around them. They cover refusals with their
 * exact user-facing messages, strict UTF-8 handling of outside text, folder listing, metadata and
 * sample-rate choice, and the one-line description. They also cover loudness measured against a
 * rendered riff, the encode/decode round trip for embedded capture data, and the resampler's
 * cutoff, latency and sinc kernel. Fixtures are written into a TempFolder through the shared
 * helpers and checked through loadCaptureFile, parseCapture or decodeCaptureData. Error cases are
 * table-driven: each ErrorCase makes its file, and expectError compares the message.
 */
#include "CaptureTestUtil.h"

#include "capture/CaptureData.h"
#include "capture/CaptureSlot.h"
#include "capture/Loudness.h"
#include "capture/OutsideText.h"
#include "capture/Resampler.h"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorn::capturetest;

namespace
{
// One row of the refusal table: a label for failure output, a factory that creates the offending
// file, and the expected message.
struct ErrorCase
{
    const char* what;
    // The factory receives the test's TempFolder so every file lands in one folder that is removed
    // afterwards; cases that use a fixed system path ignore it.
    std::function<juce::File (TempFolder&)> make;
    juce::String expected; // whole message, or its start when it ends with ": "
};

// Compares a refusal message either exactly or, for a prefix, by requiring at least one more
// character after it.
void expectError (const juce::String& error, const juce::String& expected, const char* what)
{
    // With a prefix such as "Couldn't read the capture: ", the message must start with it and also
    // be longer, so an empty detail after the colon fails the check.
    if (expected.endsWith (": "))
        EXPECT_TRUE (error.startsWith (expected) && error.length() > expected.length()) << what << ": " << error;
    else
        EXPECT_EQ (error, expected) << what;
}

// Makes a file of exactly the given size with POSIX truncate, which fills the new length with zero
// bytes without writing them; a failing truncate is recorded as a test failure but the file is
// still returned.
juce::File sizedFile (const juce::File& file, juce::int64 size)
{
    file.create();
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
    return file;
}
} // namespace

TEST (CaptureFile, RefusesWhatIsNotAReadableMonoCapture)
{
    TempFolder temp;
    // The two size rows bracket the limit: one byte over is refused before reading, while a file
    // of exactly kMaxCaptureBytes is read and then fails as unparseable zeros, so the limit is
    // inclusive.
    const std::vector<ErrorCase> cases = {
        { "missing file", [] (TempFolder& t) { return t.file ("absent.nam"); }, "File not found" },
        { "directory", [] (TempFolder& t) { auto d = t.file ("folder.nam"); d.createDirectory(); return d; }, "File not found" },
        { "fifo", [] (TempFolder& t) { auto f = t.file ("pipe.nam"); ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); return f; }, "File not found" },
        { "device", [] (TempFolder&) { return juce::File ("/dev/zero"); }, "File not found" },
        { "one byte over the limit", [] (TempFolder& t) { return sizedFile (t.file ("big.nam"), kMaxCaptureBytes + 1); },
          "That file is too big to be a NAM capture" },
        { "exactly the limit is read", [] (TempFolder& t) { return sizedFile (t.file ("edge.nam"), kMaxCaptureBytes); },
          "Couldn't read the capture: " },
        { "empty file", [] (TempFolder& t) { auto f = t.file ("empty.nam"); f.create(); return f; }, "Couldn't read the capture: " },
        { "not json", [] (TempFolder& t) { auto f = t.file ("text.nam"); f.replaceWithText ("{ \"version\": "); return f; },
          "Couldn't read the capture: " },
        { "stereo model", [] (TempFolder& t)
          { return writeCapture (t.file ("stereo.nam"), vorn::namfix::random_model ("Linear", vorn::namfix::linear_config (4, false, "auto", 2, 2), 7)); },
          "Only mono captures are supported" },
        { "no weights", [] (TempFolder& t)
          { auto doc = gainCaptureJson (1.0f); doc.erase ("weights"); return writeCapture (t.file ("noweights.nam"), doc); },
          "Couldn't read the capture: Corrupted model file is missing weights." },
        { "unsupported version", [] (TempFolder& t)
          { auto doc = gainCaptureJson (1.0f); doc["version"] = "9.0.0"; return writeCapture (t.file ("version.nam"), doc); },
          "Couldn't read the capture: " },
        { "a weight beyond the float range", [] (TempFolder& t)
          { auto doc = gainCaptureJson (1.0f); doc["weights"][0] = 1e39; return writeCapture (t.file ("huge.nam"), doc); },
          "Couldn't read the capture: The capture's weights include values that aren't finite numbers." },
        { "unknown architecture", [] (TempFolder& t)
          { auto doc = gainCaptureJson (1.0f); doc["architecture"] = "Banjo"; return writeCapture (t.file ("arch.nam"), doc); },
          "Couldn't read the capture: " },
        { "absurd training rate", [] (TempFolder& t)
          { auto doc = vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (2, { 1 }), 3, 1.0e9);
            return writeCapture (t.file ("fast.nam"), doc); },
          "Couldn't read the capture: " },
        { "tiny training rate", [] (TempFolder& t)
          { auto doc = vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (2, { 1 }), 3, 2.0);
            return writeCapture (t.file ("slow.nam"), doc); },
          "Couldn't read the capture: " },
    };

    for (const auto& c : cases)
    {
        const auto file = c.make (temp);
        juce::String error;
        // Every case loads at a 48 kHz host rate; only the refusal and its message matter here.
        const auto capture = loadCaptureFile (file, 48000.0, error);
        EXPECT_EQ (capture, nullptr) << c.what;
        expectError (error, c.expected, c.what);
    }

    // A default-constructed juce::File has an empty path and is reported the same way as a missing
    // file.
    juce::String error;
    EXPECT_EQ (loadCaptureFile (juce::File(), 48000.0, error), nullptr);
    EXPECT_EQ (error, "File not found");
}

TEST (CaptureFile, ARegularFileThatCantBeReadIsNotReportedMissing)
{
    // The process's own memory file is a regular file whose first page can't be read.
    juce::String error;
    EXPECT_EQ (loadCaptureFile (juce::File ("/proc/self/mem"), 48000.0, error), nullptr);
    // 27 is the length of "Couldn't read the capture: ", so this demands a non-empty detail after
    // the prefix.
    EXPECT_TRUE (error.startsWith ("Couldn't read the capture: ") && error.length() > 27) << error;

    if (::geteuid() != 0) // permissions bind everyone but the superuser
    {
        TempFolder temp;
        const auto locked = writeCapture (temp.file ("locked.nam"), gainCaptureJson (1.0f));
        ::chmod (locked.getFullPathName().toRawUTF8(), 0);
        EXPECT_EQ (loadCaptureFile (locked, 48000.0, error), nullptr);
        EXPECT_TRUE (error.startsWith ("Couldn't read the capture: ")) << error;
    }
}

TEST (OutsideText, OnlyWellFormedUtf8BecomesText)
{
    // Sizes are given explicitly so the embedded NUL and the bytes after it are counted; shown is
    // what the replacing variant must produce, byte for byte.
    const struct { const char* bytes; size_t size; bool valid; const char* shown; } cases[] = {
        { "plain", 5, true, "plain" },
        { "\xc3\xbc \xe2\x82\xac \xf0\x9f\x8e\xb8", 11, true, "\xc3\xbc \xe2\x82\xac \xf0\x9f\x8e\xb8" },
        { "a\x80" "b", 3, false, "a\xef\xbf\xbd" "b" },                    // stray continuation byte
        { "\xc0\x80", 2, false, "\xef\xbf\xbd\xef\xbf\xbd" },           // overlong NUL
        { "\xe0\x80\xaf", 3, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // overlong '/'
        { "\xed\xa0\x80", 3, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // UTF-16 surrogate
        { "\xf4\x90\x80\x80", 4, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // above U+10FFFF
        { "ab\xe2\x82", 4, false, "ab\xef\xbf\xbd\xef\xbf\xbd" },      // cut short
        { "a\0b", 3, false, "a\xef\xbf\xbd" "b" },                          // NUL inside
        { "\xff", 1, false, "\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        // The strict variant yields no value for any invalid input, while the replacing variant
        // always produces text.
        const auto text = vorn::textFromOutside (c.bytes, c.size);
        EXPECT_EQ (text.has_value(), c.valid) << c.shown;
        const auto shown = vorn::textFromOutsideReplacing (c.bytes, c.size);
        EXPECT_EQ (std::string (shown.toRawUTF8()), std::string (c.shown));
    }
    // A null pointer with size zero counts as valid, empty text rather than a refusal.
    EXPECT_EQ (vorn::textFromOutside (nullptr, 0), juce::String());
}

TEST (CaptureFile, TextThatIsNotUtf8IsRefusedAndMessagesStayReadable)
{
    TempFolder temp;
    // The accented name gives a known two-byte character right after "Amp ", which the damaged
    // variants below overwrite at namePos + 4.
    const auto valid = toText (gainCaptureJson (1.0f, -1.0, { { "name", "Amp \xc3\xa9" } })).toStdString();
    const auto namePos = valid.find ("Amp ");
    ASSERT_NE (namePos, std::string::npos);

    // Bad bytes inside a metadata string, and a lone surrogate written as an escape.
    auto badName = valid;
    // Swaps the two-byte accent for an overlong encoding inside a JSON string, so only a UTF-8
    // check, not the JSON syntax, can catch it.
    badName.replace (namePos + 4, 2, "\xc0\x80");
    auto surrogate = valid;
    // Here the text stays valid UTF-8, but the JSON escape names a lone surrogate, which must be
    // refused after unescaping.
    surrogate.replace (namePos + 4, 2, "\\ud800");
    // The third input is raw bytes that are not UTF-8 at all and contain a NUL.
    for (const auto& bytes : { badName, surrogate, "\xff\xfe{" + std::string (1, '\0') })
    {
        const auto file = temp.file ("bad.nam");
        // The same file name is overwritten on each pass, so each load sees only the current
        // bytes.
        file.replaceWithData (bytes.data(), bytes.size());
        juce::String error;
        EXPECT_EQ (loadCaptureFile (file, 48000.0, error), nullptr);
        EXPECT_TRUE (error.startsWith ("Couldn't read the capture: ")) << error;
    }

    // A byte-order mark is allowed; the name keeps its accent.
    const auto bom = temp.file ("bom.nam");
    const auto withBom = "\xef\xbb\xbf" + valid;
    bom.replaceWithData (withBom.data(), withBom.size());
    juce::String error;
    const auto capture = loadCaptureFile (bom, 48000.0, error);
    ASSERT_NE (capture, nullptr) << error;
    EXPECT_EQ (capture->name, juce::String::fromUTF8 ("Amp \xc3\xa9"));

    // The parser quotes the byte it stopped at, which may be half of a character.
    EXPECT_EQ (parseCapture (juce::String::fromUTF8 ("{\"a\": \xc3\xa9}"), {}, 48000.0, -18.0, error), nullptr);
    const auto* raw = error.toRawUTF8();
    // However the parser quotes the offending byte, the message it produces must itself be valid
    // UTF-8 so it can be shown.
    EXPECT_TRUE (vorn::isValidUtf8 (raw, std::strlen (raw))) << raw;
    EXPECT_TRUE (error.startsWith ("Couldn't read the capture: "));

    // Embedded text that inflates to bytes that are not UTF-8.
    juce::MemoryOutputStream compressed;
    {
        // The inner scope destroys the compressor, which flushes the stream before compressed is
        // read.
        juce::GZIPCompressorOutputStream zip (compressed, 9);
        zip.write (badName.data(), badName.size());
    }
    juce::String decoded;
    // Decompression succeeds but yields the non-UTF-8 name bytes, so decoding must fail and leave
    // the output empty.
    EXPECT_FALSE (decodeCaptureData (compressed.getMemoryBlock().toBase64Encoding(), decoded, error));
    EXPECT_TRUE (decoded.isEmpty());
}

TEST (CaptureFile, FolderListingSkipsNamesThatAreNotUtf8)
{
    TempFolder temp;
    writeCapture (temp.file ("a.nam"), gainCaptureJson (1.0f));
    writeCapture (temp.file ("b.nam"), gainCaptureJson (1.0f));

    // Written with the raw bytes: JUCE's own strings could not hold these names (nor can
    // its directory iterator read them safely, so they are removed here, not by TempFolder).
    std::vector<std::string> rawPaths;
    // Both names are invalid UTF-8 yet are real files with the .nam extension, so the listing has
    // to skip them explicitly.
    for (const std::string name : { "\x80" + std::string (40, 'x') + ".nam", "c\xc0\x80" + std::string (40, 'y') + ".nam" })
    {
        rawPaths.push_back (temp.folder.getFullPathName().toStdString() + "/" + name);
        const int fd = ::open (rawPaths.back().c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE (fd, 0);
        ::close (fd);
    }
    // Declared after temp, Remover is destroyed first, so the raw files are gone before TempFolder
    // cleans its folder; it only holds a reference to rawPaths, which outlives it.
    struct Remover
    {
        ~Remover() { for (const auto& p : paths) ::unlink (p.c_str()); }
        const std::vector<std::string>& paths;
    } remover { rawPaths };

    juce::StringArray listed;
    for (const auto& f : CaptureSlot::listCaptureFiles (temp.file ("a.nam")))
        listed.add (f.getFileName());
    // Only the two readable names are listed, in order.
    EXPECT_EQ (listed, juce::StringArray ({ "a.nam", "b.nam" }));
    // Stepping forward from the last listed file wraps to the first.
    EXPECT_EQ (CaptureSlot::findNeighbourCapture (temp.file ("b.nam"), 1).getFileName(), "a.nam");
}

// Files that once took the host down: the loader's refusal is the capture's error text.
TEST (CaptureFile, RefusesCapturesTheHostCannotAfford)
{
    auto grouped = vorn::namfix::wavenet_layer_array (1, 1, 4096, 1, { 1 }, 1);
    // Setting groups on the layer array and its 1x1 layer is what turns this model into one the
    // loader rejects as too costly for real time.
    grouped["groups_input"] = 512;
    grouped["layer1x1"] = { { "active", true }, { "groups", 512 } };
    auto wideInput = vorn::namfix::convnet_config (1, { 65536 });
    // Input channels other than one are refused as not mono before any cost check, even with a
    // huge kernel.
    wideInput["in_channels"] = 300;
    auto deepMetadata = toText (gainCaptureJson (1.0f)).toStdString();
    // Inserts a metadata key just before the final closing brace of the JSON text, holding 50,000
    // nested arrays; the parser must refuse the depth instead of recursing through it.
    deepMetadata.insert (deepMetadata.size() - 1, ",\"metadata\":" + std::string (50000, '[') + std::string (50000, ']'));

    const struct
    {
        const char* what;
        juce::String text;
        juce::String expected; // the start of the message
    } cases[] = {
        { "grouped WaveNet", toText (vorn::namfix::random_model ("WaveNet", vorn::namfix::wavenet_config ({ grouped }), 1)),
          "Couldn't read the capture: This capture is too large to run in real time (" },
        { "ConvNet of 200 layers", toText (vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (8, std::vector<int> (200, 65536)), 2)),
          "Couldn't read the capture: This capture needs too much memory (" },
        { "300 input channels", toText (vorn::namfix::random_model ("ConvNet", wideInput, 3)), "Only mono captures are supported" },
        { "metadata 50,000 deep", juce::String (deepMetadata), "Couldn't read the capture: The model file is nested too deeply" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        // A given loudness of -20 skips measurement, so each refusal comes from parsing or the
        // cost checks alone.
        EXPECT_EQ (parseCapture (c.text, {}, 48000.0, -20.0, error), nullptr) << c.what;
        EXPECT_TRUE (error.startsWith (c.expected)) << c.what << ": " << error;
    }
}

TEST (CaptureFile, RateOutsideTheRangeIsNamedInTheMessage)
{
    juce::String error;
    // The fourth argument sets the capture's sample rate; 1e9 is out of range, and the message
    // must name the sample rate.
    const auto doc = vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (2, { 1 }), 3, 1.0e9);
    EXPECT_EQ (parseCapture (toText (doc), {}, 48000.0, -20.0, error), nullptr);
    EXPECT_TRUE (error.contains ("sample rate")) << error;
}

TEST (CaptureFile, ReadsMetadataNamesAndRates)
{
    TempFolder temp;
    // gear_model is deliberately a number to check type-strict reading of metadata.
    const json metadata = { { "name", "Vintage" },        { "gear_type", "amp_cab" }, { "gear_make", "Acme" },
                            { "gear_model", 300 },         { "modeled_by", "Ann" },     { "input_level_dbu", 12 } };
    const auto file = writeCapture (temp.file ("Bass Amp.nam"), gainCaptureJson (0.5f, -1.0, metadata));

    // Pre-filling error shows that a successful load leaves it untouched rather than clearing it.
    juce::String error = "untouched";
    const auto capture = loadCaptureFile (file, 48000.0, error);
    ASSERT_NE (capture, nullptr) << error;
    EXPECT_EQ (error, "untouched");
    // With a path, the display name is the file name without its extension, taking precedence over
    // the metadata name.
    EXPECT_EQ (capture->displayName, "Bass Amp");
    EXPECT_EQ (capture->name, "Vintage");
    EXPECT_EQ (capture->path, file.getFullPathName());
    EXPECT_EQ (capture->gearType, "amp_cab");
    EXPECT_EQ (capture->gearMake, "Acme");
    EXPECT_EQ (capture->gearModel, ""); // a number where a string belongs counts as absent
    EXPECT_EQ (capture->modeledBy, "Ann");
    ASSERT_TRUE (capture->inputLevelDbu.has_value());
    EXPECT_DOUBLE_EQ (*capture->inputLevelDbu, 12.0);
    EXPECT_EQ (capture->text, file.loadFileAsString());
    ASSERT_NE (capture->model, nullptr);

    // Without a path the metadata name, then "Capture", names it.
    const auto fromText = parseCapture (capture->text, {}, 48000.0, -20.0, error);
    ASSERT_NE (fromText, nullptr);
    EXPECT_EQ (fromText->displayName, "Vintage");
    EXPECT_DOUBLE_EQ (fromText->loudness, -20.0);
    const auto anonymous = parseCapture (toText (gainCaptureJson (1.0f)), {}, 48000.0, -20.0, error);
    ASSERT_NE (anonymous, nullptr) << error;
    EXPECT_EQ (anonymous->displayName, "Capture");
    EXPECT_FALSE (anonymous->inputLevelDbu.has_value());

    // Values of the wrong type count as absent.
    const json odd = { { "input_level_dbu", "12" }, { "gain", true }, { "name", 7 } };
    // Number lookups refuse a numeric string and a boolean, string lookups refuse a number, and a
    // non-object document yields nothing rather than throwing.
    EXPECT_FALSE (readMetadataNumber (odd, "input_level_dbu").has_value());
    EXPECT_FALSE (readMetadataNumber (odd, "gain").has_value());
    EXPECT_TRUE (readMetadataString (odd, "name").isEmpty());
    EXPECT_FALSE (readMetadataNumber (json::array(), "input_level_dbu").has_value());

    // Each row gives the capture, the host rate, and the capture rate, processing rate and
    // resampling flag expected for that pair.
    struct RateCase { json doc; double hostRate; double sampleRate; double processingRate; bool resample; };
    const auto convnet44 = vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (2, { 1 }), 5, 44100.0);
    const RateCase rates[] = {
        { gainCaptureJson (1.0f), 48000.0, 48000.0, 48000.0, false },          // no rate: taken as 48 kHz
        { gainCaptureJson (1.0f), 44100.0, 48000.0, 48000.0, true },
        { gainCaptureJson (1.0f, 44100.0), 96000.0, 44100.0, 96000.0, false }, // adapts itself to any rate
        { convnet44, 44100.5, 44100.0, 44100.5, false },                       // within 1 Hz
        { convnet44, 48000.0, 44100.0, 44100.0, true },
    };
    // In the rows, the ConvNet at 44.1 kHz keeps the host rate of 44100.5 without resampling
    // because the two are within 1 Hz, but at 48 kHz it processes at 44.1 kHz and resamples.
    for (const auto& r : rates)
    {
        const auto c = parseCapture (toText (r.doc), {}, r.hostRate, -20.0, error);
        ASSERT_NE (c, nullptr) << error;
        EXPECT_DOUBLE_EQ (c->sampleRate, r.sampleRate);
        EXPECT_DOUBLE_EQ (c->hostRate, r.hostRate);
        EXPECT_DOUBLE_EQ (c->processingRate, r.processingRate);
        EXPECT_EQ (c->resample, r.resample);
    }
}

TEST (CaptureFile, DescribesTheCaptureInOneLine)
{
    // Builds a CaptureInfo named "Bass Amp", lets the case edit it, and returns its one-line
    // description.
    auto info = [] (auto edit) { CaptureInfo i; i.displayName = "Bass Amp"; edit (i); return i.describe(); };

    // With nothing set, only the rate appears, so the default rate is 48 kHz.
    EXPECT_EQ (info ([] (CaptureInfo&) {}), "48 kHz");
    EXPECT_EQ (info ([] (CaptureInfo& i)
                     {
                         i.gearType = "AMP_CAB";
                         i.gearMake = "Acme";
                         i.sampleRate = 44100.0;
                         i.inputLevelDbu = 12.0;
                     }),
               "Amp + cab  |  Acme  |  44.1 kHz  |  calibrated at 12.0 dBu");
    // An unrecognised gear type is shown verbatim, and modeledBy is prefixed with "by".
    EXPECT_EQ (info ([] (CaptureInfo& i) { i.gearType = "fuzz_box"; i.gearModel = "B2"; i.modeledBy = "Ann"; i.sampleRate = 88200.0; }),
               "fuzz_box  |  B2  |  by Ann  |  88.2 kHz");
    // A metadata name equal to the display name is left out, but one that differs only in case is
    // shown in quotes.
    EXPECT_EQ (info ([] (CaptureInfo& i) { i.name = "Bass Amp"; }), "48 kHz");
    EXPECT_EQ (info ([] (CaptureInfo& i) { i.name = "bass amp"; i.gearType = "studio"; }), "\"bass amp\"  |  Studio gear  |  48 kHz");
    // Rates are rounded to 0.1 kHz with a trailing .0 dropped: 48000.5 gives "48 kHz" and 95999.2
    // gives "96 kHz".
    EXPECT_EQ (info ([] (CaptureInfo& i) { i.sampleRate = 48000.5; }), "48 kHz");
    EXPECT_EQ (info ([] (CaptureInfo& i) { i.sampleRate = 95999.2; }), "96 kHz");
}

TEST (Loudness, PhraseIsRepeatableAndMeasuresLevels)
{
    const auto phrase = renderLoudnessRiff (48000.0);
    // At 48 kHz the phrase is 76,800 samples (1.6 s), and rendering it twice must give identical
    // samples.
    ASSERT_EQ (phrase.size(), 76800u);
    EXPECT_EQ (phrase, renderLoudnessRiff (48000.0));

    double peak = 0.0;
    for (auto x : phrase)
        peak = std::max (peak, std::abs (x));
    EXPECT_NEAR (peak, 0.5, 1e-12);
    // The first 2400 samples (50 ms at 48 kHz) are silent, and sound starts exactly at sample
    // 2400.
    for (int i = 0; i < 2400; ++i)
        ASSERT_EQ (phrase[(size_t) i], 0.0) << i;
    EXPECT_NE (phrase[2400], 0.0);

    double sum = 0.0;
    // RMS over everything from sample 960 on, in dB; a unity-gain capture's measured loudness must
    // match this, so the measurement skips the first 960 samples.
    for (size_t i = 960; i < phrase.size(); ++i)
        sum += phrase[i] * phrase[i];
    const double phraseDb = 20.0 * std::log10 (std::sqrt (sum / (double) (phrase.size() - 960)));

    juce::String error;
    const auto level = [&] (float gain)
    {
        // Passing std::nullopt as loudness forces the parser to measure the capture against the
        // phrase.
        auto c = parseCapture (toText (gainCaptureJson (gain)), {}, 48000.0, std::nullopt, error);
        EXPECT_NE (c, nullptr) << error;
        return c != nullptr ? c->loudness : 0.0;
    };
    EXPECT_NEAR (level (1.0f), phraseDb, 1e-4);
    // Doubling the gain must raise the level by 20·log10(2), about 6.02 dB.
    EXPECT_NEAR (level (2.0f) - level (1.0f), 20.0 * std::log10 (2.0), 1e-4);
    // A silent capture reads as the -120 dB floor instead of negative infinity.
    EXPECT_DOUBLE_EQ (level (0.0f), -120.0);
}

TEST (CaptureData, RoundTripsAndRefusesDamagedOrOversizedData)
{
    const juce::String text = toText (gainCaptureJson (0.25f, 44100.0, { { "name", "Ünïcode" } }));
    const auto encoded = encodeCaptureData (text);
    // Encoded data is a number, a dot, then the body; the damaged list below breaks each part.
    EXPECT_TRUE (encoded.containsChar ('.'));

    juce::String decoded, error;
    ASSERT_TRUE (decodeCaptureData (encoded, decoded, error)) << error;
    EXPECT_EQ (decoded, text);

    const auto dot = encoded.indexOfChar ('.');
    const auto body = encoded.substring (dot + 1);
    // The damaged cases are a negative prefix, prefixes too large for 32 bits (4294967296 is
    // 2^32), a prefix off by 9, a cut body, a non-base64 character, no dot at all, and base64 that
    // is not zlib.
    const juce::String damaged[] = {
        "-5." + body,
        "99999999999." + body,
        "4294967296." + body,
        juce::String (encoded.substring (0, dot).getIntValue() + 9) + "." + body,
        encoded.dropLastCharacters (3),
        encoded.substring (0, dot + 1) + body.replaceCharacter (body[4], '!'),
        "12",
        juce::MemoryBlock ("not zlib at all", 15).toBase64Encoding(),
    };
    for (const auto& d : damaged)
    {
        // Resetting error and pre-filling decoded shows that each failure both reports and clears
        // the output.
        error = {};
        decoded = "x";
        EXPECT_FALSE (decodeCaptureData (d, decoded, error)) << d;
        EXPECT_TRUE (decoded.isEmpty());
        EXPECT_TRUE (error.isNotEmpty());
    }
}

TEST (CaptureData, InflationStopsAtTheCaptureLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "64 MiB through instrumented zlib is too slow here; the Release tree runs it";
#endif
    // A small stream that inflates past the capture limit stops at the limit.
    juce::String decoded, error;
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, 1); // the fastest level keeps the fixture cheap
        // A 1 MiB block of spaces written 65 times gives 65 MiB of text that compresses to a small
        // stream.
        const juce::HeapBlock<char> spaces (1 << 20, false);
        std::memset (spaces.get(), ' ', 1 << 20);
        for (int i = 0; i < 65; ++i)
            zip.write (spaces.get(), 1 << 20);
    }
    EXPECT_FALSE (decodeCaptureData (compressed.getMemoryBlock().toBase64Encoding(), decoded, error));
    // Inflation is capped by the same limit as file size and reports the same message.
    EXPECT_EQ (error, "That file is too big to be a NAM capture");
}

TEST (Resampler, CutoffLatencyAndKernel)
{
    // 19845 is 0.45 × 44100, but the 48/96 kHz pair gives 20500, so the cutoff is not one fixed
    // fraction of the lower rate.
    EXPECT_DOUBLE_EQ (resamplerCutoff (44100.0, 48000.0), 19845.0);
    EXPECT_DOUBLE_EQ (resamplerCutoff (48000.0, 96000.0), 20500.0);

    // Host and capture rates within 1 Hz (48000 vs 48000.5) need no resampler and report zero
    // latency.
    const struct { double host, other; int latency; } latencies[] = {
        { 48000.0, 44100.0, 51 }, { 96000.0, 44100.0, 99 }, { 96000.0, 48000.0, 96 }, { 44100.0, 48000.0, 47 },
        { 48000.0, 48000.5, 0 },  { 88200.0, 48000.0, 89 }, { 176400.0, 48000.0, 175 }, { 192000.0, 48000.0, 190 },
    };
    for (const auto& l : latencies)
        EXPECT_EQ (resamplerLatency (l.host, l.other), l.latency) << l.host << " " << l.other;

    const auto& table = getSincTable();
    ASSERT_EQ (table.size(), (size_t) kSincTableSize);
    // The kernel is 1 at zero, zero at each integer from 1 to 19, and exactly zero at 20 and
    // beyond in either direction.
    EXPECT_DOUBLE_EQ (lookupSincTable (table, 0.0), 1.0);
    for (int k = 1; k < 20; ++k)
        EXPECT_NEAR (lookupSincTable (table, (double) k), 0.0, 1e-12) << k;
    EXPECT_EQ (lookupSincTable (table, 20.0), 0.0);
    EXPECT_EQ (lookupSincTable (table, -25.0), 0.0);

    // Kaiser window, beta 9, independently: I0 by its series.
    auto i0 = [] (double y) { double s = 1.0, t = 1.0; for (int k = 1; k < 60; ++k) { t *= (y / (2.0 * k)) * (y / (2.0 * k)); s += t; } return s; };
    // 0.525 is 10.5/20, so the window spans 20 units on each side; table index 1024 × 10.5 shows
    // the table holds 1024 entries per unit.
    const double x = 10.5;
    const double expected = std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x)
                            * i0 (9.0 * std::sqrt (1.0 - 0.525 * 0.525)) / i0 (9.0);
    EXPECT_NEAR (table[(size_t) (1024 * 10.5)], expected, 1e-12);
}
