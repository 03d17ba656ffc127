#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// JUCE's string and XML code assume valid UTF-8: text from outside the program (saved
// states, names read from the file system) is checked before a juce::String is made of it.

// True when the bytes are well-formed UTF-8 over exactly this range (zero bytes included:
// they end a string but not the check). Stricter than JUCE's own check, which lets overlong
// forms through: JUCE decodes "\xf0\x80\x80\x80" as a zero character inside a string whose
// byte length says otherwise, and its string code then reads and writes out of bounds.
bool isValidUtf8 (const char* data, size_t size) noexcept;

// The text with every byte that does not belong to a well-formed UTF-8 sequence replaced by
// U+FFFD, for showing names that came from the file system.
juce::String utf8ReplacingBadBytes (const char* data, size_t size);
