// A row of symbol models of which a chunk typically uses a few (one per previous byte value,
// say): each is set to its starting state only when first used in the current chunk.
#pragma once

#include "pointcloud/laz/symbolModel.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pointcloud::laz {

class LazyModels {
public:
    LazyModels(size_t count, uint32_t symbols)
        : models_(count, SymbolModel(symbols)), live_(count) {}

    void reset() { std::fill(live_.begin(), live_.end(), uint8_t(0)); }

    SymbolModel& operator[](size_t i) {
        if (!live_[i]) {
            models_[i].reset();
            live_[i] = 1;
        }
        return models_[i];
    }

private:
    std::vector<SymbolModel> models_;
    std::vector<uint8_t> live_;
};

} // namespace pointcloud::laz
