// Sine, cosine and tangent of a float, the same bits in every build. The C libraries' float
// sine and cosine round differently from one another in the last bit for some arguments, and
// a frame drawn from them would differ between a native build, WebAssembly and Windows. These
// are computed from integer arithmetic and double +, -, * and / alone, whose results IEEE 754
// fixes, and are correctly rounded: each is the float nearest the exact value, for every
// finite float argument. An infinite or NaN argument gives NaN.
#pragma once

namespace trig {

struct SineCosine {
    float sine;
    float cosine;
};

// sin and cos of the same angle, the argument reduced once.
SineCosine sinCos(float angle);

float sin(float angle);
float cos(float angle);
float tan(float angle);

}  // namespace trig
