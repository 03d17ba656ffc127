/*
 * Checks and repairs UTF-8 byte ranges. sequenceLength measures the well-formed sequence that
 * starts at a position. Both public functions step through the range by those lengths: isValidUtf8
 * stops at the first bad byte, and utf8ReplacingBadBytes swaps each bad byte for U+FFFD and goes
 * on.
 */
#include "core/Utf8Text.h"

#include <string>

namespace
{
// Length of the well-formed sequence (RFC 3629: shortest form, no surrogates, at most
// U+10FFFF) that starts at `at`, or 0 when none does.
size_t sequenceLength (const unsigned char* bytes, size_t at, size_t size) noexcept
{
    const unsigned char lead = bytes[at];
    if (lead < 0x80)
        return 1;

    size_t length;
    // Lead bytes E0, ED, F0 and F4 narrow this range to exclude overlong forms, surrogates and
    // values above U+10FFFF; e.g. E0 80 80 fails because 80 is below A0.
    unsigned char low = 0x80, high = 0xbf; // allowed range of the first continuation byte
    if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
    else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
    else if (lead == 0xed)                 { length = 3; high = 0x9f; }
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0)                 { length = 4; low = 0x90; }
    else if (lead == 0xf4)                 { length = 4; high = 0x8f; }
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else                                   return 0;

    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // gives 0 instead of reading past size.
    if (size - at < length || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((bytes[at + i] & 0xc0) != 0x80)
            return 0;
    return length;
}
} // namespace

bool isValidUtf8 (const char* data, size_t size) noexcept
{
    // A null pointer counts as valid only for an empty range.
    if (data == nullptr)
        return size == 0;

    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    for (size_t at = 0; at < size;)
    {
        const auto length = sequenceLength (bytes, at, size);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

juce::String utf8ReplacingBadBytes (const char* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    std::string clean;
    clean.reserve (size);

    for (size_t at = 0; at < size;)
    {
        if (const auto length = sequenceLength (bytes, at, size))
        {
            clean.append (data + at, length);
            at += length;
        }
        else
        {
            clean.append ("\xef\xbf\xbd"); // U+FFFD REPLACEMENT CHARACTER
            // Only one byte is skipped, so a good sequence right after a bad byte survives; e.g.
            // C3 41 gives U+FFFD then "A".
            ++at;
        }
    }

    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}
