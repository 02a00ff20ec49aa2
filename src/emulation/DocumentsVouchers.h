// Pieces shared by the validate/apply and the render files of the voucher
// commands (DocumentsVouchers.cpp, DocumentsVouchersRender.cpp): the byte
// offsets of the 0xB3 voucher record (layout in DocumentsVouchers.cpp).
#pragma once

#include <cstddef>

#include "state/CommandReplayBuffer.h"
#include "format/CommandRecord.h"
#include "format/Types.h"

namespace vouchers {

constexpr std::size_t kPayment = 4;         // PaymentRecord
constexpr std::size_t kInstalments = 36;    // voucher count when the payment was booked
constexpr std::size_t kSlot = 40;           // u16 slot in paymentList
constexpr std::size_t kConsumerId = 42;     // 29 bytes
constexpr std::size_t kConsumerName = 71;   // 30 bytes
constexpr std::size_t kConsumerAddress = 101;  // 80 bytes
constexpr std::size_t kReversalFlag = 181;  // 1 = reversal

// The voucher record of a 0xB3 record: its command bytes up to its length,
// zero-filled to 184 bytes (a short record, as the linear form gives it,
// reads as a voucher without payment).
InternalCommandRecord Read(const CommandRecord* record);
// The byte at kReversalFlag of a voucher record is 1.
bool IsReversal(const u8* voucherBytes);
inline const u8* Bytes(const InternalCommandRecord& voucher) {
  return reinterpret_cast<const u8*>(&voucher);
}

}  // namespace vouchers
