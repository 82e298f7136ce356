#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

namespace render
{
// Loudness as mixes and masters are delivered against (ITU-R BS.1770, EBU R 128), measured by libebur128.
struct Loudness
{
    double seconds = 0.0;
    std::optional<double> integratedLufs; // empty: nothing above the -70 LUFS gate, or under 0.4 s
    double rangeLu = 0.0;                 // 0 when shorter than the 3 s the range needs
    double truePeak = 0.0;                // linear; 0 for digital silence
};

// Feeds audio block by block and reads the figures at the end. A mono stream counts as played on both
// loudspeakers (dual mono), so a mono file reads as loud as the same signal on both stereo channels.
class LoudnessMeter
{
public:
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    void add (const juce::AudioBuffer<float>& audio, int start, int length);
    Loudness read() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// "loudness input: ..." , "loudness output: ..." and "loudness change: ..." lines for the renderer's report.
juce::StringArray describeLoudness (const Loudness& input, const Loudness& output);

// The same figures on one line, "input ...; output ...; change ...", for a batch's line per file.
juce::String describeLoudnessInOneLine (const Loudness& input, const Loudness& output);
} // namespace render
