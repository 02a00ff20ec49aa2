// The command record: construction and the completion of a missing document
// time (layout in CommandRecord.h).
#include "format/CommandRecord.h"

#include <cstring>

CommandRecord::CommandRecord() {
  // Every byte, padding arrays included, so that a record written to a file
  // or compared as bytes holds no leftovers.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void CommandRecord::SetTimeIfUnset(const PackedDateTime* dateTime) {
  if (dateTime == nullptr) return;
  if (documentTime.value != 0) return;
  documentTime = EcfTime(*dateTime);
}
