// Saved states as hosts hand them over, damaged ones included: the fuzzer's seeds and its findings
// are replayed here on every run (under AddressSanitizer in CI).

#include "TestSupport.h"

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
} // namespace
