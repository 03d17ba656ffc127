/*
 * Declares the activation hierarchy, the enumeration of known kinds, and the configuration that
 * JSON parsing fills and create_activation consumes. Every subclass overrides the flat Apply and
 * repeats using Activation::Apply, because declaring any Apply in a derived class would otherwise
 * hide the base class's matrix and block overloads.
 */
#pragma once

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nam
{
namespace activations
{
// Applied in place to blocks of single-precision values.
class Activation
{
public:
    virtual ~Activation() = default;

    // Transforms count floats in place, starting at data; the other base-class overloads all end
    // up here.
    virtual void Apply (float* data, int count) = 0;
    // A MatrixXf is stored contiguously, so the whole matrix is passed as one run of rows times
    // cols values.
    virtual void Apply (Eigen::MatrixXf& matrix) { Apply (matrix.data(), static_cast<int> (matrix.size())); }
    // Leading whole columns of a column-major matrix (matrix.leftCols (n)), stored contiguously.
    virtual void Apply (Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true> block)
    {
        // The true template argument marks an inner panel made of whole columns of the parent, so
        // rows times cols values lie contiguously from data().
        Apply (block.data(), static_cast<int> (block.rows() * block.cols()));
    }
    // A block whose columns are contiguous but may be further apart than its row count
    // (the top half of a matrix); activations that vary per row override it.
    virtual void Apply (Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>> block);
};

class ActivationTanh : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

class ActivationHardTanh : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

class ActivationFastTanh : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
    // Static, so single values can be mapped without an object.
    static float Value (float x);
};

class ActivationReLU : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

class ActivationLeakyReLU : public Activation
{
public:
    explicit ActivationLeakyReLU (float slope);
    using Activation::Apply;
    void Apply (float* data, int count) override;
    // Read once per Apply call, so a change takes effect on the next call.
    float negative_slope;
};

class ActivationPReLU : public Activation
{
public:
    explicit ActivationPReLU (float slope);
    explicit ActivationPReLU (std::vector<float> slopes);
    using Activation::Apply;
    void Apply (float* data, int count) override;
    void Apply (Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>> block) override;
    // Never empty when built through either constructor; a single entry applies to every channel.
    std::vector<float> negative_slopes;
};

class ActivationSigmoid : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

class ActivationSwish : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

class ActivationHardSwish : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

class ActivationLeakyHardTanh : public Activation
{
public:
    ActivationLeakyHardTanh (float min_val, float max_val, float min_slope, float max_slope);
    using Activation::Apply;
    void Apply (float* data, int count) override;
    // The two bounds, then the slope used below min_val and the slope used above max_val.
    float min_val, max_val, min_slope, max_slope;
};

class ActivationSoftsign : public Activation
{
public:
    using Activation::Apply;
    void Apply (float* data, int count) override;
};

enum class ActivationType : int
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10,
};

std::shared_ptr<Activation> make_singleton_ptr (Activation& activation);

// The process-wide singletons by name.
const std::unordered_map<std::string, std::shared_ptr<Activation>>& activation_registry();
} // namespace activations

// An empty optional means "use the default", which create_activation fills in; the type defaults
// to Tanh.
struct ActivationConfig
{
    activations::ActivationType type = activations::ActivationType::Tanh;
    std::optional<float> negative_slope;
    // For PReLU, this list takes precedence over negative_slope when both are set.
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;
};

ActivationConfig parse_activation_config (const nlohmann::json& value);
std::shared_ptr<activations::Activation> create_activation (const ActivationConfig& config);
} // namespace nam
