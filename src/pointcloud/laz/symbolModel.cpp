// Adaptive symbol models of the LAZ arithmetic coder.
#include "pointcloud/laz/symbolModel.h"

namespace pointcloud::laz {
namespace {

// Counts are halved once their total passes this, so the model keeps adapting.
constexpr uint32_t maxTotalCount = 1u << SymbolModel::lengthShift;

} // namespace

SymbolModel::SymbolModel(uint32_t symbols) : symbols_(symbols) {
    // Alphabets above 16 symbols get a table that narrows the search for a symbol.
    if (symbols_ > 16) {
        uint32_t tableBits = 3;
        while (symbols_ > (1u << (tableBits + 2))) ++tableBits;
        tableSize_ = 1u << tableBits;
        tableShift_ = lengthShift - tableBits;
    }
}

void SymbolModel::reset() {
    if (counts_.empty()) {
        distribution_.resize(symbols_);
        counts_.resize(symbols_);
        if (tableSize_) table_.resize(tableSize_ + 2);
    }
    std::fill(counts_.begin(), counts_.end(), 1u);
    totalCount_ = 0;
    updateCycle_ = symbols_;
    update();
    updateCycle_ = untilUpdate_ = (symbols_ + 6) >> 1;
}

void SymbolModel::update() {
    totalCount_ += updateCycle_;
    if (totalCount_ > maxTotalCount) {
        totalCount_ = 0;
        for (uint32_t& c : counts_) {
            c = (c + 1) >> 1;
            totalCount_ += c;
        }
    }
    const uint32_t scale = 0x80000000u / totalCount_;
    uint32_t sum = 0;
    for (uint32_t k = 0; k < symbols_; ++k) {
        distribution_[k] = (scale * sum) >> (31 - lengthShift);
        sum += counts_[k];
    }
    if (tableSize_) fillTable();
    updateCycle_ = (5 * updateCycle_) >> 2;
    const uint32_t maxCycle = (symbols_ + 6) << 3;
    if (updateCycle_ > maxCycle) updateCycle_ = maxCycle;
    untilUpdate_ = updateCycle_;
}

// Entry t holds the first symbol whose cumulative share reaches t's slice of the range;
// the two extra entries at the end close the last slices.
void SymbolModel::fillTable() {
    uint32_t slot = 0;
    for (uint32_t k = 0; k < symbols_; ++k) {
        const uint32_t reach = distribution_[k] >> tableShift_;
        while (slot < reach) table_[++slot] = k - 1;
    }
    table_[0] = 0;
    while (slot <= tableSize_) table_[++slot] = symbols_ - 1;
}

} // namespace pointcloud::laz
