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
