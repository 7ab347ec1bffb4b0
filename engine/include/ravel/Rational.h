// A fraction as the libraries write rates and aspects.
#pragma once

namespace ravel {

struct TRational {
    int num = 0;
    int den = 1; // 0 when unknown
    double ToDouble() const { return den ? double(num) / den : 0.0; }
};

} // namespace ravel
