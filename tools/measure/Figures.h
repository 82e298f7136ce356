#pragma once

#include <ostream>

namespace measure
{
// Measures every published figure, prints one line each (measured, expected, tolerance) and returns the
// number of figures that moved outside their tolerance.
int checkFigures (std::ostream& out);
} // namespace measure
