#include "EditorTestUtil.h"

#include "core/ZephraneProcessor.h"
#include "editor/Palette.h"
#include "editor/TunerOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

using namespace zephrane;
using vorn::test::near;
using vorn::test::renderOver;

namespace
{
constexpr float e1 = 41.2034f;

float sharpBy (float hz, float cents) { return hz * std::pow (2.0f, cents / 1200.0f); }

// A tuner over a processor, fed from a queue of detector readings instead of the feed.
struct Tuner : ::testing::Test
{
    Tuner()
    {
        tuner.setBounds (0, 0, 986, 508);   // its place in the main view
        tuner.pitchSource = [this]
        {
            if (queue.empty())
                return 0.0f;
            const float f = queue.front();
            queue.pop_front();
            return f;
        };
    }

    void play (std::initializer_list<float> readings)
    {
        for (float f : readings)
        {
            queue.push_back (f);
            tuner.update();
        }
    }

    void play (float f, int times)
    {
        for (int i = 0; i < times; ++i)
            play ({ f });
    }

    juce::String shownNote() const { return tuner.isShowingReading() ? tuner.note : juce::String ("-"); }

    // Pixels of a colour on the needle's row, just above the bar (design space: y 282..290).
    int needlePixels (juce::Colour colour)
    {
        const auto image = renderOver (tuner, Palette::background);
        return vorn::test::countPixels (image, [colour] (juce::Colour c) { return near (c, colour, 4); }, { 213, 283, 560, 8 });
    }

    ZephraneProcessor processor;
    TunerOverlay tuner { processor };
    std::deque<float> queue;
};
} // namespace

TEST_F (Tuner, StartsWithNoReadingAndSteadiesOnTheMedian)
{
    EXPECT_EQ (shownNote(), "-");
    EXPECT_EQ (tuner.missCount, 100);
    EXPECT_EQ (tuner.statusLine(), "Play a single open string");

    // Every reading lies within a semitone of the median of those so far: the median is shown.
    const struct { float hz; float frequency; } steps[] = {
        { 41.2f, 41.2f }, { 41.3f, 41.2f }, { 41.1f, 41.2f }, { 41.2f, 41.2f }, { 41.25f, 41.2f },
    };
    for (const auto& step : steps)
    {
        play ({ step.hz });
        EXPECT_EQ (shownNote(), "E1") << step.hz;
        EXPECT_FLOAT_EQ (tuner.frequency, step.frequency) << step.hz;
    }

    // Five semitones away is a new string: shown at once, and the median follows later.
    play ({ 55.0f });
    EXPECT_EQ (shownNote(), "A1");
    EXPECT_FLOAT_EQ (tuner.frequency, 55.0f);
    play (55.0f, 3);
    EXPECT_EQ (shownNote(), "A1");
    EXPECT_FLOAT_EQ (tuner.frequency, 55.0f);
}

TEST_F (Tuner, NamesNotesWithSharpsAndOctaves)
{
    const struct { float hz; const char* note; } notes[] = {
        { 30.87f, "B0" }, { 41.2f, "E1" }, { 58.27f, "A#1" }, { 98.0f, "G2" }, { 261.63f, "C4" }, { 440.0f, "A4" },
    };
    for (const auto& n : notes)
    {
        tuner.missCount = 100;
        std::fill (std::begin (tuner.readings), std::end (tuner.readings), 0.0f);
        play ({ n.hz });
        EXPECT_EQ (shownNote(), n.note) << n.hz;
    }
}

TEST_F (Tuner, RangeEndsAndSilenceAreMissesAndTwentyOneForgetTheNote)
{
    play ({ 41.2f });
    for (float miss : { 25.0f, 800.0f, 0.0f, 24.0f, 1200.0f })
    {
        play ({ miss });
        EXPECT_EQ (shownNote(), "E1") << "a single miss leaves the display: " << miss;
        play ({ 41.2f });
    }

    play (0.0f, 20);
    EXPECT_EQ (shownNote(), "E1") << "20 misses still show the note";
    play ({ 0.0f });
    EXPECT_EQ (shownNote(), "-");
    for (float r : tuner.readings)
        EXPECT_EQ (r, 0.0f);

    // Afterwards any pitch is the median of itself.
    play ({ 55.0f });
    EXPECT_EQ (shownNote(), "A1");
}

TEST_F (Tuner, CentsMoveThirtyFivePercentOfTheWayAndInTuneIsWithinThree)
{
    play ({ e1 });
    const float start = tuner.cents;
    tuner.missCount = 100;
    std::fill (std::begin (tuner.readings), std::end (tuner.readings), 0.0f);

    play ({ sharpBy (e1, 20.0f) });
    EXPECT_NEAR (tuner.cents, start + (20.0f - start) * 0.35f, 0.01f) << "the first reading after silence";

    // Settled at 3.04 cents sharp: the display reads +3.0 and the needle is not teal.
    play (sharpBy (e1, 3.04f), 40);
    EXPECT_NEAR (tuner.cents, 3.04f, 0.01f);
    EXPECT_FALSE (tuner.isInTune());
    EXPECT_EQ (tuner.statusLine(), "+3.0 cents");
    EXPECT_GT (needlePixels (Palette::textBright), 20);
    EXPECT_EQ (needlePixels (Palette::teal), 0);

    play (sharpBy (e1, 2.9f), 40);
    EXPECT_NEAR (tuner.cents, 2.9f, 0.01f);
    EXPECT_TRUE (tuner.isInTune());
    EXPECT_EQ (tuner.statusLine(), "IN TUNE");
    EXPECT_GT (needlePixels (Palette::teal), 20);

    play (sharpBy (e1, -12.4f), 60);
    EXPECT_EQ (tuner.statusLine(), "-12.4 cents");
}

TEST_F (Tuner, DrawsNoteScaleAndZoneWhereTheLayoutPutsThem)
{
    // Before any reading the dash stands in the note's box, large text at 3:1 or more.
    const auto idle = renderOver (tuner, Palette::background);
    vorn::test::saveScreenshot (idle, "tuner_idle");
    EXPECT_GE (vorn::test::peakContrast (idle, { 40, 114, 906, 120 }, Palette::panel), 3.0);

    play (e1, 5);
    const auto image = renderOver (tuner, Palette::background);
    vorn::test::saveScreenshot (image, "tuner_e1");

    // The big note is bright text inside its box, the bar and zone on their row.
    const auto bright = [] (juce::Colour c) { return near (c, Palette::teal, 40) || near (c, Palette::textBright, 40); };
    EXPECT_GT (vorn::test::countPixels (image, bright, { 40, 114, 906, 120 }), 500);
    EXPECT_EQ (vorn::test::countPixels (image, bright, { 40, 50, 906, 60 }), 0) << "nothing of the note above its box";
    EXPECT_TRUE (near (image.getPixelAt (230, 298), Palette::outline));
    EXPECT_FALSE (near (image.getPixelAt (493, 298), Palette::outline)) << "the in-tune zone at the centre";
    EXPECT_TRUE (near (image.getPixelAt (200, 298), Palette::panel)) << "the bar starts at 213";

    // A narrow overlay gives the bar everything between 40 and w - 40.
    tuner.setBounds (0, 0, 400, 508);
    const auto narrow = renderOver (tuner, Palette::background);
    EXPECT_TRUE (near (narrow.getPixelAt (44, 298), Palette::outline));
    EXPECT_TRUE (near (narrow.getPixelAt (356, 298), Palette::outline));
    EXPECT_TRUE (near (narrow.getPixelAt (36, 298), Palette::panel));
}
