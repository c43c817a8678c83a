// Builds binary test files: values stored little- or big-endian, text and zero runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

class Bytes {
public:
    explicit Bytes(bool bBig = false) : bBig_(bBig) {}

    template <class T>
    Bytes& put(T value) {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if (bBig_) std::reverse(raw, raw + sizeof(T));
        data.append(reinterpret_cast<char*>(raw), sizeof(T));
        return *this;
    }
    Bytes& text(const std::string& s) {
        data += s;
        return *this;
    }
    Bytes& zeros(size_t n) {
        data.append(n, '\0');
        return *this;
    }

    std::string data;

private:
    bool bBig_;
};
