// No exception leaves the library: an export runs its body through
// GuardedExport, which answers the export's failure code when the body
// throws.
#pragma once

template <typename Body>
int GuardedExport(int failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}
