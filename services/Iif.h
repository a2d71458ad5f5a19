#pragma once

/// a when the condition holds, else b; both already computed by the caller.
template <class T>
T Iif(bool condition, T a, T b) {
    return condition ? a : b;
}
