// Small tests and cuts on amounts shared by the state's operations.
#pragma once

#include "format/Int96.h"

inline bool AmountIsZero(const Int96& v) { return v.IsZero(); }
inline bool AmountIsNegative(const Int96& v) { return !v.IsNonNegative(); }
inline bool AmountIsPositive(const Int96& v) { return v.IsNonNegative() && !v.IsZero(); }
// The value cut toward zero to whole cents (four implied decimals).
inline Int96 AmountCutToCents(const Int96& v) { return v.Quotient(Int96(100)).Product(Int96(100)); }
