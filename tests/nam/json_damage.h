#pragma once

// Damage done to a model document at the JSON level, so that every damaged copy still
// parses and reaches the model builders: weights arrays cut or lengthened, keys
// dropped or given another type, sizes changed.

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace vorn::namtest
{
using json = nlohmann::json;

// Calls visit with each damaged copy of model, in a fixed order.
inline void forEachDamagedCopy (const json& model, const std::function<void (const json&)>& visit)
{
    std::vector<json::json_pointer> weightArrays, members, integers;
    std::function<void (const json&, const json::json_pointer&)> walk = [&] (const json& value, const json::json_pointer& at)
    {
        if (value.is_object())
            for (auto it = value.begin(); it != value.end(); ++it)
            {
                const auto child = at / it.key();
                members.push_back (child);
                if (it.key() == "weights" && it->is_array())
                    weightArrays.push_back (child);
                else
                    walk (*it, child);
            }
        else if (value.is_array() && value.size() <= 64)
            for (size_t i = 0; i < value.size(); ++i)
                walk (value[i], at / std::to_string (i));
        else if (value.is_number_integer())
            integers.push_back (at);
    };
    walk (model, json::json_pointer());

    for (const auto& at : weightArrays)
    {
        const auto size = model.at (at).size();
        for (const size_t kept : { size_t { 0 }, size / 2, size > 0 ? size - 1 : 0 })
        {
            json copy = model;
            copy.at (at).get_ref<json::array_t&>().resize (kept);
            visit (copy);
        }
        json longer = model;
        longer.at (at).push_back (0.125);
        visit (longer);
    }

    static const json otherTypes[] = { "x", nullptr, json::array(), json::object(), -1, 1.5, true };
    for (const auto& at : members)
    {
        json dropped = model;
        dropped.at (at.parent_pointer()).erase (at.back());
        visit (dropped);
        for (const auto& other : otherTypes)
        {
            json retyped = model;
            retyped.at (at) = other;
            visit (retyped);
        }
    }

    for (const auto& at : integers)
    {
        const auto value = model.at (at).get<std::int64_t>();
        for (const std::int64_t changed : { value + 1, value - 1, 2 * value, std::int64_t { 0 }, value * 1000 })
        {
            json copy = model;
            copy.at (at) = changed;
            visit (copy);
        }
    }
}
} // namespace vorn::namtest
