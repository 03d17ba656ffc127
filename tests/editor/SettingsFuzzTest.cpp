#include "JuceTestEnvironment.h"

#include "editor/EditorSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

// Damaged "Vorn.settings" files thrown at the window's settings reader. Built in the
// AddressSanitizer tree, where any read past a buffer, in our checks or in JUCE's string,
// XML and properties code, fails. A longer run:
//   VORN_SETTINGS_FUZZ_ROUNDS=100000 editor_settings_fuzz_test

using namespace zephrane;

namespace
{
int rounds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FUZZ_ROUNDS", {});
    return text.isNotEmpty() ? juce::jmax (1, text.getIntValue()) : 3000;
}

const std::string sound = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                          "  <VALUE name=\"scale\" val=\"0.8474576473236084\"/>\n</PROPERTIES>\n";

class Mutator
{
public:
    explicit Mutator (std::uint32_t seed) : rng (seed) {}

    int below (int n) { return std::uniform_int_distribution<int> (0, juce::jmax (0, n - 1)) (rng); }

    std::string mutate (std::string s)
    {
        for (int n = 1 + below (4); --n >= 0;)
        {
            const size_t at = (size_t) below ((int) s.size() + 1);
            switch (below (8))
            {
                case 0: if (! s.empty()) s[at % s.size()] = (char) below (256); break;                 // any byte
                case 1: s.insert (at, 1, (char) (0x80 + below (0x80))); break;                         // a lone high byte
                case 2: s.insert (at, lead()); break;                                                  // a sequence cut short
                case 3: s.resize (at); break;                                                          // truncated
                case 4: s.insert (at, std::string ((size_t) below (64), (char) below (256))); break;    // a run
                case 5: s.insert (at, pick ({ "<a>", "<!DOCTYPE x>", "<![CDATA[", "<!--", "&#0;", "&#xD800;", "\"", "/>", "\0" })); break;
                case 6: s.insert (at, pick ({ "nan", "inf", "-1e400", "1e-320", "0x10", "", "1.6.6" })); break;
                default: if (s.size() > 1) s.erase (at % s.size(), (size_t) below (16)); break;
            }
        }
        return s;
    }

    std::string binary()
    {
        // JUCE's own binary properties form, which trusts its counts.
        std::string s = below (2) == 0 ? "PROP" : "CROP";
        const std::uint32_t counts[] = { 0, 1, 0x7fffffffu, 0xffffffffu, (std::uint32_t) rng() };
        const auto count = counts[below (5)];
        s.append (reinterpret_cast<const char*> (&count), 4);
        for (int n = below (40); --n >= 0;)
            s.push_back ((char) below (256));
        return s;
    }

private:
    std::string lead() { return pick ({ "\xc3", "\xe2\x82", "\xf0\x9f\x8e", "\xed\xa0\x80", "\xc0\xaf", "\xf8\x88\x80\x80\x80" }); }

    std::string pick (std::initializer_list<const char*> options)
    {
        auto it = options.begin();
        std::advance (it, below ((int) options.size()));
        return *it;
    }

    std::mt19937 rng;
};

void write (const std::string& bytes)
{
    const auto f = EditorSettings::file();
    f.getParentDirectory().createDirectory();
    f.replaceWithData (bytes.data(), bytes.size());
}

double scaleRead()
{
    const auto settings = EditorSettings::open();
    return EditorSettings::initialScale (EditorSettings::storedScale (settings.get()), juce::Rectangle<int> (0, 0, 1920, 1040));
}
} // namespace

TEST (EditorSettingsFuzz, DamagedFilesReadAsSettingsOrAsDefaults)
{
    write (sound);
    EXPECT_EQ (scaleRead(), 0.8474576473236084);

    // A file too deep for the parser, and one too large to be ours.
    std::string deep = "<PROPERTIES>";
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    write (deep);
    EXPECT_EQ (scaleRead(), 1.0);
    write (sound + std::string (100000, ' '));
    EXPECT_EQ (scaleRead(), 1.0);

    // Found by this test: JUCE's parser read past the end of a text ending inside a
    // character reference; references to no character made ill-formed UTF-8.
    write (sound.substr (0, sound.find ("val=")) + "&#xD800");
    EXPECT_EQ (scaleRead(), 1.0);
    for (const char* reference : { "&#xD800;", "&#0;", "&#x110000;", "&#xFFFFFFFF;", "&#55296;" })
    {
        const auto xml = juce::parseXML ("<a b=\"x" + juce::String (reference) + "y\">z" + juce::String (reference) + "</a>");
        ASSERT_NE (xml, nullptr) << reference;
        const auto value = xml->getStringAttribute ("b");
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (value.toRawUTF8(), (int) value.getNumBytesAsUTF8())) << reference;
        EXPECT_EQ (value, juce::String::fromUTF8 ("x\xef\xbf\xbdy")) << reference;
    }

    Mutator mutator (20261216);
    const int n = rounds();
    for (int round = 0; round < n; ++round)
    {
        write (round % 10 == 0 ? mutator.binary() : mutator.mutate (sound));
        const double scale = scaleRead();
        ASSERT_TRUE (std::isfinite (scale)) << round;
        ASSERT_GE (scale, EditorSettings::minScale) << round;
        ASSERT_LE (scale, EditorSettings::maxScale) << round;
    }
    EditorSettings::file().deleteFile();
}
