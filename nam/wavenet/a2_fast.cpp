/*
 * Runs one fixed-shape WaveNet with its channel count compiled in, and decides from a JSON
 * configuration whether a model has that shape. The shape is a single layer array of 23 leaky-ReLU
 * layers, using the kernel sizes and dilations tabled below, followed by a 16-tap head.
 * matches_a2_shape checks every key that would change the computation and reports the channel
 * count. create_a2_fast_config wraps that count in an A2FastConfig, whose Create picks the 3- or
 * 8-channel instantiation. Per block, Process converts the input to float and spreads it over the
 * residual channels, then runs each layer over a ring holding that layer's input history, then
 * runs the head over a ring of summed layer activations. The rings are the only state carried
 * between blocks; the residual, head-sum, condition and output buffers are rewritten every block.
 */
#include "nam/wavenet/a2_fast.h"

#include "nam/dsp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace nam
{
namespace wavenet
{
namespace a2_fast
{
// Layer i's kernel size and dilation: matches_a2_shape requires a configuration's arrays to equal
// these exactly, and the model sizes its kernels and rings from them.
const int a2_kernel_sizes[kA2Layers] = { 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6 };
const int a2_dilations[kA2Layers] = { 1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239 };

namespace
{
// The head convolution has dilation 1, so it needs kHeadSpan frames of history before each block.
constexpr int kHeadTaps = 16;
constexpr int kHeadSpan = kHeadTaps - 1;
// A configuration's LeakyReLU slope must equal this within 1e-7.
constexpr float kLeakySlope = 0.01f;

// ---------------------------------------------------------------------------
// Shape test helpers: every read tolerates a missing key, and a value of a type
// that cannot match simply fails the test.

bool isAbsentOrNull (const json& object, const char* key)
{
    const auto found = object.find (key);
    return found == object.end() || found->is_null();
}

// Returns the fallback only when the key is missing. An integer outside int range, or a float that
// is non-finite or beyond 1e9 in size, gives INT_MIN instead, and no test in matches_a2_shape
// accepts INT_MIN, so a huge value cannot wrap into a matching one. Floats inside the range are
// converted by the JSON library.
int intOr (const json& object, const char* key, int fallback)
{
    const auto found = object.find (key);
    if (found == object.end())
        return fallback;
    if (found->is_number_float())
    {
        const double value = found->get<double>();
        if (! std::isfinite (value) || std::fabs (value) > 1.0e9)
            return INT_MIN;
    }
    else if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t> (INT_MAX))
        return INT_MIN;
    else if (found->is_number_integer()
             && (found->get<std::int64_t>() < -static_cast<std::int64_t> (INT_MAX) || found->get<std::int64_t>() > INT_MAX))
        return INT_MIN; // compared, not negated: the most negative value has no absolute value
    return found->get<int>();
}

// Requires an array of exactly kA2Layers integers equal entry by entry; a float such as 6.0 fails
// because is_number_integer is false for it.
bool integerTableMatches (const json& object, const char* key, const int (&table)[kA2Layers])
{
    const auto found = object.find (key);
    if (found == object.end() || ! found->is_array() || found->size() != kA2Layers)
        return false;
    for (int i = 0; i < kA2Layers; ++i)
    {
        const json& value = (*found)[static_cast<size_t> (i)];
        if (! value.is_number_integer() || value.get<std::int64_t>() != table[i])
            return false;
    }
    return true;
}

// Missing, null or false means inactive. An object counts as inactive only with an explicit
// boolean "active": false, so an object without that key, a true, or any other type makes the
// shape test fail.
bool filmInactive (const json& layer, const char* key)
{
    const auto found = layer.find (key);
    if (found == layer.end() || found->is_null())
        return true;
    if (found->is_boolean())
        return ! found->get<bool>();
    if (found->is_object())
    {
        const auto active = found->find ("active");
        return active != found->end() && active->is_boolean() && ! active->get<bool>();
    }
    return false;
}

// Needs an array of exactly count elements that all satisfy the predicate; a single scalar such as
// "gating_mode": "none" fails because it is not an array.
bool allElementsAre (const json& values, int count, bool (*predicate) (const json&))
{
    if (! values.is_array() || values.size() != static_cast<size_t> (count))
        return false;
    return std::all_of (values.begin(), values.end(), predicate);
}

// ---------------------------------------------------------------------------
// The model. Signals are planar: each channel's frames are contiguous, so a kernel
// works on a vector of frames at a time. Every ring is a power of two long with a mirror
// of its first max_buffer_size frames behind it, so a window of a block never wraps.

// One register of floats: eight with AVX, four on an x86-64-v2 build.
#if defined(__AVX__)
typedef float Vec __attribute__ ((vector_size (32)));
#else
typedef float Vec __attribute__ ((vector_size (16)));
#endif
// Eight lanes with AVX, otherwise four.
constexpr int kLanes = sizeof (Vec) / sizeof (float);
// Buffers and rings carry this much slack: a kernel step covers up to two vectors of
// frames and may run past the end of a block.
constexpr int kPadFrames = 2 * kLanes;

// memcpy lets a vector be read from any float address, since windows start at arbitrary frame
// offsets.
inline Vec load (const float* p)
{
    Vec v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Vec v) { std::memcpy (p, &v, sizeof (v)); }

inline Vec splat (float value) { return Vec {} + value; }

// Rounds up to a multiple of kPadFrames: with 8 lanes kPadFrames is 16 and 100 frames become 112,
// so a step that starts inside the block stays inside the buffer.
int roundUpToPad (int n) { return (n + kPadFrames - 1) / kPadFrames * kPadFrames; }

// Gives the smallest power of two not below frames, at least 1; the mask arithmetic of Ring
// depends on it.
int ringSizeFor (int frames)
{
    int size = 1;
    while (size < frames)
        size *= 2;
    return size;
}

// Holds per-channel history for one layer or the head. write is where the next block goes, and the
// history frames before it are what dilated taps read. Every frame at an index below mirror is
// also stored at the same offset past size, so a window starting near the end of the ring reads on
// into that copy instead of wrapping.
struct Ring
{
    std::vector<float> data; // channels planes of `stride` floats
    int size = 0, mask = 0, stride = 0, write = 0, mirror = 0;

    // For example, max_buffer_size 64 and history 5 give size 128 (the next power of two from 69),
    // mask 127 and stride 128 + 64 + kPadFrames. Starting write at history leaves that many zero
    // frames as the first block's past.
    void Allocate (int channels, int history, int max_buffer_size)
    {
        size = ringSizeFor (max_buffer_size + history);
        mask = size - 1;
        mirror = max_buffer_size;
        stride = size + max_buffer_size + kPadFrames;
        data.assign (static_cast<size_t> (channels) * static_cast<size_t> (stride), 0.0f);
        write = history;
    }

    float* Plane (int channel) { return data.data() + static_cast<size_t> (channel) * static_cast<size_t> (stride); }

    // Splits the write at the ring's end: with size 128, write 120 and n 20, frames go to 120..127
    // and then to 0..11, and those last twelve are also copied into the mirror.
    void WritePlane (int channel, const float* source, int n)
    {
        float* plane = Plane (channel);
        const int first = std::min (n, size - write);
        CopySegment (plane, write, source, first);
        CopySegment (plane, 0, source + first, n - first);
    }

    // Only the part of the segment below mirror is duplicated past size.
    void CopySegment (float* plane, int start, const float* source, int count)
    {
        if (count <= 0)
            return;
        std::memcpy (plane + start, source, sizeof (float) * static_cast<size_t> (count));
        if (start < mirror)
            std::memcpy (plane + size + start, source, sizeof (float) * static_cast<size_t> (std::min (count, mirror - start)));
    }

    void Advance (int n) { write = (write + n) & mask; }

    // Sets every frame of each plane, mirror and padding included, to one per-channel value and
    // resets write, giving a history that is constant in time.
    void Fill (int channels, const float* frame, int history)
    {
        for (int c = 0; c < channels; ++c)
            std::fill (Plane (c), Plane (c) + stride, frame[c]);
        write = history;
    }

    // Reads the newest written frame, the one just before write.
    void LastFrame (int channels, float* frame)
    {
        const int last = (write - 1) & mask;
        for (int c = 0; c < channels; ++c)
            frame[c] = Plane (c)[last];
    }
};

// Reads the weight vector in order; running short throws.
class WeightStream
{
public:
    explicit WeightStream (const std::vector<float>& weights) : position (weights.data()), end (weights.data() + weights.size()) {}

    float Next()
    {
        if (position == end)
            throw std::runtime_error ("A2FastModel: weight stream exhausted");
        return *position++;
    }

    size_t Remaining() const { return static_cast<size_t> (end - position); }

private:
    const float* position;
    const float* end;
};

// C is the residual width, and the bottleneck equals it (matches_a2_shape requires this), so every
// channel loop has a compile-time bound.
template <int C>
class A2FastModel : public DSP
{
public:
    A2FastModel (std::vector<float>&& weights, double expected_sample_rate) : DSP (1, 1, expected_sample_rate)
    {
        int span = 0;
        for (int i = 0; i < kA2Layers; ++i)
        {
            Layer& layer = layers[i];
            layer.kernel_size = a2_kernel_sizes[i];
            layer.dilation = a2_dilations[i];
            // The history a layer needs: kernel 6 with dilation 41 reaches 205 frames back.
            layer.span = (layer.kernel_size - 1) * layer.dilation;
            layer.conv.assign (static_cast<size_t> (layer.kernel_size * C * C), 0.0f);
            span += layer.span;
        }
        LoadWeights (weights);
        // This is the sum of all layer spans plus the head's taps, and PrewarmSamples returns it.
        receptive_field = span + kHeadTaps;
        // LoadWeights has copied everything into the layers, so swapping with an empty vector
        // releases the caller's storage.
        std::vector<float>().swap (weights);
    }

    // Sizes each block buffer to roundUpToPad(n) frames per channel and reallocates every ring,
    // which zeroes its history. Process calls this when a block exceeds the current maximum, so
    // such a block starts from empty history.
    void SetMaxBufferSize (int n) override
    {
        DSP::SetMaxBufferSize (n);
        const int frames = std::max (0, n);
        const size_t padded = static_cast<size_t> (roundUpToPad (frames));
        residual.assign (C * padded, 0.0f);
        headSum.assign (C * padded, 0.0f);
        condition.assign (padded, 0.0f);
        output.assign (padded, 0.0f);
        planeStride = static_cast<int> (padded);
        for (auto& layer : layers)
            layer.ring.Allocate (C, layer.span, frames);
        headRing.Allocate (C, kHeadSpan, frames);
    }

    int PrewarmSamples() override { return receptive_field; }

    // The first call runs the base prewarm and records each ring's newest frame. Later calls
    // restore that state by filling each ring with its recorded frame instead of prewarming again.
    void Prewarm() override
    {
        if (prewarmed)
        {
            for (auto& layer : layers)
                layer.ring.Fill (C, layer.snapshot, layer.span);
            headRing.Fill (C, headSnapshot, kHeadSpan);
            return;
        }
        DSP::Prewarm();
        for (auto& layer : layers)
            layer.ring.LastFrame (C, layer.snapshot);
        headRing.LastFrame (C, headSnapshot);
        prewarmed = true;
    }

    // Order matters here: each layer reads the residual left by the previous one and adds to the
    // head sum, and only then does the head read that sum. Each residual channel starts as the
    // input times its rechannel gain, so a sample of 0.5 with gains {2, -1, 0} gives 1, -0.5 and
    // 0.
    void Process (double** input, double** out, int n) override
    {
        if (n <= 0)
            return;
        if (n > max_buffer_size)
            SetMaxBufferSize (n);

        for (int t = 0; t < n; ++t)
            condition[static_cast<size_t> (t)] = static_cast<float> (input[0][t]);
        for (int c = 0; c < C; ++c)
        {
            float* x = Residual (c);
            float* h = HeadSum (c);
            for (int t = 0; t < n; ++t)
            {
                x[t] = condition[static_cast<size_t> (t)] * rechannel[c];
                h[t] = 0.0f;
            }
        }

        for (auto& layer : layers)
            RunLayer (layer, n);
        RunHead (n);

        for (int t = 0; t < n; ++t)
            out[0][t] = static_cast<double> (output[static_cast<size_t> (t)]);
    }

private:
    struct Layer
    {
        int kernel_size = 0, dilation = 0, span = 0;
        std::vector<float> conv; // [tap][input c][output j]: each tap's matrix column by column
        float bias[C] {}, mixin[C] {};
        float pointwise[C * C] {}; // [input c][output j]
        float pointwiseBias[C] {};
        Ring ring;
        // The ring's newest frame as recorded by the first Prewarm.
        float snapshot[C] {};
    };

    float* Residual (int c) { return residual.data() + static_cast<size_t> (c) * static_cast<size_t> (planeStride); }
    float* HeadSum (int c) { return headSum.data() + static_cast<size_t> (c) * static_cast<size_t> (planeStride); }

    // The stream holds C rechannel gains, then for each layer its convolution ordered by output,
    // input and tap, then C biases, C mixin gains, the 1x1 matrix ordered by output then input,
    // and C 1x1 biases. After the layers come the head's 16 taps per channel, its bias and its
    // scale. For C = 3, a kernel-6 layer takes 54 + 3 + 3 + 9 + 3 = 72 floats and a kernel-15
    // layer takes 153. Leftover floats throw.
    void LoadWeights (const std::vector<float>& weights)
    {
        WeightStream stream (weights);
        for (int c = 0; c < C; ++c)
            rechannel[c] = stream.Next();
        for (auto& layer : layers)
        {
            for (int j = 0; j < C; ++j)
                for (int c = 0; c < C; ++c)
                    for (int k = 0; k < layer.kernel_size; ++k)
                        layer.conv[static_cast<size_t> ((k * C + c) * C + j)] = stream.Next();
            for (int j = 0; j < C; ++j)
                layer.bias[j] = stream.Next();
            for (int j = 0; j < C; ++j)
                layer.mixin[j] = stream.Next();
            for (int j = 0; j < C; ++j)
                for (int c = 0; c < C; ++c)
                    layer.pointwise[c * C + j] = stream.Next();
            for (int j = 0; j < C; ++j)
                layer.pointwiseBias[j] = stream.Next();
        }
        for (int c = 0; c < C; ++c)
            for (int k = 0; k < kHeadTaps; ++k)
                headWeights[k * C + c] = stream.Next();
        headBias = stream.Next();
        headScale = stream.Next();
        if (stream.Remaining() > 0)
            throw std::runtime_error ("A2FastModel: weight stream has " + std::to_string (stream.Remaining() * sizeof (float)) + " trailing bytes");
    }

    // The residual is copied into the ring before the kernel rewrites it in place, so every tap,
    // the newest included, reads this layer's input rather than its output.
    void RunLayer (Layer& layer, int n)
    {
        for (int c = 0; c < C; ++c)
            layer.ring.WritePlane (c, Residual (c), n);
        layer.ring.Advance (n);
        // Only these two kernel sizes are instantiated, matching the values in a2_kernel_sizes.
        if (layer.kernel_size == 6)
            LayerKernel<6> (layer, n);
        else if (layer.kernel_size == 15)
            LayerKernel<15> (layer, n);
        else
            throw std::runtime_error ("A2FastModel: unexpected kernel_size " + std::to_string (layer.kernel_size));
    }

    // Frames per step: enough independent accumulators to keep the FMA units busy.
    static constexpr int kVectors = C <= 4 ? 2 : 1;

    // Tap k reads (K-1-k) times the dilation frames before each output frame, so tap K-1 is the
    // current frame; K 6 with dilation 3 puts tap 0 fifteen frames back. Advance has already moved
    // write past the block, so the block starts at write - n, and windowStart is each tap's first
    // ring index for it.
    template <int K>
    void LayerKernel (Layer& layer, int n)
    {
        const Ring& ring = layer.ring;
        int windowStart[K];
        for (int k = 0; k < K; ++k)
            windowStart[k] = (ring.write - (K - 1 - k) * layer.dilation - n) & ring.mask;
        const float* planes = ring.data.data();
        const size_t stride = static_cast<size_t> (ring.stride);
        const float* taps = layer.conv.data();

        // A step may run up to kVectors*kLanes - 1 frames past n, reading padding and writing into
        // the padding of residual and headSum. Those extra frames are never copied into a ring or
        // into the output.
        for (int t = 0; t < n; t += kVectors * kLanes)
        {
            // z starts as bias plus condition times the mixin gain, then accumulates every tap
            // over every input channel.
            Vec z[kVectors][C];
            for (int v = 0; v < kVectors; ++v)
            {
                const Vec cond = load (condition.data() + t + v * kLanes);
                for (int j = 0; j < C; ++j)
                    z[v][j] = splat (layer.bias[j]) + cond * layer.mixin[j];
            }
            for (int k = 0; k < K; ++k)
            {
                const float* window = planes + windowStart[k] + t;
                const float* tap = taps + k * C * C;
                for (int c = 0; c < C; ++c)
                    for (int v = 0; v < kVectors; ++v)
                    {
                        const Vec x = load (window + c * stride + v * kLanes);
                        for (int j = 0; j < C; ++j)
                            z[v][j] += x * tap[c * C + j];
                    }
            }
            for (int v = 0; v < kVectors; ++v)
            {
                const int frame = t + v * kLanes;
                Vec a[C];
                for (int j = 0; j < C; ++j)
                {
                    // Applies the leaky ReLU lane by lane. The activation is added to the head sum
                    // and also fed through the 1x1 mix into the residual.
                    a[j] = z[v][j] >= 0.0f ? z[v][j] : z[v][j] * kLeakySlope;
                    store (HeadSum (j) + frame, load (HeadSum (j) + frame) + a[j]);
                }
                for (int j = 0; j < C; ++j)
                {
                    // The residual update adds the 1x1 bias and mix of the activations on top of
                    // the residual, a skip connection around the layer.
                    Vec x = load (Residual (j) + frame) + layer.pointwiseBias[j];
                    for (int c = 0; c < C; ++c)
                        x += a[c] * layer.pointwise[c * C + j];
                    store (Residual (j) + frame, x);
                }
            }
        }
    }

    // The head convolves the sum of all layers' activations over 16 taps into one channel, then
    // applies (headBias + taps) * headScale.
    void RunHead (int n)
    {
        for (int c = 0; c < C; ++c)
            headRing.WritePlane (c, HeadSum (c), n);
        headRing.Advance (n);

        const size_t stride = static_cast<size_t> (headRing.stride);
        const float* planes = headRing.data.data();
        // Steps one vector at a time; frames past n land in the output's padding and are not
        // copied out.
        for (int t = 0; t < n; t += kLanes)
        {
            Vec y = splat (headBias);
            for (int k = 0; k < kHeadTaps; ++k)
            {
                const float* window = planes + ((headRing.write - (kHeadSpan - k) - n) & headRing.mask) + t;
                for (int c = 0; c < C; ++c)
                    y += load (window + c * stride) * headWeights[k * C + c];
            }
            store (output.data() + t, y * headScale);
        }
    }

    Layer layers[kA2Layers];
    float rechannel[C] {};
    float headWeights[kHeadTaps * C] {};
    float headBias = 0.0f;
    float headScale = 1.0f;
    Ring headRing;
    float headSnapshot[C] {};
    std::vector<float> residual, headSum, condition, output;
    int planeStride = 0;
    int receptive_field = 0;
    bool prewarmed = false;
};

// Keeps only the channel count, and Create refuses any count without a compiled model.
struct A2FastConfig : public ModelConfig
{
    explicit A2FastConfig (int channels_) : channels (channels_) {}

    void Create (std::unique_ptr<DSP>& out, std::vector<float>&& weights, double expected_sample_rate) override
    {
        if (channels == 3)
            out = std::make_unique<A2FastModel<3>> (std::move (weights), expected_sample_rate);
        else if (channels == 8)
            out = std::make_unique<A2FastModel<8>> (std::move (weights), expected_sample_rate);
        else
            throw std::runtime_error ("A2FastConfig: unsupported channel count " + std::to_string (channels));
    }

    int channels;
};
} // namespace

// Accepts only a configuration whose computation the compiled model reproduces, so a match can run
// on A2FastModel instead of the general WaveNet. channels is written only on success.
bool matches_a2_shape (const json& config, int& channels)
{
    if (! config.is_object())
        return false;
    const auto layers = config.find ("layers");
    if (layers == config.end() || ! layers->is_array() || layers->size() != 1)
        return false;
    if (! isAbsentOrNull (config, "head") || ! isAbsentOrNull (config, "condition_dsp"))
        return false;
    const auto headScale = config.find ("head_scale");
    if (headScale == config.end() || ! headScale->is_number())
        return false;
    // in_channels may be omitted, which defaults to 1, but if given it must be 1.
    if (intOr (config, "in_channels", 1) != 1)
        return false;

    const json& la = (*layers)[0];
    if (! la.is_object())
        return false;
    if (intOr (la, "input_size", 0) != 1 || intOr (la, "condition_size", 0) != 1)
        return false;
    const int C = intOr (la, "channels", 0);
    // channels must equal bottleneck and be 3 or 8; a missing channels reads as 0 and fails.
    if (intOr (la, "bottleneck", 0) != C || (C != 3 && C != 8))
        return false;
    if (! integerTableMatches (la, "kernel_sizes", a2_kernel_sizes) || ! integerTableMatches (la, "dilations", a2_dilations))
        return false;

    // Each activation entry must be a LeakyReLU object; a missing negative_slope reads as 0 and
    // fails the slope test.
    const auto activation = la.find ("activation");
    if (activation == la.end()
        || ! allElementsAre (*activation, kA2Layers, [] (const json& entry)
                             {
                                 if (! entry.is_object() || entry.value ("type", std::string()) != "LeakyReLU")
                                     return false;
                                 const float slope = entry.value ("negative_slope", 0.0f);
                                 return std::fabs (slope - kLeakySlope) <= 1e-7f;
                             }))
        return false;

    // gating_mode may be absent, null or an array of "none" only, and gated may be absent or
    // false.
    if (! isAbsentOrNull (la, "gating_mode")
        && ! allElementsAre (la.at ("gating_mode"), kA2Layers, [] (const json& entry) { return entry.is_string() && entry.get<std::string>() == "none"; }))
        return false;
    const auto gated = la.find ("gated");
    if (gated != la.end() && gated->is_boolean() && gated->get<bool>())
        return false;
    if (! isAbsentOrNull (la, "secondary_activation")
        && ! allElementsAre (la.at ("secondary_activation"), kA2Layers, [] (const json& entry) { return entry.is_null(); }))
        return false;

    // head1x1 must be inactive, while layer1x1 must be present, active and ungrouped, since the
    // kernel always applies the 1x1 mix.
    const auto head1x1 = la.find ("head1x1");
    if (head1x1 != la.end() && head1x1->is_object() && head1x1->value ("active", false))
        return false;
    const auto layer1x1 = la.find ("layer1x1");
    if (layer1x1 == la.end() || ! layer1x1->is_object() || ! layer1x1->value ("active", false) || intOr (*layer1x1, "groups", 1) != 1)
        return false;

    // The array's head must be a 16-tap, single-output, dilation-1 convolution with bias, which is
    // what RunHead computes.
    const auto head = la.find ("head");
    if (head == la.end() || ! head->is_object() || intOr (*head, "out_channels", 0) != 1 || intOr (*head, "kernel_size", 0) != kHeadTaps
        || intOr (*head, "head_dilation", 1) != 1 || ! head->value ("bias", false))
        return false;

    for (const char* key : { "conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
                             "activation_post_film", "layer1x1_post_film", "head1x1_post_film" })
        if (! filmInactive (la, key))
            return false;
    if (intOr (la, "groups_input", 1) != 1 || intOr (la, "groups_input_mixin", 1) != 1)
        return false;
    // A slimmable array is refused here.
    if (! isAbsentOrNull (la, "slimmable"))
        return false;

    channels = C;
    return true;
}

// The sample-rate argument is unused. The shape is tested again here, so this entry point never
// builds a model for a configuration that does not match.
std::unique_ptr<ModelConfig> create_a2_fast_config (const json& config, double)
{
    int channels = 0;
    if (! matches_a2_shape (config, channels))
        throw std::runtime_error ("create_a2_fast_config: config does not match A2 shape");
    return std::make_unique<A2FastConfig> (channels);
}
} // namespace a2_fast
} // namespace wavenet
} // namespace nam
