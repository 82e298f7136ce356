#include "tools/render/Snapshot.h"

#include "editor/KestrelEditor.h"
#include "engine/KestrelProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace render
{
namespace
{
// Plays a file through the processor as an audio device would, in real-time mode, ticking the
// editor's timer every 33 ms of audio, so the displays move as they do while the application plays.
Problem playIntoDisplays (KestrelProcessor& processor, KestrelEditor& editor, const juce::File& file,
                          int blockSize)
{
    const auto name = "--snapshot-audio " + file.getFullPathName();

    if (!file.existsAsFile())
        return Failure{fileError, name + ": no such file."};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return Failure{fileError, name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file this program can read."};

    if (reader->numChannels < 1 || reader->numChannels > 2 || reader->sampleRate <= 0.0)
        return Failure{fileError, name + ": the effect takes mono or stereo audio; this file has " +
                                      juce::String (reader->numChannels) + " channels."};

    const auto sampleRate = reader->sampleRate;
    processor.setNonRealtime (false);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto samplesPerTick = juce::roundToInt (sampleRate * 0.033);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int sinceTick = 0;

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += blockSize)
    {
        const auto length = (int) std::min ((juce::int64) blockSize, reader->lengthInSamples - position);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, length);

        // A mono file's one channel is read into both.
        if (!reader->read (&view, 0, length, position, true, true))
            return Failure{fileError, name + ": reading failed at sample " + juce::String (position) + "."};

        processor.processBlock (view, midi);

        if ((sinceTick += length) >= samplesPerTick)
        {
            sinceTick -= samplesPerTick;
            editor.timerCallback();
        }
    }

    processor.releaseResources();
    return std::nullopt;
}

// The framework finds fonts on its own, by scanning the folders that fonts.conf names (or JUCE_FONT_PATH,
// when set), not through fontconfig; with none found it draws every text as nothing, without a word.
// The editor draws with the default sans-serif, so that is the font asked for.
bool canDrawText()
{
    return juce::Font (14.0f).getStringWidthFloat ("Tallowbright") > 0.0f;
}
} // namespace

Problem writeEditorSnapshot (KestrelProcessor& processor, const juce::File& file, const Options& options)
{
    const auto name = file.getFullPathName();

    if (auto refused = checkFileToWrite (file, "--snapshot " + name, options.force))
        return refused;

    if (!canDrawText())
        return Failure{fileError, "--snapshot " + name +
                                      ": found no font to draw the editor's text with, so the picture would "
                                      "have none. Install one, for example: sudo apt install "
                                      "fonts-dejavu-core fontconfig-config (fonts are looked for in the "
                                      "folders /etc/fonts/fonts.conf names, or in those of JUCE_FONT_PATH "
                                      "when it is set)."};

    // A processor of its own on the same state, so audio played into the displays leaves the
    // processor that renders untouched.
    KestrelProcessor shown;
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        shown.setStateInformation (state.getData(), (int) state.getSize());
    }

    if (options.snapshotScalePercent.has_value())
        shown.editorScale.store ((float) *options.snapshotScalePercent / 100.0f);

    juce::Image image;
    {
        KestrelEditor editor (shown);
        editor.stopTimer();

        if (options.snapshotAudio.has_value())
            if (auto problem = playIntoDisplays (shown, editor, *options.snapshotAudio, options.blockSize))
                return problem;

        // One meter tick, so the switches' dependent knobs look as they do a moment after opening.
        editor.timerCallback();
        // Drawn at the editor's own size: vector drawing at that size, never an enlarged picture.
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream stream (temporary.getFile());

        if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream (image, stream))
            return Failure{fileError, "--snapshot " + name + ": could not write the image."};
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        return Failure{fileError, "--snapshot " + name + ": could not write the image."};

    return std::nullopt;
}
} // namespace render
