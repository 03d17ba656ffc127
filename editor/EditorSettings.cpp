/*
 * Opens and checks the window's settings file, and works out the zoom values the window opens and
 * resizes at. open() validates any existing file before handing it to juce::PropertiesFile,
 * deleting one that fails the checks. The scale functions are pure helpers over numbers.
 */
#include "editor/EditorSettings.h"

#include "capture/SettingsFolder.h"
#include "capture/SettingsText.h"

#include <cmath>

namespace zephrane::EditorSettings
{
namespace
{
// The real file holds a single value; anything much larger is not one of ours.
constexpr juce::int64 maxFileBytes = 64 * 1024;

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Vorn";
    options.filenameSuffix = ".settings";
    options.folderName = "Ferrovane Audio";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

// What juce::PropertiesFile would read without harm: UTF-8 XML text (so never its binary
// form, whose counts it trusts), shallow, with the properties root.
bool isSoundSettingsFile (const juce::File& f)
{
    // The checks run cheapest first: a size-limited read, a leading '<' after whitespace, then the
    // shallow-XML check. Only text that passes all of these is fully parsed and its root tag
    // checked.
    const auto text = vorn::readSettingsText (f, maxFileBytes);
    if (! text.has_value() || ! text->trimStart().startsWithChar ('<') || ! vorn::isPlainShallowXml (*text))
        return false;
    const auto xml = juce::parseXML (*text);
    return xml != nullptr && xml->hasTagName ("PROPERTIES");
}
} // namespace

juce::File file()
{
    return vorn::getSettingsFolder().getChildFile ("Vorn.settings");
}

std::unique_ptr<juce::PropertiesFile> open()
{
    const auto f = file();
    // A missing file is not an error; the PropertiesFile is created for that path anyway.
    if (f.exists() && ! isSoundSettingsFile (f) && ! f.deleteFile())
        return nullptr;
    return std::make_unique<juce::PropertiesFile> (f, fileOptions());
}

double storedScale (const juce::PropertiesFile* settings)
{
    if (settings == nullptr)
        return 0.0;
    const double value = settings->getDoubleValue ("scale", 0.0);
    // NaN and infinite values read as 0. A negative value passes through, and initialScale treats
    // it as nothing stored.
    return std::isfinite (value) ? value : 0.0;
}

double initialScale (double stored, std::optional<juce::Rectangle<int>> userArea)
{
    double scale = 1.0;
    // Example: a 1366×768 user area gives min(1.0, 688/780 = 0.882, 1326/1180 = 1.124) = 0.882. A
    // 1920×1080 area gives 1.0.
    if (stored > 0.0)
        scale = stored;
    else if (userArea.has_value())
        scale = juce::jmin (1.0,
                            (double) ((float) userArea->getHeight() - 80.0f) / (double) baseHeight,
                            (double) ((float) userArea->getWidth() - 40.0f) / (double) baseWidth);
    return juce::jlimit (minScale, maxScale, scale);
}

float fitScale (int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0.0f;
    return juce::jmin ((float) width / (float) baseWidth, ((float) height + 0.5f) / (float) baseHeight);
}

bool isWithinLimits (float scale)
{
    return scale >= (float) minScale && scale <= (float) maxScale;
}
} // namespace zephrane::EditorSettings
