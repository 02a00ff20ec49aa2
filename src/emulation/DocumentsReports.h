// Pieces shared by the validate/apply and the render files of the
// management-report and document-text commands (DocumentsReports.cpp,
// DocumentsReportsRender.cpp).
#pragma once

#include <memory>

#include "format/CommandRecord.h"
#include "format/Types.h"

namespace reports {

// The text of a 0x43, 0x14 or 0xC1 record: from record byte 14, length - 2
// bytes, never past the command area.
const u8* Text(const CommandRecord* record);
u16 TextLength(const CommandRecord* record);
// A copy of the record, or null when it cannot be allocated.
std::unique_ptr<CommandRecord> CopyRecord(const CommandRecord* record);

}  // namespace reports
