// What an interrupted settings write leaves behind is removed when the application starts; anything
// else beside the settings, and a write another instance may have under way, stays.

#include "app/SettingsCleanup.h"

#include <gtest/gtest.h>

namespace
{
TEST (SettingsCleanup, LeftoverTemporarySettingsGoAndEverythingElseStays)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto settings = folder.getFile().getChildFile ("Tallowbright.settings");
    ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES/>"));

    const auto now = juce::Time::getCurrentTime();
    const auto anHourAgo = now - juce::RelativeTime::hours (1.0);

    struct Case
    {
        const char* name;
        juce::Time modified;
        bool removed;
    };
    const Case cases[] = {
        {"Tallowbright_temp1a2b3c.settings", anHourAgo, true},
        {"Tallowbright_tempdeadbeef_2.settings", anHourAgo, true},
        {"Tallowbright_temp5e6f.settings", now, false}, // another instance may be writing it
        {"Tallowbright_temporary.settings", anHourAgo, false},
        {"Tallowbright_temp1a2b.txt", anHourAgo, false},
        {"Other_temp1a2b.settings", anHourAgo, false},
        {"Tallowbright.settings", anHourAgo, false},
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getFile().getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>"));
        ASSERT_TRUE (file.setLastModificationTime (c.modified));
    }

    EXPECT_EQ (removeStaleTemporarySettings (settings, now), 2);

    for (const auto& c : cases)
        EXPECT_EQ (folder.getFile().getChildFile (c.name).existsAsFile(), !c.removed) << c.name;
}
} // namespace
