// An adaptive probability model over a fixed alphabet of symbols, as the LAZ arithmetic coder
// uses it: symbol counts that are rescaled now and then into a cumulative distribution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pointcloud::laz {

class SymbolModel {
public:
    explicit SymbolModel(uint32_t symbols = 2);

    // Back to the starting state, every symbol equally likely; allocates on first use.
    void reset();

    // Counts a decoded symbol, refreshing the distribution when its update cycle ends.
    void count(uint32_t symbol) {
        ++counts_[symbol];
        if (--untilUpdate_ == 0) update();
    }

    uint32_t symbols() const { return symbols_; }
    uint32_t lastSymbol() const { return symbols_ - 1; }
    uint32_t tableShift() const { return tableShift_; }
    uint32_t tableSize() const { return tableSize_; }
    const uint32_t* distribution() const { return distribution_.data(); }
    const uint32_t* table() const { return table_.data(); }

    // Distributions are fractions of 2^15.
    static constexpr uint32_t lengthShift = 15;

private:
    void update();
    void fillTable();

    uint32_t symbols_;
    uint32_t tableSize_ = 0;  // entries of the look-up table for large alphabets, 0 for none
    uint32_t tableShift_ = 0; // distribution value >> tableShift_ gives the table entry
    uint32_t totalCount_ = 0;
    uint32_t updateCycle_ = 0;
    uint32_t untilUpdate_ = 0;
    std::vector<uint32_t> distribution_;
    std::vector<uint32_t> counts_;
    std::vector<uint32_t> table_;
};

} // namespace pointcloud::laz
