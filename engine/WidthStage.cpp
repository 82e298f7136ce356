/*
 * Widens or narrows a stereo block in place by scaling its side signal above a cutoff, then blends
 * the result with the input by a bypass ramp. The two entry points bind references to their own
 * members of the processor and pass them to one shared kernel. The kernel aims the glides, picks a
 * chunked or a per-sample loop, and publishes the finished block to the display rings if they are
 * wanted. Filter history, ramp and glides carry over from block to block, so a stage's blocks have
 * to arrive in playing order.
 */
#include "engine/WidthStage.h"

#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

namespace
{
// The members and parameters one width stage works on; the pre- and post-width stages differ only here.
struct WidthStageState
{
    // A reference, like the other members here, so that what the kernel advances is still there
    // for the next block.
    juce::SmoothedValue<float>& wetRamp;
    // The side high-pass's last input and output, loaded into a local filter when a block starts
    // and stored again when it ends.
    float& sidePrev;
    float& sideHp;
    DisplayRing& ringL;
    DisplayRing& ringR;
    // One index serves both rings, which keeps left and right aligned.
    std::atomic<int>& ringWriteIndex;
    const KestrelProcessor::RawParameter& bypass;
    const KestrelProcessor::RawParameter& widthPercent;
    const KestrelProcessor::RawParameter& cutoffHz;
    const KestrelProcessor::RawParameter& listen;
    dsp::LinearGlide& sideScale;
    dsp::LinearGlide& cutoff;
};

// Mid/side: the side signal above the cutoff is scaled by the width, the side below it keeps its width.
void processWidthStage (const WidthStageState& stage, float processingRate, bool displayRingsWanted,
                        juce::AudioBuffer<float>& buffer)
{
    // Without two channels there is no side signal. Ramp, glides, filter history and rings are
    // left as they were.
    if (buffer.getNumChannels() < 2)
        return;

    // No early return when bypassed: the ramp has to run down (and back up) through the same path.
    stage.wetRamp.setTargetValue (stage.bypass.isOn() ? 0.0f : 1.0f);

    // The percentage is an offset from unchanged: -100 gives a scale of 0 (no side above the
    // cutoff), 0 gives 1 and 100 gives 2.
    const float sideScale = stage.sideScale.aim (stage.widthPercent.get() / 100.0f + 1.0f);
    const float pole = dsp::highPassPole (stage.cutoff.aim (stage.cutoffHz.get()), processingRate);
    const bool listen = stage.listen.isOn();
    const bool gliding = stage.sideScale.isGliding() || stage.cutoff.isGliding();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    // Continues from the previous block's last sample; starting from zeros would put a step into
    // the filtered side at each block boundary.
    dsp::DcBlocker sideHighPass{stage.sidePrev, stage.sideHp};

    // Listening replaces the blend, a moving ramp needs a new wet share per sample, and a moving
    // cutoff needs a new pole per sample, so those cases go to the loop below. A settled bypass
    // stays here: wet is 0 and the input comes back, while the filter history is kept current.
    if (!listen && !stage.wetRamp.isSmoothing() && !stage.cutoff.isGliding())
    {
        // The steady case: only the side high-pass depends on the previous sample; the sums and the blend
        // run over whole chunks, which the compiler vectorises. A gliding width moves a sample at a time
        // here too, over the same high-pass.
        const float wet = stage.wetRamp.getCurrentValue();
        const float dry = 1.0f - wet;
        // The constants by value: through references, every store to the channels could change them.
        const auto run =
            [&sideHighPass, &stage, left, right, numSamples, pole, sideScale, wet, dry]<bool widthGlides>()
        {
            for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
            {
                // The last chunk may be shorter: with chunks of 64, a block of 100 samples runs as
                // 64 and 36.
                const int count = std::min (dsp::fast::chunkSize, numSamples - start);
                float* l = left + start;
                float* r = right + start;
                std::array<float, dsp::fast::chunkSize> side, highSide;
                [[maybe_unused]] std::array<float, dsp::fast::chunkSize> scales;

                // Steps the glide in a loop of its own, so the blending loop carries no state from
                // sample to sample.
                if constexpr (widthGlides)
                    for (int k = 0; k < count; ++k)
                        scales[(size_t) k] = stage.sideScale.next();

                for (int k = 0; k < count; ++k)
                    side[(size_t) k] = (l[k] - r[k]) * 0.5f;

                dsp::highPass (sideHighPass, side.data(), highSide.data(), count, pole);

                for (int k = 0; k < count; ++k)
                {
                    const float mid = (l[k] + r[k]) * 0.5f;
                    const float scale = widthGlides ? scales[(size_t) k] : sideScale;
                    // The difference is the side below the cutoff, which stays as it is. With side
                    // 0.5, highSide 0.3 and scale 2 this gives 0.2 + 0.6 = 0.8; a scale of 1 gives
                    // the side back.
                    const float newSide =
                        (side[(size_t) k] - highSide[(size_t) k]) + highSide[(size_t) k] * scale;
                    const float newLeft = l[k] * dry + (mid + newSide) * wet;
                    r[k] = r[k] * dry + (mid - newSide) * wet;
                    l[k] = newLeft;
                }
            }
        };

        // A gliding cutoff was ruled out above, so here the flag can mean the width alone.
        // Choosing once per block keeps the test out of the sample loops.
        if (gliding)
            run.template operator()<true>();
        else
            run.template operator()<false>();
    }
    else
    {
        // Width and cutoff move a sample at a time while they glide, listening or not.
        for (int i = 0; i < numSamples; ++i)
        {
            // If either value glides, both are stepped once per sample, so neither falls behind
            // the audio.
            const float scaleNow = gliding ? stage.sideScale.next() : sideScale;
            const float poleNow = gliding ? dsp::highPassPole (stage.cutoff.next(), processingRate) : pole;
            const float l = left[i];
            const float r = right[i];
            const float side = (l - r) * 0.5f;
            // Runs before the choice between listening and blending, so the filter history has no
            // gap when listening is switched.
            const float highSide = sideHighPass.process (side, poleNow);

            if (listen)
            {
                // Audition the high-passed side, bypassed or not; the ramp holds still.
                left[i] = highSide;
                right[i] = highSide;
            }
            else
            {
                const float mid = (l + r) * 0.5f;
                const float newSide = (side - highSide) + highSide * scaleNow;
                // Drawn once per sample and shared by both channels; a second call would run the
                // ramp at double speed and fade left and right apart.
                const float wet = stage.wetRamp.getNextValue();
                left[i] = l * (1.0f - wet) + (mid + newSide) * wet;
                right[i] = r * (1.0f - wet) + (mid - newSide) * wet;
            }
        }
    }

    // Stored before the return below, because the filter must carry on whether or not the display
    // wants data.
    stage.sidePrev = sideHighPass.previousInput;
    stage.sideHp = sideHighPass.previousOutput;
    if (!displayRingsWanted)
        return;

    // Both rings are filled from the same start. The index then moves once, to the position the
    // left ring's call returns.
    const int ringStart = stage.ringWriteIndex.load (std::memory_order_relaxed);
    publishToRing (stage.ringR, ringStart, right, numSamples);
    stage.ringWriteIndex.store (publishToRing (stage.ringL, ringStart, left, numSamples),
                                std::memory_order_relaxed);
}

// Both stages enter the kernel here. The rate and the display flag are read once per call, so they
// hold for the whole block.
void runWidthStage (const WidthStageState& stage, const KestrelProcessor& processor,
                    juce::AudioBuffer<float>& buffer)
{
    dsp::cpu::runKernel<processWidthStage> (stage, (float) processor.processingRate,
                                            processor.displayRingsWanted(), buffer);
}
} // namespace

void processPreWidthStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& p = processor;
    // Designated initialisers must keep the order in which the struct declares its members. The
    // struct holds references into the processor and lasts for this call only.
    const WidthStageState stage{.wetRamp = p.wetRamps[preWidthStage],
                                .sidePrev = p.history.preWidthSidePrev,
                                .sideHp = p.history.preWidthSideHp,
                                .ringL = p.preWidthRingL,
                                .ringR = p.preWidthRingR,
                                .ringWriteIndex = p.preWidthRingWriteIndex,
                                .bypass = p.raw.preWidthBypass,
                                .widthPercent = p.raw.width,
                                .cutoffHz = p.raw.preWidthHpf,
                                .listen = p.raw.preWidthScListen,
                                .sideScale = p.glides.preWidthScale,
                                .cutoff = p.glides.preWidthHpfHz};
    runWidthStage (stage, processor, workBuffer);
}

// Has its own history, ramp, glides and rings, so it can run on the same buffer as the pre-width
// stage without disturbing that stage's filter. Its width comes from finalWidth, where the other
// stage reads width.
void processPostWidthStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    auto& p = processor;
    const WidthStageState stage{.wetRamp = p.wetRamps[postWidthStage],
                                .sidePrev = p.history.postWidthSidePrev,
                                .sideHp = p.history.postWidthSideHp,
                                .ringL = p.postWidthRingL,
                                .ringR = p.postWidthRingR,
                                .ringWriteIndex = p.postWidthRingWriteIndex,
                                .bypass = p.raw.postWidthBypass,
                                .widthPercent = p.raw.finalWidth,
                                .cutoffHz = p.raw.postWidthHpf,
                                .listen = p.raw.postWidthScListen,
                                .sideScale = p.glides.postWidthScale,
                                .cutoff = p.glides.postWidthHpfHz};
    runWidthStage (stage, processor, workBuffer);
}
