/*
 * Turns capture text into the string kept in saved state and back. Encoding compresses the UTF-8
 * bytes and writes them in base 64. Decoding checks the string's shape, declared size and
 * characters before inflating anything, stops inflating at the capture size limit, and hands the
 * bytes to captureTextFromBytes.
 */
#include "capture/CaptureData.h"

#include "capture/Capture.h"

#include <algorithm>

std::optional<juce::String> encodeCaptureData (const juce::String& text, const BuildCancelled& cancelled)
{
    constexpr size_t chunk = 1 << 20;
    const char* bytes = text.toRawUTF8();
    const size_t size = text.getNumBytesAsUTF8();

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, 9);
        for (size_t done = 0; done < size; done += chunk)
        {
            // Checked before each 1 MiB piece, so a cancel takes effect within one piece's
            // compression.
            if (cancelled && cancelled())
                return std::nullopt;
            zip.write (bytes + done, std::min (chunk, size - done));
        }
        // The inner scope destroys the compressor before its output block is read.
        zip.flush();
    }
    return compressed.getMemoryBlock().toBase64Encoding();
}

juce::String encodeCaptureData (const juce::String& text)
{
    // With no cancel callback the other overload never returns nothing, so this dereference always
    // has a value.
    return *encodeCaptureData (text, {});
}

namespace
{
bool isBase64Character (juce::juce_wchar c)
{
    // JUCE's alphabet: '.', '0'-'9', 'A'-'Z', 'a'-'z', '+' (see MemoryBlock::toBase64Encoding).
    return c == '.' || c == '+' || juce::CharacterFunctions::isLetterOrDigit (c);
}
} // namespace

bool decodeCaptureData (const juce::String& encoded, juce::String& text, juce::String& error)
{
    // Cleared first, so every failure leaves text empty; an empty string decodes to no text and
    // succeeds.
    text = {};
    if (encoded.isEmpty())
        return true;

    const int dot = encoded.indexOfChar ('.');
    const auto countText = encoded.substring (0, dot);
    // indexOfChar gives -1 when there is no dot. Allowing at most 12 digits keeps the count well
    // inside a 64-bit value.
    if (dot <= 0 || dot > 12 || ! countText.containsOnly ("0123456789"))
    {
        error = "the data is damaged";
        return false;
    }

    // Compressed capture text is never longer than the text limit plus zlib's overhead.
    const auto declared = countText.getLargeIntValue();
    if (declared > kMaxCaptureBytes + kMaxCaptureBytes / 1000 + 1024)
    {
        error = "That file is too big to be a NAM capture";
        return false;
    }

    juce::int64 characters = 0;
    for (auto p = encoded.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
    {
        if (! isBase64Character (*p))
        {
            error = "the data is damaged";
            return false;
        }
        ++characters;
    }
    // Each base-64 character carries 6 bits, so 3 bytes need (24+5)/6 = 4 characters and 4 bytes
    // need (32+5)/6 = 6.
    if (characters != (declared * 8 + 5) / 6)
    {
        error = "the data is damaged";
        return false;
    }

    juce::MemoryBlock compressed;
    if (! compressed.fromBase64Encoding (encoded))
    {
        error = "the data is damaged";
        return false;
    }

    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream inflated;

    char chunk[65536];
    for (;;)
    {
        const int got = inflater.read (chunk, (int) sizeof (chunk));
        if (got <= 0)
            break;
        // Checked before each write, so no more than the limit is ever held, whatever the
        // compressed stream would expand to.
        if ((juce::int64) inflated.getDataSize() + got > kMaxCaptureBytes)
        {
            error = "That file is too big to be a NAM capture";
            return false;
        }
        inflated.write (chunk, (size_t) got);
    }

    if (inflated.getDataSize() == 0)
    {
        error = "the data is damaged";
        return false;
    }

    auto decoded = captureTextFromBytes (inflated.getData(), inflated.getDataSize());
    if (! decoded.has_value())
    {
        error = "the capture's text is not UTF-8";
        return false;
    }
    text = std::move (*decoded);
    return true;
}
