/*
 * Implements the in-place activation functions and the way they are obtained by name. Each
 * subclass supplies only the flat Apply over a contiguous run of floats. The base class maps whole
 * matrices and strided blocks onto that run, and only PReLU also overrides the strided form so
 * that it can choose its slope by row. parse_activation_config turns a JSON string or object into
 * an ActivationConfig, and create_activation turns that config into an object. Stateless types,
 * and a LeakyReLU given no slope, come from shared process-wide instances, while PReLU,
 * LeakyHardtanh and a LeakyReLU with a slope get a fresh object on each call.
 */
#include "nam/activations.h"

#include "nam/json_util.h"

#include <cmath>
#include <stdexcept>

namespace nam
{
namespace activations
{
namespace
{
using FloatArray = Eigen::Map<Eigen::ArrayXf>;
} // namespace

// Calls the flat Apply once per column, so each call sees one contiguous run of rows() values. For
// a 16-row block inside a 32-row matrix, column c starts 32c floats in and only its first 16
// values are touched, so the rows in the gap stay unchanged.
void Activation::Apply (Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>> block)
{
    // Columns are contiguous but may be further apart than the block's height.
    for (Eigen::Index col = 0; col < block.cols(); ++col)
        Apply (block.col (col).data(), static_cast<int> (block.rows()));
}

// Eigen's vectorised tanh and exp keep these at block speed; they agree with the
// scalar library functions to a few units in the last place.
void ActivationTanh::Apply (float* data, int count)
{
    // Wraps the caller's memory without copying, so the assignment below writes the results
    // straight back into data.
    FloatArray values (data, count);
    values = values.tanh();
}

// Clamps each value into [-1, 1]: 2.5 becomes 1, while -0.3 is left as it is.
void ActivationHardTanh::Apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = std::min (1.0f, std::max (-1.0f, data[i]));
}

// A rational approximation that needs no exponential. The numerator carries one factor of x, and
// everything else depends only on |x| and x squared, so Value(-x) equals -Value(x) and Value(0) is
// 0.
float ActivationFastTanh::Value (float x)
{
    const float a = std::fabs (x);
    const float x2 = x * x;
    const float numerator = x * ((0.82122666f * a + 0.89322984f) * x2 + (2.4555075f * a + 2.4555075f));
    const float denominator = std::fabs (x + 0.8146427f * x * a) * (x2 + 2.4450665f) + 2.4450665f;
    return numerator / denominator;
}

void ActivationFastTanh::Apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = Value (data[i]);
}

// Negative values and zero become 0. A NaN also becomes 0, because its comparison with 0 is false.
void ActivationReLU::Apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

ActivationLeakyReLU::ActivationLeakyReLU (float slope) : negative_slope (slope) {}

// Reads the slope once for the whole run. With slope 0.01, -5 becomes -0.05 while 3 stays 3.
void ActivationLeakyReLU::Apply (float* data, int count)
{
    const float slope = negative_slope;
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : slope * data[i];
}

ActivationPReLU::ActivationPReLU (float slope) : negative_slopes { slope } {}

// An empty list is rejected because both Apply overloads take an index modulo the list's size,
// which would then divide by zero.
ActivationPReLU::ActivationPReLU (std::vector<float> slopes) : negative_slopes (std::move (slopes))
{
    if (negative_slopes.empty())
        throw std::runtime_error ("PReLU needs at least one negative slope");
}

// Picks the slope by the flat index modulo the number of slopes, so with slopes {a, b, c} the
// value at index 4 uses b. On a contiguous column-major matrix whose row count equals the number
// of slopes, that index modulo n is the row, so each channel gets its own slope.
void ActivationPReLU::Apply (float* data, int count)
{
    const size_t n = negative_slopes.size();
    for (int i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : data[i] * negative_slopes[static_cast<size_t> (i) % n];
}

void ActivationPReLU::Apply (Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>> block)
{
    // One slope per row (channel); a single slope serves every row.
    const size_t n = negative_slopes.size();
    for (Eigen::Index col = 0; col < block.cols(); ++col)
        for (Eigen::Index row = 0; row < block.rows(); ++row)
        {
            float& value = block (row, col);
            // Row r uses slope r % n, so with two slopes row 3 uses the second. Unlike the flat
            // overload, the choice depends on the row alone, which keeps the channel mapping right
            // when columns are further apart than the block's height.
            const float slope = negative_slopes[n == 1 ? 0 : static_cast<size_t> (row) % n];
            value = value > 0.0f ? value : value * slope;
        }
}

// Computes 1 / (1 + e^-x). For very negative x the exponential overflows to infinity and the
// result becomes 0, which is the correct limit.
void ActivationSigmoid::Apply (float* data, int count)
{
    FloatArray values (data, count);
    values = 1.0f / ((-values).exp() + 1.0f);
}

void ActivationSwish::Apply (float* data, int count)
{
    FloatArray values (data, count);
    // Multiplies x by its sigmoid in one vectorised expression: 0 maps to 0, and large positive x
    // maps to nearly x.
    values = values * (1.0f / ((-values).exp() + 1.0f));
}

void ActivationHardSwish::Apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        // Computes x * clamp(x + 3, 0, 6) / 6. For example, x = 1 gives 4 / 6 = 0.667, x = -4
        // gives 0, and x = 4 gives 6 * 4 / 6 = 4.
        data[i] = (std::min (std::max (x + 3.0f, 0.0f), 6.0f) * x) * 0.16666667f;
    }
}

ActivationLeakyHardTanh::ActivationLeakyHardTanh (float minVal, float maxVal, float minSlope, float maxSlope)
    : min_val (minVal), max_val (maxVal), min_slope (minSlope), max_slope (maxSlope)
{
}

void ActivationLeakyHardTanh::Apply (float* data, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        const float below = (x - min_val) * min_slope + min_val;
        const float above = (x - max_val) * max_slope + max_val;
        // Inside [min_val, max_val] the value passes through unchanged. Outside it, the line
        // continues from the nearest bound with that side's slope. With the defaults (-1, 1, 0.01,
        // 0.01), 3 becomes 1 + 2 * 0.01 = 1.02 and -2 becomes -1 - 0.01 = -1.01. Both candidates
        // are computed for every value and the comparison picks one.
        data[i] = x < min_val ? below : (x > max_val ? above : x);
    }
}

void ActivationSoftsign::Apply (float* data, int count)
{
    // x / (1 + |x|) always stays inside (-1, 1); for example, 3 becomes 0.75.
    for (int i = 0; i < count; ++i)
        data[i] = data[i] / (std::fabs (data[i]) + 1.0f);
}

// Wraps an object whose lifetime is managed elsewhere in a shared_ptr with an empty deleter, so
// dropping the last copy never deletes it. The argument must outlive every copy, which the static
// instances here do.
std::shared_ptr<Activation> make_singleton_ptr (Activation& activation)
{
    return std::shared_ptr<Activation> (&activation, [] (Activation*) {});
}

namespace
{
// Stateless, so constant-initialised; the parameterised ones below are built on first
// use so that any static initialiser may already ask for them.
ActivationTanh tanhSingleton;
ActivationHardTanh hardTanhSingleton;
ActivationFastTanh fastTanhSingleton;
ActivationReLU reluSingleton;
ActivationSigmoid sigmoidSingleton;
ActivationSwish swishSingleton;
ActivationHardSwish hardSwishSingleton;
ActivationSoftsign softsignSingleton;
} // namespace

// Function-local statics are built on the first call, and only once even when callers run
// concurrently; the map holds non-owning pointers to them. Every caller gets the same objects, so
// changing a public field such as negative_slope through a registry entry changes it for everyone
// holding that entry.
const std::unordered_map<std::string, std::shared_ptr<Activation>>& activation_registry()
{
    static ActivationLeakyReLU leakyReluSingleton (0.01f);
    static ActivationLeakyHardTanh leakyHardTanhSingleton (-1.0f, 1.0f, 0.01f, 0.01f);
    static ActivationPReLU preluSingleton (0.01f);
    static const std::unordered_map<std::string, std::shared_ptr<Activation>> registry {
        { "Tanh", make_singleton_ptr (tanhSingleton) },
        { "Hardtanh", make_singleton_ptr (hardTanhSingleton) },
        { "Fasttanh", make_singleton_ptr (fastTanhSingleton) },
        { "ReLU", make_singleton_ptr (reluSingleton) },
        { "LeakyReLU", make_singleton_ptr (leakyReluSingleton) },
        { "Sigmoid", make_singleton_ptr (sigmoidSingleton) },
        { "SiLU", make_singleton_ptr (swishSingleton) },
        { "Hardswish", make_singleton_ptr (hardSwishSingleton) },
        { "LeakyHardtanh", make_singleton_ptr (leakyHardTanhSingleton) },
        { "PReLU", make_singleton_ptr (preluSingleton) },
        { "Softsign", make_singleton_ptr (softsignSingleton) },
    };
    return registry;
}

namespace
{
// Accepts both "LeakyHardtanh" and "LeakyHardTanh"; every other name must match exactly, including
// case.
const std::unordered_map<std::string, ActivationType>& activationNames()
{
    static const std::unordered_map<std::string, ActivationType> names {
        { "Tanh", ActivationType::Tanh },
        { "Hardtanh", ActivationType::Hardtanh },
        { "Fasttanh", ActivationType::Fasttanh },
        { "ReLU", ActivationType::ReLU },
        { "LeakyReLU", ActivationType::LeakyReLU },
        { "PReLU", ActivationType::PReLU },
        { "Sigmoid", ActivationType::Sigmoid },
        { "SiLU", ActivationType::SiLU },
        { "Hardswish", ActivationType::Hardswish },
        { "LeakyHardtanh", ActivationType::LeakyHardtanh },
        { "LeakyHardTanh", ActivationType::LeakyHardtanh },
        { "Softsign", ActivationType::Softsign },
    };
    return names;
}

ActivationType lookUpActivation (const std::string& name)
{
    const auto& names = activationNames();
    // An unknown name throws std::runtime_error with the offending text in the message.
    const auto found = names.find (name);
    if (found == names.end())
        throw std::runtime_error ("Unknown activation type: " + name);
    return found->second;
}

// Uses at(), which throws std::out_of_range for a key the registry lacks; create_activation passes
// only keys the registry defines.
std::shared_ptr<Activation> singleton (const char* name) { return activation_registry().at (name); }
} // namespace
} // namespace activations

// A bare string sets only the type and leaves every optional empty, so create_activation falls
// back to its defaults. An object must have a "type" key; its other keys are read only for the
// three parameterised types and are ignored for the rest.
ActivationConfig parse_activation_config (const nlohmann::json& value)
{
    using activations::ActivationType;
    ActivationConfig config;
    if (value.is_string())
    {
        config.type = activations::lookUpActivation (value.get<std::string>());
        return config;
    }
    if (! value.is_object())
        throw std::runtime_error ("Invalid activation config: expected string or object");

    config.type = activations::lookUpActivation (value.at ("type").get<std::string>());
    switch (config.type)
    {
        case ActivationType::LeakyReLU:
            // Always fills negative_slope, passing 0.01 as the fallback. As a result, an
            // object-form LeakyReLU config makes create_activation build a new object rather than
            // hand out the shared one.
            config.negative_slope = read_float_or (value, "negative_slope", 0.01f);
            break;
        case ActivationType::PReLU:
            // A single negative_slope wins when both keys are present. With neither key, both
            // optionals stay empty and create_activation uses one slope of 0.01.
            if (value.contains ("negative_slope"))
                config.negative_slope = json_to_float (value.at ("negative_slope"), "negative_slope");
            else if (value.contains ("negative_slopes"))
            {
                const auto& list = value.at ("negative_slopes");
                if (! list.is_array())
                    list.get<std::vector<float>>(); // the JSON library's type error
                std::vector<float> slopes;
                slopes.reserve (list.size());
                for (const auto& slope : list)
                    slopes.push_back (json_to_float (slope, "negative_slopes"));
                // Rejected here so that the error names the JSON key, rather than surfacing later
                // from the PReLU constructor.
                if (slopes.empty())
                    throw std::runtime_error ("PReLU negative_slopes must not be empty");
                config.negative_slopes = std::move (slopes);
            }
            break;
        case ActivationType::LeakyHardtanh:
            config.min_val = read_float_or (value, "min_val", -1.0f);
            config.max_val = read_float_or (value, "max_val", 1.0f);
            config.min_slope = read_float_or (value, "min_slope", 0.01f);
            config.max_slope = read_float_or (value, "max_slope", 0.01f);
            break;
        default:
            break;
    }
    return config;
}

// Stateless types return the shared registry instance, so a caller gets no private copy of them.
// PReLU and LeakyHardtanh always get a fresh object, with each empty optional replaced by the same
// default the parser uses.
std::shared_ptr<activations::Activation> create_activation (const ActivationConfig& config)
{
    using namespace activations;
    switch (config.type)
    {
        case ActivationType::Tanh: return singleton ("Tanh");
        case ActivationType::Hardtanh: return singleton ("Hardtanh");
        case ActivationType::Fasttanh: return singleton ("Fasttanh");
        case ActivationType::ReLU: return singleton ("ReLU");
        case ActivationType::Sigmoid: return singleton ("Sigmoid");
        case ActivationType::SiLU: return singleton ("SiLU");
        case ActivationType::Hardswish: return singleton ("Hardswish");
        case ActivationType::Softsign: return singleton ("Softsign");
        case ActivationType::LeakyReLU:
            if (config.negative_slope)
                return std::make_shared<ActivationLeakyReLU> (*config.negative_slope);
            return singleton ("LeakyReLU");
        case ActivationType::PReLU:
            if (config.negative_slopes)
                return std::make_shared<ActivationPReLU> (*config.negative_slopes);
            // A slope list takes precedence. Otherwise one slope serves every channel: the given
            // value, or 0.01 if none was set.
            return std::make_shared<ActivationPReLU> (config.negative_slope.value_or (0.01f));
        case ActivationType::LeakyHardtanh:
            return std::make_shared<ActivationLeakyHardTanh> (config.min_val.value_or (-1.0f),
                                                              config.max_val.value_or (1.0f),
                                                              config.min_slope.value_or (0.01f),
                                                              config.max_slope.value_or (0.01f));
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer. The
    // caller then receives an empty pointer rather than an exception.
    return {};
}
} // namespace nam
