#pragma once

// The capture settings shared by every instance in the process ("NAM" settings file).
namespace SharedSettings
{
void reloadIfChanged();
}
