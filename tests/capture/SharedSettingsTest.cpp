/*
 * Tests the process-wide SharedSettings: its defaults, the clamping of interface dBu to -10..30,
 * the atomics it publishes, and reloading when the file's last-write time changes. They also cover
 * keeping other processes' keys on write, skipping writes of unchanged values, damaged values and
 * files, and two processes writing at once. Every test shares the one settings file in the test
 * folder, so each one sets the state it needs. Another process is imitated by writing the file
 * directly and setting its last-write time, then calling reloadIfChanged.
 */
#include "CaptureTestUtil.h"

#include "capture/OutsideText.h"
#include "capture/SettingsFolder.h"
#include "capture/SharedSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorn::capturetest;

namespace
{
// Writes the settings file the way another process would, with a last-write time of its own.
void writeAsAnotherProcess (const juce::File& file, const juce::String& xmlOrBytes, int secondsLater)
{
    // Starts a day ahead and grows with each call, so every write gets a last-write time unlike
    // any seen before. For example, calls with 1 and then 1 give now+1 day+1 s, then now+1 day+2
    // s.
    static juce::Time stamp = juce::Time::getCurrentTime() + juce::RelativeTime::days (1);
    file.replaceWithData (xmlOrBytes.toRawUTF8(), xmlOrBytes.getNumBytesAsUTF8());
    stamp = stamp + juce::RelativeTime::seconds (secondsLater);
    file.setLastModificationTime (stamp);
}

// Builds the XML layout that juce::PropertiesFile writes, holding the three known keys.
juce::String settingsXml (const juce::String& calibrate, const juce::String& dbu, const juce::String& folder = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"calibrateInput\" val=\"" + calibrate
           + "\"/>\n  <VALUE name=\"interfaceDbu\" val=\"" + dbu + "\"/>\n  <VALUE name=\"lastFolder\" val=\"" + folder
           + "\"/>\n</PROPERTIES>\n";
}
} // namespace

// One test: the settings object is process-wide, and its first use must find no file.
TEST (SharedSettings, DefaultsClampingAndChangesFromAnotherProcess)
{
    const auto file = SharedSettings::getSettingsFile();
    ASSERT_EQ (file.getParentDirectory(), testSettingsFolder);
    // The first test must run before anything has written the file.
    ASSERT_FALSE (file.exists());

    // With no file, reloading keeps the defaults: calibration off, 12 dBu and no last folder.
    SharedSettings::reloadIfChanged();
    EXPECT_FALSE (SharedSettings::getCalibrateInput());
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 12.0);
    EXPECT_TRUE (SharedSettings::getLastFolder().isEmpty());
    EXPECT_FALSE (file.exists()) << "nothing is written before the first change";
    // The published atomics must already hold the defaults before any change.
    EXPECT_FALSE (publishedCalibrateInput.load());
    EXPECT_FLOAT_EQ (publishedInterfaceDbu.load(), 12.0f);

    // 40 is clamped to 30, and this first change creates the file.
    SharedSettings::setInterfaceDbu (40.0);
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 30.0);
    EXPECT_TRUE (file.existsAsFile());
    // -20 is clamped to -10, and the published value follows the clamped one.
    SharedSettings::setInterfaceDbu (-20.0);
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), -10.0);
    EXPECT_FLOAT_EQ (publishedInterfaceDbu.load(), -10.0f);

    // Another process writes the file.
    const auto writeWithJuce = [&] (double dbu, bool calibrate, juce::Time stamp)
    {
        // Uses juce::PropertiesFile in XML, the same format SharedSettings reads, then sets the
        // time itself so change detection is under the test's control.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile other (file, options);
        other.setValue ("interfaceDbu", dbu);
        other.setValue ("calibrateInput", calibrate);
        other.save();
        file.setLastModificationTime (stamp);
    };

    const auto original = file.getLastModificationTime();
    // 45 comes back as 30, so values read from the file are clamped too.
    writeWithJuce (45.0, true, original + juce::RelativeTime::seconds (5));
    SharedSettings::reloadIfChanged();
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 30.0);
    EXPECT_TRUE (SharedSettings::getCalibrateInput());
    EXPECT_TRUE (publishedCalibrateInput.load());

    // Rewritten with the same last-write time: not noticed.
    const auto seen = file.getLastModificationTime();
    // The file now says 0 dBu, but the unchanged last-write time means the old 30 stays.
    writeWithJuce (0.0, false, seen);
    SharedSettings::reloadIfChanged();
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 30.0);

    // A last folder that no longer exists sends the chooser to the documents folder.
    TempFolder temp;
    SharedSettings::setLastFolder (temp.folder.getFullPathName());
    EXPECT_EQ (SharedSettings::getBrowseFolder(), temp.folder);
    temp.folder.deleteRecursively();
    // getBrowseFolder checks that the last folder still exists before using it.
    EXPECT_EQ (SharedSettings::getBrowseFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

TEST (SharedSettings, TheFolderIsTheUsersApplicationDataFolder)
{
    // Removes the override to see the default folder, then restores it so the tests that follow
    // still use the test folder.
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("VORN_SETTINGS_FOLDER", {});
    ::unsetenv ("VORN_SETTINGS_FOLDER");
    const auto folder = vorn::getSettingsFolder();
    ::setenv ("VORN_SETTINGS_FOLDER", overridden.toRawUTF8(), 1);

    EXPECT_EQ (folder, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Ferrovane Audio"));
    // With XDG_CONFIG_HOME unset, JUCE's application data folder on Linux is ~/.config.
    if (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}).isEmpty())
        EXPECT_EQ (folder, juce::File ("~/.config/Ferrovane Audio"));
    // getSettingsFolder follows the variable on each call: it is back to the test folder once the
    // variable is restored.
    EXPECT_EQ (vorn::getSettingsFolder(), testSettingsFolder);
    EXPECT_EQ (SharedSettings::getSettingsFile(), testSettingsFolder.getChildFile ("NAM.settings"));
}

TEST (SharedSettings, AChangeKeepsWhatAnotherProcessChanged)
{
    const auto file = SharedSettings::getSettingsFile();
    TempFolder other;

    // The other process set the last folder after this one last looked at the file.
    writeAsAnotherProcess (file, settingsXml ("0", "6", other.folder.getFullPathName()), 1);
    SharedSettings::setCalibrateInput (true);

    EXPECT_EQ (SharedSettings::getLastFolder(), other.folder.getFullPathName());
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 6.0);
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    juce::StringPairArray written;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        written.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    EXPECT_EQ (written["lastFolder"], other.folder.getFullPathName());
    // 6 is inside -10..30, so it is written unchanged.
    EXPECT_EQ (written["interfaceDbu"], "6");
    EXPECT_EQ (written["calibrateInput"], "1");

    // Keys this version doesn't know are kept too.
    writeAsAnotherProcess (file, settingsXml ("1", "6").replace ("</PROPERTIES>", "<VALUE name=\"future\" val=\"x\"/></PROPERTIES>"), 1);
    SharedSettings::setInterfaceDbu (3.0);
    EXPECT_TRUE (file.loadFileAsString().contains ("name=\"future\" val=\"x\""));
}

// Setting what the file already holds writes nothing (a capture install sets the last folder
// every time); a different value is written.
TEST (SharedSettings, AValueTheFileAlreadyHoldsIsNotWrittenAgain)
{
    const auto file = SharedSettings::getSettingsFile();
    SharedSettings::setLastFolder ("/same");
    // Backdates the file by 10 s and reloads, so the settings object knows this exact time.
    const auto stamp = file.getLastModificationTime() - juce::RelativeTime::seconds (10);
    ASSERT_TRUE (file.setLastModificationTime (stamp));
    SharedSettings::reloadIfChanged();

    SharedSettings::setLastFolder ("/same");
    // An unchanged time shows that nothing was written.
    EXPECT_EQ (file.getLastModificationTime(), stamp);
    EXPECT_EQ (SharedSettings::getLastFolder(), "/same");

    SharedSettings::setLastFolder ("/other");
    EXPECT_NE (file.getLastModificationTime(), stamp);
    EXPECT_TRUE (file.loadFileAsString().contains ("/other"));
}

TEST (SharedSettings, DamagedValuesReadAsTheirDefaults)
{
    const auto file = SharedSettings::getSettingsFile();
    // A dBu value must parse as a finite number across the whole trimmed text, or it reads as 12.
    // "7dB", "-", "" and "1e999" all fail this, while "99" parses and is clamped to 30. Only "1"
    // and "true" read as calibration on.
    const struct { const char* calibrate; const char* dbu; bool calibrateRead; double dbuRead; } cases[] = {
        { "1", "4.5", true, 4.5 },
        { "true", " -3 ", true, -3.0 },
        { "maybe", "loud", false, 12.0 },
        { "2", "", false, 12.0 },
        { "", "1e999", false, 12.0 },
        { "0", "nan", false, 12.0 },
        { "1", "7dB", true, 12.0 },
        { "1", "-", true, 12.0 },
        { "1", "99", true, 30.0 },
    };
    for (const auto& c : cases)
    {
        writeAsAnotherProcess (file, settingsXml (c.calibrate, c.dbu), 1);
        SharedSettings::reloadIfChanged();
        EXPECT_EQ (SharedSettings::getCalibrateInput(), c.calibrateRead) << c.calibrate;
        EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), c.dbuRead) << c.dbu;
        // The published value follows every reload, including a fallback to the default.
        EXPECT_FLOAT_EQ (publishedInterfaceDbu.load(), (float) c.dbuRead);
    }
}

// Damaged settings files, made by mutating a good one, read without harm: a file that is
// not well-formed UTF-8 reads as the defaults, and every value stays within its range.
TEST (SharedSettings, DamagedFilesReadSafely)
{
    const auto file = SharedSettings::getSettingsFile();
    const auto good = settingsXml ("1", "4", "/tmp/\xc3\xa9").toStdString();
    // A fixed seed makes every mutation the same on each run.
    std::mt19937 random (20261216);

    const auto check = [&] (const std::string& bytes, const char* what)
    {
        writeAsAnotherProcess (file, {}, 1);
        file.replaceWithData (bytes.data(), bytes.size());
        // replaceWithData sets the time to now, and the extra second makes it differ from what was
        // last read.
        file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (1));
        SharedSettings::reloadIfChanged();

        const double dbu = SharedSettings::getInterfaceDbu();
        // Whatever the bytes, dBu stays within its range.
        ASSERT_TRUE (dbu >= -10.0 && dbu <= 30.0) << what;
        const auto folder = SharedSettings::getLastFolder();
        const auto* raw = folder.toRawUTF8();
        // The last folder must always be valid UTF-8, even when read from a damaged file.
        ASSERT_TRUE (vorn::isValidUtf8 (raw, std::strlen (raw))) << what;
        if (! vorn::isValidUtf8 (bytes.data(), bytes.size()))
        {
            // A file that is not valid UTF-8 is read as a whole as the defaults.
            ASSERT_FALSE (SharedSettings::getCalibrateInput()) << what;
            ASSERT_DOUBLE_EQ (dbu, 12.0) << what;
            ASSERT_TRUE (folder.isEmpty()) << what;
        }
    };

    for (int i = 0; i < 400; ++i)
    {
        auto bytes = good;
        // Makes 1 to 4 edits. Each one overwrites a byte, inserts a byte from 0x80 to 0xFF (likely
        // to break the UTF-8), erases 1 to 8 bytes, or cuts the text at a random point.
        const int edits = 1 + (int) (random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            const auto at = random() % (bytes.size() + 1);
            switch (random() % 4)
            {
                case 0: if (at < bytes.size()) bytes[at] = (char) (random() % 256); break;
                case 1: bytes.insert (at, 1, (char) (0x80 + random() % 128)); break;
                case 2: bytes.erase (at, 1 + random() % 8); break;
                default: bytes.resize (at); break;
            }
        }
        check (bytes, "mutation");
    }

    std::string deep;
    // 200000 nested "<a>" elements, 600000 bytes in all.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    // Each case pairs its bytes with a label that names it in failure messages. "too big" puts
    // valid XML after kMaxFileBytes+1 spaces.
    const std::pair<std::string, const char*> crafted[] = {
        { "<PROPERTIES>" + deep + "</PROPERTIES>", "deep nesting" },
        { "<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\">]><PROPERTIES><VALUE name=\"lastFolder\" val=\"&a;&a;\"/></PROPERTIES>", "entities" },
        { std::string ((size_t) SharedSettings::kMaxFileBytes + 1, ' ') + settingsXml ("1", "4").toStdString(), "too big" },
        { good.substr (0, good.size() / 2), "cut short" },
        { "\xef\xbb\xbf" + good, "byte-order mark" },
        { std::string ("\0\0\0\0", 4), "zeros" },
        { "<PROPERTIES><VALUE name=\"interfaceDbu\"><x/></VALUE></PROPERTIES>", "element value" },
    };
    for (const auto& [bytes, what] : crafted)
        check (bytes, what);

    // A good file after all that damage still reads normally, with calibration on.
    writeAsAnotherProcess (file, juce::String (good.c_str()), 1);
    SharedSettings::reloadIfChanged();
    EXPECT_TRUE (SharedSettings::getCalibrateInput());
}

// Two processes change different settings at the same time; neither undoes the other's.
TEST (SharedSettings, TwoProcessesChangingAtOnceKeepBothChanges)
{
    const auto file = SharedSettings::getSettingsFile();
    SharedSettings::setInterfaceDbu (0.0);
    SharedSettings::setLastFolder ("/start");

    // The child changes only the last folder and the parent changes only dBu, both at the same
    // time. Each write must merge the other's latest value from the file.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child ends with _exit, so it runs no further tests and no exit handlers.
        for (int i = 0; i < 60; ++i)
            SharedSettings::setLastFolder ("/child/" + juce::String (i));
        ::_exit (0);
    }

    for (int i = 0; i < 60; ++i)
        SharedSettings::setInterfaceDbu (-10.0 + 0.25 * i);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    juce::StringPairArray written;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        written.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    EXPECT_EQ (written["lastFolder"], "/child/59");
    // The parent's last value is -10 + 0.25 * 59 = 4.75.
    EXPECT_EQ (written["interfaceDbu"].getDoubleValue(), -10.0 + 0.25 * 59);
}
