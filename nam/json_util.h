#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Checked reads from model configurations. Every required key goes through .at(),
// so a missing key raises the JSON library's out_of_range error instead of reading
// past the object; integers are range-checked before the narrowing conversion.
namespace nam
{
using json = nlohmann::json;

// A JSON number (a fraction is cut toward zero) or boolean as a 32-bit int; other
// types raise the JSON library's type error, values outside the int range a
// std::runtime_error naming `what`.
int json_to_int (const json& value, const std::string& what);

int read_int (const json& object, const char* key);
int read_int_or (const json& object, const char* key, int fallback);

// True when a number read from a file is finite once it is a float, the precision a model
// computes in: JSON numbers beyond the float range (1e39, say) would become infinities.
bool fits_float (double value);

// A JSON number as a float; one that does not fit raises a std::runtime_error naming
// `what`, other types the JSON library's type error.
float json_to_float (const json& value, const std::string& what);
float read_float_or (const json& object, const char* key, float fallback);
} // namespace nam
