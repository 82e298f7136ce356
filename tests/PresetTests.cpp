#include "tests/support/ScratchDataHome.h"
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using test::ScratchDataHome;

float rawOf (KestrelProcessor& processor, const char* id)
{
    return test::getRaw (processor, id);
}
} // namespace

// Every factory preset is a full state a host can load: each parameter exactly once, in its range, no
// foreign entries; the first is the default state under its old name.
TEST (FactoryPresets, AreFullStatesOfEveryParameterWithUniqueNames)
{
    const auto& names = factoryPresetNames();
    ASSERT_GE (names.size(), 16u);
    EXPECT_EQ (names.front(), "Default");
    EXPECT_EQ (std::set<juce::String> (names.begin(), names.end()).size(), names.size()) << "names repeat";

    for (int index = 0; index < (int) names.size(); ++index)
    {
        SCOPED_TRACE (names[(size_t) index]);
        const auto state = factoryPresetState (index);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getTagName(), "Parameters");

        std::set<juce::String> seen;
        for (auto* entry : state->getChildIterator())
        {
            const auto id = entry->getStringAttribute ("id");
            EXPECT_TRUE (seen.insert (id).second) << id << " twice";
            const auto spec = std::find_if (parameterTable.begin(), parameterTable.end(),
                                            [&] (const ParameterSpec& s) { return id == s.id; });
            ASSERT_NE (spec, parameterTable.end()) << "unknown entry " << id;
            const auto value = entry->getDoubleAttribute ("value");
            if (spec->type == ParameterType::floating)
            {
                EXPECT_TRUE (value >= spec->start && value <= spec->end) << id << " = " << value;
            }
        }
        EXPECT_EQ (seen.size(), (size_t) parameterCount);
    }

    KestrelProcessor fresh, loaded;
    test::setRaw (loaded, "DRIVE", 70.0f);
    loaded.setCurrentProgram (0);
    for (const auto& spec : parameterTable)
        EXPECT_EQ (rawOf (loaded, spec.id), rawOf (fresh, spec.id)) << spec.id;
}

// A program change sets every parameter, the stage order included, as one change per parameter between
// a begin and an end of gesture; the name then shows the preset, and a change mark once a knob moves.
TEST (FactoryPresets, AProgramSetsEveryParameterAndTheChangeMarkFollowsTheKnobs)
{
    KestrelProcessor processor;
    test::setRaw (processor, "ROUTING_STATE", 0.0f);
    test::setRaw (processor, "ZEL_SMEAR", 90.0f);

    const auto& names = factoryPresetNames();
    const auto index =
        (int) std::distance (names.begin(), std::find (names.begin(), names.end(), "Parallel Crush"));
    ASSERT_LT (index, (int) names.size());

    processor.setCurrentProgram (index);
    EXPECT_EQ (processor.getCurrentProgram(), index);
    EXPECT_EQ (processor.getProgramName (index), "Parallel Crush");
    EXPECT_EQ (processor.getPresetName(), "Parallel Crush");
    EXPECT_FALSE (processor.isPresetChanged());

    const auto state = factoryPresetState (index);
    for (auto* entry : state->getChildIterator())
        EXPECT_FLOAT_EQ (rawOf (processor, entry->getStringAttribute ("id").toRawUTF8()),
                         (float) entry->getDoubleAttribute ("value"))
            << entry->getStringAttribute ("id");

    const auto mix = rawOf (processor, "MIX");
    test::setRaw (processor, "MIX", mix + 10.0f);
    EXPECT_TRUE (processor.isPresetChanged());
    test::setRaw (processor, "MIX", mix);
    EXPECT_FALSE (processor.isPresetChanged());
}

// User presets: saved by name as plain state files in the XDG folder, never overwritten unasked, read
// back whole; a broken or foreign file is refused with a message naming it.
TEST (UserPresets, AreSavedByNameReadBackAndBrokenFilesAreRefusedByName)
{
    const ScratchDataHome home;
    KestrelProcessor processor;
    test::setRaw (processor, "DRIVE", 42.0f);
    test::setRaw (processor, "ROUTING_STATE", 77.0f);

    ASSERT_TRUE (processor.saveUserPreset ("My Drums", false).wasOk());
    const auto file = userPresetFolder().getChildFile ("My Drums.xml");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (userPresetFolder().getFullPathName().endsWith ("Tallowbright/Presets"));
    EXPECT_EQ (processor.getPresetName(), "My Drums");

    test::setRaw (processor, "DRIVE", 10.0f);
    const auto again = processor.saveUserPreset ("My Drums", false);
    EXPECT_TRUE (again.failed());
    EXPECT_TRUE (again.getErrorMessage().contains (file.getFullPathName())) << again.getErrorMessage();
    EXPECT_TRUE (processor.saveUserPreset ("My Drums", true).wasOk());
    EXPECT_TRUE (processor.saveUserPreset ("  ", false).failed());

    auto read = readPresetFile (file);
    ASSERT_TRUE (read.preset.has_value()) << read.error;
    EXPECT_EQ (read.preset->name, "My Drums");
    KestrelProcessor other;
    other.loadPreset (*read.preset->state, read.preset->name);
    EXPECT_FLOAT_EQ (rawOf (other, "DRIVE"), 10.0f);
    EXPECT_FLOAT_EQ (rawOf (other, "ROUTING_STATE"), 77.0f);

    // A name a file name cannot hold whole still finds its file when a session restores the state: the
    // change mark follows the knobs there too.
    ASSERT_TRUE (processor.saveUserPreset ("Bus A/B", false).wasOk());
    juce::MemoryBlock session;
    processor.getStateInformation (session);
    KestrelProcessor restored;
    restored.setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (restored.getPresetName(), "Bus A/B");
    EXPECT_FALSE (restored.isPresetChanged());
    test::setRaw (restored, "DRIVE", 60.0f);
    EXPECT_TRUE (restored.isPresetChanged());

    const std::pair<const char*, juce::String> broken[] = {
        {"broken.xml", "<Parameters><PARAM id="},
        {"foreign.xml", "<Playlist><Track name=\"x\"/></Playlist>"},
        {"empty.xml", ""},
        {"binary.xml", "\x01\x02\xff\xfe"},
        {"deep.xml", "<Parameters>" + juce::String::repeatedString ("<PARAM>", 50000)},
        {"huge.xml", "<Parameters>" + juce::String::repeatedString ("<PARAM/>", 200000) + "</Parameters>"},
    };
    for (const auto& [name, text] : broken)
    {
        const auto bad = userPresetFolder().getChildFile (name);
        bad.replaceWithText (text);
        const auto result = readPresetFile (bad);
        EXPECT_FALSE (result.preset.has_value()) << name;
        EXPECT_TRUE (result.error.contains (bad.getFullPathName())) << result.error;
    }
    EXPECT_TRUE (
        readPresetFile (userPresetFolder().getChildFile ("missing.xml")).error.contains ("does not exist"));
}

// A/B compare: two settings to switch between; the inactive one, the preset's name and the slot shown
// are kept with the session's state.
TEST (CompareSlots, SwitchBetweenTwoSettingsAndTravelWithTheState)
{
    KestrelProcessor processor;
    processor.setCurrentProgram (1);
    const auto nameA = processor.getPresetName();
    test::setRaw (processor, "DRIVE", 11.0f);

    processor.switchCompareSlot(); // B starts as a copy of A
    EXPECT_TRUE (processor.isCompareSlotB());
    EXPECT_FLOAT_EQ (rawOf (processor, "DRIVE"), 11.0f);
    test::setRaw (processor, "DRIVE", 77.0f);
    test::setRaw (processor, "ROUTING_STATE", 100.0f);

    processor.switchCompareSlot();
    EXPECT_FALSE (processor.isCompareSlotB());
    EXPECT_FLOAT_EQ (rawOf (processor, "DRIVE"), 11.0f);
    EXPECT_FLOAT_EQ (rawOf (processor, "ROUTING_STATE"), 13.0f);
    EXPECT_EQ (processor.getPresetName(), nameA);
    EXPECT_TRUE (processor.isPresetChanged());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    KestrelProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.getPresetName(), nameA);
    EXPECT_TRUE (restored.isPresetChanged());
    EXPECT_FALSE (restored.isCompareSlotB());
    EXPECT_FLOAT_EQ (rawOf (restored, "DRIVE"), 11.0f);

    restored.switchCompareSlot();
    EXPECT_FLOAT_EQ (rawOf (restored, "DRIVE"), 77.0f);
    EXPECT_FLOAT_EQ (rawOf (restored, "ROUTING_STATE"), 100.0f);

    // The saved parameters are the same document as before: the kept slot does not leak into the tree.
    juce::MemoryBlock resaved;
    restored.getStateInformation (resaved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
    ASSERT_NE (xml, nullptr);
    int params = 0;
    for (auto* child : xml->getChildIterator())
        params += child->hasTagName ("PARAM") ? 1 : 0;
    EXPECT_EQ (params, parameterCount);
    EXPECT_EQ (xml->getNumChildElements(), parameterCount + 1);
}

// A name means one preset: "Save as..." and renaming never give a user's preset a factory preset's name
// (in any case) and offer a free one; renaming moves the file and the name inside it; deleting removes
// it; a file that cannot be loaded is listed with its reason.
TEST (UserPresets, NeverTakeAFactoryNameRenameDeleteAndListBrokenFilesWithTheirReason)
{
    const ScratchDataHome home;
    KestrelProcessor processor;
    const auto factory = factoryPresetNames()[1];

    for (const auto& name : {factory, factory.toUpperCase(), " " + factory + " "})
    {
        const auto refused = processor.saveUserPreset (name, true);
        EXPECT_TRUE (refused.failed()) << name;
        EXPECT_TRUE (refused.getErrorMessage().containsIgnoreCase (factory + " 2"))
            << refused.getErrorMessage();
    }
    EXPECT_EQ (freePresetName (factory), factory + " 2");
    ASSERT_TRUE (processor.saveUserPreset (factory + " 2", false).wasOk());
    EXPECT_EQ (freePresetName (factory), factory + " 3");
    EXPECT_EQ (freePresetName ("Mine"), "Mine");

    ASSERT_TRUE (processor.saveUserPreset ("Mine", false).wasOk());
    EXPECT_TRUE (processor.renameUserPreset ("Mine", factory).failed());
    EXPECT_TRUE (processor.renameUserPreset ("Mine", factory + " 2").failed()) << "the name is taken";
    ASSERT_TRUE (processor.renameUserPreset ("Mine", "Yours").wasOk());
    EXPECT_FALSE (userPresetFile ("Mine").exists());
    const auto read = readPresetFile (userPresetFile ("Yours"));
    ASSERT_TRUE (read.preset.has_value()) << read.error;
    EXPECT_EQ (read.preset->name, "Yours");
    EXPECT_EQ (processor.getPresetName(), "Yours") << "the loaded preset keeps its new name";

    ASSERT_TRUE (processor.deleteUserPreset ("Yours").wasOk());
    EXPECT_FALSE (userPresetFile ("Yours").exists());
    EXPECT_TRUE (processor.deleteUserPreset ("Yours").failed());

    userPresetFolder().getChildFile ("Broken.xml").replaceWithText ("<Parameters><PARAM id=");
    int broken = 0;
    for (const auto& entry : allPresets())
    {
        if (entry.name == "Broken")
        {
            ++broken;
            EXPECT_TRUE (entry.problem.contains ("is not a preset")) << entry.problem;
        }
        else
            EXPECT_TRUE (entry.problem.isEmpty()) << entry.name << ": " << entry.problem;
    }
    EXPECT_EQ (broken, 1);
}
