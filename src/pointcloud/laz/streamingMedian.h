// The median of the last five values seen, kept by insertion into a sorted window that
// alternately drops its lowest and its highest entry; the LAZ items predict coordinate steps
// with it.
#pragma once

#include <cstdint>

namespace pointcloud::laz {

class StreamingMedian {
public:
    void reset() { *this = StreamingMedian(); }
    int32_t get() const { return values_[2]; }

    void add(int32_t v) {
        if (bHigh_)
            addDroppingHighest(v);
        else
            addDroppingLowest(v);
    }

private:
    void addDroppingHighest(int32_t v) {
        int32_t* s = values_;
        if (v < s[2]) {
            s[4] = s[3];
            s[3] = s[2];
            if (v < s[0]) {
                s[2] = s[1];
                s[1] = s[0];
                s[0] = v;
            } else if (v < s[1]) {
                s[2] = s[1];
                s[1] = v;
            } else
                s[2] = v;
            return;
        }
        if (v < s[3]) {
            s[4] = s[3];
            s[3] = v;
        } else
            s[4] = v;
        bHigh_ = false;
    }

    void addDroppingLowest(int32_t v) {
        int32_t* s = values_;
        if (s[2] < v) {
            s[0] = s[1];
            s[1] = s[2];
            if (s[4] < v) {
                s[2] = s[3];
                s[3] = s[4];
                s[4] = v;
            } else if (s[3] < v) {
                s[2] = s[3];
                s[3] = v;
            } else
                s[2] = v;
            return;
        }
        if (s[1] < v) {
            s[0] = s[1];
            s[1] = v;
        } else
            s[0] = v;
        bHigh_ = true;
    }

    int32_t values_[5] = {0, 0, 0, 0, 0};
    bool bHigh_ = true;
};

} // namespace pointcloud::laz
