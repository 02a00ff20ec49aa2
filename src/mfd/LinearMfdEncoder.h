// The encoder of the linear form of the detail tape: one flat window that
// starts with a compressed snapshot of the printer state and continues with
// a bit stream of short opcodes, one for each command the form keeps.
//
// Column 4 of every command-table row names the operation that writes a
// replayed command into this form. The report walks replay with the first
// three columns only, so no walk reaches column 4; a caller that records
// commands calls the column after the command was validated and applied.
//
// Only the column-4 default is here so far: the window, the coder core and
// the opcode writers come with the encoder itself.
#pragma once

#include "format/Types.h"

struct CommandRecord;
struct EcfState;

class LinearMfdEncoder {
 public:
  // A column-4 operation: writes the command into the window; true when it
  // was written (or needs nothing).
  using Operation = bool (LinearMfdEncoder::*)(CommandRecord* record, EcfState* state);

  // The default of column 4: the command has no place in the linear form.
  bool WriteNothing(CommandRecord* record, EcfState* state);
};
