/*
 * Saves processor states to binary blocks and restores them into other instances, checking that
 * good states come back whole and that damaged ones change nothing. A block is an 8-byte header, a
 * magic number and a length, followed by XML with one PARAM child per parameter. The tests take a
 * block from getStateInformation or build one from text, pass it to setStateInformation and read
 * the parameters back. Where a silent reset could look like success, the target is first moved off
 * its defaults.
 */
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

namespace
{
// Reads each ranged parameter back in its own unit, in the processor's parameter order. That order
// is the same for two instances, so their lists can be compared entry by entry.
std::vector<float> allRawValues (KestrelProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));

    return values;
}

// Moves every parameter away from its default so a restore that silently resets is caught.
void setNonDefaultValues (KestrelProcessor& processor)
{
    test::setRaw (processor, "DRIVE", 37.5f);
    test::setRaw (processor, "SAT_TYPE", 1.0f);
    test::setRaw (processor, "FET_RATIO", 3.0f);
    test::setRaw (processor, "FET_SC_HPF", 123.0f);
    test::setRaw (processor, "OPTO_MODE", 1.0f);
    test::setRaw (processor, "WIDTH", -42.0f);
    // Off is the telling value here, because a fresh processor has this switch at 1. Likewise
    // ROUTING_STATE goes to 63 below, where a fresh one holds 13.
    test::setRaw (processor, "VOL_MATCH", 0.0f);
    test::setRaw (processor, "LIMIT_CEIL", -3.5f);
    test::setRaw (processor, "MIX", 61.0f);
    test::setRaw (processor, "ROUTING_STATE", 63.0f);
    test::setRaw (processor, "LIMIT_TP", 1.0f);
    test::setRaw (processor, "OS_LIVE", 2.0f);
}

// Packs XML text as the framework does, with a correct header, so that only the document itself is
// under test. The text must be well formed: parseXML returns null otherwise, and the result is
// dereferenced at once.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}
} // namespace

TEST (State, SaveThenRestoreBringsBackEveryParameter)
{
    KestrelProcessor source;
    setNonDefaultValues (source);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    KestrelProcessor target;
    // Taken before the restore, to show below that the saved state really differs from what the
    // target started with.
    const auto defaults = allRawValues (target);
    target.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (allRawValues (target), allRawValues (source));
    EXPECT_NE (allRawValues (target), defaults);
    EXPECT_EQ (test::getRaw (target, "ROUTING_STATE"), 63.0f);
    EXPECT_EQ (test::getRaw (target, "VOL_MATCH"), 0.0f);

    // And the default on-state of "VOL_MATCH" survives a round trip too.
    KestrelProcessor fresh, restored;
    // Switched off first, so that the 1 read at the end can only have come from the restored
    // state.
    test::setRaw (restored, "VOL_MATCH", 0.0f);
    juce::MemoryBlock freshState;
    fresh.getStateInformation (freshState);
    restored.setStateInformation (freshState.getData(), (int) freshState.getSize());
    EXPECT_EQ (test::getRaw (restored, "VOL_MATCH"), 1.0f);
}

// As a host or validator checks a state: every parameter of the table at a random normalised value (a
// switch or choice between its steps too), saved, moved again, restored. Each must come back as the
// processor used it when saved, its normalised value exactly on the parameter's step.
TEST (State, EveryParameterAtRandomValuesComesBackOnItsStepAfterARestore)
{
    for (int seed = 1; seed <= 8; ++seed)
    {
        KestrelProcessor processor;
        juce::Random random (seed);
        const auto randomise = [&]
        {
            for (const auto& spec : parameterTable)
                processor.parameters.getParameter (spec.id)->setValueNotifyingHost (random.nextFloat());
        };

        randomise();
        std::vector<float> expected;
        for (const auto& spec : parameterTable)
        {
            auto* parameter = processor.parameters.getParameter (spec.id);
            // Converting to the raw unit snaps to a legal step, and converting back gives that
            // step's exact normalised value. A switch set to 0.7, for example, becomes raw 1 and
            // is then expected at 1.0, not 0.7.
            expected.push_back (
                parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->getValue())));
        }
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        // Moves the parameters again, so that one the restore skipped would still hold its new
        // random value and fail the comparison.
        randomise();
        processor.setStateInformation (saved.getData(), (int) saved.getSize());

        for (size_t i = 0; i < parameterTable.size(); ++i)
            EXPECT_EQ (processor.parameters.getParameter (parameterTable[i].id)->getValue(), expected[i])
                << "seed " << seed << ": " << parameterTable[i].id;
    }
}

TEST (State, SavedDocumentIsTheParameterTreeWithOneParamPerParameter)
{
    KestrelProcessor processor;
    test::setRaw (processor, "FET_RATIO", 4.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), parameterCount);

    auto* ratio = xml->getChildByAttribute ("id", "FET_RATIO");
    ASSERT_NE (ratio, nullptr);
    EXPECT_EQ (ratio->getTagName(), "PARAM");
    // The document stores the raw value, 4, not its normalised position between 0 and 1.
    EXPECT_EQ (ratio->getDoubleAttribute ("value"), 4.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "ROUTING_STATE")->getDoubleAttribute ("value"), 13.0);
}

TEST (State, MalformedBlobsLeaveTheStateUnchanged)
{
    KestrelProcessor reference;
    juce::MemoryBlock good;
    reference.getStateInformation (good);

    // Builds a block by hand so that header and text can disagree. The length is written as given
    // and is not checked against the text; writeInt stores both numbers low byte first.
    auto withHeader = [] (juce::uint32 magic, juce::int32 length, const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return out.getMemoryBlock();
    };
    // The number copyXmlToBinary puts in front of its XML. Stored low byte first it begins 56 43
    // 32, the three bytes used for the block shorter than the header.
    constexpr juce::uint32 magic = 0x21324356;
    // DRIVE is 37.5 in the processors under test, so a block accepted by mistake would show up as
    // 99.
    const juce::String doc = "<Parameters><PARAM id=\"DRIVE\" value=\"99\"/></Parameters>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    // Each entry breaks one thing at a time. The truncated one has a length that matches its 30
    // characters, but they end right after the DRIVE id, before its value, so it has to fail in
    // the XML parser and not on the header.
    std::vector<Case> cases = {
        {"empty", {}},
        {"shorter than the header", juce::MemoryBlock ("\x56\x43\x32", 3)},
        {"foreign magic number", withHeader (0x12345678, doc.length(), doc)},
        {"zero length", withHeader (magic, 0, doc)},
        {"negative length", withHeader (magic, -5, doc)},
        {"not XML", withHeader (magic, 20, "this is not xml at all")},
        {"other root tag", wrap ("<Preset><PARAM id=\"DRIVE\" value=\"99\"/></Preset>")},
        {"root tag in another case", wrap ("<parameters><PARAM id=\"DRIVE\" value=\"99\"/></parameters>")},
        {"truncated XML", withHeader (magic, 30, doc.substring (0, 30))},
        {"random bytes", juce::MemoryBlock ("\xff\x00\x13\x37\x42\x99\x01\x02\x03\x04\x05\x06", 12)},
    };

    for (auto& c : cases)
    {
        KestrelProcessor processor;
        // With non-default values in place, a rejected block that reset the parameters would be
        // caught as well as one that was applied.
        setNonDefaultValues (processor);
        const auto before = allRawValues (processor);
        processor.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (allRawValues (processor), before) << c.what;
    }

    KestrelProcessor processor;
    // The size claims 100 bytes, so the null pointer itself has to be noticed before any byte is
    // read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (allRawValues (processor), allRawValues (reference));
}

TEST (State, LengthLargerThanTheDataIsLimitedToTheBytesPresent)
{
    const juce::String doc = "<Parameters><PARAM id=\"DRIVE\" value=\"55\"/></Parameters>";
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The document is only 55 bytes long. The restore has to stop at the end of the data and still
    // use what is there.
    out.writeInt (100000);
    out.write (doc.toRawUTF8(), doc.getNumBytesAsUTF8());

    KestrelProcessor processor;
    processor.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_FLOAT_EQ (test::getRaw (processor, "DRIVE"), 55.0f);
}

TEST (State, UnknownIdsAreIgnoredAndOutOfRangeValuesAreLimited)
{
    KestrelProcessor processor;
    const auto block = wrap ("<Parameters>"
                             "<PARAM id=\"NOT_A_PARAMETER\" value=\"7\"/>"
                             "<PARAM id=\"DRIVE\" value=\"250\"/>"
                             "<PARAM id=\"INPUT\" value=\"-99\"/>"
                             "<PARAM id=\"ROUTING_STATE\" value=\"400\"/>"
                             "<PARAM id=\"FET_RATIO\" value=\"2\"/>"
                             "</Parameters>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // Values beyond a range land on its nearest end: 250 becomes 100, -99 becomes -24 and 400
    // becomes 119. The 2 for FET_RATIO is within range and passes unchanged.
    EXPECT_FLOAT_EQ (test::getRaw (processor, "DRIVE"), 100.0f);
    EXPECT_FLOAT_EQ (test::getRaw (processor, "INPUT"), -24.0f);
    EXPECT_FLOAT_EQ (test::getRaw (processor, "ROUTING_STATE"), 119.0f);
    EXPECT_FLOAT_EQ (test::getRaw (processor, "FET_RATIO"), 2.0f);
    EXPECT_EQ (processor.parameters.getParameter ("NOT_A_PARAMETER"), nullptr);
}

// A state from before the parameters added since the first release holds none of them: it sounds as it
// did then, with each added one at its default, whatever this instance had.
TEST (State, AStateWithoutTheAddedParametersRestoresThemToTheirDefaults)
{
    KestrelProcessor saved;
    test::setRaw (saved, "DRIVE", 37.5f);
    juce::MemoryBlock block;
    saved.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // Rows from firstReleaseParameterCount onwards are the added parameters, so new ones belong at
    // the end of the table. The count checked after the loop confirms that only the first-release
    // entries remain.
    for (size_t row = firstReleaseParameterCount; row < parameterTable.size(); ++row)
        xml->removeChildElement (xml->getChildByAttribute ("id", parameterTable[row].id), true);
    ASSERT_EQ (xml->getNumChildElements(), firstReleaseParameterCount);

    KestrelProcessor processor;
    setNonDefaultValues (processor);
    const auto old = wrap (xml->toString());
    processor.setStateInformation (old.getData(), (int) old.getSize());

    EXPECT_FLOAT_EQ (test::getRaw (processor, "DRIVE"), 37.5f);
    for (size_t row = firstReleaseParameterCount; row < parameterTable.size(); ++row)
        EXPECT_FLOAT_EQ (test::getRaw (processor, parameterTable[row].id), parameterTable[row].defaultValue)
            << parameterTable[row].id;
}

// Hostile numbers in a document must leave every parameter finite and in range; non-finite
// entries keep the current value.
TEST (State, NonNumericAndHugeValuesStayFiniteAndInRange)
{
    KestrelProcessor processor;
    test::setRaw (processor, "DRIVE", 20.0f);
    const auto block = wrap ("<Parameters>"
                             "<PARAM id=\"DRIVE\" value=\"nan\"/>"
                             "<PARAM id=\"INPUT\" value=\"1e999\"/>"
                             "<PARAM id=\"OUTPUT\" value=\"-1e999\"/>"
                             "<PARAM id=\"FET_SC_HPF\" value=\"banana\"/>"
                             "<PARAM id=\"MIX\" value=\"40\"/>"
                             // The framework's own reader overflows an int on these (a fuzzer finding).
                             "<PARAM id=\"WIDTH\" value=\"1e38146972600\"/>"
                             "<PARAM id=\"ZEL_GLUE\" value=\" +12.50000000000000000000000000000000001\"/>"
                             "</Parameters>");
    // Set after the document is built but before it is restored. An entry that cannot be used must
    // leave this -30 alone, neither resetting WIDTH nor pushing it to an end of its range.
    test::setRaw (processor, "WIDTH", -30.0f);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    for (auto* parameter : processor.getParameters())
    {
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (100);
        EXPECT_GE (parameter->getValue(), 0.0f);
        EXPECT_LE (parameter->getValue(), 1.0f);
    }

    EXPECT_FLOAT_EQ (test::getRaw (processor, "MIX"), 40.0f);
    EXPECT_FLOAT_EQ (test::getRaw (processor, "DRIVE"), 20.0f) << "a NaN entry keeps the current value";
    // INPUT was never set here, so 0 is the value it already held. Limiting the overflowing 1e999
    // to the range would have moved it to the upper end instead; OUTPUT covers the negative side.
    EXPECT_FLOAT_EQ (test::getRaw (processor, "INPUT"), 0.0f);
    EXPECT_FLOAT_EQ (test::getRaw (processor, "OUTPUT"), 0.0f);
    EXPECT_FLOAT_EQ (test::getRaw (processor, "WIDTH"), -30.0f)
        << "an exponent out of range keeps the current value";
    // A leading space, a plus sign and a long tail of decimals are still a usable number. The
    // tolerance leaves room for snapping to the parameter's step.
    EXPECT_NEAR (test::getRaw (processor, "ZEL_GLUE"), 12.5f, 0.05f);
}
