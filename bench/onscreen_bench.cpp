// The editor as a host pays for it. The built bundle is loaded through JUCE's VST3 hosting, as
// a DAW loads it, and its window is shown on an X server of the bench's own (Xvfb, with openbox
// as the window manager) while an audio thread plays a bass line (or silence) at real time, one
// block per block period, sleeping between. Each row runs the host's message loop for
// VORN_ONSCREEN_SECONDS (10 s by default) and reports what the whole process spent on the CPU
// except the audio thread, as a share of one core (`core_pct`), beside this core's FMA peak
// measured in the same run (`peak_GFLOPs`, also BM_FmaPeak) and the share scaled to a core with
// a 100 GFLOP/s peak (`core_pct_100GF`). `audio_pct` is the audio thread's own share, left out
// of the others.
//
// The rows without an editor give what the host and the processor cost alone, with the bass
// line and with silence (the host's window open, empty: JUCE's windows have costs of their own,
// a display-refresh timer among them); a row with the editor open reports its difference from
// the row without it that had the same input (`editor_pct_100GF`, scaled as above). The editor rows show the amp
// panel (its tile clicked through the X server) with each amp model and a bass line, and KORVAL
// with the audio running on silence, at zoom 1.0 and 1.6 (the host resizes the window). The
// hidden row opens the editor as those do and then hides the host's window, keeping the view,
// as Ardour does when its plug-in window is closed: a window nobody sees should cost nothing.
//
// Without Xvfb or openbox the bench says so and runs nothing. The server takes the first free
// display number, or :N with VORN_ONSCREEN_DISPLAY=N. The editor keeps its zoom in the settings
// folder VORN_SETTINGS_FOLDER names, by default one in the build tree.

#include "fma_peak.h"

#include "../tests/editor/RigVisualFeed.h"
#include "../tests/host/HostFixture.h"
#include "../tests/host/HostWindow.h"
#include "../tests/host/XInput.h"

#include "MessageQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// Xvfb's screen: large enough for the window at its largest zoom (1888 x 1248).
constexpr const char* screenGeometry = "2560x1600x24";

//==============================================================================
// A program on PATH, or an empty string.
std::string findProgram (const char* name)
{
    const char* path = std::getenv ("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();)
    {
        const auto end = std::min (dirs.find (':', start), dirs.size());
        const auto candidate = dirs.substr (start, end - start) + "/" + name;
        if (end > start && access (candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Runs a program as a child that ends with this process. Its output goes nowhere, and it may
// run on every core: a bench pinned to one core leaves the X server's work to the others.
pid_t spawn (const std::vector<std::string>& args, int keepOpen = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;

    prctl (PR_SET_PDEATHSIG, SIGTERM);
    cpu_set_t all;
    CPU_ZERO (&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET (cpu, &all);
    sched_setaffinity (0, sizeof (all), &all);
    const int nowhere = open ("/dev/null", O_RDWR);
    dup2 (nowhere, STDIN_FILENO);
    dup2 (nowhere, STDOUT_FILENO);
    dup2 (nowhere, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepOpen)
            close (fd);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    execv (argv[0], argv.data());
    _exit (127);
}

// The few Xlib calls the bench makes itself, looked up at run time (Xlib's headers clash with
// JUCE's names).
struct Xlib
{
    Xlib()
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
        {
            openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
            internAtom = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (x11, "XInternAtom"));
            selectionOwner = reinterpret_cast<unsigned long (*) (void*, unsigned long)> (dlsym (x11, "XGetSelectionOwner"));
        }
    }

    bool isAvailable() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr && selectionOwner != nullptr;
    }

    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    unsigned long (*internAtom) (void*, const char*, int) = nullptr;
    unsigned long (*selectionOwner) (void*, unsigned long) = nullptr;
};

// Waits up to ten seconds for a condition checked every 20 ms.
template <typename Condition>
bool waitFor (Condition&& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

// An X server and a window manager of the bench's own; DISPLAY names the server once it runs.
class VirtualDisplay
{
public:
    // False, with the reason, when the server or the window manager does not come up.
    bool start (std::string& failure)
    {
        const auto xvfb = findProgram ("Xvfb"), openbox = findProgram ("openbox");
        if (xvfb.empty() || openbox.empty())
        {
            failure = "it needs Xvfb and openbox (apt-get install xvfb openbox)";
            return false;
        }
        Xlib x;
        if (! x.isAvailable())
        {
            failure = "libX11 cannot be loaded";
            return false;
        }

        std::string name;
        if (const char* chosen = std::getenv ("VORN_ONSCREEN_DISPLAY"); chosen != nullptr && *chosen != 0)
        {
            name = std::string (":") + chosen;
            server = spawn ({ xvfb, name, "-screen", "0", screenGeometry, "-nolisten", "tcp" });
        }
        else
        {
            // The server picks a free display number and writes it down this pipe.
            int pipeFds[2];
            if (pipe (pipeFds) != 0)
            {
                failure = "no pipe for the X server's display number";
                return false;
            }
            server = spawn ({ xvfb, "-displayfd", std::to_string (pipeFds[1]), "-screen", "0", screenGeometry, "-nolisten", "tcp" },
                            pipeFds[1]);
            close (pipeFds[1]);
            std::string number;
            pollfd p { pipeFds[0], POLLIN, 0 };
            char c = 0;
            while (poll (&p, 1, 10000) > 0 && read (pipeFds[0], &c, 1) == 1 && c != '\n')
                number += c;
            close (pipeFds[0]);
            if (! number.empty())
                name = ":" + number;
        }

        void* connection = nullptr;
        if (name.empty() || ! waitFor ([&] { return (connection = x.openDisplay (name.c_str())) != nullptr; }))
        {
            failure = "the X server did not start";
            return false;
        }
        setenv ("DISPLAY", name.c_str(), 1);

        // The window manager is up once it holds the screen's WM_S0 selection.
        windowManager = spawn ({ openbox, "--sm-disable" });
        const auto wmSelection = x.internAtom (connection, "WM_S0", 0);
        const bool managed = waitFor ([&] { return x.selectionOwner (connection, wmSelection) != 0; });
        x.closeDisplay (connection);
        if (! managed)
        {
            failure = "openbox did not start";
            return false;
        }
        return true;
    }

    ~VirtualDisplay()
    {
        for (const pid_t child : { windowManager, server })
            if (child > 0)
            {
                kill (child, SIGTERM);
                waitpid (child, nullptr, 0);
            }
    }

private:
    pid_t server = -1, windowManager = -1;
};

//==============================================================================
// The host's audio thread: one block per block period at real time, sleeping between.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& p, bool bassLine) : plugin (p), playing (bassLine)
    {
        thread = std::thread ([this] { run(); });
        pthread_getcpuclockid (thread.native_handle(), &cpuClock);
    }

    ~AudioThread()
    {
        stopping = true;
        thread.join();
    }

    // The thread's own CPU time so far.
    double cpuSeconds() const
    {
        timespec t {};
        clock_gettime (cpuClock, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

private:
    void run()
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        vorn::test::BassLine bass;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        while (! stopping)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = playing ? bass.next() : 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, i, x);
            }
            plugin.processBlock (buffer, midi);

            // A thread held up for long starts afresh instead of catching up in a burst.
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (now > next + 8 * period)
                next = now;
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& plugin;
    const bool playing;
    std::atomic<bool> stopping { false };
    clockid_t cpuClock {};
    std::thread thread;
};

// The CPU time of the whole process and of the audio thread, at one moment.
struct Usage
{
    explicit Usage (const AudioThread& audio)
    {
        rusage r {};
        getrusage (RUSAGE_SELF, &r);
        process = (double) (r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1.0e-6 * (double) (r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        audioThread = audio.cpuSeconds();
        wall = std::chrono::steady_clock::now();
    }

    double process, audioThread;
    std::chrono::steady_clock::time_point wall;
};

// The host's message loop as a DAW runs it: blocking until an event or a message arrives
// (the plug-in's window and timers are served through the host's run loop).
void runMessageLoop (double seconds)
{
    struct Deadline final : juce::Timer
    {
        void timerCallback() override
        {
            reached = true;
            stopTimer();
        }
        bool reached = false;
    } deadline;
    deadline.startTimer (juce::jmax (1, juce::roundToInt (seconds * 1000.0)));
    while (! deadline.reached)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double secondsPerRow()
{
    const char* text = std::getenv ("VORN_ONSCREEN_SECONDS");
    const double seconds = text != nullptr ? std::atof (text) : 0.0;
    return seconds > 0.0 ? seconds : 10.0;
}

struct Row
{
    std::string name;
    bool editor, bassLine;
    int ampModel;
    double zoom;
    bool hidden = false;   // the host hides its window and keeps the view
};

// The share of a core that the rows without an editor measured, by input (bass line or not).
std::map<bool, double> hostAlonePct;

void runRow (benchmark::State& state, const Row& row)
{
    const double seconds = secondsPerRow();
    // The window opens and the band fills. On silence the band settles later: a freshly prepared
    // rig's output falls to exact zeros within about 1.5 s, and the band shows those columns
    // until they have scrolled out, 2.6 s later.
    const double settle = row.bassLine ? juce::jlimit (0.5, 3.0, 0.3 * seconds) : 4.5;

    for (auto _ : state)
    {
        auto plugin = vorn::host::instantiate (sampleRate, blockSize);
        if (plugin == nullptr)
        {
            state.SkipWithError ("the bundle did not load");
            return;
        }
        plugin->prepareToPlay (sampleRate, blockSize);
        const int model = vorn::host::parameterIndex (*plugin, "ampModel");
        if (model < 0)
        {
            state.SkipWithError ("no ampModel parameter");
            return;
        }
        plugin->getParameters()[model]->setValueNotifyingHost ((float) row.ampModel / 4.0f);

        double pct = 0.0, audioPct = 0.0;
        {
            AudioThread audio (*plugin, row.bassLine);
            std::unique_ptr<vorn::host::HostWindow> host;
            juce::Component emptyWindow;
            if (! row.editor)
            {
                // The host's own window, open without the plug-in's view in it: what a window
                // costs the host is not the editor's.
                emptyWindow.setOpaque (true);
                emptyWindow.addToDesktop (0);
                emptyWindow.setSize (1180, 780);
                emptyWindow.setVisible (true);
                vorn::host::pumpMessages (400);
            }
            else
            {
                host = std::make_unique<vorn::host::HostWindow> (*plugin);
                if (host->editor == nullptr || host->window.getPeer() == nullptr)
                {
                    state.SkipWithError ("the editor did not open");
                    return;
                }
                const int width = juce::roundToInt (1180.0 * row.zoom);
                host->editor->setSize (width, juce::roundToInt (780.0 * row.zoom));
                host->window.setSize (host->editor->getWidth(), host->editor->getHeight());
                vorn::host::pumpMessages (200);
                if (std::abs (host->editor->getWidth() - width) > 1)
                {
                    state.SkipWithError ("the editor took another size");
                    return;
                }

                // The player selects the amp tile of the default chain (the last lane's first
                // block), then leaves the window; without XTest the editor shows the amp panel
                // all the same, as it opens on it.
                vorn::host::XInput pointer;
                const auto* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
                if (pointer.isAvailable() && screen != nullptr)
                {
                    pointer.click (host->onScreen ({ 516, 126 }));
                    pointer.moveTo (screen->totalArea.getBottomRight() - juce::Point<int> (1, 1));
                }
            }

            runMessageLoop (settle);
            if (row.hidden)
            {
                // As Ardour closes its plug-in window: unmapped, the view kept in it. JUCE's
                // unmap waits in its connection's queue until a request that needs a reply sends
                // it (a host's toolkit sends its queue each time it returns to its loop); the
                // pointer's position is one.
                host->window.setVisible (false);
                juce::Desktop::getMousePosition();
                runMessageLoop (0.5);
            }
            const Usage before (audio);
            runMessageLoop (seconds);
            const Usage after (audio);
            host.reset();
            emptyWindow.removeFromDesktop();

            const double wall = std::chrono::duration<double> (after.wall - before.wall).count();
            const double audioSeconds = after.audioThread - before.audioThread;
            pct = 100.0 * (after.process - before.process - audioSeconds) / wall;
            audioPct = 100.0 * audioSeconds / wall;
        }
        plugin->releaseResources();
        plugin.reset();
        vorn::host::pumpMessages (100);

        const double peak = vorn::bench::measurePeakGflops();
        const double toReference = peak / 100.0;
        if (! row.editor)
            hostAlonePct[row.bassLine] = pct;
        const auto alone = hostAlonePct.find (row.bassLine);
        state.counters["core_pct"] = pct;
        state.counters["audio_pct"] = audioPct;
        state.counters["peak_GFLOPs"] = peak;
        state.counters["core_pct_100GF"] = pct * toReference;
        state.counters["editor_pct_100GF"] = row.editor && alone != hostAlonePct.end() ? (pct - alone->second) * toReference : 0.0;
    }
}

std::vector<Row> rows()
{
    std::vector<Row> list { { "noEditor/bassLine", false, true, 0, 1.0 }, { "noEditor/silence", false, false, 0, 1.0 } };
    const char* const models[] = { "KORVAL", "DRASK", "VELTOR", "HESKAR", "ZELM" };
    for (const double zoom : { 1.0, 1.6 })
    {
        const auto z = juce::String (zoom, 1).toStdString();
        for (int m = 0; m < 5; ++m)
            list.push_back ({ std::string ("onScreen/") + models[m] + "/zoom:" + z, true, true, m, zoom });
        list.push_back ({ "onScreen/silence/zoom:" + z, true, false, 0, zoom });
    }
    list.push_back ({ "hidden/KORVAL/zoom:1.6", true, true, 0, 1.6, true });
    return list;
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    VirtualDisplay display;
    std::string failure;
    if (! display.start (failure))
    {
        std::printf ("onscreen_bench: skipped, %s\n", failure.c_str());
        return 0;
    }

    // The window stores its zoom: never in the user's own settings.
    if (std::getenv ("VORN_SETTINGS_FOLDER") == nullptr)
        setenv ("VORN_SETTINGS_FOLDER", VORN_BENCH_SETTINGS_FOLDER, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& row : rows())
        benchmark::RegisterBenchmark (row.name.c_str(), [row] (benchmark::State& state) { runRow (state, row); })
            ->Iterations (1)
            ->Unit (benchmark::kSecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
