// Saved states as hosts hand them over, damaged ones included: the fuzzer's seeds and its findings
// are replayed here on every run (under AddressSanitizer in CI).

#include "engine/StateText.h"
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::map<juce::String, float> rawValues (KestrelProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = test::getRaw (processor, ranged->getParameterID().toRawUTF8());

    return values;
}

TEST (HostileState, EverySeedAndFindingRestoresAndTheProcessorPlaysOn)
{
    const juce::File corpus (TALLOWBRIGHT_FUZZ_CORPUS);
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (files.size(), 10);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        test::ProcessorFixture fixture;
        fixture.prepare (44100.0, 256);
        fixture.processor->setStateInformation (bytes.getData(), (int) bytes.getSize());

        juce::AudioBuffer<float> block (2, 256);
        for (int c = 0; c < 2; ++c)
            test::fillSine (block, c, 441.0, 44100.0, 0.5f);

        fixture.process (block);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
    }
}

// Found by the fuzzer: a state whose text is not valid UTF-8 made the framework's XML reader read
// past the end of its buffer. It is foreign data now, and leaves every parameter as it was.
TEST (HostileState, TextThatIsNotUtf8IsIgnored)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (
        juce::File (TALLOWBRIGHT_FUZZ_CORPUS).getChildFile ("invalid-utf8-overread").loadFileAsData (bytes));

    KestrelProcessor processor;
    test::setRaw (processor, ParamIDs::drive, 37.0f);
    const auto before = rawValues (processor);

    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_EQ (rawValues (processor), before);
}

// Found by the fuzzer: a processing instruction followed by text inside an element sends the
// framework's XML reader round in circles for ever; a host loading such a project would hang.
TEST (HostileState, ProcessingInstructionsAfterTheDeclarationAreRefusedInsteadOfHanging)
{
    struct Case
    {
        const char* text;
        bool readable;
        float driveAfter; // an empty document gives every parameter its default, as the framework does
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"DRIVE\" "
         "value=\"5\"/></Parameters>",
         true, 5.0f},
        {"  <Parameters/>", true, 0.0f},
        {"<Parameters><?pi?>P</Parameters>", false, 37.0f},
        {"<?xml version=\"1.0\"?><Parameters><?\?>text</Parameters>", false, 37.0f},
        {"<?\?><s><?\?>P", false, 37.0f},
        {"<Parameters>\xff\xfe</Parameters>", false, 37.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (isReadableStateText (c.text, strlen (c.text)), c.readable);

        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) strlen (c.text));
        out.write (c.text, strlen (c.text));
        out.writeByte (0);
        out.flush();

        KestrelProcessor processor;
        test::setRaw (processor, ParamIDs::drive, 37.0f);
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_FLOAT_EQ (test::getRaw (processor, ParamIDs::drive), c.driveAfter);
    }
}
} // namespace

namespace
{
std::string repeated (const char* text, int times)
{
    std::string result;
    result.reserve ((size_t) times * strlen (text));

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

std::string nested (int depth)
{
    return "<Parameters>" + repeated ("<a>", depth - 1) + repeated ("</a>", depth - 1) + "</Parameters>";
}

juce::MemoryBlock wrapped (const std::string& text)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return bytes;
}

// The framework's reader recurses per level and reads everything it is given: the text is measured before
// it sees it. Each case is also a place where a check that read the text differently from the reader would
// miss the elements the reader finds.
TEST (HostileState, TextIsRefusedWhenItNestsTooDeepOrIsTooLarge)
{
    juce::MemoryBlock savedBytes;
    {
        KestrelProcessor processor;
        processor.switchCompareSlot(); // the deepest a saved state nests: the other A/B slot
        processor.getStateInformation (savedBytes);
    }
    const auto savedText = *binaryStateText (savedBytes.getData(), savedBytes.getSize());
    const std::string saved (savedText);

    struct Case
    {
        const char* name;
        std::string text;
        StateTextProblem problem;
    };
    const Case cases[] = {
        {"a saved state with both A/B slots", saved, StateTextProblem::none},
        {"as deep as allowed", nested (maximumStateDepth), StateTextProblem::none},
        {"one level too deep", nested (maximumStateDepth + 1), StateTextProblem::nestedTooDeep},
        {"50 000 levels", nested (50000), StateTextProblem::nestedTooDeep},
        {"levels in a comment do not count", "<Parameters><!--" + repeated ("<a>", 100) + "--></Parameters>",
         StateTextProblem::none},
        {"nor escaped in a value", "<Parameters v='" + repeated ("&lt;a&gt;", 100) + "'/>",
         StateTextProblem::none},
        {"a flat document over the size limit",
         "<Parameters>" + repeated ("<PARAM id=\"DRIVE\" value=\"1\"/>", 40000) + "</Parameters>",
         StateTextProblem::tooLarge},
        // The reader stops at the stray quote and reads the rest as the parent's children.
        {"elements after an attribute without '='",
         "<Parameters><a b \"" + repeated ("<a>", 100) + "\"/></Parameters>", StateTextProblem::notPlainXml},
        {"an unquoted attribute", "<Parameters a=b/>", StateTextProblem::notPlainXml},
        // The reader expands entities of a document type declaration, into elements too.
        {"a document type", "<!DOCTYPE p [<!ENTITY e \"<a>\">]><Parameters>&e;</Parameters>",
         StateTextProblem::notPlainXml},
        {"an unknown entity, which sends the reader to the next ';'", "<Parameters v=\"&e\"/>;",
         StateTextProblem::notPlainXml},
        {"a numeric reference", "<Parameters v=\"&#x41;&#10;\">&amp;</Parameters>", StateTextProblem::none},
        {"empty", "", StateTextProblem::notPlainXml},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (checkStateText (c.text.data(), c.text.size()), c.problem);
    }

    EXPECT_EQ (checkStateText (nullptr, 0), StateTextProblem::notPlainXml);
}

// A refused state changes nothing, and the largest accepted one loads. The size and depth limits are what
// bound the time a host's message thread waits on a project; a timing here would only measure the machine.
TEST (HostileState, DeepOrHugeStatesChangeNothingAndTheLargestAllowedLoads)
{
    const char* param = "<PARAM id=\"DRIVE\" value=\"1\"/>";
    const auto flat = [param] (size_t bytes)
    { return "<Parameters>" + repeated (param, (int) ((bytes - 30) / strlen (param))) + "</Parameters>"; };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool loads;
    };
    const Case cases[] = {
        {"50 000 levels", wrapped (nested (50000)), false},
        {"100 MB flat", wrapped (flat (100 * 1024 * 1024)), false},
        {"flat, as large as allowed", wrapped (flat (maximumStateTextBytes)), true},
        {"empty", {}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KestrelProcessor processor;
        test::setRaw (processor, ParamIDs::drive, 37.0f);
        const auto before = rawValues (processor);

        processor.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());

        if (c.loads)
            EXPECT_FLOAT_EQ (test::getRaw (processor, ParamIDs::drive), 1.0f);
        else
            EXPECT_EQ (rawValues (processor), before);
    }
}
} // namespace
