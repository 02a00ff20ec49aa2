// The 3-bit entry types of the command stream of a section, shared by the
// section reader and the section writer (the stream format itself is
// described in mfd/MfdSectionReader.h).
#pragma once

#include "format/Types.h"

struct CommandStreamEntryTypes {
  static constexpr u8 kTypeTextBlock = 0;   // item-sale text block (0xB0)
  static constexpr u8 kTypeDated = 1;       // dated command
  static constexpr u8 kTypeDelta = 2;       // command with time
  static constexpr u8 kTypeEndTime = 3;     // command with document time
  static constexpr u8 kTypeSpan = 4;        // command with both times
  static constexpr u8 kTypeDictionary = 5;  // dictionary command
  static constexpr u8 kTypeNumeric = 6;     // amounts (0xB1)
  static constexpr u8 kTypePlain = 7;       // command with a trailing block
};
