#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

// Text that comes from outside the program (files, saved state, file names, messages of
// libraries quoting what they read) is checked before it becomes a juce::String: JUCE's
// string classes take it for granted that their bytes are well-formed UTF-8.
namespace vorn
{
namespace detail
{
// Length of the well-formed UTF-8 sequence at p[0] (1 to 4), or 0 when it is not one:
// a NUL byte, a stray continuation byte, a truncated or overlong sequence, a UTF-16
// surrogate or a code point above U+10FFFF.
inline std::size_t utf8SequenceLength (const std::uint8_t* p, std::size_t available) noexcept
{
    const auto c = p[0];
    if (c == 0)
        return 0;
    if (c < 0x80)
        return 1;

    std::size_t length;
    std::uint32_t code, lowest;
    if ((c & 0xe0) == 0xc0)      { length = 2; code = c & 0x1fu; lowest = 0x80; }
    else if ((c & 0xf0) == 0xe0) { length = 3; code = c & 0x0fu; lowest = 0x800; }
    else if ((c & 0xf8) == 0xf0) { length = 4; code = c & 0x07u; lowest = 0x10000; }
    else                         return 0;

    if (length > available)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[k] & 0x3fu);
    }
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}
} // namespace detail

// True when the whole byte range is well-formed UTF-8 without NUL bytes.
inline bool isValidUtf8 (const void* data, std::size_t size) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    for (std::size_t i = 0; i < size;)
    {
        const auto n = detail::utf8SequenceLength (p + i, size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace detail
{
// Bytes already known to be well-formed UTF-8 as a juce::String.
inline juce::String checkedText (const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*> (data);
    return juce::String (juce::CharPointer_UTF8 (p), juce::CharPointer_UTF8 (p + size));
}
} // namespace detail

// Outside bytes as text, or nothing when they are not well-formed UTF-8.
inline std::optional<juce::String> textFromOutside (const void* data, std::size_t size)
{
    if (size == 0)
        return juce::String();
    if (data == nullptr || ! isValidUtf8 (data, size))
        return std::nullopt;
    return detail::checkedText (data, size);
}

// A file's bytes as text: the same, with a UTF-8 byte-order mark at the start dropped.
inline std::optional<juce::String> fileTextFromOutside (const void* data, std::size_t size)
{
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
        return textFromOutside (static_cast<const char*> (data) + 3, size - 3);
    return textFromOutside (data, size);
}

// Outside bytes as text to show: every byte that is not part of a well-formed sequence
// becomes U+FFFD.
inline juce::String textFromOutsideReplacing (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    if (isValidUtf8 (data, size))
        return detail::checkedText (data, size);

    const auto* p = static_cast<const std::uint8_t*> (data);
    std::string repaired;
    repaired.reserve (size + 16);
    for (std::size_t i = 0; i < size;)
    {
        if (const auto n = detail::utf8SequenceLength (p + i, size - i); n > 0)
        {
            repaired.append (reinterpret_cast<const char*> (p + i), n);
            i += n;
        }
        else
        {
            repaired.append ("\xef\xbf\xbd");
            ++i;
        }
    }
    return detail::checkedText (repaired.data(), repaired.size()); // well-formed by construction
}

inline juce::String textFromOutsideReplacing (const std::string& bytes)
{
    return textFromOutsideReplacing (bytes.data(), bytes.size());
}

// A juce::String whose bytes came from outside unchecked (for example a file name the
// operating system handed to JUCE), made safe to show.
inline juce::String repairedText (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return textFromOutsideReplacing (bytes, std::strlen (bytes));
}

// The file name a path ends in, without its extension, made safe to show: the path may
// hold a name the file system gave JUCE unchecked.
inline juce::String displayFileName (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (repairedText (path)).getFileNameWithoutExtension();
}
} // namespace vorn
