/*
 * Formats parameter values as display text and reads typed text back into values. Display
 * functions use fixed decimals and switch units by size. Each typed-value reader first squeezes
 * the text, then readQuantity takes a leading number and leaves the rest as a unit. readInUnits
 * matches that unit against a table of names and scales. The mic position, split blend, switch and
 * choice readers try words first and then fall back to the number readers. Choices are matched by
 * whole text, then by a unique beginning of a word, then by the frequency they name.
 */
#include "core/Parameters.h"

#include <cmath>
#include <vector>

namespace
{
// Nearest integer, halves to the even neighbour (the default floating-point rounding).
int roundHalfEven (float value)
{
    // So 2.5 reads as 2 and 3.5 as 4, in every function below that rounds.
    return (int) std::nearbyint (value);
}

bool showsZero (const juce::String& digits)
{
    // True for texts made only of minus signs, zeros and points, such as "-0.0" or "0.00". Any
    // nonzero digit makes it false.
    return digits.containsOnly ("-0.");
}

// Fixed-point text. Range arithmetic leaves values such as -1e-7 at a control's zero,
// which must read "0.0", not "-0.0".
juce::String fixed (double value, int decimals)
{
    const juce::String text (value, decimals);
    return showsZero (text) ? text.removeCharacters ("-") : text;
}

juce::String signedPrefix (bool positive)
{
    return positive ? "+" : "";
}
} // namespace

juce::String amountToText (float value, int)
{
    return fixed (value, 1);
}

juce::String gainToText (float value, int)
{
    const auto digits = fixed (value, 1);
    // No plus sign when the shown digits are zero. For example, 0.03 shows "0.0 dB", 0.3 shows
    // "+0.3 dB", and -0.03 shows "0.0 dB" because fixed strips the minus.
    return signedPrefix (value > 0.04f && ! showsZero (digits)) + digits + " dB";
}

juce::String percentToText (float value, int)
{
    return juce::String (roundHalfEven (value)) + "%";
}

juce::String timeToText (float value, int)
{
    // Three bands: 8 shows "8.0 ms", 350 shows "350 ms", and 1500 is divided by 1000 to show "1.50
    // s".
    if (value < 10.0f)
        return fixed (value, 1) + " ms";

    if (value >= 1000.0f)
        return fixed ((double) value / 1000.0, 2) + " s";

    return juce::String (roundHalfEven (value)) + " ms";
}

juce::String frequencyToText (float value, int)
{
    if (value < 10.0f)
        return fixed (value, 2) + " Hz";

    if (value >= 1000.0f)
        return fixed ((double) value / 1000.0, value < 10000.0f ? 2 : 1) + " kHz";

    return juce::String (roundHalfEven (value)) + " Hz";
}

juce::String semitonesToText (float value, int)
{
    const int semitones = roundHalfEven (value);

    // Only exact multiples of 12 up to two octaves read as octaves. Other values show semitones: 7
    // gives "+7 st" and 0 gives "0 st".
    switch (semitones)
    {
        case 12: return "+1 oct";
        case -12: return "-1 oct";
        case 24: return "+2 oct";
        case -24: return "-2 oct";
        default: break;
    }

    return signedPrefix (semitones > 0) + juce::String (semitones) + " st";
}

juce::String centsToText (float value, int)
{
    // The 0.4 threshold keeps a plus off most values that round to zero: 0.3 gives "0 ct", while
    // 0.6 gives "+1 ct".
    return signedPrefix (value > 0.4f) + juce::String (roundHalfEven (value)) + " ct";
}

juce::String micPositionToText (float value, int)
{
    // Values below 15 read "Centre" and values above 85 read "Edge". Values in between show as a
    // rounded percent, for example 30 gives "30%".
    if (value < 15.0f)
        return "Centre";

    if (value > 85.0f)
        return "Edge";

    return juce::String (roundHalfEven (value)) + "%";
}

juce::String splitBlendToText (float value, int)
{
    const int a = roundHalfEven (value);
    // B's share comes from A's rounded share, so the two always sum to 100. For example, 60 gives
    // "A 60 / B 40".
    return "A " + juce::String (a) + " / B " + juce::String (100 - a);
}

//==============================================================================
// Typed values

namespace
{
// Lower case without white space, so that "1.00 kHz", "1.00khz" and " 1.00 KHZ " read
// alike. The minus sign of typeset text counts as a hyphen.
juce::String squeezed (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;
        result << (c == (juce::juce_wchar) 0x2212 ? (juce::juce_wchar) '-' : juce::CharacterFunctions::toLowerCase (c));
    }
    return result;
}

// A number at the start of a squeezed text and the unit text after it.
struct Quantity
{
    double number;
    juce::String unit;
};

std::optional<Quantity> readQuantity (const juce::String& squeezedText)
{
    auto p = squeezedText.getCharPointer();
    juce::String digits;
    // A plus sign is dropped and a minus sign kept, so "+3" and "3" give the same digits.
    if (*p == '-' || *p == '+')
    {
        if (*p == '-')
            digits << '-';
        ++p;
    }

    bool anyDigit = false, point = false;
    // Takes digits and at most one point, and stops at any other character, which begins the unit.
    // For example, "1.5s" gives digits "1.5" and unit "s". A text of "." alone has no digit and is
    // refused.
    for (;; ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
            anyDigit = true;
        else if (c == '.' && ! point)
            point = true;
        else
            break;
        digits << c;
    }

    if (! anyDigit)
        return std::nullopt;

    // JUCE's own reading, which does not depend on the host's locale.
    const double number = digits.getDoubleValue();
    if (! std::isfinite (number))
        return std::nullopt;

    // The unit is everything after the number, already squeezed, so "-2oct" leaves "oct".
    return Quantity { number, juce::String (p) };
}

struct Unit
{
    const char* name; // squeezed; "" for a bare number
    double scale;     // to the parameter's own units
};

std::optional<float> readInUnits (const juce::String& text, std::initializer_list<Unit> units)
{
    const auto quantity = readQuantity (squeezed (text));
    if (! quantity.has_value())
        return std::nullopt;

    // The unit must match a name exactly, and "" matches a bare number. For example, "8k" in the
    // frequency table gives 8 × 1000 = 8000.
    for (const auto& unit : units)
        if (quantity->unit == unit.name)
        {
            const double value = quantity->number * unit.scale;
            if (std::abs (value) > 1.0e30) // out of every range, and of float's
                return std::nullopt;
            return (float) value;
        }

    return std::nullopt;
}

// The positions where the words of a text begin.
std::vector<int> wordStarts (const juce::String& text)
{
    std::vector<int> starts;
    bool inWord = false;
    int index = 0;
    // Positions count characters rather than bytes, so they suit substring. For example, "4x10
    // Modern" gives {0, 5}.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++index)
    {
        const bool space = juce::CharacterFunctions::isWhitespace (*p);
        if (! space && ! inWord)
            starts.push_back (index);
        inWord = ! space;
    }
    return starts;
}
} // namespace

std::optional<float> textToAmount (const juce::String& text)
{
    return readInUnits (text, { { "", 1.0 } });
}

std::optional<float> textToGain (const juce::String& text)
{
    return readInUnits (text, { { "", 1.0 }, { "db", 1.0 } });
}

std::optional<float> textToPercent (const juce::String& text)
{
    return readInUnits (text, { { "", 1.0 }, { "%", 1.0 } });
}

std::optional<float> textToTime (const juce::String& text)
{
    // Times are returned in milliseconds: "1.5s" gives 1500 and a bare "350" gives 350.
    return readInUnits (text, { { "", 1.0 }, { "ms", 1.0 }, { "msec", 1.0 }, { "s", 1000.0 }, { "sec", 1000.0 } });
}

std::optional<float> textToFrequency (const juce::String& text)
{
    return readInUnits (text, { { "", 1.0 }, { "hz", 1.0 }, { "k", 1000.0 }, { "khz", 1000.0 } });
}

std::optional<float> textToSemitones (const juce::String& text)
{
    // Octaves scale by 12, so "-2 oct" gives -24 semitones.
    return readInUnits (text, { { "", 1.0 }, { "st", 1.0 }, { "semi", 1.0 }, { "semis", 1.0 }, { "semitone", 1.0 },
                                { "semitones", 1.0 }, { "oct", 12.0 }, { "octave", 12.0 }, { "octaves", 12.0 } });
}

std::optional<float> textToCents (const juce::String& text)
{
    return readInUnits (text, { { "", 1.0 }, { "ct", 1.0 }, { "cent", 1.0 }, { "cents", 1.0 } });
}

std::optional<float> textToMicPosition (const juce::String& text)
{
    const auto typed = squeezed (text);
    // Words are compared squeezed, so " CENTRE " matches. Anything else is read as a percent, for
    // example "30%" gives 30.
    if (typed == "centre" || typed == "center")
        return 0.0f;
    if (typed == "edge")
        return 100.0f;
    return textToPercent (text);
}

// Lane a's share: "A 60 / B 40", either half on its own ("A 60", "B 40"), "60/40", or a
// bare number. With both halves given, lane a's is the one the control sets.
std::optional<float> textToSplitBlend (const juce::String& text)
{
    const auto typed = squeezed (text);
    const int slash = typed.indexOfChar ('/');
    // A second slash makes the text name no value.
    if (slash >= 0 && typed.indexOfChar (slash + 1, '/') >= 0)
        return std::nullopt;

    struct Half
    {
        juce::juce_wchar lane;
        float share;
    };
    const auto readHalf = [] (juce::String half, juce::juce_wchar unnamedLane) -> std::optional<Half>
    {
        juce::juce_wchar lane = unnamedLane;
        // A leading a or b names the lane. Without one, the first half is lane a and the second
        // half is the lane the first did not name.
        if (half.startsWithChar ('a') || half.startsWithChar ('b'))
        {
            lane = half[0];
            half = half.substring (1);
        }
        const auto share = textToPercent (half);
        if (! share.has_value())
            return std::nullopt;
        return Half { lane, *share };
    };

    const auto first = readHalf (slash < 0 ? typed : typed.substring (0, slash), 'a');
    if (! first.has_value())
        return std::nullopt;
    // A single half gives lane a's share directly. For example, "B 40" gives 100 - 40 = 60, and
    // "60" gives 60.
    if (slash < 0)
        return first->lane == 'a' ? first->share : 100.0f - first->share;

    const auto second = readHalf (typed.substring (slash + 1), first->lane == 'a' ? 'b' : 'a');
    // Both halves naming the same lane is refused. "B40/A60" gives 60 from the second half, and
    // the other half's number is not checked against it.
    if (! second.has_value() || second->lane == first->lane)
        return std::nullopt;
    return first->lane == 'a' ? first->share : second->share;
}

std::optional<bool> textToSwitch (const juce::String& text)
{
    const auto typed = squeezed (text);
    for (const auto* on : { "on", "yes", "true" })
        if (typed == on)
            return true;
    for (const auto* off : { "off", "no", "false" })
        if (typed == off)
            return false;

    // As the switch shows a value: on from one half up.
    if (const auto number = readInUnits (text, { { "", 1.0 } }))
        return *number >= 0.5f;
    return std::nullopt;
}

std::optional<int> textToChoice (const juce::String& text, const juce::StringArray& choices)
{
    const auto typed = squeezed (text);
    // Blank or all-whitespace text names no choice.
    if (typed.isEmpty())
        return std::nullopt;

    // An exact match wins first, even when the typed text also begins another choice.
    for (int i = 0; i < choices.size(); ++i)
        if (squeezed (choices[i]) == typed)
            return i;

    // The beginning of one choice only; a lone sign or point begins nothing.
    if (! typed.containsAnyOf ("abcdefghijklmnopqrstuvwxyz0123456789"))
        return std::nullopt;
    // found holds the one matching choice. A different choice matching too makes the text
    // ambiguous and refused, while one choice matching through two of its words still counts.
    int found = -1;
    for (int i = 0; i < choices.size(); ++i)
        for (const int start : wordStarts (choices[i]))
            if (squeezed (choices[i].substring (start)).startsWith (typed))
            {
                if (found >= 0 && found != i)
                    return std::nullopt;
                found = i;
            }
    if (found >= 0)
        return found;

    // Last, "1600" or "1.6k" reads as 1600 and matches a choice such as "1.6 kHz" within a
    // relative 1e-4. Choices that name no frequency are skipped.
    if (const auto frequency = textToFrequency (text))
        for (int i = 0; i < choices.size(); ++i)
            if (const auto choiceFrequency = textToFrequency (choices[i]))
                if (std::abs (*choiceFrequency - *frequency) <= 1.0e-4f * *choiceFrequency)
                    return i;

    return std::nullopt;
}
