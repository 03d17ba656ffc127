// Zero-latency, non-uniformly partitioned convolution: the first taps run directly,
// the rest in frequency-domain stages whose partitions double in size. The work of a
// later stage is spread over the samples of its next block, so the cost per sample
// stays bounded however long the impulse response is.

#include "nam/linear/linear.h"

#include <Eigen/Dense>

#include <algorithm>
#include <stdexcept>

namespace nam
{
namespace
{
using Complex = std::complex<float>;

// Same search as in SelectImplementation: the first row whose maximum receptive field is at least
// the given one.
const int* fftDispatchRow (int receptive_field)
{
    for (const auto& row : linear::linear_dispatch_table)
        if (row[0] >= receptive_field)
            return row;
    return nullptr;
}

// Plain loops on the interleaved floats: std::complex multiplication guards NaN/Inf
// through a library call, which costs more than the whole product here.
void multiplyAccumulate (Complex* accumulator, const Complex* input, const Complex* partition, int count)
{
    // std::complex<float> is laid out as two floats, real then imaginary, so the arrays can be
    // read as interleaved pairs; each step adds the complex product of x and h.
    auto* acc = reinterpret_cast<float*> (accumulator);
    const auto* x = reinterpret_cast<const float*> (input);
    const auto* h = reinterpret_cast<const float*> (partition);
    for (int k = 0; k < count; ++k)
    {
        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float hr = h[2 * k], hi = h[2 * k + 1];
        acc[2 * k] += xr * hr - xi * hi;
        acc[2 * k + 1] += xr * hi + xi * hr;
    }
}

int positiveModulo (std::int64_t position, int size)
{
    // C++ % keeps the sign of the dividend, so -3 mod 8 gives -3, which is lifted to 5. Stage
    // outputs can start at negative sample positions.
    const auto m = static_cast<int> (position % size);
    return m < 0 ? m + size : m;
}
} // namespace

void Linear::BuildFftState()
{
    const int* row = fftDispatchRow (receptive_field);
    if (row == nullptr)
        throw std::runtime_error ("No Linear FFT dispatch entry for receptive field");
    const int largestPartition = row[3];

    auto state = std::make_unique<linear::LinearFftState>();
    // The head, up to row[2] taps, runs as a direct convolution on each sample; when the response
    // is no longer than the head, it is the whole convolution.
    state->head_size = std::min (row[2], receptive_field);
    state->sample_counter = 0;

    reversed_heads.resize (current_irs.size());
    for (size_t m = 0; m < current_irs.size(); ++m)
    {
        const auto& ir = current_irs[m];
        reversed_heads[m].assign (ir.begin(), ir.begin() + state->head_size);
        std::reverse (reversed_heads[m].begin(), reversed_heads[m].end());
    }

    const int channelCount = ChannelCount();
    int largestBlock = state->head_size;

    // For 4096 taps (row 4096: head 128, largest partition 1024) the stages are 3 blocks of 128 at
    // offset 128, 2 of 256 at 512, 2 of 512 at 1024 and 2 of 1024 at 2048, ending at 4096. In this
    // example each stage after the first starts at least 2B - 1 taps in, leaving a full block of
    // samples to spread its work over before its first output is due.
    if (state->head_size < receptive_field)
    {
        std::int64_t offset = state->head_size;
        int block = state->head_size;
        while (offset < receptive_field)
        {
            // needed is the number of blocks of this size still required to cover the remaining
            // taps, rounded up.
            const auto needed = static_cast<int> ((receptive_field - offset + block - 1) / block);
            int partitions;
            // The first stage takes up to 3 head-sized blocks, later stages take 2 while the size
            // is still doubling, and the stage at the largest partition takes all the rest.
            if (state->stages.empty())
                partitions = std::min (needed, 3);
            else
                partitions = (block == largestPartition || needed < 2) ? needed : 2;

            state->stages.emplace_back();
            auto& stage = state->stages.back();
            stage.fft.SetFlag (Eigen::FFT<float>::HalfSpectrum);
            stage.offset = static_cast<int> (offset);
            stage.block_size = block;
            // Each block is zero-padded to twice its size so that the circular FFT product is a
            // linear convolution; a half-spectrum real FFT of 2B points has B + 1 bins.
            stage.fft_size = 2 * block;
            stage.bins = block + 1;
            stage.partitions = partitions;
            stage.first = state->stages.size() == 1;

            std::vector<float> scratch (static_cast<size_t> (stage.fft_size));
            stage.partition_spectra.resize (current_irs.size());
            for (size_t m = 0; m < current_irs.size(); ++m)
            {
                stage.partition_spectra[m].resize (static_cast<size_t> (partitions));
                for (int j = 0; j < partitions; ++j)
                {
                    std::fill (scratch.begin(), scratch.end(), 0.0f);
                    const std::int64_t start = offset + static_cast<std::int64_t> (j) * block;
                    // The last partition may be short or empty; its missing taps stay zero.
                    const auto count = std::min<std::int64_t> (block, receptive_field - start);
                    if (count > 0)
                        std::copy_n (current_irs[m].begin() + start, count, scratch.begin());
                    auto& spectrum = stage.partition_spectra[m][static_cast<size_t> (j)];
                    spectrum.assign (static_cast<size_t> (stage.bins), Complex());
                    stage.fft.fwd (spectrum.data(), scratch.data(), stage.fft_size);
                }
            }

            stage.channels.resize (static_cast<size_t> (channelCount));
            for (auto& channel : stage.channels)
            {
                channel.input_block.assign (static_cast<size_t> (stage.fft_size), 0.0f);
                channel.time_output.assign (static_cast<size_t> (stage.fft_size), 0.0f);
                channel.input_spectra.assign (static_cast<size_t> (partitions), std::vector<Complex> (static_cast<size_t> (stage.bins)));
                channel.accumulator.assign (static_cast<size_t> (stage.bins), Complex());
                // Later stages start half a block full of zeros, so their first block completes
                // after B/2 samples and its output position is negative. ClearFftState restores
                // the same value.
                channel.fill = stage.first ? 0 : block / 2;
            }

            // Plans and twiddle tables are made on first use; make them now, not on the
            // audio thread.
            std::vector<Complex> spectrum (static_cast<size_t> (stage.bins));
            std::fill (scratch.begin(), scratch.end(), 0.0f);
            stage.fft.fwd (spectrum.data(), scratch.data(), stage.fft_size);
            stage.fft.inv (scratch.data(), spectrum.data(), stage.fft_size);

            largestBlock = std::max (largestBlock, block);
            offset += static_cast<std::int64_t> (partitions) * block;
            if (block < largestPartition)
                block = std::min (largestPartition, 2 * block);
        }
    }

    // The output ring covers four of the largest blocks. Each stage adds its output ahead of the
    // current sample, and the reader zeroes each slot after use.
    state->ring_size = 4 * largestBlock;
    state->output_rings.assign (static_cast<size_t> (channelCount), std::vector<float> (static_cast<size_t> (state->ring_size), 0.0f));
    fft_state = std::move (state);
}

void Linear::ClearFftState()
{
    auto& state = *fft_state;
    // Clears only the per-channel state and leaves the partition spectra, which depend on the
    // responses alone; every counter goes back to its freshly built value.
    state.sample_counter = 0;
    for (auto& ring : state.output_rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& stage : state.stages)
        for (auto& channel : stage.channels)
        {
            std::fill (channel.input_block.begin(), channel.input_block.end(), 0.0f);
            for (auto& spectrum : channel.input_spectra)
                std::fill (spectrum.begin(), spectrum.end(), Complex());
            std::fill (channel.accumulator.begin(), channel.accumulator.end(), Complex());
            std::fill (channel.time_output.begin(), channel.time_output.end(), 0.0f);
            channel.fill = stage.first ? 0 : stage.block_size / 2;
            channel.next_slot = 0;
            channel.newest_slot = 0;
            channel.progress = 0;
            channel.remaining = 0;
            channel.output_position = 0;
            channel.pending = false;
        }
}

void Linear::AdvanceStageWork (int stageIndex, int channelIndex)
{
    auto& state = *fft_state;
    auto& stage = state.stages[static_cast<size_t> (stageIndex)];
    auto& channel = stage.channels[static_cast<size_t> (channelIndex)];
    if (! channel.pending)
        return;

    // The stage's work is one multiply-add per bin per partition. Each call does the remaining
    // work divided by the calls left, rounded up, so the work finishes on the last expected call,
    // and a count already used up counts as one. For 2 partitions of 513 bins over 512 calls, the
    // first call does ceil(1026 / 512) = 3.
    const auto bins = static_cast<std::uint64_t> (stage.bins);
    const std::uint64_t total = static_cast<std::uint64_t> (stage.partitions) * bins;
    const std::uint64_t remaining = static_cast<std::uint64_t> (std::max (1, channel.remaining));
    const std::uint64_t target = std::min (total, channel.progress + (total - channel.progress + remaining - 1) / remaining);
    const auto& spectra = stage.partition_spectra[static_cast<size_t> (ImpulseResponseOf (channelIndex))];

    while (channel.progress < target)
    {
        const auto partition = static_cast<int> (channel.progress / bins);
        const auto bin = static_cast<int> (channel.progress % bins);
        const auto count = static_cast<int> (std::min<std::uint64_t> (bins - static_cast<std::uint64_t> (bin), target - channel.progress));
        // Partition p pairs with the input spectrum p blocks older than the newest, found by
        // stepping back around the slot ring. This sum over partitions is the stage's share of the
        // convolution.
        int slot = channel.newest_slot - partition;
        if (slot < 0)
            slot += stage.partitions;
        multiplyAccumulate (channel.accumulator.data() + bin, channel.input_spectra[static_cast<size_t> (slot)].data() + bin,
                            spectra[static_cast<size_t> (partition)].data() + bin, count);
        channel.progress += static_cast<std::uint64_t> (count);
    }
    channel.remaining -= 1;

    // The inverse FFT runs only once every product is summed. Its first 2B - 1 samples are then
    // overlap-added into the output ring, starting at the block's first sample time plus the stage
    // offset and wrapping at the ring's end.
    if (channel.progress < total)
        return;

    stage.fft.inv (channel.time_output.data(), channel.accumulator.data(), stage.fft_size);
    auto& ring = state.output_rings[static_cast<size_t> (channelIndex)];
    const int ringSize = state.ring_size;
    const int length = stage.fft_size - 1;
    int position = positiveModulo (channel.output_position + stage.offset, ringSize);
    const float* source = channel.time_output.data();
    for (int done = 0; done < length;)
    {
        const int run = std::min (length - done, ringSize - position);
        Eigen::Map<Eigen::VectorXf> (ring.data() + position, run) += Eigen::Map<const Eigen::VectorXf> (source + done, run);
        done += run;
        position = 0;
    }
    channel.pending = false;
}

void Linear::ProcessPartitionedFft (double** output, int num_frames)
{
    auto& state = *fft_state;
    const int head = state.head_size;
    const int stageCount = static_cast<int> (state.stages.size());

    for (int n = 0; n < num_frames; ++n)
    {
        const std::int64_t s = state.sample_counter;
        for (int c = 0; c < out_channels; ++c)
            output[c][n] = static_cast<double> (biases[static_cast<size_t> (c)]);

        for (int i = 0; i < ChannelCount(); ++i)
        {
            // Pending stage work advances by one share on each sample, before the ring slot is
            // read.
            for (int st = 0; st < stageCount; ++st)
                AdvanceStageWork (st, i);

            float fromStages = 0.0f;
            if (state.ring_size > 0)
            {
                // Reading and zeroing slot s mod ring_size collects every stage's contribution for
                // sample s and frees the slot for reuse when the ring wraps.
                float& slot = state.output_rings[static_cast<size_t> (i)][static_cast<size_t> (positiveModulo (s, state.ring_size))];
                fromStages = slot;
                slot = 0.0f;
            }

            const float* ring = input_buffers[static_cast<size_t> (InputOf (i))].data();
            const int position = input_buffer_offset + n;
            float headSum = 0.0f;
            if (head > 0)
            {
                const auto& reversed = reversed_heads[static_cast<size_t> (ImpulseResponseOf (i))];
                // Dot product of the reversed head taps with the last head samples, the newest
                // being at position; together with the stages, this covers every tap with no added
                // latency.
                headSum = Eigen::Map<const Eigen::VectorXf> (reversed.data(), head)
                              .dot (Eigen::Map<const Eigen::VectorXf> (ring + position - head + 1, head));
            }
            output[OutputOf (i)][n] += static_cast<double> (headSum + fromStages);

            const float sample = ring[position];
            for (int st = 0; st < stageCount; ++st)
            {
                auto& stage = state.stages[static_cast<size_t> (st)];
                auto& channel = stage.channels[static_cast<size_t> (i)];
                channel.input_block[static_cast<size_t> (channel.fill)] = sample;
                // A stage's block fills one sample at a time; the rest of this loop runs only when
                // the block is full.
                if (++channel.fill < stage.block_size)
                    continue;

                channel.newest_slot = channel.next_slot;
                stage.fft.fwd (channel.input_spectra[static_cast<size_t> (channel.newest_slot)].data(), channel.input_block.data(),
                               stage.fft_size);
                std::fill (channel.accumulator.begin(), channel.accumulator.end(), Complex());
                channel.progress = 0;
                // The first stage's output is due on the very next sample, so it finishes its work
                // now; later stages spread theirs over their next block of samples.
                channel.remaining = stage.first ? 1 : stage.block_size;
                channel.next_slot = (channel.next_slot + 1) % stage.partitions;
                // The block's first sample was taken at s - B + 1, the time from which its
                // convolution output starts.
                channel.output_position = s - stage.block_size + 1;
                channel.pending = true;
                // Only the lower half is cleared; the upper half is the zero padding and is never
                // written.
                std::fill_n (channel.input_block.begin(), stage.block_size, 0.0f);
                if (stage.first)
                    AdvanceStageWork (st, i);
                channel.fill = 0;
            }
        }
        state.sample_counter += 1;
    }
}
} // namespace nam
