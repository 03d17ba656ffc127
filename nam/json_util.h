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
} // namespace nam
