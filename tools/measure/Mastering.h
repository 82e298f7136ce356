#pragma once

#include "tools/measure/Figures.h"
#include "tools/measure/Table.h"

#include <utility>
#include <vector>

// What a mastering engineer asks of the processor: how much the real-time path aliases at each live
// oversampling factor against "Render HQ", whether the limiter holds its ceiling on loud material (on the
// samples and between them), how far what is monitored lies from what is bounced, and what the
// oversampled path does to the phase against the dry signal.
namespace measure::mastering
{
std::vector<Figure> figures();

// The CSV files behind those figures, by file name.
std::vector<std::pair<juce::String, Table>> tables();
} // namespace measure::mastering
