/*
 * Exercises model loading and the DSP base classes: which version strings create_dsp accepts and
 * the exact error messages, metadata parsing, the per-thread prewarm default, how prewarm splits
 * its work into blocks, how the input ring grows and rewinds, activation values and parsing, and
 * convolution weight order, grouping and history snapshots. smallModel builds a tiny random
 * WaveNet file and errorOf turns create_dsp's exception into its message, so most loading checks
 * compare strings. Each test builds its own ModelSpec and models. The only state shared between
 * calls is the calling thread's prewarm default, which must be pushed and popped as a pair.
 */
#include "nam/activations.h"
#include "nam/conv.h"
#include "nam/dsp.h"
#include "nam/model_loading.h"
#include "nam_fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using nam::json;

// Builds a one-array WaveNet with Tanh from the fixtures and random weights, then overwrites only
// the version field, so version tests change nothing else in the file.
json smallModel (const std::string& version = "0.5.4")
{
    json config = vorn::namfix::wavenet_config ({ vorn::namfix::wavenet_layer_array (1, 1, 2, 1, { 1 }, 2, "Tanh") });
    json model = vorn::namfix::random_model ("WaveNet", config, 1);
    model["version"] = version;
    return model;
}

// Returns the message of any std::exception that create_dsp throws, or an empty string when the
// build succeeds, so comparing with "" means the model loaded. The built model is discarded.
std::string errorOf (const json& model, std::optional<bool> prewarm = std::nullopt)
{
    nam::ModelSpec spec;
    try
    {
        nam::create_dsp (model, spec, prewarm);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

TEST (ModelLoading, VersionTable)
{
    for (const char* version : { "0.5.0", "0.6.12", "0.7.0", "00.06.00" })
    {
        SCOPED_TRACE (version);
        // Capturing stderr around each build shows that fully supported versions print no warning;
        // "00.06.00" passing shows the leading zeros are read as numbers.
        testing::internal::CaptureStderr();
        EXPECT_EQ (errorOf (smallModel (version)), "");
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ (errorOf (smallModel ("0.7.1")), "");
    const std::string line = "Model config is a partially-supported version 0.7.1. Continuing with partial support.\n";
    EXPECT_EQ (testing::internal::GetCapturedStderr(), line + line); // once per version check

    // Out-of-range versions and malformed strings (no patch field, a "v" prefix, a trailing space)
    // all fail with the same unsupported-version message.
    for (const char* version : { "0.4.9", "0.8.0", "1.0.0", "0.7", "v0.7.0", "0.7.0 " })
    {
        SCOPED_TRACE (version);
        EXPECT_EQ (errorOf (smallModel (version)), std::string ("Model config is an unsupported version ") + version + ".");
    }

    nam::ModelSpec spec;
    // A field too large for the number parser surfaces as std::out_of_range. errorOf still reports
    // it, because that type derives from std::exception.
    EXPECT_THROW (nam::create_dsp (smallModel ("0.99999999999.0"), spec, std::nullopt), std::out_of_range);
    EXPECT_EQ (errorOf (smallModel ("0.99999999999.0")), "Version string out of range: 0.99999999999.0");
}

TEST (ModelLoading, FileErrors)
{
    // Without weights the build fails on the weights. Once the version is also bad, the version
    // message wins, so the version is checked first.
    json noWeights = smallModel();
    noWeights.erase ("weights");
    EXPECT_EQ (errorOf (noWeights), "Corrupted model file is missing weights.");
    noWeights["version"] = "0.4.0";
    EXPECT_EQ (errorOf (noWeights), "Model config is an unsupported version 0.4.0.");

    json wrongCase = smallModel();
    // The architecture name is matched case-sensitively: "Wavenet" finds no parser.
    wrongCase["architecture"] = "Wavenet";
    EXPECT_EQ (errorOf (wrongCase), "No config parser registered for architecture: Wavenet");

    // A missing top-level key must fail with some message, though the text is not pinned here.
    for (const char* key : { "version", "architecture", "config" })
    {
        SCOPED_TRACE (key);
        json missing = smallModel();
        missing.erase (key);
        EXPECT_NE (errorOf (missing), "");
    }
    // Roots that are not objects (a number, a string, an array) are rejected too.
    for (const json& bad : { json (5), json ("text"), json::array() })
        EXPECT_NE (errorOf (bad), "");

    // Registering a name that already has a parser throws before the null parser is ever used. The
    // second call repeats this to check the exact text.
    EXPECT_THROW (nam::register_config_parser ("WaveNet", nullptr), std::runtime_error);
    try
    {
        nam::register_config_parser ("WaveNet", nullptr);
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ (e.what(), "Config parser already registered for: WaveNet");
    }
}

TEST (ModelLoading, MetadataAndSampleRate)
{
    nam::ModelSpec spec;
    json model = smallModel();
    // With no sample_rate the model reports -1.0 as its expected rate.
    model.erase ("sample_rate");
    // The integer 12 counts as a level, but a null output level leaves has_output_level false.
    model["metadata"] = { { "loudness", -18.5 }, { "input_level_dbu", 12 }, { "output_level_dbu", nullptr } };
    auto dsp = nam::create_dsp (model, spec, std::nullopt);
    EXPECT_EQ (dsp->GetExpectedSampleRate(), -1.0);
    EXPECT_TRUE (dsp->has_loudness);
    EXPECT_DOUBLE_EQ (dsp->loudness, -18.5);
    EXPECT_TRUE (dsp->has_input_level);
    EXPECT_FLOAT_EQ (dsp->input_level_dbu, 12.0f);
    EXPECT_FALSE (dsp->has_output_level);
    EXPECT_EQ (spec.metadata["loudness"], -18.5);
    EXPECT_EQ (spec.weights.size(), model["weights"].size()); // the caller's spec keeps its weights

    // Metadata that is an array, not an object, is ignored rather than rejected.
    model["metadata"] = json::array ({ 1, 2 });
    EXPECT_FALSE (nam::create_dsp (model, spec, std::nullopt)->has_loudness);
    // Entries of the wrong type (a string, a bool, a numeric string) are skipped silently, and
    // every has_ flag stays false.
    model["metadata"] = { { "loudness", "loud" }, { "input_level_dbu", true }, { "output_level_dbu", "12" } };
    const auto described = nam::create_dsp (model, spec, std::nullopt);
    EXPECT_FALSE (described->has_loudness);
    EXPECT_FALSE (described->has_input_level);
    EXPECT_FALSE (described->has_output_level);
}

TEST (ModelLoading, PrewarmDefaultIsPerThreadAndOnlyDuringTheBuild)
{
    nam::ModelSpec spec;
    // The default is prewarm on reset. An explicit false argument applies only while the build
    // runs, so the returned model still reports true.
    EXPECT_TRUE (nam::create_dsp (smallModel(), spec, std::nullopt)->GetPrewarmOnReset());
    EXPECT_TRUE (nam::create_dsp (smallModel(), spec, false)->GetPrewarmOnReset());

    // push returns the old default (true here), which must be handed back to pop to restore it.
    const bool previous = nam::push_prewarm_default (false);
    EXPECT_TRUE (previous);
    EXPECT_FALSE (nam::create_dsp (smallModel(), spec, std::nullopt)->GetPrewarmOnReset());
    bool otherThread = false;
    // A new thread still sees true, so the pushed false affects only the thread that pushed it.
    std::thread ([&] { otherThread = nam::create_dsp (smallModel(), spec, std::nullopt)->GetPrewarmOnReset(); }).join();
    EXPECT_TRUE (otherThread);
    nam::pop_prewarm_default (previous);

    // A failed build restores the thread's default.
    json broken = smallModel();
    broken["weights"].push_back (1.0);
    EXPECT_NE (errorOf (broken, false), "");
    EXPECT_TRUE (nam::create_dsp (smallModel(), spec, std::nullopt)->GetPrewarmOnReset());
}

// --- model interface --------------------------------------------------------

class CountingModel : public nam::DSP
{
public:
    // One input channel and two output channels at 48 kHz, as BaseProcessCopiesAndZeroFills relies
    // on. The argument sets how many samples Prewarm must cover.
    CountingModel (int prewarmSamples) : nam::DSP (1, 2, 48000.0), samples (prewarmSamples) {}
    int PrewarmSamples() override { return samples; }
    void Process (double** input, double** output, int num_frames) override
    {
        // Records each block size Prewarm or Reset drives through Process before running the base
        // behaviour.
        blocks.push_back (num_frames);
        nam::DSP::Process (input, output, num_frames);
    }
    int samples;
    std::vector<int> blocks;
};

TEST (ModelInterface, PrewarmRunsWholeBlocks)
{
    // With no buffer size set, Prewarm sizes for 4096 frames and runs only whole blocks: 5000
    // samples take two blocks of 4096, not 4096 + 904.
    CountingModel unsized (5000);
    unsized.Prewarm();
    EXPECT_EQ (unsized.GetMaxBufferSize(), 4096);
    EXPECT_EQ (unsized.blocks, (std::vector<int> { 4096, 4096 }));

    // Zero prewarm samples means Reset processes nothing even with prewarm on, yet it still stores
    // the external sample rate.
    CountingModel none (0);
    none.SetPrewarmOnReset (true);
    none.Reset (44100.0, 64);
    EXPECT_TRUE (none.blocks.empty());
    EXPECT_EQ (none.external_sample_rate, 44100.0);

    CountingModel negative (3);
    // A negative buffer size falls back to one-frame blocks, so 3 samples become three blocks of
    // 1.
    negative.SetMaxBufferSize (-5);
    negative.Prewarm();
    EXPECT_EQ (negative.blocks, (std::vector<int> { 1, 1, 1 }));
}

TEST (ModelInterface, BaseProcessCopiesAndZeroFills)
{
    CountingModel model (0);
    double in[3] = { 1, 2, 3 }, out0[3] = {}, out1[3] = { 9, 9, 9 };
    double* inputs[] = { in };
    double* outputs[] = { out0, out1 };
    // Calling the base Process directly skips the recording override. The single input is copied
    // to output 0 and the extra output is zero-filled over its 9s.
    model.nam::DSP::Process (inputs, outputs, 3);
    EXPECT_EQ (out0[2], 3.0);
    EXPECT_EQ (out1[0], 0.0);
    // A DSP with zero input channels is refused at construction.
    EXPECT_THROW (nam::DSP (0, 1, 48000.0), std::runtime_error);
}

class RingModel : public nam::Buffer
{
public:
    RingModel() : nam::Buffer (1, 1, 100, 48000.0) {}
};

TEST (ModelInterface, BufferGrowsAndRewindsItsRings)
{
    RingModel model;
    EXPECT_EQ (model.input_buffers[0].size(), 3200u);
    std::vector<double> block (100, 1.0);
    double* input[] = { block.data() };
    model.UpdateInputBuffers (input, 64); // needs 32 x 64 + 100 = 2148: the ring is long enough
    EXPECT_EQ (model.input_buffers[0].size(), 3200u);
    model.UpdateInputBuffers (input, 100); // needs 3300: the next power of two
    EXPECT_EQ (model.input_buffers[0].size(), 4096u);
    // The output buffer is resized to the latest block length, 100.
    EXPECT_EQ (model.outputs[0].size(), 100u);

    // Rewinding copies the last receptive_field samples before the offset (7, 8, 9) to the front
    // of the ring and moves the offset back to receptive_field, 3.
    model.receptive_field = 3;
    model.input_buffer_offset = 10;
    for (int i = 0; i < 10; ++i)
        model.input_buffers[0][static_cast<std::size_t> (i)] = static_cast<float> (i);
    model.RewindInputBuffers();
    EXPECT_EQ (model.input_buffer_offset, 3);
    EXPECT_EQ (model.input_buffers[0][0], 7.0f);
    EXPECT_EQ (model.input_buffers[0][2], 9.0f);

    // A receptive field whose 32-fold ring overflows a 32-bit count.
    struct Huge : nam::Buffer
    {
        // 32 × 2^27 = 2^32, so the size check throws std::length_error instead of letting the
        // count wrap.
        Huge() : nam::Buffer (1, 1, 1 << 27, 48000.0) {}
    };
    EXPECT_THROW (Huge(), std::length_error);
}

// --- activations ------------------------------------------------------------

float applyOne (const json& description, float x)
{
    // Parses the description, creates the activation and applies it in place to a single float.
    auto activation = nam::create_activation (nam::parse_activation_config (description));
    activation->Apply (&x, 1);
    return x;
}

TEST (Activations, Values)
{
    EXPECT_EQ (applyOne ("Fasttanh", 0.0f), 0.0f);
    EXPECT_NEAR (applyOne ("Fasttanh", 1.0f), 0.76f, 0.01f);
    // Fasttanh is exactly odd-symmetric, compared with EXPECT_EQ rather than a tolerance.
    EXPECT_EQ (applyOne ("Fasttanh", -0.7f), -applyOne ("Fasttanh", 0.7f));
    EXPECT_EQ (applyOne ("Hardswish", -3.0f), 0.0f);
    // Hardswish at 3 gives x(x+3)/6; the expected value is written as a product with the rounded
    // reciprocal, so exact equality needs the same arithmetic inside.
    EXPECT_EQ (applyOne ("Hardswish", 3.0f), 3.0f * 6.0f * 0.16666667f);
    // Both spellings, LeakyHardTanh and LeakyHardtanh, are accepted. Beyond ±1 the slope is 0.01,
    // so -2 gives -1 + 0.01 × (-1) = -1.01.
    EXPECT_FLOAT_EQ (applyOne ("LeakyHardTanh", -2.0f), -1.01f);
    EXPECT_FLOAT_EQ (applyOne ("LeakyHardtanh", 2.0f), 1.01f);
    EXPECT_EQ (applyOne ("LeakyHardtanh", 0.5f), 0.5f);
    EXPECT_NEAR (applyOne ("SiLU", 1.0f), 1.0f / (1.0f + std::exp (-1.0f)), 1e-6f);
    EXPECT_NEAR (applyOne ("Tanh", 0.3f), std::tanh (0.3f), 1e-6f);
    EXPECT_NEAR (applyOne ("Sigmoid", -2.0f), 1.0f / (1.0f + std::exp (2.0f)), 1e-6f);
    EXPECT_EQ (applyOne ("ReLU", -1.0f), 0.0f);
    EXPECT_FLOAT_EQ (applyOne (json { { "type", "LeakyReLU" }, { "negative_slope", 0.2 } }, -1.0f), -0.2f);
    // PReLU with no slope key defaults to 0.01. When both keys are given, the single
    // negative_slope wins over the per-row list.
    EXPECT_FLOAT_EQ (applyOne (json { { "type", "PReLU" } }, -1.0f), -0.01f);
    EXPECT_FLOAT_EQ (applyOne (json { { "type", "PReLU" }, { "negative_slope", 0.2 }, { "negative_slopes", { 0.1 } } }, -1.0f), -0.2f);
    EXPECT_FLOAT_EQ (applyOne ("Softsign", 1.0f), 0.5f);

    // Per-row PReLU slopes on a 2 x 3 column-major block.
    nam::activations::ActivationPReLU prelu (std::vector<float> { 0.1f, 0.2f });
    // Every entry is -1, so row 0 becomes -0.1 and row 1 becomes -0.2 in every column.
    Eigen::MatrixXf block = -Eigen::MatrixXf::Ones (2, 3);
    prelu.Apply (nam::Frames (block));
    EXPECT_FLOAT_EQ (block (0, 2), -0.1f);
    EXPECT_FLOAT_EQ (block (1, 2), -0.2f);
}

TEST (Activations, ParsingAndSharing)
{
    // A string description returns one shared instance (equal pointers), while the object form
    // builds a new one.
    const auto singleton = nam::create_activation (nam::parse_activation_config ("LeakyReLU"));
    EXPECT_EQ (singleton, nam::create_activation (nam::parse_activation_config ("LeakyReLU")));
    EXPECT_NE (singleton, nam::create_activation (nam::parse_activation_config (json { { "type", "LeakyReLU" } })));

    auto message = [] (const json& description)
    {
        try
        {
            nam::parse_activation_config (description);
        }
        catch (const std::exception& e)
        {
            return std::string (e.what());
        }
        return std::string();
    };
    // Names are case-sensitive, so "tanh" is unknown; a number is neither of the accepted shapes.
    EXPECT_EQ (message ("tanh"), "Unknown activation type: tanh");
    EXPECT_EQ (message (json { { "type", "Swish" } }), "Unknown activation type: Swish");
    EXPECT_EQ (message (3), "Invalid activation config: expected string or object");
}

// --- convolution layers -----------------------------------------------------

TEST (Convolution, WeightOrderAndDilation)
{
    // in 2, out 2, K 2, dilation 2, with bias: taps fastest, then the bias.
    nam::Conv1D conv;
    const std::vector<float> weights { 1, 2, 3, 4, 5, 6, 7, 8, 0.5f, -0.5f };
    const float* position = weights.data();
    // The arguments after the sizes are bias on, groups 1, and a cursor into the weights. Per
    // output and input pair the taps come oldest first, so out 0 / in 0 takes 1, 2 and out 0 / in
    // 1 takes 3, 4.
    conv.SetSizeAndWeights (2, 2, 2, 2, true, 1, position);
    // The cursor advances past exactly the weights consumed: 2 × 2 × 2 + 2 = 10.
    EXPECT_EQ (position, weights.data() + weights.size());
    conv.SetMaxBufferSize (4);

    Eigen::MatrixXf x (2, 4);
    x << 1, 0, 0, 0,
         0, 0, 1, 0;
    // The input has an impulse on channel 0 at t = 0 and on channel 1 at t = 2. At t = 2, x[t-2]
    // picks W0's first column (1, 5) and x[t] picks W1's second column (4, 8).
    conv.Process (x, 4);
    // y[t] = W0 x[t-2] + W1 x[t] + b; W0 = [[1,3],[5,7]], W1 = [[2,4],[6,8]]
    EXPECT_FLOAT_EQ (conv.output (0, 0), 2 + 0.5f);
    EXPECT_FLOAT_EQ (conv.output (1, 0), 6 - 0.5f);
    EXPECT_FLOAT_EQ (conv.output (0, 2), 1 + 4 + 0.5f);
    EXPECT_FLOAT_EQ (conv.output (1, 2), 5 + 8 - 0.5f);

    // The history carries into the next block, through the ring's rewinds.
    for (int block = 0; block < 5; ++block)
        conv.Process (Eigen::MatrixXf::Zero (2, 4), 4);
    // After five zero blocks the impulses are out of reach, so only the bias of 0.5 remains.
    EXPECT_FLOAT_EQ (conv.output (0, 3), 0.5f);
}

TEST (Convolution, GroupsAndDepthwise)
{
    std::vector<float> weights (64, 1.0f);
    const float* position = weights.data();
    // Four inputs in two groups with eight outputs: rows 0–3 see inputs 0 and 1 (1 + 10 = 11), and
    // rows 4–7 see inputs 2 and 3 (100 + 1000 = 1100).
    nam::Conv1x1 grouped (4, 8, false, 2);
    grouped.SetWeights (position);
    EXPECT_EQ (position - weights.data(), 16); // 8 rows x 2 inputs of their group
    grouped.SetMaxBufferSize (1);
    Eigen::MatrixXf x (4, 1);
    x << 1, 10, 100, 1000;
    grouped.Process (x, 1);
    EXPECT_FLOAT_EQ (grouped.output (0, 0), 11.0f);
    EXPECT_FLOAT_EQ (grouped.output (7, 0), 1100.0f);

    position = weights.data();
    nam::Conv1D depthwise;
    // With groups equal to the channel count, each output reads one input: 4 × 3 taps plus 4
    // biases, 16 weights.
    depthwise.SetSizeAndWeights (4, 4, 3, 1, true, 4, position);
    EXPECT_EQ (position - weights.data(), 4 * 3 + 4);

    try
    {
        // 6 inputs cannot split into 4 groups, so the constructor throws and ADD_FAILURE is never
        // reached.
        nam::Conv1x1 (6, 6, false, 4);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "in_channels (6) must be divisible by numGroups (4)");
    }
}

TEST (Convolution, SnapshotRestoreFillsTheHistory)
{
    nam::Conv1D conv;
    const std::vector<float> weights { 1, 1, 1 };
    const float* position = weights.data();
    // Kernel 3 with dilation 2 and unit weights gives y[t] = x[t-4] + x[t-2] + x[t].
    conv.SetSizeAndWeights (1, 1, 3, 2, false, 1, position);
    conv.SetMaxBufferSize (4);
    conv.Process (Eigen::MatrixXf::Constant (1, 4, 2.0f), 4);
    conv.SnapshotHistory();
    conv.SetMaxBufferSize (4); // clears the history, keeps the snapshot
    conv.RestoreHistory();
    // After the restore, the new zero frame sees x[t-4] = 2 and x[t-2] = 2 from the snapshot,
    // giving 4.
    conv.Process (Eigen::MatrixXf::Zero (1, 1), 1);
    EXPECT_FLOAT_EQ (conv.output (0, 0), 4.0f); // two taps see the settled frame 2
}
} // namespace
