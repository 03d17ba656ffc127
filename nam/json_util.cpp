/*
 * Converts JSON values from model configurations into int and float with range checks, raising a
 * std::runtime_error that names the key when a value does not fit. The read_ helpers look a key up
 * and pass its value through these converters, either requiring the key or returning a fallback
 * when it is absent.
 */
#include "nam/json_util.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace nam
{
int json_to_int (const json& value, const std::string& what)
{
    bool inRange = true;
    if (value.is_number_float())
    {
        const double number = value.get<double>();
        // The bounds sit one past each end of the int range, so a fraction that truncates into
        // range still passes: 2147483647.9 is accepted and becomes INT_MAX, while 2147483648.0 is
        // rejected. NaN and infinities fail isfinite.
        inRange = std::isfinite (number) && number > static_cast<double> (INT_MIN) - 1.0 && number < static_cast<double> (INT_MAX) + 1.0;
    }
    else if (value.is_number_unsigned())
        inRange = value.get<std::uint64_t>() <= static_cast<std::uint64_t> (INT_MAX);
    else if (value.is_number_integer())
    {
        const auto number = value.get<std::int64_t>();
        inRange = number >= INT_MIN && number <= INT_MAX;
    }
    if (! inRange)
        throw std::runtime_error ("Value of '" + what + "' is out of range: " + value.dump());
    return value.get<int>();
}

int read_int (const json& object, const char* key) { return json_to_int (object.at (key), key); }

int read_int_or (const json& object, const char* key, int fallback)
{
    const auto found = object.find (key);
    // A value that is not an object counts as having no such key.
    if (! object.is_object() || found == object.end())
        return fallback;
    return json_to_int (*found, key);
}

// NaN fails this comparison, so it is rejected along with the infinities.
bool fits_float (double value) { return std::fabs (value) <= static_cast<double> (FLT_MAX); }

float json_to_float (const json& value, const std::string& what)
{
    const double number = value.get<double>();
    if (! fits_float (number))
        throw std::runtime_error ("The capture's settings include values that aren't finite numbers (" + what + ": " + value.dump() + ").");
    return static_cast<float> (number);
}

float read_float_or (const json& object, const char* key, float fallback)
{
    const auto found = object.find (key);
    return found != object.end() ? json_to_float (*found, key) : fallback;
}
} // namespace nam
