// JUCE's GIF reader, which decodes the drag-hand cursor at every tile drag. The pictures are
// written here: one with its data cut into one-byte blocks, so that codes run on from one block
// into the next, and pictures whose data ends early, as a damaged file's does. Built in the
// AddressSanitizer tree, where a read outside the reader's buffer fails.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int width = 4, height = 64;
const juce::uint32 colours[] = { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff };

// A picture of four colours, up to 255 x 255, whose data blocks (after the smallest code size,
// 2) are given.
std::vector<juce::uint8> gifWith (int w, int h, const std::vector<juce::uint8>& blocks)
{
    const auto wide = (juce::uint8) w, high = (juce::uint8) h;
    std::vector<juce::uint8> gif { 'G', 'I', 'F', '8', '9', 'a', wide, 0, high, 0, 0x81, 0, 0 };
    for (const auto colour : colours)
        gif.insert (gif.end(), { (juce::uint8) (colour >> 16), (juce::uint8) (colour >> 8), (juce::uint8) colour });
    gif.insert (gif.end(), { ',', 0, 0, 0, 0, wide, 0, high, 0, 0, 2 });
    gif.insert (gif.end(), blocks.begin(), blocks.end());
    return gif;
}

constexpr size_t blocksAt = 13 + 3 * 4 + 11;   // after the header, the colours, the picture's place and the code size

// Rows of 0 1 2 3 and 3 2 1 0 in turn.
int pixelAt (int x, int y) { return y % 2 == 0 ? x : 3 - x; }

// Codes three bits wide throughout (a clear code before every two pixels keeps the code table
// from growing), one byte to a block, then the empty block and the end of the file.
std::vector<juce::uint8> patternInOneByteBlocks()
{
    const int clear = 4, end = 5;
    std::vector<int> codes;
    for (int i = 0; i < width * height; ++i)
    {
        if (i % 2 == 0)
            codes.push_back (clear);
        codes.push_back (pixelAt (i % width, i / width));
    }
    codes.push_back (end);

    std::vector<juce::uint8> packed;
    int bits = 0;
    for (const int code : codes)
        for (int b = 0; b < 3; ++b, ++bits)
        {
            if (bits % 8 == 0)
                packed.push_back (0);
            packed.back() = (juce::uint8) (packed.back() | (((code >> b) & 1) << (bits % 8)));
        }

    std::vector<juce::uint8> blocks;
    for (const auto byte : packed)
        blocks.insert (blocks.end(), { 1, byte });
    blocks.insert (blocks.end(), { 0, ';' });
    return gifWith (width, height, blocks);
}
} // namespace

TEST (JuceGifReader, ReadsCodesAcrossBlocksAndStopsWhereTheDataEnds)
{
    const auto gif = patternInOneByteBlocks();
    const auto image = juce::ImageFileFormat::loadFrom (gif.data(), gif.size());
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), colours[pixelAt (x, y)]) << x << ", " << y;

    // Cut short: what was read is shown, and nothing outside the reader's buffer is read.
    const struct
    {
        const char* where;
        size_t length;
        bool firstPixelRead;
    } cuts[] = { { "inside the second block", blocksAt + 3, true },
                 { "after the first block", blocksAt + 2, true },
                 { "inside the first block", blocksAt + 1, false } };
    for (const auto& cut : cuts)
    {
        const auto shortened = juce::ImageFileFormat::loadFrom (gif.data(), cut.length);
        ASSERT_TRUE (shortened.isValid()) << cut.where;
        if (cut.firstPixelRead)
            EXPECT_EQ (shortened.getPixelAt (0, 0).getARGB(), colours[0]) << cut.where;
    }

    // A full block of zero bits (pixels of the first colour, whatever the code width), then a
    // block that breaks off, in a picture larger than the block holds: past the end of the data
    // the reader reads no further codes.
    std::vector<juce::uint8> blocks { 255 };
    blocks.resize (256, 0);
    blocks.insert (blocks.end(), { 255, 0, 0, 0 });
    const auto broken = gifWith (64, 64, blocks);
    const auto partly = juce::ImageFileFormat::loadFrom (broken.data(), broken.size());
    ASSERT_TRUE (partly.isValid());
    EXPECT_EQ (partly.getPixelAt (0, 0).getARGB(), colours[0]);
}
