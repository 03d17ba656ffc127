/*
 * Tests how the processor takes a user's impulse response from disk: a stereo file becomes the
 * normalised mean of its channels cut to one second, files that are unreadable, implausible or
 * hold non-finite samples leave name, version, stored path and choice as they were, and the
 * cabinet reloads only when the choice or the file changed. Helpers write real WAVs through JUCE's
 * writer, build WAV and AIFF headers field by field with chosen values, and measure a response's
 * mean magnitude at probe frequencies. Each test makes its own TempFolder and checks results
 * through copyCurrentIr, the copy the editor draws from.
 */
#include "JuceTestEnvironment.h"
#include "core/ZephraneProcessor.h"
#include "rig/CabinetIrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Every file of a test lives in its own temporary folder, removed afterwards.
struct TempFolder
{
    // getNonexistentChildFile picks a fresh name on each call, so two TempFolders in one test, as
    // the curve test uses, never share a folder.
    TempFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("vorn_ir_test", "", false))
    {
        folder.createDirectory();
    }
    // Cleanup sits in the destructor so a failing ASSERT, which returns from the test early, still
    // removes the folder.
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// Writes 32-bit float samples at the given rate; the ASSERTs inside only return from this helper,
// so a caller sees a failed write through the load that follows.
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// A WAV whose header says what the test wants, followed by dataBytes of zeros.
juce::MemoryBlock craftedWav (int channels, int rate, int bitsPerSample, int dataBytes)
{
    juce::MemoryOutputStream out;
    // Bytes per frame: for example 5000 channels of 16 bits give 10000.
    const int blockAlign = channels * bitsPerSample / 8;
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of WAVE, 24 of the fmt chunk and 8
    // of the data chunk header make 36, plus the data.
    out.writeInt (36 + dataBytes);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    // A 16-byte fmt chunk with format tag 1, plain PCM.
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    // The byte rate is clamped to int because the absurd-rate case, 2000000000 times 2 bytes a
    // frame, would overflow a 32-bit field.
    out.writeInt ((int) std::min<juce::int64> ((juce::int64) rate * blockAlign, std::numeric_limits<int>::max()));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    // The second argument zero-fills the block.
    juce::MemoryBlock zeros ((size_t) dataBytes, true);
    out.write (zeros.getData(), zeros.getSize());
    return out.getMemoryBlock();
}

// A 32-bit float WAV of a clean impulse with one sample of one channel replaced by `value`.
juce::MemoryBlock floatWavWith (float value, int channels, int channel)
{
    // 480 samples at 48 kHz; each channel starts with a unit impulse so the file is otherwise
    // plausible, and only the sample replaced at index 100 should make the load fail.
    juce::AudioBuffer<float> samples (channels, 480);
    samples.clear();
    for (int ch = 0; ch < channels; ++ch)
        samples.setSample (ch, 0, 1.0f);
    samples.setSample (channel, 100, value);

    juce::MemoryBlock data;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (data, false), 48000.0, (unsigned int) channels, 32, {}, 0));
    // EXPECT rather than ASSERT because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    writer.reset(); // writes the header's sizes
    return data;
}

// A mono 16-bit AIFF at half a sample per second.
juce::MemoryBlock aiffAtHalfHertz (int frames)
{
    juce::MemoryOutputStream out;
    const unsigned char halfHertz[10] = { 0x3f, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0 };
    out.write ("FORM", 4);
    // The FORM size: 4 for the AIFF tag, 26 for the COMM chunk with its header, 16 for the SSND
    // header with its offset and block-size words, plus two bytes a frame.
    out.writeIntBigEndian (4 + 26 + 16 + frames * 2);
    out.write ("AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian (16);
    out.write (halfHertz, 10);
    out.write ("SSND", 4);
    // The SSND size counts the offset and block-size words ahead of the samples.
    out.writeIntBigEndian (8 + frames * 2);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (int i = 0; i < frames; ++i)
        out.writeShortBigEndian (i == 0 ? 16000 : 0);
    return out.getMemoryBlock();
}

// Averages the magnitude of a direct DFT over the first 80 ms at probe frequencies from 100 Hz,
// each 1.1 times the last, below 2000 Hz; the stereo test expects a loaded response to read 1.0 by
// this measure.
double meanProbeMagnitude (const float* x, int count, double rate)
{
    // At 44.1 kHz 80 ms is 3528 samples; a shorter response is measured whole.
    const int measured = std::min (count, (int) (0.08 * rate));
    double sum = 0.0;
    int probes = 0;
    // 100 times 1.1 to the 31st is about 1919 Hz and the 32nd power passes 2000, so there are 32
    // probes.
    for (double p = 100.0; p < 2000.0; p *= 1.1, ++probes)
    {
        std::complex<double> bin;
        for (int i = 0; i < measured; ++i)
            bin += (double) x[i] * std::polar (1.0, -2.0 * pi * p * i / rate);
        sum += std::abs (bin);
    }
    return sum / probes;
}

// The raw value is the choice index itself, 0 to 5, not the normalised 0 to 1 value.
float cabModelValue (ZephraneProcessor& p) { return p.apvts.getRawParameterValue (ParamIDs::cabModel)->load(); }
} // namespace

TEST (CabinetIrStore, LoadsAStereoFileAsTheNormalisedMeanOfItsChannels)
{
    TempFolder temp;
    ZephraneProcessor p;
    // The cabinet is switched off first so the check below shows that a load switches it back on.
    p.apvts.getParameter (ParamIDs::cabOn)->setValueNotifyingHost (0.0f);

    // Two seconds at 44.1 kHz: only the first second is used.
    juce::AudioBuffer<float> stereo (2, 88200);
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (int i = 0; i < stereo.getNumSamples(); ++i)
    {
        const float decay = std::exp (-(float) i / 2000.0f);
        stereo.setSample (0, i, noise (random) * decay);
        // The right channel is at half level, so the mean differs from either channel alone.
        stereo.setSample (1, i, noise (random) * decay * 0.5f);
    }

    // A name with several dots shows that only the last extension is dropped from the shown name.
    const auto file = temp.folder.getChildFile ("Big.Room.Cab.wav");
    writeFloatWav (file, stereo, 44100.0);

    ASSERT_TRUE (p.loadCustomIr (file));
    EXPECT_TRUE (p.hasCustomIr());
    EXPECT_EQ (p.getCustomIrName(), "Big.Room.Cab");
    EXPECT_EQ (p.apvts.state.getProperty ("irPath").toString(), file.getFullPathName());
    // A load selects choice 5, the custom slot.
    EXPECT_EQ (cabModelValue (p), 5.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue (ParamIDs::cabOn)->load(), 1.0f);

    double rate = 0.0;
    const auto response = p.copyCurrentIr (rate);
    EXPECT_EQ (rate, 44100.0);
    // 44100 samples at an unchanged 44100 Hz: the two-second file is cut to its first second at
    // its own rate.
    ASSERT_EQ (response.size(), 44100u);
    EXPECT_NEAR (meanProbeMagnitude (response.data(), 44100, 44100.0), 1.0, 1e-4);

    // The gain applied by normalising is unknown, so it is derived from the first sample; every
    // 97th sample must then equal the scaled channel mean within 1e-5.
    const double scale = response[0] / (0.5 * (stereo.getSample (0, 0) + stereo.getSample (1, 0)));
    for (int i = 0; i < 44100; i += 97)
        ASSERT_NEAR (response[(size_t) i], scale * 0.5 * (stereo.getSample (0, i) + stereo.getSample (1, i)), 1e-5) << i;
}

TEST (CabinetIrStore, UnreadableOrImplausibleFilesChangeNothing)
{
    TempFolder temp;
    ZephraneProcessor p;

    juce::AudioBuffer<float> good (1, 480);
    good.clear();
    good.setSample (0, 0, 1.0f);
    const auto goodFile = temp.folder.getChildFile ("good.wav");
    writeFloatWav (goodFile, good, 48000.0);
    // The first accepted load sets the version counter to 1.
    ASSERT_TRUE (p.loadCustomIr (goodFile));
    // Choice 2 is set after the load so that a failed load which reselected the custom slot would
    // show as a change.
    p.apvts.getParameter (ParamIDs::cabModel)->setValueNotifyingHost (
        p.apvts.getParameter (ParamIDs::cabModel)->convertTo0to1 (2.0f));

    const juce::String text = "not an impulse response";
    const struct
    {
        const char* name;
        juce::MemoryBlock contents;
    } cases[] = {
        { "text.wav", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "noSamples.wav", craftedWav (2, 48000, 16, 0) },
        { "thousandsOfChannels.wav", craftedWav (5000, 48000, 16, 5000 * 2 * 4) },
        { "absurdRate.wav", craftedWav (1, 2000000000, 16, 64) },
        { "tooSlow.wav", craftedWav (1, 1, 16, 64) },
        { "halfHertz.aiff", aiffAtHalfHertz (16) },
        // Samples that are not finite numbers would reach every output sample.
        { "nan.wav", floatWavWith (std::numeric_limits<float>::quiet_NaN(), 1, 0) },
        { "infInTheRightChannel.wav", floatWavWith (std::numeric_limits<float>::infinity(), 2, 1) },
        { "minusInf.wav", floatWavWith (-std::numeric_limits<float>::infinity(), 1, 0) },
    };

    // Each bad file must leave the name, the version counter, the stored path and the choice
    // exactly as the good load and the later choice left them.
    for (const auto& c : cases)
    {
        // The case name is added to any failure message from this iteration.
        SCOPED_TRACE (c.name);
        const auto file = temp.folder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.contents.getData(), c.contents.getSize()));

        EXPECT_FALSE (p.loadCustomIr (file));
        EXPECT_EQ (p.getCustomIrName(), "good");
        // The counter counts accepted loads only, so it stays 1 through every rejected file.
        EXPECT_EQ (p.customIrVersion, 1);
        EXPECT_EQ (p.apvts.state.getProperty ("irPath").toString(), goodFile.getFullPathName());
        EXPECT_EQ (cabModelValue (p), 2.0f);
    }
}

TEST (CabinetIrStore, LoadsTheCabinetOnlyWhenTheChoiceOrTheFileChanged)
{
    TempFolder temp;
    ZephraneProcessor p;
    auto* model = p.apvts.getParameter (ParamIDs::cabModel);
    // setValueNotifyingHost takes a normalised value, so the index is converted first.
    const auto choose = [model] (int choice) { model->setValueNotifyingHost (model->convertTo0to1 ((float) choice)); };

    // "Custom IR" without a user response falls back to the first cabinet.
    choose (5);
    p.updateCabinetIr();
    EXPECT_EQ (p.activeIrIndex, 0);
    double rate = 0.0;
    EXPECT_EQ (p.copyCurrentIr (rate), zephrane::buildCabImpulseResponse (0));
    // Built-in responses carry a rate of 48 kHz.
    EXPECT_EQ (rate, 48000.0);

    choose (3);
    p.updateCabinetIr();
    EXPECT_EQ (p.activeIrIndex, 3);
    EXPECT_EQ (p.copyCurrentIr (rate), zephrane::buildCabImpulseResponse (3));

    juce::AudioBuffer<float> ir (1, 64);
    ir.clear();
    ir.setSample (0, 0, 1.0f);
    const auto file = temp.folder.getChildFile ("mine.wav");
    writeFloatWav (file, ir, 96000.0);

    // A load selects and activates the custom slot at once, with no updateCabinetIr call.
    ASSERT_TRUE (p.loadCustomIr (file));
    EXPECT_EQ (p.activeIrIndex, 5);
    EXPECT_EQ (p.activeCustomIrVersion, 1);
    // Loading the same file again still raises the version, so the same path is not taken as
    // unchanged.
    ASSERT_TRUE (p.loadCustomIr (file));
    EXPECT_EQ (p.activeCustomIrVersion, 2);

    // A built-in choice keeps the user response for later.
    choose (1);
    p.updateCabinetIr();
    EXPECT_EQ (p.activeIrIndex, 1);
    EXPECT_TRUE (p.hasCustomIr());
    choose (5);
    p.updateCabinetIr();
    EXPECT_EQ (p.activeIrIndex, 5);
    // The kept response returns with its own 64 samples and its 96 kHz rate.
    EXPECT_EQ (p.copyCurrentIr (rate).size(), 64u);
    EXPECT_EQ (rate, 96000.0);
}

// The editor draws the cabinet's curve from one locked copy: a second file of the same name at
// another rate must come with its own samples, its own rate and a new version.
TEST (CabinetIrStore, TheCurveCopyCarriesSamplesRateAndAVersionThatChangesWithEveryFile)
{
    // Two folders give two files of one name, so the name alone cannot tell them apart.
    TempFolder first, second;
    ZephraneProcessor p;

    const auto writeResponse = [] (const juce::File& file, int length, double rate)
    {
        juce::AudioBuffer<float> ir (1, length);
        for (int i = 0; i < length; ++i)
            ir.setSample (0, i, std::exp (-(float) i / 20.0f) * (i % 2 == 0 ? 1.0f : -0.5f));
        writeFloatWav (file, ir, rate);
    };
    writeResponse (first.folder.getChildFile ("cab.wav"), 64, 96000.0);
    writeResponse (second.folder.getChildFile ("cab.wav"), 200, 44100.0);

    ASSERT_TRUE (p.loadCustomIr (first.folder.getChildFile ("cab.wav")));
    const auto before = p.copyCurrentIr();
    // Without a rate argument copyCurrentIr returns choice, rate, samples and version together.
    EXPECT_EQ (before.choice, 5);
    EXPECT_EQ (before.sampleRate, 96000.0);
    EXPECT_EQ (before.samples.size(), 64u);

    ASSERT_TRUE (p.loadCustomIr (second.folder.getChildFile ("cab.wav")));
    const auto after = p.copyCurrentIr();
    EXPECT_EQ (p.getCustomIrName(), "cab");
    EXPECT_EQ (after.choice, 5);
    EXPECT_EQ (after.sampleRate, 44100.0);
    EXPECT_EQ (after.samples.size(), 200u);
    // Name and choice are equal for both files, so only the version shows that the file changed.
    EXPECT_NE (after.version, before.version);

    p.apvts.getParameter (ParamIDs::cabModel)->setValueNotifyingHost (p.apvts.getParameter (ParamIDs::cabModel)->convertTo0to1 (2.0f));
    p.updateCabinetIr();
    const auto builtin = p.copyCurrentIr();
    EXPECT_EQ (builtin.choice, 2);
    EXPECT_EQ (builtin.sampleRate, 48000.0);
    // Switching to a built-in choice replaces the copy with that cabinet's generated samples at 48
    // kHz.
    EXPECT_EQ (builtin.samples, zephrane::buildCabImpulseResponse (2));
}

// Names on disk may be any bytes. The cabinet shows them with what is not UTF-8 replaced,
// and the state that remembers such a file still restores.
TEST (CabinetIrStore, FileNamesThatAreNotUtf8AreShownWithTheirBadBytesReplaced)
{
    // Each pair is the raw bytes on disk and the name expected on screen: bad bytes become the
    // replacement character and only the final extension is dropped.
    const struct { const char* onDisk; const char* shown; } cases[] = {
        { "cab\xbb.wav", "cab\xef\xbf\xbd" },
        { "\xff\xfeRoom.v1.wav", "\xef\xbf\xbd\xef\xbf\xbdRoom.v1" },
        { "cut\xe2\x82.wav", "cut\xef\xbf\xbd\xef\xbf\xbd" },
        { "Caf\xc3\xa9 \xf0\x9f\x8e\xb8.wav", "Caf\xc3\xa9 \xf0\x9f\x8e\xb8" },
        { "del\xbby.aif.wav", "del\xef\xbf\xbdy.aif" },
    };

    juce::AudioBuffer<float> impulse (1, 256);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);

    for (const auto& c : cases)
    {
        // The trace shows the name in hex, since its bytes may not print.
        SCOPED_TRACE (juce::String::toHexString (c.onDisk, (int) std::strlen (c.onDisk)));
        // A fresh folder per case, so the listing below finds only this file.
        TempFolder temp;
        const auto plain = temp.folder.getChildFile ("plain.wav");
        writeFloatWav (plain, impulse, 48000.0);
        // The path is built as a byte string so the name reaches the file system unchanged.
        const auto raw = std::string (temp.folder.getFullPathName().toRawUTF8()) + "/" + c.onDisk;
        ASSERT_EQ (std::rename (plain.getFullPathName().toRawUTF8(), raw.c_str()), 0);

        // The file as a chooser or a drop hands it over: named by the folder listing.
        juce::File file;
        // The folder holds just the renamed file, so after the loop file names it.
        for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*", juce::File::findFiles))
            file = entry.getFile();
        ASSERT_TRUE (file.existsAsFile());

        ZephraneProcessor p;
        ASSERT_TRUE (p.loadCustomIr (file));
        const auto name = p.getCustomIrName();
        EXPECT_STREQ (name.toRawUTF8(), c.shown);

        juce::MemoryBlock state;
        p.getStateInformation (state);
        ZephraneProcessor restored;
        // outGain gets a marker value; if setStateInformation refuses the state, the marker stays
        // 0.9 and the next check fails.
        restored.apvts.getParameter (ParamIDs::outGain)->setValueNotifyingHost (0.9f);
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_NE (restored.apvts.getParameter (ParamIDs::outGain)->getValue(), 0.9f) << "the saved state was refused";
        // The restored state still selects the custom slot although its path holds those bytes.
        EXPECT_EQ (cabModelValue (restored), 5.0f);
    }
}
