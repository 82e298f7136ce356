#pragma once

// A host feature's data by its URI, for the plug-in and its interface alike; nullptr when not offered.

#include <lv2/core/lv2.h>

#include <cstring>

namespace lv2
{
template <typename Data>
Data* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<Data*> ((*feature)->data);
    return nullptr;
}
} // namespace lv2
