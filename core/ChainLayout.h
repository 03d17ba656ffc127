#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// The vocabulary of the rig's arrangement: block types, lanes, the chain layout and
// its lock-free hand-off to the audio thread.

using BlockType = int;

enum Lane : int
{
    lanePre = 0,
    laneA = 1,
    laneB = 2,
    lanePost = 3
};

constexpr int numBlockTypes = 16;
constexpr int numLanes = 4;
constexpr int maxLaneLength = 16;

// Block type indices, in catalogue order.
namespace BlockTypes
{
enum : BlockType
{
    gate = 0, comp, oct, synth, env, pitch, grind, warm, fuzz, amp, nam, cab, eq, chorus, delay, reverb
};
}

struct BlockInfo
{
    const char* key;
    const char* title;
    const char* category;
    const char* description;
};

extern const std::array<BlockInfo, numBlockTypes> blockCatalogue;
extern const std::array<const char*, numLanes> laneKeys;
extern const char* const defaultChainSpec;

// A plain value: four lanes of at most sixteen block types, each type at most once.
struct ChainLayout
{
    std::array<std::int8_t, numLanes * maxLaneLength> blocks {};
    std::array<std::int32_t, numLanes> length {};

    std::int8_t at (int lane, int position) const noexcept { return blocks[(size_t) (lane * maxLaneLength + position)]; }
    std::int8_t& at (int lane, int position) noexcept { return blocks[(size_t) (lane * maxLaneLength + position)]; }
};

struct BlockPosition
{
    int lane = -1;
    int position = -1;
};

BlockPosition findBlock (const ChainLayout& layout, BlockType type) noexcept;
void removeBlock (ChainLayout& layout, BlockType type) noexcept;
void moveBlock (ChainLayout& layout, BlockType type, int lane, int position) noexcept;
bool compareChainLayouts (const ChainLayout& a, const ChainLayout& b) noexcept;

juce::String formatChainSpec (const ChainLayout& layout);
ChainLayout parseChainSpec (const juce::String& text);

juce::String blockPowerParamId (BlockType type);

using PackedChain = std::array<std::uint64_t, 5>;
PackedChain packChainLayout (const ChainLayout& layout) noexcept;
ChainLayout unpackChainLayout (const PackedChain& words) noexcept;

// Single-writer sequence lock. Readers never wait: a read that overlaps a write fails
// and the reader keeps the layout it had. The writers (message thread, host's state
// thread) are serialised by writerLock, which the audio thread never takes.
struct PublishedChain
{
    std::atomic<std::int32_t> sequence { 0 };
    std::array<std::atomic<std::uint64_t>, 5> words {};
    std::mutex writerLock;
};

void publishChainLayout (PublishedChain& published, const ChainLayout& layout);
bool readChainLayout (const PublishedChain& published, ChainLayout& out) noexcept;
