#include "CaptureTestUtil.h"

#include "capture/SharedSettings.h"

using namespace vorn::capturetest;

// One test: the settings object is process-wide, and its first use must find no file.
TEST (SharedSettings, DefaultsClampingAndChangesFromAnotherProcess)
{
    const auto file = SharedSettings::getSettingsFile();
    ASSERT_EQ (file.getParentDirectory(), testSettingsFolder);
    ASSERT_FALSE (file.exists());

    SharedSettings::reloadIfChanged();
    EXPECT_FALSE (SharedSettings::getCalibrateInput());
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 12.0);
    EXPECT_TRUE (SharedSettings::getLastFolder().isEmpty());
    EXPECT_FALSE (file.exists()) << "nothing is written before the first change";
    EXPECT_FALSE (publishedCalibrateInput.load());
    EXPECT_FLOAT_EQ (publishedInterfaceDbu.load(), 12.0f);

    SharedSettings::setInterfaceDbu (40.0);
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 30.0);
    EXPECT_TRUE (file.existsAsFile());
    SharedSettings::setInterfaceDbu (-20.0);
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), -10.0);
    EXPECT_FLOAT_EQ (publishedInterfaceDbu.load(), -10.0f);

    // Another process writes the file.
    const auto writeAsAnotherProcess = [&] (double dbu, bool calibrate, juce::Time stamp)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile other (file, options);
        other.setValue ("interfaceDbu", dbu);
        other.setValue ("calibrateInput", calibrate);
        other.save();
        file.setLastModificationTime (stamp);
    };

    const auto original = file.getLastModificationTime();
    writeAsAnotherProcess (45.0, true, original + juce::RelativeTime::seconds (5));
    SharedSettings::reloadIfChanged();
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 30.0);
    EXPECT_TRUE (SharedSettings::getCalibrateInput());
    EXPECT_TRUE (publishedCalibrateInput.load());

    // Rewritten with the same last-write time: not noticed.
    const auto seen = file.getLastModificationTime();
    writeAsAnotherProcess (0.0, false, seen);
    SharedSettings::reloadIfChanged();
    EXPECT_DOUBLE_EQ (SharedSettings::getInterfaceDbu(), 30.0);

    // A last folder that no longer exists sends the chooser to the documents folder.
    TempFolder temp;
    SharedSettings::setLastFolder (temp.folder.getFullPathName());
    EXPECT_EQ (SharedSettings::getBrowseFolder(), temp.folder);
    temp.folder.deleteRecursively();
    EXPECT_EQ (SharedSettings::getBrowseFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}
