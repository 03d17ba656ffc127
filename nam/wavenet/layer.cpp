/*
 * Builds and runs one WaveNet layer on frame blocks whose rows are channels and whose columns are
 * frames, along with the condition-driven FiLM stage and the two activations that fold 2B rows
 * into B. A layer is built from WaveNetLayerParams. SetWeights then reads its part of one flat
 * weight stream, and SetMaxBufferSize sizes every scratch matrix before Process runs. Process
 * sends the input through the dilated convolution, adds a 1x1 mix of the condition and activates
 * the sum. It leaves a residual output for the next layer and a head output that the array sums.
 * CountWeights mirrors the constructor's shapes so the weight count is known without building a
 * layer.
 */
#include "nam/wavenet/layer.h"

#include <stdexcept>
#include <string>

namespace nam
{
namespace wavenet
{
// The projection gives width scale rows, followed by width shift rows when shift is set; e.g.
// width 16 with shift makes a 32-row Conv1x1 over the condition.
FiLM::FiLM (int condition_size, int width_, bool shift_, int groups)
    : scale_shift (condition_size, shift_ ? 2 * width_ : width_, true, groups), width (width_), shift (shift_)
{
}

// Counts the same Conv1x1 shape the constructor builds, with output rows doubled under shift, so
// the count and the built layer stay in step.
long long FiLM::CountWeights (long long condition_size, long long width, bool shift, long long groups)
{
    return Conv1x1::CountWeights (condition_size, shift ? 2 * width : width, true, groups);
}

// Process writes only the first num_frames columns, so num_frames must not exceed the size given
// here.
void FiLM::SetMaxBufferSize (int max_buffer_size)
{
    scale_shift.SetMaxBufferSize (max_buffer_size);
    output.resize (width, max_buffer_size);
}

// Only the condition is projected; x is multiplied element-wise by the top width rows and, with
// shift, offset by the bottom width rows. E.g. scale 2, shift -1 and x 0.5 give 0.
void FiLM::Process (const ConstFrames& x, const ConstFrames& condition, int num_frames)
{
    scale_shift.Process (condition, num_frames);
    const auto& s = scale_shift.output;
    auto out = output.leftCols (num_frames);
    if (shift)
        out.array() = s.topRows (width).leftCols (num_frames).array() * x.leftCols (num_frames).array()
                      + s.bottomRows (width).leftCols (num_frames).array();
    else
        out.array() = s.topRows (width).leftCols (num_frames).array() * x.leftCols (num_frames).array();
}

void FiLM::ProcessInPlace (Frames x, const ConstFrames& condition, int num_frames)
{
    // Process writes into the separate output matrix, so x is fully read before the copy back
    // overwrites it.
    Process (x, condition, num_frames);
    x.leftCols (num_frames) = output.leftCols (num_frames);
}

// ---------------------------------------------------------------------------

GatingActivation::GatingActivation (std::shared_ptr<activations::Activation> primary_, std::shared_ptr<activations::Activation> secondary_, int channels_)
    : primary (std::move (primary_)), secondary (std::move (secondary_)), channels (channels_)
{
    // channels is the half height B; the input given to Apply must carry 2B rows.
    if (channels <= 0)
        throw std::invalid_argument ("GatingActivation: number of input channels must be positive");
    // One column lets the object be used before its owner calls SetMaxBufferSize; any larger block
    // needs that resize first.
    SetMaxBufferSize (1);
}

void GatingActivation::SetMaxBufferSize (int max_buffer_size)
{
    primary_scratch.resize (channels, max_buffer_size);
    secondary_scratch.resize (channels, max_buffer_size);
}

// The activations are element-wise (per row at most), so the whole block is done at
// once; the input is read completely before the output, which may overlap it.
void GatingActivation::Apply (const ConstFrames& input, Frames output)
{
    const auto frames = input.cols();
    auto p = primary_scratch.leftCols (frames);
    auto s = secondary_scratch.leftCols (frames);
    // These copies into scratch are what let output alias the input's top half, as
    // WaveNetLayer::Process does.
    p = input.topRows (channels);
    s = input.bottomRows (channels);
    primary->Apply (Frames (p));
    secondary->Apply (Frames (s));
    // The activated top half is gated by the activated bottom half; e.g. a primary result of 0.5
    // and a secondary result of 0.8 give 0.4.
    output.leftCols (frames).array() = s.array() * p.array();
}

BlendedActivation::BlendedActivation (std::shared_ptr<activations::Activation> primary_, std::shared_ptr<activations::Activation> secondary_, int channels_)
    : primary (std::move (primary_)), secondary (std::move (secondary_)), channels (channels_)
{
    // One column until SetMaxBufferSize, as for GatingActivation.
    SetMaxBufferSize (1);
}

void BlendedActivation::SetMaxBufferSize (int max_buffer_size)
{
    primary_scratch.resize (channels, max_buffer_size);
    secondary_scratch.resize (channels, max_buffer_size);
    raw_scratch.resize (channels, max_buffer_size);
}

void BlendedActivation::Apply (const ConstFrames& input, Frames output)
{
    const auto frames = input.cols();
    auto raw = raw_scratch.leftCols (frames);
    auto p = primary_scratch.leftCols (frames);
    auto alpha = secondary_scratch.leftCols (frames);
    // raw keeps the unactivated top half, because p is activated in place and the blend needs
    // both.
    raw = input.topRows (channels);
    p = raw;
    alpha = input.bottomRows (channels);
    primary->Apply (Frames (p));
    secondary->Apply (Frames (alpha));
    // Interpolates by alpha: alpha 0.25, raw 2 and activated 1.5 give 0.75*2 + 0.25*1.5 = 1.875;
    // alpha 0 passes raw through and alpha 1 gives the activated value.
    output.leftCols (frames).array() = (1.0f - alpha.array()) * raw.array() + alpha.array() * p.array();
}

// ---------------------------------------------------------------------------

namespace
{
// Rows made by the convolution and the input mixin: B without gating, 2B with either gating mode;
// e.g. bottleneck 8 with gating gives 16.
int gatedRows (const WaveNetLayerParams& p) { return p.gating_mode == GatingMode::NONE ? p.bottleneck : 2 * p.bottleneck; }
} // namespace

long long WaveNetLayer::CountWeights (const WaveNetLayerParams& p)
{
    const long long C = p.channels, B = p.bottleneck, S = p.condition_size, GB = gatedRows (p);
    const long long headOut = p.head1x1.out_channels;
    // The convolution carries a bias and the input mixin does not, matching the constructor.
    long long count = Conv1D::CountWeights (C, GB, p.kernel_size, true, p.groups_input);
    count += Conv1x1::CountWeights (S, GB, false, p.groups_input_mixin);
    if (p.layer1x1.active)
        count += Conv1x1::CountWeights (B, C, true, p.layer1x1.groups);
    if (p.head1x1.active)
        count += Conv1x1::CountWeights (B, headOut, true, p.head1x1.groups);

    // Each FiLM is counted at the width of the signal it modulates; the two post-1x1 FiLMs count
    // only when their 1x1 exists.
    auto film = [&] (const FiLMParams& f, long long width, bool allowed = true)
    {
        if (f.active && allowed)
            count += FiLM::CountWeights (S, width, f.shift, f.groups);
    };
    film (p.conv_pre_film, C);
    film (p.conv_post_film, GB);
    film (p.input_mixin_pre_film, S);
    film (p.input_mixin_post_film, GB);
    film (p.activation_pre_film, GB);
    film (p.activation_post_film, B);
    film (p.layer1x1_post_film, C, p.layer1x1.active);
    film (p.head1x1_post_film, headOut, p.head1x1.active);
    return count;
}

WaveNetLayer::WaveNetLayer (const WaveNetLayerParams& p)
    : input_mixin (p.condition_size, gatedRows (p), false, p.groups_input_mixin)
{
    const int C = p.channels, B = p.bottleneck, S = p.condition_size, GB = gatedRows (p);
    conv.SetSize (C, GB, p.kernel_size, true, p.dilation, p.groups_input);
    activation = create_activation (p.activation);
    gating_mode = p.gating_mode;
    bottleneck = B;

    if (p.layer1x1.active)
        layer1x1 = std::make_unique<Conv1x1> (B, C, true, p.layer1x1.groups);
    else
    {
        // With layer1x1 off, bottleneck must equal channels; e.g. channels 16 with bottleneck 8
        // throws here.
        if (C != B)
            throw std::invalid_argument ("When layer1x1.active is false, bottleneck (" + std::to_string (B) + ") must equal channels (" + std::to_string (C) + ")");
        if (p.layer1x1_post_film.active)
            throw std::invalid_argument ("layer1x1_post_film cannot be active when layer1x1 is not active");
    }

    if (p.head1x1.active)
        head1x1 = std::make_unique<Conv1x1> (B, p.head1x1.out_channels, true, p.head1x1.groups);
    else if (p.head1x1_post_film.active)
        throw std::invalid_argument ("Do not use post-head 1x1 FiLM if there is no head 1x1");

    // With no gating and no head 1x1, the activated mixed matrix already is the B-row head signal,
    // so HeadOutput returns it and Process never copies into head_out.
    head_is_mixed = gating_mode == GatingMode::NONE && ! p.head1x1.active;

    // Only the object that matches gating_mode is built, and it shares the primary activation
    // instance with the ungated path.
    if (gating_mode == GatingMode::GATED)
        gating_activation = std::make_unique<GatingActivation> (activation, create_activation (p.secondary_activation), B);
    else if (gating_mode == GatingMode::BLENDED)
        blended_activation = std::make_unique<BlendedActivation> (activation, create_activation (p.secondary_activation), B);

    // A null activation throws here, before any Process call could use it.
    if (activation == nullptr)
        throw std::invalid_argument ("WaveNet layer: unsupported activation");

    // Returns null for an inactive FiLM or one whose 1x1 is absent; Process tests each pointer to
    // skip that stage.
    auto film = [S] (const FiLMParams& f, int width, bool allowed = true) -> std::unique_ptr<FiLM>
    {
        if (! f.active || ! allowed)
            return nullptr;
        return std::make_unique<FiLM> (S, width, f.shift, f.groups);
    };
    conv_pre_film = film (p.conv_pre_film, C);
    conv_post_film = film (p.conv_post_film, GB);
    input_mixin_pre_film = film (p.input_mixin_pre_film, S);
    input_mixin_post_film = film (p.input_mixin_post_film, GB);
    activation_pre_film = film (p.activation_pre_film, GB);
    activation_post_film = film (p.activation_post_film, B);
    layer1x1_post_film = film (p.layer1x1_post_film, C, layer1x1 != nullptr);
    head1x1_post_film = film (p.head1x1_post_film, p.head1x1.out_channels, head1x1 != nullptr);
}

void WaveNetLayer::SetWeights (const float*& weights)
{
    // weights is advanced block by block: convolution, input mixin, layer1x1, head1x1, then the
    // FiLMs in the listed order. Reordering these calls changes which floats each block reads.
    conv.SetWeights (weights);
    input_mixin.SetWeights (weights);
    if (layer1x1)
        layer1x1->SetWeights (weights);
    if (head1x1)
        head1x1->SetWeights (weights);
    for (auto* film : { &conv_pre_film, &conv_post_film, &input_mixin_pre_film, &input_mixin_post_film, &activation_pre_film,
                        &activation_post_film, &layer1x1_post_film, &head1x1_post_film })
        if (*film)
            (*film)->SetWeights (weights);
}

void WaveNetLayer::SetMaxBufferSize (int n)
{
    conv.SetMaxBufferSize (n);
    input_mixin.SetMaxBufferSize (n);
    // mixed holds the GB rows of the convolution's output.
    mixed.resize (conv.GetOutChannels(), n);
    if (layer1x1)
        layer1x1->SetMaxBufferSize (n);
    residual_out.resize (conv.GetInChannels(), n);
    // Zeroed rather than only resized; its rows are the head1x1 width or B, matching
    // LayerArrayParams::HeadWidth.
    head_out.setZero (head1x1 ? head1x1->GetOutChannels() : bottleneck, n);
    if (head1x1)
        head1x1->SetMaxBufferSize (n);
    if (gating_activation)
        gating_activation->SetMaxBufferSize (n);
    if (blended_activation)
        blended_activation->SetMaxBufferSize (n);
    for (auto* film : { &conv_pre_film, &conv_post_film, &input_mixin_pre_film, &input_mixin_post_film, &activation_pre_film,
                        &activation_post_film, &layer1x1_post_film, &head1x1_post_film })
        if (*film)
            (*film)->SetMaxBufferSize (n);
}

void WaveNetLayer::Process (const ConstFrames& x, const ConstFrames& c, int n)
{
    if (conv_pre_film)
    {
        // The pre-FiLM writes into its own output, so x stays unchanged for the residual sum at
        // the end.
        conv_pre_film->Process (x, c, n);
        conv.Process (conv_pre_film->output, n);
    }
    else
        conv.Process (x, n);
    if (conv_post_film)
        conv_post_film->ProcessInPlace (conv.output, c, n);

    if (input_mixin_pre_film)
    {
        // The condition is both the modulated signal and the modulator here, which is why this
        // FiLM has width S.
        input_mixin_pre_film->Process (c, c, n);
        input_mixin.Process (input_mixin_pre_film->output, n);
    }
    else
        input_mixin.Process (c, n);
    if (input_mixin_post_film)
        input_mixin_post_film->ProcessInPlace (input_mixin.output, c, n);

    // Both terms have GB rows, so the element-wise sum is well formed.
    mixed.leftCols (n) = conv.output.leftCols (n) + input_mixin.output.leftCols (n);
    if (activation_pre_film)
        activation_pre_film->ProcessInPlace (mixed, c, n);

    // The activated signal: all of mixed without gating, its top B rows with it.
    Frames activated = gating_mode == GatingMode::NONE ? Frames (mixed) : Frames (mixed.topRows (bottleneck));
    // Ungated, the activation runs in place on all of mixed. Gated modes read both halves of mixed
    // and write B rows into its top half, which is allowed because the activation classes copy
    // their input first.
    if (gating_mode == GatingMode::NONE)
        activation->Apply (mixed.leftCols (n));
    else if (gating_activation)
        gating_activation->Apply (mixed.leftCols (n), activated.leftCols (n));
    else
        blended_activation->Apply (mixed.leftCols (n), activated.leftCols (n));

    if (activation_post_film)
        activation_post_film->ProcessInPlace (activated, c, n);
    if (layer1x1)
    {
        layer1x1->Process (activated, n);
        if (layer1x1_post_film)
            layer1x1_post_film->ProcessInPlace (layer1x1->output, c, n);
    }

    // head_out is filled from head1x1, or from the activated top rows when gated; the ungated case
    // is served by mixed through HeadOutput.
    if (head1x1)
    {
        head1x1->Process (activated, n);
        if (head1x1_post_film)
            head1x1_post_film->ProcessInPlace (head1x1->output, c, n);
        head_out.leftCols (n) = head1x1->output.leftCols (n);
    }
    else if (gating_mode != GatingMode::NONE)
        head_out.leftCols (n) = mixed.topRows (bottleneck).leftCols (n);

    // Without layer1x1 the input passes on unchanged; its activated signal reaches
    // only the head sum.
    if (layer1x1)
        residual_out.leftCols (n) = x.leftCols (n) + layer1x1->output.leftCols (n);
    else
        residual_out.leftCols (n) = x.leftCols (n);
}
} // namespace wavenet
} // namespace nam
