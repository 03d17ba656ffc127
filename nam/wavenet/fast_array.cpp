#include "nam/wavenet/fast_array.h"

#include "nam/wavenet/wavenet.h"

#include <Eigen/Core>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace nam
{
namespace wavenet
{
namespace
{
// One register of floats (eight with AVX, four on an x86-64-v2 build): Eigen's packet
// type, so that its vectorised exp serves the sigmoids as it does on the layers' path.
using Vec = Eigen::internal::packet_traits<float>::type;
constexpr int kLanes = static_cast<int> (sizeof (Vec) / sizeof (float));
// Frames per step: three registers per output row (a block's last step may take fewer).
constexpr int kVectors = 3;
constexpr int kStep = kVectors * kLanes;
// Output rows per register block: 4 rows x 3 registers of accumulators, plus the inputs
// and one broadcast weight, fill the sixteen registers. Each input row loaded serves
// twelve multiply-adds for seven loads (three frames, four broadcast weights); wider
// blocks of fewer frames spend more of the load slots on broadcasts.
constexpr int kBlockRows = 4;

inline Vec load (const float* p)
{
    Vec v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, Vec v) { std::memcpy (p, &v, sizeof (v)); }

inline Vec splat (float value) { return Eigen::internal::pset1<Vec> (value); }

size_t roundUpToStep (int frames) { return static_cast<size_t> ((frames + kStep - 1) / kStep * kStep); }

// Calls body (t, std::integral_constant<int, V>) for steps of V registers of frames
// covering n frames: full steps, then one step just wide enough for the rest.
template <typename Body>
void forEachStep (int n, Body&& body)
{
    int t = 0;
    for (; t + kStep <= n; t += kStep)
        body (t, std::integral_constant<int, kVectors> {});
    const int rest = n - t;
    if (rest <= 0)
        return;
    static_assert (kVectors == 3, "one case per step width");
    if (rest <= kLanes)
        body (t, std::integral_constant<int, 1> {});
    else if (rest <= 2 * kLanes)
        body (t, std::integral_constant<int, 2> {});
    else
        body (t, std::integral_constant<int, 3> {});
}

// ---------------------------------------------------------------------------
// Activations, applied to registers. PReLU takes one slope per row.

using Kind = activations::ActivationType;

struct Act
{
    Kind kind = Kind::Tanh;
    float slope = 0.0f, min_val = 0.0f, max_val = 0.0f, min_slope = 0.0f, max_slope = 0.0f;
    std::vector<float> row_slopes;
};

// rows: the rows the activation is applied to; a PReLU whose slopes do not repeat
// evenly over them is left to the layers' path. The parameters are read from the
// activation the layers' path builds from the same configuration.
bool describe (const ActivationConfig& config, int rows, Act& out)
{
    using namespace activations;
    const auto activation = create_activation (config);
    if (activation == nullptr)
        return false;
    out.kind = config.type;
    switch (config.type)
    {
        case Kind::LeakyReLU:
            out.slope = static_cast<const ActivationLeakyReLU&> (*activation).negative_slope;
            break;
        case Kind::PReLU:
        {
            const auto& slopes = static_cast<const ActivationPReLU&> (*activation).negative_slopes;
            const size_t count = slopes.size();
            if (count == 0 || rows % static_cast<int> (count) != 0)
                return false;
            for (int r = 0; r < rows; ++r)
                out.row_slopes.push_back (slopes[static_cast<size_t> (r) % count]);
            break;
        }
        case Kind::LeakyHardtanh:
        {
            const auto& leakyHard = static_cast<const ActivationLeakyHardTanh&> (*activation);
            out.min_val = leakyHard.min_val;
            out.max_val = leakyHard.max_val;
            out.min_slope = leakyHard.min_slope;
            out.max_slope = leakyHard.max_slope;
            break;
        }
        default:
            break;
    }
    return true;
}

// 1 / q for the tanh denominator (between 0.0049 and 1): the reciprocal estimate and one
// Newton step, good to a few units in the last place and far cheaper than a division.
inline Vec reciprocal (Vec q)
{
#if defined(__AVX__)
    const Vec estimate = _mm256_rcp_ps (q);
#else
    const Vec estimate = _mm_rcp_ps (q);
#endif
    return estimate * (splat (2.0f) - q * estimate);
}

// Eigen's rational tanh (the one its vectorised tanh uses), with the division above.
inline Vec tanhOf (Vec x)
{
    using namespace Eigen::internal;
    x = pmin (pmax (x, splat (-7.99881172180175781f)), splat (7.99881172180175781f));
    const Vec x2 = x * x;
    Vec p = x2 * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = x2 * p + -8.60467152213735e-11f;
    p = x2 * p + 5.12229709037114e-08f;
    p = x2 * p + 1.48572235717979e-05f;
    p = x2 * p + 6.37261928875436e-04f;
    p = x2 * p + 4.89352455891786e-03f;
    p = x * p;
    Vec q = x2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = x2 * q + 2.26843463243900e-03f;
    q = x2 * q + 4.89352518554385e-03f;
    return p * reciprocal (q);
}

inline Vec logistic (Vec x) { return splat (1.0f) / (Eigen::internal::pexp (-x) + splat (1.0f)); }

// z: R rows of V registers, rows first_row ... first_row + R - 1.
template <int R, int V>
inline void activate (Vec (&z)[R][V], const Act& act, int first_row)
{
    using namespace Eigen::internal;
    const Vec zero = splat (0.0f), one = splat (1.0f);
    switch (act.kind)
    {
        case Kind::Tanh:
            for (auto& row : z)
                for (auto& x : row)
                    x = tanhOf (x);
            return;
        case Kind::Hardtanh:
            for (auto& row : z)
                for (auto& x : row)
                    x = pmin (one, pmax (-one, x));
            return;
        case Kind::Fasttanh:
            for (auto& row : z)
                for (auto& x : row)
                {
                    const Vec a = pabs (x);
                    const Vec x2 = x * x;
                    const Vec numerator = x * ((a * 0.82122666f + 0.89322984f) * x2 + (a * 2.4555075f + 2.4555075f));
                    const Vec denominator = pabs (x + x * a * 0.8146427f) * (x2 + 2.4450665f) + 2.4450665f;
                    x = numerator / denominator;
                }
            return;
        case Kind::ReLU:
            for (auto& row : z)
                for (auto& x : row)
                    x = x > zero ? x : zero;
            return;
        case Kind::LeakyReLU:
            for (auto& row : z)
                for (auto& x : row)
                    x = x > zero ? x : x * act.slope;
            return;
        case Kind::PReLU:
            for (int r = 0; r < R; ++r)
            {
                const float slope = act.row_slopes[static_cast<size_t> (first_row + r)];
                for (auto& x : z[r])
                    x = x > zero ? x : x * slope;
            }
            return;
        case Kind::Sigmoid:
            for (auto& row : z)
                for (auto& x : row)
                    x = logistic (x);
            return;
        case Kind::SiLU:
            for (auto& row : z)
                for (auto& x : row)
                    x = x * logistic (x);
            return;
        case Kind::Hardswish:
            for (auto& row : z)
                for (auto& x : row)
                    x = (pmin (pmax (x + 3.0f, zero), splat (6.0f)) * x) * 0.16666667f;
            return;
        case Kind::LeakyHardtanh:
            for (auto& row : z)
                for (auto& x : row)
                {
                    const Vec below = (x - act.min_val) * act.min_slope + act.min_val;
                    const Vec above = (x - act.max_val) * act.max_slope + act.max_val;
                    x = x < splat (act.min_val) ? below : (x > splat (act.max_val) ? above : x);
                }
            return;
        case Kind::Softsign:
            for (auto& row : z)
                for (auto& x : row)
                    x = x / (pabs (x) + one);
            return;
    }
}

// ---------------------------------------------------------------------------
// Register blocks: R output rows by V registers of frames, accumulated over the rows of
// one or more planar inputs. Each input row is loaded once and multiplied by R broadcast
// weights, so the block does R x V multiply-adds per R + V loads.

struct Segment
{
    const float* base = nullptr; // first frame of the block in the input's first row
    size_t stride = 0; // floats from one input row to the next
    int rows = 0;
};

template <int R, int V>
inline void accumulate (Vec (&acc)[R][V], const Segment* segments, size_t count, const float* weights, int t)
{
    for (size_t s = 0; s < count; ++s)
    {
        const float* row = segments[s].base + t;
        const size_t stride = segments[s].stride;
        for (int i = segments[s].rows; i > 0; --i, row += stride, weights += R)
        {
            Vec x[V];
            for (int v = 0; v < V; ++v)
                x[v] = load (row + v * kLanes);
            for (int r = 0; r < R; ++r)
            {
                const Vec w = splat (weights[r]);
                for (int v = 0; v < V; ++v)
                    acc[r][v] += x[v] * w;
            }
        }
    }
}

struct Chunk
{
    int rows = 0; // rows of the register block
    int first = 0; // its first output row (first pair of rows when gated)
    size_t weights = 0; // offset of its packed weights
    size_t bias = 0; // offset of its packed bias
};

// Splits rows into register blocks of at most `most` rows, as even as possible.
std::vector<int> blockSizes (int rows, int most)
{
    std::vector<int> sizes;
    const int blocks = (rows + most - 1) / most;
    for (int b = 0; b < blocks; ++b)
        sizes.push_back (rows / blocks + (b < rows % blocks ? 1 : 0));
    return sizes;
}
} // namespace

// ---------------------------------------------------------------------------

// A dense product (and bias) packed in register-block order: for every block, each
// input row's weights for the block's rows side by side.
struct FastLayerArray::Projection
{
    std::vector<Chunk> chunks;
    std::vector<float> weights, bias;
    std::vector<Segment> segments;

    // dense: output rows x input rows. Each block of `rows` register rows produces
    // rows / rowsPerOutput output rows, counted in Chunk::first; order(block, r) gives the
    // dense row of the block's register row r.
    template <typename Order>
    void Pack (const Eigen::MatrixXf& dense, const Eigen::VectorXf& denseBias, const std::vector<int>& sizes, int rowsPerOutput, Order order)
    {
        int first = 0;
        for (const int rows : sizes)
        {
            Chunk chunk { rows, first, weights.size(), bias.size() };
            for (Eigen::Index i = 0; i < dense.cols(); ++i)
                for (int r = 0; r < rows; ++r)
                    weights.push_back (dense (order (chunk, r), i));
            for (int r = 0; r < rows; ++r)
                bias.push_back (denseBias.size() > 0 ? denseBias (order (chunk, r)) : 0.0f);
            chunks.push_back (chunk);
            first += rows / rowsPerOutput;
        }
    }

    void Pack (const Eigen::MatrixXf& dense, const Eigen::VectorXf& denseBias)
    {
        Pack (dense, denseBias, blockSizes (static_cast<int> (dense.rows()), kBlockRows), 1, [] (const Chunk& c, int r) { return c.first + r; });
    }

    // dest = addend (when given) + bias + weights x inputs, for V registers of frames
    // from frame t of the inputs; dest and addend point at the step's first frame.
    template <int R, int V>
    void Block (const Chunk& chunk, float* dest, size_t destStride, const float* addend, size_t addendStride, int t) const
    {
        Vec acc[R][V];
        for (int r = 0; r < R; ++r)
        {
            const Vec b = splat (bias[chunk.bias + static_cast<size_t> (r)]);
            for (int v = 0; v < V; ++v)
                acc[r][v] = b;
            if (addend != nullptr)
            {
                const float* a = addend + static_cast<size_t> (chunk.first + r) * addendStride;
                for (int v = 0; v < V; ++v)
                    acc[r][v] += load (a + v * kLanes);
            }
        }
        accumulate<R, V> (acc, segments.data(), segments.size(), weights.data() + chunk.weights, t);
        for (int r = 0; r < R; ++r)
        {
            float* d = dest + static_cast<size_t> (chunk.first + r) * destStride;
            for (int v = 0; v < V; ++v)
                store (d + v * kLanes, acc[r][v]);
        }
    }

    template <int V>
    void Step (float* dest, size_t destStride, const float* addend, size_t addendStride, int t) const
    {
        static_assert (kBlockRows == 4, "one case per register block height");
        for (const auto& chunk : chunks)
            switch (chunk.rows)
            {
                case 1: Block<1, V> (chunk, dest, destStride, addend, addendStride, t); break;
                case 2: Block<2, V> (chunk, dest, destStride, addend, addendStride, t); break;
                case 3: Block<3, V> (chunk, dest, destStride, addend, addendStride, t); break;
                default: Block<4, V> (chunk, dest, destStride, addend, addendStride, t); break;
            }
    }

    // dest = weights x inputs (+ bias) for the block's n frames.
    void Run (float* dest, size_t destStride, int n) const
    {
        forEachStep (n, [&] (int t, auto vectors) { Step<decltype (vectors)::value> (dest + t, destStride, nullptr, 0, t); });
    }
};

// Input history of one convolution, planar: the `span` frames a window reaches back
// and room for blocks behind them. The block is written (and its windows read) in
// place; when the room runs out the history moves back to the front, so a window never
// wraps and the copying is rare.
struct FastLayerArray::History
{
    std::vector<float> data;
    int channels = 0, span = 0, capacity = 0, write = 0;
    size_t stride = 0;

    void Allocate (int channels_, int span_, int max_buffer_size)
    {
        channels = channels_;
        span = span_;
        capacity = 2 * span + 2 * max_buffer_size;
        // Steps may run up to one step past the end of a block.
        stride = static_cast<size_t> (capacity) + kStep;
        data.assign (static_cast<size_t> (channels) * stride, 0.0f);
        write = span;
    }

    float* Plane (int channel) { return data.data() + static_cast<size_t> (channel) * stride; }

    // Makes room for n frames at the write position.
    void Prepare (int n)
    {
        if (write + n <= capacity)
            return;
        for (int c = 0; c < channels; ++c)
            std::memmove (Plane (c), Plane (c) + (write - span), sizeof (float) * static_cast<size_t> (span));
        write = span;
    }

    // The block's first frame in channel 0; `delay` frames back for a window.
    float* Current() { return data.data() + write; }
    const float* Window (int delay) const { return data.data() + (write - delay); }
    void Advance (int n) { write += n; }

    void Fill (const std::vector<float>& frame)
    {
        for (int c = 0; c < channels; ++c)
            std::fill (Plane (c), Plane (c) + stride, frame[static_cast<size_t> (c)]);
        write = span;
    }

    void LastFrame (std::vector<float>& frame)
    {
        const int last = std::max (0, write - 1);
        for (int c = 0; c < channels; ++c)
            frame[static_cast<size_t> (c)] = Plane (c)[last];
    }
};

struct FastLayerArray::Layer
{
    int kernel_size = 1, dilation = 1;
    GatingMode mode = GatingMode::NONE;
    Act primary, secondary;
    // Convolution and input mixin in one product: the condition's rows, then each tap's
    // channels. Gated layers pack each block as a run of top rows and their bottom partners.
    Projection mix;
    std::unique_ptr<Projection> pointwise, head;
    History history;
    std::vector<float> snapshot;

    template <int R, int V>
    void MixBlock (const Chunk& chunk, float* activatedRows, float* headSum, size_t headStride, int t) const
    {
        Vec acc[R][V];
        for (int r = 0; r < R; ++r)
        {
            const Vec b = splat (mix.bias[chunk.bias + static_cast<size_t> (r)]);
            for (int v = 0; v < V; ++v)
                acc[r][v] = b;
        }
        accumulate<R, V> (acc, mix.segments.data(), mix.segments.size(), mix.weights.data() + chunk.weights, t);

        if (mode == GatingMode::NONE)
        {
            activate<R, V> (acc, primary, chunk.first);
            Emit<R, V> (acc, chunk.first, activatedRows, headSum, headStride, t);
            return;
        }
        if constexpr (R % 2 == 0)
        {
            constexpr int P = R / 2;
            Vec top[P][V], gate[P][V], out[P][V];
            for (int p = 0; p < P; ++p)
                for (int v = 0; v < V; ++v)
                {
                    top[p][v] = acc[p][v];
                    gate[p][v] = acc[P + p][v];
                }
            activate<P, V> (top, primary, chunk.first);
            activate<P, V> (gate, secondary, chunk.first);
            for (int p = 0; p < P; ++p)
                for (int v = 0; v < V; ++v)
                    out[p][v] = mode == GatingMode::GATED ? gate[p][v] * top[p][v] : (splat (1.0f) - gate[p][v]) * acc[p][v] + gate[p][v] * top[p][v];
            Emit<P, V> (out, chunk.first, activatedRows, headSum, headStride, t);
        }
    }

    // Keeps the activated rows for the 1x1 products and adds them to the head sum when
    // they are the head output themselves.
    template <int R, int V>
    void Emit (Vec (&a)[R][V], int first, float* activatedRows, float* headSum, size_t headStride, int t) const
    {
        for (int r = 0; r < R; ++r)
        {
            float* keep = activatedRows + static_cast<size_t> (first + r) * kStep;
            for (int v = 0; v < V; ++v)
                store (keep + v * kLanes, a[r][v]);
            if (head == nullptr)
            {
                float* h = headSum + static_cast<size_t> (first + r) * headStride + t;
                for (int v = 0; v < V; ++v)
                    store (h + v * kLanes, load (h + v * kLanes) + a[r][v]);
            }
        }
    }

    template <int V>
    void MixStep (float* activatedRows, float* headSum, size_t headStride, int t) const
    {
        for (const auto& chunk : mix.chunks)
            switch (chunk.rows)
            {
                case 1: MixBlock<1, V> (chunk, activatedRows, headSum, headStride, t); break;
                case 2: MixBlock<2, V> (chunk, activatedRows, headSum, headStride, t); break;
                case 3: MixBlock<3, V> (chunk, activatedRows, headSum, headStride, t); break;
                default: MixBlock<4, V> (chunk, activatedRows, headSum, headStride, t); break;
            }
    }
};

// ---------------------------------------------------------------------------

FastLayerArray::FastLayerArray() = default;
FastLayerArray::~FastLayerArray() = default;

std::unique_ptr<FastLayerArray> FastLayerArray::Create (const LayerArrayParams& p, LayerArray& array)
{
    for (const auto* film : { &p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film, &p.activation_pre_film,
                              &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film })
        if (film->active)
            return nullptr;
    const int C = p.channels, B = p.bottleneck, S = p.condition_size, H = p.HeadWidth();
    for (const int width : { p.input_size, C, B, S, H, p.head_size })
        if (width < 1 || width > kMaxChannels)
            return nullptr;
    if (array.layers.empty() || p.head_kernel_size < 1 || array.head_rechannel.GetKernelSize() != p.head_kernel_size)
        return nullptr;

    std::unique_ptr<FastLayerArray> fast (new FastLayerArray());
    fast->input_size = p.input_size;
    fast->condition_size = S;
    fast->channels = C;
    fast->bottleneck = B;
    fast->head_width = H;
    fast->head_size = p.head_size;

    fast->rechannel = std::make_unique<Projection>();
    fast->rechannel->Pack (array.rechannel.DenseWeight(), array.rechannel.GetBias());
    fast->rechannel->segments.resize (1);

    for (size_t k = 0; k < array.layers.size(); ++k)
    {
        auto& source = array.layers[k];
        Layer layer;
        layer.kernel_size = p.kernel_sizes[k];
        layer.dilation = p.dilations[k];
        layer.mode = p.gating_modes[k];
        const bool gated = layer.mode != GatingMode::NONE;
        if (! describe (p.activation_configs[k], B, layer.primary))
            return nullptr;
        if (gated && ! describe (p.secondary_activation_configs[k], B, layer.secondary))
            return nullptr;
        const Conv1D& conv = source.GetConv();
        if (conv.GetKernelSize() != layer.kernel_size || conv.GetInChannels() != C || conv.GetOutChannels() != (gated ? 2 * B : B))
            return nullptr;

        const int GB = conv.GetOutChannels();
        Eigen::MatrixXf dense (GB, S + layer.kernel_size * C);
        dense.leftCols (S) = source.GetInputMixin().DenseWeight();
        for (int tap = 0; tap < layer.kernel_size; ++tap)
            dense.middleCols (S + tap * C, C) = conv.DenseTap (tap);
        if (gated)
        {
            // Blocks of up to three top rows followed by their gate rows.
            std::vector<int> sizes = blockSizes (B, kBlockRows / 2);
            for (auto& size : sizes)
                size *= 2;
            layer.mix.Pack (dense, conv.GetBias(), sizes, 2, [B] (const Chunk& c, int r) {
                const int pairs = c.rows / 2;
                return r < pairs ? c.first + r : B + c.first + (r - pairs);
            });
        }
        else
            layer.mix.Pack (dense, conv.GetBias());
        layer.mix.segments.resize (static_cast<size_t> (1 + layer.kernel_size));

        if (const Conv1x1* pointwise = source.GetLayer1x1())
        {
            layer.pointwise = std::make_unique<Projection>();
            layer.pointwise->Pack (pointwise->DenseWeight(), pointwise->GetBias());
            layer.pointwise->segments.resize (1);
        }
        if (const Conv1x1* head = source.GetHead1x1())
        {
            layer.head = std::make_unique<Projection>();
            layer.head->Pack (head->DenseWeight(), head->GetBias());
            layer.head->segments.resize (1);
        }
        layer.snapshot.assign (static_cast<size_t> (C), 0.0f);
        fast->layers.push_back (std::move (layer));
    }

    const Conv1D& headConv = array.head_rechannel;
    fast->head_kernel_size = p.head_kernel_size;
    fast->head_dilation = p.head_dilation;
    Eigen::MatrixXf dense (p.head_size, p.head_kernel_size * H);
    for (int tap = 0; tap < p.head_kernel_size; ++tap)
        dense.middleCols (tap * H, H) = headConv.DenseTap (tap);
    fast->head_rechannel = std::make_unique<Projection>();
    fast->head_rechannel->Pack (dense, headConv.GetBias());
    fast->head_rechannel->segments.resize (static_cast<size_t> (p.head_kernel_size));
    fast->head_history = std::make_unique<History>();
    fast->head_snapshot.assign (static_cast<size_t> (H), 0.0f);
    fast->activated.assign (static_cast<size_t> (B) * kStep, 0.0f);
    return fast;
}

void FastLayerArray::SetMaxBufferSize (int n)
{
    const int frames = std::max (0, n);
    plane_stride = roundUpToStep (frames);
    input_planes.assign (static_cast<size_t> (input_size) * plane_stride, 0.0f);
    condition_planes.assign (static_cast<size_t> (condition_size) * plane_stride, 0.0f);
    residual.assign (static_cast<size_t> (channels) * plane_stride + kStep, 0.0f);
    head_out.assign (static_cast<size_t> (head_size) * plane_stride, 0.0f);
    for (auto& layer : layers)
        layer.history.Allocate (channels, (layer.kernel_size - 1) * layer.dilation, frames);
    head_history->Allocate (head_width, (head_kernel_size - 1) * head_dilation, frames);
    head_output.setZero (head_size, frames);
}

namespace
{
void toPlanar (const ConstFrames& source, int rows, int n, float* planes, size_t stride)
{
    const float* column = source.data();
    const Eigen::Index step = source.outerStride();
    for (int t = 0; t < n; ++t, column += step)
        for (int r = 0; r < rows; ++r)
            planes[static_cast<size_t> (r) * stride + static_cast<size_t> (t)] = column[r];
}

void fromPlanar (const float* planes, size_t stride, int rows, int n, Eigen::MatrixXf& dest)
{
    for (int t = 0; t < n; ++t)
    {
        float* column = dest.col (t).data();
        for (int r = 0; r < rows; ++r)
            column[r] = planes[static_cast<size_t> (r) * stride + static_cast<size_t> (t)];
    }
}
} // namespace

void FastLayerArray::Process (const ConstFrames& input,
                              const ConstFrames& condition,
                              const ConstFrames* headSumIn,
                              const FastLayerArray* previous,
                              int n,
                              bool array_columns,
                              bool head_columns,
                              Eigen::MatrixXf& array_output)
{
    if (n <= 0)
        return;
    // A preceding fast array hands over its planes as they are.
    const float* conditionPlanes = condition_planes.data();
    const float* inputPlanes = input_planes.data();
    if (previous != nullptr)
    {
        conditionPlanes = previous->condition_planes.data();
        inputPlanes = previous->residual.data();
    }
    else
    {
        toPlanar (condition, condition_size, n, condition_planes.data(), plane_stride);
        toPlanar (input, input_size, n, input_planes.data(), plane_stride);
    }

    // The layers add their head outputs straight into the head convolution's history.
    head_history->Prepare (n);
    float* headSum = head_history->Current();
    const size_t headStride = head_history->stride;
    for (int r = 0; r < head_width; ++r)
    {
        float* row = headSum + static_cast<size_t> (r) * headStride;
        if (previous != nullptr)
            std::memcpy (row, previous->head_out.data() + static_cast<size_t> (r) * plane_stride, sizeof (float) * static_cast<size_t> (n));
        else if (headSumIn == nullptr)
            std::fill (row, row + n, 0.0f);
    }
    if (previous == nullptr && headSumIn != nullptr)
        toPlanar (*headSumIn, head_width, n, headSum, headStride);

    // Each layer writes its output into the next layer's history (the last one into
    // `residual`).
    layers.front().history.Prepare (n);
    rechannel->segments[0] = { inputPlanes, plane_stride, input_size };
    rechannel->Run (layers.front().history.Current(), layers.front().history.stride, n);

    for (size_t l = 0; l < layers.size(); ++l)
    {
        auto& layer = layers[l];
        const bool last = l + 1 == layers.size();
        if (! last)
            layers[l + 1].history.Prepare (n);
        float* out = last ? residual.data() : layers[l + 1].history.Current();
        const size_t outStride = last ? plane_stride : layers[l + 1].history.stride;
        const float* in = layer.history.Current();
        const size_t inStride = layer.history.stride;

        auto& segments = layer.mix.segments;
        segments[0] = { conditionPlanes, plane_stride, condition_size };
        for (int tap = 0; tap < layer.kernel_size; ++tap)
            segments[static_cast<size_t> (1 + tap)] = { layer.history.Window ((layer.kernel_size - 1 - tap) * layer.dilation), inStride, channels };
        if (layer.pointwise)
            layer.pointwise->segments[0] = { activated.data(), static_cast<size_t> (kStep), bottleneck };
        else
            for (int c = 0; c < channels; ++c)
                std::memcpy (out + static_cast<size_t> (c) * outStride, in + static_cast<size_t> (c) * inStride, sizeof (float) * static_cast<size_t> (n));
        if (layer.head)
            layer.head->segments[0] = { activated.data(), static_cast<size_t> (kStep), bottleneck };

        // Step by step, so that the activated frames stay in the first-level cache; the
        // 1x1 products read them from the step's start.
        forEachStep (n, [&] (int t, auto vectors) {
            constexpr int V = decltype (vectors)::value;
            layer.template MixStep<V> (activated.data(), headSum, headStride, t);
            if (layer.pointwise)
                layer.pointwise->template Step<V> (out + t, outStride, in + t, inStride, 0);
            if (layer.head)
                layer.head->template Step<V> (headSum + t, headStride, headSum + t, headStride, 0);
        });
        layer.history.Advance (n);
    }
    if (array_columns)
        fromPlanar (residual.data(), plane_stride, channels, n, array_output);

    for (int tap = 0; tap < head_kernel_size; ++tap)
        head_rechannel->segments[static_cast<size_t> (tap)] = { head_history->Window ((head_kernel_size - 1 - tap) * head_dilation), headStride, head_width };
    head_rechannel->Run (head_out.data(), plane_stride, n);
    head_history->Advance (n);
    if (head_columns)
        fromPlanar (head_out.data(), plane_stride, head_size, n, head_output);
}

void FastLayerArray::SnapshotHistory()
{
    for (auto& layer : layers)
        layer.history.LastFrame (layer.snapshot);
    head_history->LastFrame (head_snapshot);
    has_snapshot = true;
}

void FastLayerArray::RestoreHistory()
{
    for (auto& layer : layers)
        layer.history.Fill (layer.snapshot);
    head_history->Fill (head_snapshot);
}
} // namespace wavenet
} // namespace nam
