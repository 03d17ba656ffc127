/*
 * A plain, slow reimplementation of the WaveNet forward pass, driven by a model's JSON and used to
 * check model outputs. run_wavenet first reads every weight through a Reader in a fixed order:
 * array by array and layer by layer, then the post-stack head convolutions, then the head scale.
 * It throws if the weights run out or any are left over. It then processes the whole signal at
 * once. Each array rechannels its input and runs its layers, each of which returns a residual and
 * a head contribution. The summed contributions pass through the array's head rechannel, whose
 * output seeds the next array's head sum.
 */
#include "WaveNetReference.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vorn::namref
{
namespace
{
using json = nlohmann::json;

// Hands out weights strictly in order, and throws when they run out. run_wavenet compares position
// with the weight count at the end to catch any left over.
struct Reader
{
    const std::vector<float>& weights;
    std::size_t position = 0;

    double next()
    {
        if (position >= weights.size())
            throw std::runtime_error ("reference: weights exhausted");
        return weights[position++];
    }
};

// Dense taps W[k][out][in]; grouped and depthwise layouts fill only their blocks.
struct Conv
{
    int in = 0, out = 0, kernel = 1, dilation = 1;
    std::vector<std::vector<std::vector<double>>> taps;
    std::vector<double> bias;
};

Conv readConv (Reader& reader, int in, int out, int kernel, int dilation, bool withBias, int groups)
{
    Conv conv { in, out, kernel, dilation, {}, {} };
    // All taps start at zero, so grouped layouts leave the weights between different groups at
    // zero.
    conv.taps.assign (kernel, std::vector<std::vector<double>> (out, std::vector<double> (in, 0.0)));
    // Depthwise case: each channel has its own kernel on the diagonal, read channel by channel.
    // With 3 channels and kernel 2, six weights are read: channel 0 taps 0 and 1, then channel 1,
    // and so on.
    if (in == groups && in == out)
    {
        for (int c = 0; c < in; ++c)
            for (int k = 0; k < kernel; ++k)
                conv.taps[k][c][c] = reader.next();
    }
    else
    {
        // Group g connects inputs g*inPerGroup onward to outputs g*outPerGroup onward. Weights are
        // read by group, output row, input column, then tap. With in 4, out 2 and 2 groups, output
        // row 1 reads only inputs 2 and 3.
        const int inPerGroup = in / groups, outPerGroup = out / groups;
        for (int g = 0; g < groups; ++g)
            for (int r = 0; r < outPerGroup; ++r)
                for (int i = 0; i < inPerGroup; ++i)
                    for (int k = 0; k < kernel; ++k)
                        conv.taps[k][g * outPerGroup + r][g * inPerGroup + i] = reader.next();
    }
    // Without a bias, the bias stays zero.
    conv.bias.assign (out, 0.0);
    if (withBias)
        for (int o = 0; o < out; ++o)
            conv.bias[o] = reader.next();
    return conv;
}

std::size_t framesOf (const Signal& x) { return x.empty() ? 0 : x[0].size(); }

Signal convolve (const Conv& conv, const Signal& x)
{
    const std::size_t frames = framesOf (x);
    Signal y (conv.out, std::vector<double> (frames, 0.0));
    for (int o = 0; o < conv.out; ++o)
        for (std::size_t t = 0; t < frames; ++t)
        {
            double sum = conv.bias[o];
            for (int k = 0; k < conv.kernel; ++k)
            {
                // Tap k reads frame t - (kernel-1-k)*dilation, so the last tap reads the current
                // frame. With kernel 3 and dilation 2 at t=5, the taps read frames 1, 3 and 5.
                // Frames before 0 are skipped, which acts as zero history.
                const long long source = static_cast<long long> (t) - static_cast<long long> (conv.kernel - 1 - k) * conv.dilation;
                if (source < 0)
                    continue;
                for (int i = 0; i < conv.in; ++i)
                    sum += conv.taps[k][o][i] * x[i][static_cast<std::size_t> (source)];
            }
            y[o][t] = sum;
        }
    return y;
}

// --- activations -------------------------------------------------------------

double activate (const json& config, double x, int row)
{
    // An activation is given either as a bare name or as an object with a type and optional
    // parameters.
    const std::string type = config.is_string() ? config.get<std::string>() : config.at ("type").get<std::string>();
    auto param = [&] (const char* key, double fallback) { return config.is_object() && config.contains (key) ? config.at (key).get<double>() : fallback; };
    if (type == "Tanh")
        return std::tanh (x);
    if (type == "Hardtanh")
        return std::clamp (x, -1.0, 1.0);
    if (type == "Fasttanh")
    {
        const double a = std::fabs (x), x2 = x * x;
        return x * ((0.82122666 * a + 0.89322984) * x2 + (2.4555075 * a + 2.4555075)) / (std::fabs (x + 0.8146427 * x * a) * (x2 + 2.4450665) + 2.4450665);
    }
    if (type == "ReLU")
        return x > 0 ? x : 0.0;
    if (type == "LeakyReLU")
        return x > 0 ? x : static_cast<float> (param ("negative_slope", 0.01)) * x;
    if (type == "PReLU")
    {
        double slope = 0.01;
        if (config.is_object() && config.contains ("negative_slope"))
            slope = config.at ("negative_slope").get<double>();
        else if (config.is_object() && config.contains ("negative_slopes"))
        {
            const auto& slopes = config.at ("negative_slopes");
            // Per-row slopes repeat every slopes.size() rows. With 2 slopes, row 3 uses slope 1.
            slope = slopes.at (static_cast<std::size_t> (row) % slopes.size()).get<double>();
        }
        return x > 0 ? x : static_cast<float> (slope) * x;
    }
    if (type == "Sigmoid")
        return 1.0 / (1.0 + std::exp (-x));
    if (type == "SiLU")
        return x / (1.0 + std::exp (-x));
    if (type == "Hardswish")
        return std::clamp (x + 3.0, 0.0, 6.0) * x / 6.0;
    if (type == "LeakyHardtanh" || type == "LeakyHardTanh")
    {
        // Outside [lo, hi], the output keeps rising with a small slope. With the defaults, x=3
        // gives (3-1)*0.01+1 = 1.02.
        const double lo = param ("min_val", -1), hi = param ("max_val", 1), loSlope = param ("min_slope", 0.01), hiSlope = param ("max_slope", 0.01);
        return x < lo ? (x - lo) * loSlope + lo : (x > hi ? (x - hi) * hiSlope + hi : x);
    }
    if (type == "Softsign")
        return x / (std::fabs (x) + 1.0);
    throw std::runtime_error ("reference: unknown activation " + type);
}

Signal activate (const json& config, Signal x)
{
    for (std::size_t r = 0; r < x.size(); ++r)
        for (auto& value : x[r])
            value = activate (config, value, static_cast<int> (r));
    return x;
}

// --- configuration -----------------------------------------------------------

struct Film
{
    bool active = false, shift = false;
    int groups = 1;
    Conv projection;
};

Film parseFilm (const json& layerArray, const char* key)
{
    Film film;
    // A missing key or a boolean value, even true, leaves the FiLM point inactive. An object
    // defaults to active, with a shift and 1 group.
    if (! layerArray.contains (key) || layerArray.at (key).is_boolean())
        return film;
    const json& value = layerArray.at (key);
    film.active = value.value ("active", true);
    film.shift = value.value ("shift", true);
    film.groups = value.value ("groups", 1);
    return film;
}

Signal modulate (const Film& film, const Signal& x, const Signal& condition)
{
    // The projection of the condition gives scale rows 0 to width-1 and, with a shift, shift rows
    // width to 2*width-1. For a 4-row input with a shift, the projection has 8 rows.
    const Signal s = convolve (film.projection, condition);
    Signal y = x;
    const std::size_t width = x.size();
    for (std::size_t r = 0; r < width; ++r)
        for (std::size_t t = 0; t < framesOf (x); ++t)
            y[r][t] = s[r][t] * x[r][t] + (film.shift ? s[width + r][t] : 0.0);
    return y;
}

// The order of these points must match kFilmKeys and the widths table in readArray.
enum Film_ { ConvPre, ConvPost, MixinPre, MixinPost, ActPre, ActPost, Layer1x1Post, Head1x1Post, FilmCount };
const char* const kFilmKeys[FilmCount] = { "conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                                           "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film" };

struct Layer
{
    int C, B, S, gatedRows;
    std::string mode;
    json activation, secondary;
    Conv conv, mixin, layer1x1, head1x1;
    bool hasLayer1x1, hasHead1x1;
    Film films[FilmCount];
};

struct Array
{
    Conv rechannel;
    std::vector<Layer> layers;
    Conv headRechannel;
};

// An array value gives one entry per layer, while any other value applies to every layer.
json entryFor (const json& value, std::size_t index) { return value.is_array() ? value.at (index) : value; }

Array readArray (const json& la, Reader& reader)
{
    const int C = la.at ("channels"), S = la.at ("condition_size"), input = la.at ("input_size");
    // The bottleneck defaults to the channel count.
    const int B = la.value ("bottleneck", C);
    const std::vector<int> dilations = la.at ("dilations");
    const std::size_t n = dilations.size();
    std::vector<int> kernels = la.contains ("kernel_sizes") ? la.at ("kernel_sizes").get<std::vector<int>>() : std::vector<int> (n, la.at ("kernel_size").get<int>());

    int headSize, headKernel = 1, headDilation = 1;
    bool headBias;
    // The head is given either as a head object or as head_size and head_bias keys. Kernel and
    // dilation stay 1 in the second form.
    if (la.contains ("head") && la.at ("head").is_object())
    {
        headSize = la.at ("head").at ("out_channels");
        headKernel = la.at ("head").at ("kernel_size");
        headDilation = la.at ("head").value ("head_dilation", 1);
        headBias = la.at ("head").at ("bias");
    }
    else
    {
        headSize = la.at ("head_size");
        headBias = la.at ("head_bias");
    }

    // layer1x1 is active when absent, while head1x1 is inactive when absent. Its output width then
    // defaults to the channel count.
    const bool l1Active = ! la.contains ("layer1x1") || la.at ("layer1x1").at ("active").get<bool>();
    const int l1Groups = la.contains ("layer1x1") ? la.at ("layer1x1").at ("groups").get<int>() : 1;
    const bool h1Active = la.contains ("head1x1") && la.at ("head1x1").at ("active").get<bool>();
    const int h1Out = la.contains ("head1x1") ? la.at ("head1x1").at ("out_channels").get<int>() : C;
    const int h1Groups = la.contains ("head1x1") ? la.at ("head1x1").at ("groups").get<int>() : 1;
    const int groupsInput = la.value ("groups_input", 1), groupsMixin = la.value ("groups_input_mixin", 1);

    Array array;
    // A 1x1 convolution without bias maps the array's input channels to its channel count.
    array.rechannel = readConv (reader, input, C, 1, 1, false, 1);
    for (std::size_t k = 0; k < n; ++k)
    {
        Layer layer;
        layer.C = C;
        layer.B = B;
        layer.S = S;
        if (la.contains ("gating_mode"))
            layer.mode = entryFor (la.at ("gating_mode"), k).get<std::string>();
        else
            layer.mode = la.value ("gated", false) ? "gated" : "none";
        layer.activation = entryFor (la.at ("activation"), k);
        // The secondary activation is read only when gating_mode is present. Otherwise it is
        // Sigmoid.
        layer.secondary = la.contains ("secondary_activation") && la.contains ("gating_mode") ? entryFor (la.at ("secondary_activation"), k) : json ("Sigmoid");
        // Gated and blended layers produce twice the bottleneck rows: the top half for the primary
        // activation and the bottom half for the secondary one.
        layer.gatedRows = layer.mode == "none" ? B : 2 * B;
        layer.hasLayer1x1 = l1Active;
        layer.hasHead1x1 = h1Active;

        // Each layer reads its weights in this order: conv, mixin, layer1x1, head1x1, then each
        // active FiLM projection in kFilmKeys order.
        layer.conv = readConv (reader, C, layer.gatedRows, kernels[k], dilations[k], true, groupsInput);
        layer.mixin = readConv (reader, S, layer.gatedRows, 1, 1, false, groupsMixin);
        if (l1Active)
            layer.layer1x1 = readConv (reader, B, C, 1, 1, true, l1Groups);
        if (h1Active)
            layer.head1x1 = readConv (reader, B, h1Out, 1, 1, true, h1Groups);
        // The number of rows each FiLM point modulates. For example, conv_pre acts on the layer
        // input (C rows) and input_mixin_pre acts on the condition (S rows).
        const int widths[FilmCount] = { C, layer.gatedRows, S, layer.gatedRows, layer.gatedRows, B, C, h1Out };
        for (int f = 0; f < FilmCount; ++f)
        {
            layer.films[f] = parseFilm (la, kFilmKeys[f]);
            // A FiLM point after a disabled 1x1 is forced off, so it reads no weights.
            if ((f == Layer1x1Post && ! l1Active) || (f == Head1x1Post && ! h1Active))
                layer.films[f].active = false;
            if (layer.films[f].active)
                layer.films[f].projection = readConv (reader, S, layer.films[f].shift ? 2 * widths[f] : widths[f], 1, 1, true, layer.films[f].groups);
        }
        array.layers.push_back (std::move (layer));
    }
    // The head rechannel takes the bottleneck rows, or the head1x1 output width when head1x1 is
    // active.
    const int headWidth = h1Active ? h1Out : B;
    array.headRechannel = readConv (reader, headWidth, headSize, headKernel, headDilation, headBias, 1);
    return array;
}

Signal add (Signal a, const Signal& b)
{
    // b must have at least as many rows and frames as a.
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t t = 0; t < a[r].size(); ++t)
            a[r][t] += b[r][t];
    return a;
}

// One layer: returns the residual output and the head contribution.
std::pair<Signal, Signal> runLayer (const Layer& layer, const Signal& x, const Signal& c)
{
    const Film* f = layer.films;
    const Signal xIn = f[ConvPre].active ? modulate (f[ConvPre], x, c) : x;
    Signal z = convolve (layer.conv, xIn);
    if (f[ConvPost].active)
        z = modulate (f[ConvPost], z, c);
    const Signal cIn = f[MixinPre].active ? modulate (f[MixinPre], c, c) : c;
    Signal m = convolve (layer.mixin, cIn);
    if (f[MixinPost].active)
        m = modulate (f[MixinPost], m, c);
    Signal mixed = add (z, m);
    if (f[ActPre].active)
        mixed = modulate (f[ActPre], mixed, c);

    Signal a;
    if (layer.mode == "none")
        a = activate (layer.activation, mixed);
    else
    {
        // The top B rows take the primary activation and the remaining rows take the secondary
        // one.
        const Signal top (mixed.begin(), mixed.begin() + layer.B);
        const Signal bottom (mixed.begin() + layer.B, mixed.end());
        const Signal primary = activate (layer.activation, top);
        const Signal secondary = activate (layer.secondary, bottom);
        a = top;
        for (int r = 0; r < layer.B; ++r)
            for (std::size_t t = 0; t < framesOf (top); ++t)
                a[r][t] = layer.mode == "gated" ? primary[r][t] * secondary[r][t]
                                                : (1.0 - secondary[r][t]) * top[r][t] + secondary[r][t] * primary[r][t];
    }
    if (f[ActPost].active)
        a = modulate (f[ActPost], a, c);

    // Without layer1x1, the residual is the layer input unchanged.
    Signal residual = x;
    if (layer.hasLayer1x1)
    {
        Signal r = convolve (layer.layer1x1, a);
        if (f[Layer1x1Post].active)
            r = modulate (f[Layer1x1Post], r, c);
        residual = add (x, r);
    }
    // The head contribution is the activated rows, or the head1x1 output when head1x1 is active.
    Signal head = a;
    if (layer.hasHead1x1)
    {
        head = convolve (layer.head1x1, a);
        if (f[Head1x1Post].active)
            head = modulate (f[Head1x1Post], head, c);
    }
    return { residual, head };
}
} // namespace

Signal run_wavenet (const json& model, const Signal& input)
{
    const json& config = model.at ("config");
    const std::vector<float> weights = model.at ("weights").get<std::vector<float>>();
    Reader reader { weights };

    // With a condition model, the condition is that model's output for the same input. It reads
    // its own weights from its own document. Without one, the input itself is the condition.
    const Signal condition = config.contains ("condition_dsp") && ! config.at ("condition_dsp").is_null() ? run_wavenet (config.at ("condition_dsp"), input) : input;

    std::vector<Array> arrays;
    for (const auto& la : config.at ("layers"))
        arrays.push_back (readArray (la, reader));

    std::vector<Conv> headConvs;
    const bool withHead = config.contains ("head") && ! config.at ("head").is_null();
    if (withHead)
    {
        const json& head = config.at ("head");
        const std::vector<int> kernels = head.at ("kernel_sizes");
        // The first head convolution takes the last array's head rechannel width. Later ones take
        // the head's channels, and the last one outputs out_channels.
        int width = arrays.back().headRechannel.out;
        for (std::size_t k = 0; k < kernels.size(); ++k)
        {
            const int out = k + 1 == kernels.size() ? head.at ("out_channels").get<int>() : head.at ("channels").get<int>();
            headConvs.push_back (readConv (reader, width, out, kernels[k], 1, true, 1));
            width = head.at ("channels");
        }
    }
    // The head scale is the final weight.
    const double headScale = reader.next();
    if (reader.position != weights.size())
        throw std::runtime_error ("reference: weights left over");

    const std::size_t frames = framesOf (input);
    Signal arrayInput = input;
    Signal headOutput;
    for (std::size_t i = 0; i < arrays.size(); ++i)
    {
        const Array& array = arrays[i];
        const int headWidth = array.headRechannel.in;
        // The first array's head sum starts at zero. Each later array starts from the previous
        // array's head rechannel output, so their widths must match.
        Signal headSum = i == 0 ? Signal (headWidth, std::vector<double> (frames, 0.0)) : headOutput;
        Signal x = convolve (array.rechannel, arrayInput);
        for (const auto& layer : array.layers)
        {
            auto outputs = runLayer (layer, x, condition);
            headSum = add (headSum, outputs.second);
            x = std::move (outputs.first);
        }
        // The next array's input is this array's residual output.
        arrayInput = x;
        headOutput = convolve (array.headRechannel, headSum);
    }

    // The head scale is applied before the post-stack head. Each head convolution is preceded by
    // the head's activation.
    Signal y = headOutput;
    for (auto& row : y)
        for (auto& value : row)
            value *= headScale;
    if (withHead)
        for (const auto& conv : headConvs)
            y = convolve (conv, activate (config.at ("head").at ("activation"), y));
    return y;
}
} // namespace vorn::namref
