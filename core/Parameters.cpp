#include "core/Parameters.h"

#include <cmath>

namespace
{
// Nearest integer, halves to the even neighbour (the default floating-point rounding).
int roundHalfEven (float value)
{
    return (int) std::nearbyint (value);
}

bool showsZero (const juce::String& digits)
{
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
    return signedPrefix (value > 0.04f && ! showsZero (digits)) + digits + " dB";
}

juce::String percentToText (float value, int)
{
    return juce::String (roundHalfEven (value)) + "%";
}

juce::String timeToText (float value, int)
{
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
    return signedPrefix (value > 0.4f) + juce::String (roundHalfEven (value)) + " ct";
}

juce::String micPositionToText (float value, int)
{
    if (value < 15.0f)
        return "Centre";

    if (value > 85.0f)
        return "Edge";

    return juce::String (roundHalfEven (value)) + "%";
}

juce::String splitBlendToText (float value, int)
{
    const int a = roundHalfEven (value);
    return "A " + juce::String (a) + " / B " + juce::String (100 - a);
}
