#include "CaptureTestUtil.h"

#include "capture/CaptureSlot.h"

#include <thread>

using namespace vorn::capturetest;

// Loads, clears, restores and processing all at once: the audio thread only meets the
// slot's work through the engine's atomic pointers, and the host's state thread and the
// message thread meet under the slot's lock.
TEST (CaptureStress, LoadsClearsRestoresAndProcessingAtOnce)
{
    TempFolder temp;
    const juce::File files[] = {
        writeCapture (temp.file ("one.nam"), gainCaptureJson (0.5f)),
        writeCapture (temp.file ("two.nam"), gainCaptureJson (0.25f)),
        // Trained at 44.1 kHz and unable to adapt: resampled in the 48 kHz engine.
        writeCapture (temp.file ("three.nam"), vorn::namfix::random_model ("ConvNet", vorn::namfix::convnet_config (2, { 1 }), 3, 44100.0)),
        writeCapture (temp.file ("four.nam"), gainCaptureJson (1.0f, 96000.0)),
    };
    int nextFile = 0;

    CaptureEngine engine;
    engine.prepare (48000.0, 128);
    {
        CaptureSlot slot (engine, "nam");
        std::atomic<bool> stop { false };

        std::thread audio ([&]
        {
            std::vector<float> block (128);
            float phase = 0.0f;
            while (! stop.load())
            {
                for (auto& x : block)
                    x = 0.3f * std::sin (phase += 0.05f);
                engine.process (block.data(), 128, 0.0f, -18.0f);
                for (float x : block)
                    ASSERT_TRUE (std::isfinite (x));
            }
        });

        juce::ValueTree saved ("ZEPHRANE");
        std::thread host ([&]
        {
            for (int i = 0; i < 30 && ! stop.load(); ++i)
            {
                juce::ValueTree tree ("ZEPHRANE");
                slot.saveState (tree);
                slot.restoreState (i % 3 == 0 ? juce::ValueTree ("ZEPHRANE") : tree);
                juce::Thread::sleep (3);
            }
        });

        for (int i = 0; i < 200; ++i)
        {
            slot.poll();
            if (i % 7 == 0)
                slot.clear();
            else if (i % 3 == 0)
                slot.requestLoad (files[nextFile++ % (int) std::size (files)]);
            (void) slot.getCaptureName();
            (void) slot.isLoading();
            juce::Thread::sleep (2);
        }

        host.join();
        stop = true;
        audio.join();
        slot.poll();
        EXPECT_GE (nextFile, (int) std::size (files)); // every capture was asked for
    }
}
