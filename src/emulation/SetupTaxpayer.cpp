// Who the printer belongs to: the taxpayer data, the currency, the ECF and
// store numbers, the application identification and the decimal places:
// validate and apply (the renders are in SetupTaxpayerRender.cpp).
//
// Command layouts, as offsets from the ESC (command byte k = record byte
// 12 + k):
//
//   04 ProgramUserData        2..21 CNPJ, 22..41 IE, 42..61 IM, 62..71 code
//                             word, 72 kind, 73..74 UF, 75..84 access code;
//                             long form (88, or 110 with the counter head)
//                             85..86 currency, 87 decimals (the byte 2 or 3);
//                             short form 85 (or 107)
//   '>' 'T'                   3..22 CNPJ, 23..42 IE, 43..62 IM, 63 kind,
//                             64..65 UF, 66..75 access code, 76..77 currency;
//                             78 (or 100)
//   C5 UserDataRecorded       PendingUserData from its byte 4 on (SetupCommon.h):
//                             2 daylight saving, 5..24 CNPJ, 25..44 IE,
//                             45..64 IM, 65..74 code word, 75 kind, 76..77 UF,
//                             88..89 currency, 92 keep GT, 93 reset counters
//   01 ProgramCurrencySymbol  2..3 the symbol
//   11 ProgramEcfAndStoreNumber 2..4 ECF, 5..8 store
//   '>' '@'                   3..86 the application text
//   '>' 'V'                   3 quantity decimals, 4 price decimals ('2', '3')
//
// The commands that write the fiscal memory do so in live emulation and in
// replay mode 3; the emulated memory refuses every write, so there they
// fail with the error box and change nothing. In replay modes 1 and 2 they
// take the counter head back from the end of the record instead.
#include <cctype>
#include <cstring>

#include "emulation/SetupCommon.h"
#include "fiscalmemory/MfRecords.h"
#include "format/Checksums.h"
#include "format/FieldHelpers.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

// Checks and stores the taxpayer data, currency, ECF and store numbers, application text and
// decimal places. Taxpayer data arrive in two ways: command 04 writes them at once, while '>' 'T'
// only collects them in g_PendingUserData and C5 later records data laid out the same way. Both
// writers build one payload and pass it through RecordUserData, and the state takes the new data
// only after that succeeds. g_UserDataJustInitialized lets a different taxpayer in and is cleared
// once data are stored.
constexpr u32 kReplyWrongLength = 3;
constexpr u32 kReplyNotDigits = 98;
constexpr u32 kReplyNotPrintable = 97;
constexpr u32 kMfStatusLastUserUnreadable = 7;
constexpr char kDefaultCodeWord[10] = {'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P'};
constexpr char kExempt[20] = {'I', 'S', 'E', 'N', 'T', 'O', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

const char* Text(const CommandRecord* record, int offset) {
  return reinterpret_cast<const char*>(record->command + offset);
}

// Both lengths are the long form; 110 is 88 plus the 22 bytes of the appended counter head, just
// as 107 is 85 plus 22.
bool IsLongUserData(const CommandRecord* record) {
  return record->length == 88 || record->length == 110;
}

// A taxpayer record laid out as the fiscal memory keeps it (CNPJ at 3, IE
// at 23, IM at 43), for UserIdentity::DiffersFrom.
struct RegistrationsRecord {
  // The first three bytes stay zero; the 60 that follow are CNPJ, IE and IM, 20 bytes each,
  // without terminators.
  u8 bytes[63] = {};
  explicit RegistrationsRecord(const char* registrations60) {
    std::memcpy(bytes + 3, registrations60, 60);
  }
};

// Makes the record's own time the start of the operation and the document time, so a replay gives
// the recorded time and not the clock's.
void ApplyTimes(EcfState& state, CommandRecord* record) {
  g_InterventionElapsed = 0;
  state.operationStart = record->time;
  record->documentTime = record->time;
}

// The user (taxpayer) record that 04 and 0xC5 write.
MfUserPayload UserPayload(const EcfState& state, const char* cnpj, const char* ie, const char* im,
                          const char* codeWord, u8 kind, const char* uf, const char* currency,
                          u8 decimals, u8 userNumber) {
  // Zeroed first, so a payload byte not set below is written as 0. The copies take each field's
  // full size, so the arguments need that many bytes and no terminator.
  MfUserPayload user = {};
  MfPutU16(user.cro, state.cro);
  std::memcpy(user.cnpj, cnpj, sizeof user.cnpj);
  std::memcpy(user.ie, ie, sizeof user.ie);
  std::memcpy(user.im, im, sizeof user.im);
  std::memcpy(user.codeWord, codeWord, sizeof user.codeWord);
  user.printerKind = kind;
  std::memcpy(user.uf, uf, sizeof user.uf);
  std::memcpy(user.currencySymbol, currency, sizeof user.currencySymbol);
  user.decimals = decimals;
  user.userNumber = userNumber;
  return user;
}

// Live and in replay mode 3 the user record goes into the fiscal memory and
// the counter head is appended to the record; in replay the counter head is
// taken back from the record. False when the write failed.
bool RecordUserData(EcfState& state, CommandRecord* record, const MfUserPayload& user) {
  if (!state.WritesFiscalMemory()) {
    state.RestoreMfCounterHead(record);
    return true;
  }
  const bool written = WriteFiscalMemory(state, [&] {
    return EmulationFiscalMemory().AppendUserRecord(reinterpret_cast<const u8*>(&user), &state,
                                                    record->time);
  });
  // Appended only after a successful write, so a record carries a counter head for replay only
  // when the memory took the data.
  if (written) state.AppendMfCounterHead(record);
  return written;
}

void SetAllRateKinds(EcfState& state, u8 issqn) {
  // The clamp keeps the loop inside the table if the count is too large.
  const u8 count = state.taxRateCount < kTaxRateSlots ? state.taxRateCount : u8{kTaxRateSlots};
  for (u8 i = 0; i < count; ++i) state.taxRates[i].issqn = issqn;
}

}  // namespace

// 01 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramCurrencySymbol(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 4) return kReplyWrongLength;
  if (!IsPrintableText(record->command + 2, 2)) return kReplyNotPrintable;
  // The symbol already in use is answered with 18, so this method has no path that returns 0.
  if (std::memcmp(record->command + 2, identification.currencySymbol, 2) == 0) return 18;
  return 1;  // the printer accepts no other currency
}

bool EcfState::ApplyProgramCurrencySymbol(CommandRecord* record) {
  std::memcpy(identification.currencySymbol, record->command + 2, 2);
  return true;
}

// 11 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramEcfAndStoreNumber(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 9) return kReplyWrongLength;
  if (!IsDecimalText(Text(record, 2), 7)) return kReplyNotDigits;
  // Zero is refused for either number, so 001 with 0001 is the lowest pair accepted.
  if (ParseDecimalDigits(record->command + 2, 3) == 0 || ParseDecimalDigits(record->command + 5, 4) == 0) {
    return 67;
  }
  return 0;
}

bool EcfState::ApplyProgramEcfAndStoreNumber(CommandRecord* record) {
  ecfNumber = ParseDecimalDigits(record->command + 2, 3);
  storeNumber = ParseDecimalDigits(record->command + 5, 4);
  return true;
}

// '>' '@' ----------------------------------------------------------------------

u32 EcfState::ValidateProgramApplicationId(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  return record->length == 87 ? 0 : kReplyWrongLength;
}

bool EcfState::ApplyProgramApplicationId(CommandRecord* record) {
  std::memcpy(applicationText, record->command + 3, sizeof applicationText);
  return true;
}

// 04 -------------------------------------------------------------------------

u32 EcfState::ValidateProgramUserData(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  const u16 length = record->length;
  if (length != 85 && length != 88 && length != 107 && length != 110) return kReplyWrongLength;
  const u8* c = record->command;
  if (IsLongUserData(record)) {
    if (!IsPrintableText(c + 85, 2)) return kReplyNotPrintable;
    if (c[85] == ' ' && c[86] == ' ') return 199;
    // These are the byte values 2 and 3, not the characters that '>' 'V' takes.
    if (c[87] != 2 && c[87] != 3) return 200;
  }
  if (!IsPrintableText(c + 2, 60)) return kReplyNotPrintable;
  // CNPJ and IE must both be filled here; a blank IM passes.
  if (IsBlankField(Text(record, 2), 20)) return 167;
  if (IsBlankField(Text(record, 22), 20)) return 167;
  if (c[72] < 32 || !IsPrintableText(c + 73, 2)) return kReplyNotPrintable;
  if (c[73] == ' ' && c[74] == ' ') return 168;
  // The comparison runs over 60 bytes from cnpj, so cnpj, ie and im must stay adjacent in the
  // identification and in this order.
  if (replayMode == 0 && std::memcmp(c + 2, identification.cnpj, 60) == 0) return 153;
  // Replay stops here: the access code and the change of taxpayer were settled when the command
  // first ran.
  if (replayMode != 0) return 0;
  u8 code[10];
  DeriveUserDataAccessCode(identification.serialNumber, identification.brand, Text(record, 2), code);
  if (std::memcmp(code, c + 75, sizeof code) != 0) return 158;
  // The same registrations written differently (digits compared) change nothing.
  if (!identification.GetUserIdentity().DiffersFrom(RegistrationsRecord(Text(record, 2)).bytes)) {
    return 0;
  }
  // Registrations that really differ pass only while the user data are freshly initialized;
  // otherwise the answer is 201.
  if (g_UserDataJustInitialized) return 0;
  return 201;
}

bool EcfState::ApplyProgramUserData(CommandRecord* record) {
  u8* c = record->command;
  const bool longForm = IsLongUserData(record);
  // The short form carries neither currency nor decimals and gets a blank plus R, with three
  // decimals.
  const char currency[2] = {longForm ? static_cast<char>(c[85]) : ' ',
                            longForm ? static_cast<char>(c[86]) : 'R'};
  const u8 decimals = longForm ? c[87] : 3;
  // Changed in the record itself, so the payload, the state and a later replay all see the
  // upper-case kind.
  c[72] = static_cast<u8>(std::toupper(c[72]));
  // The code word sent is replaced by the fixed one wherever the memory is written; the other
  // replay modes keep the one in the record.
  if (WritesFiscalMemory()) std::memcpy(c + 62, kDefaultCodeWord, sizeof kDefaultCodeWord);
  const MfUserPayload user = UserPayload(*this, Text(record, 2), Text(record, 22), Text(record, 42),
                                         Text(record, 62), c[72], Text(record, 73), currency,
                                         decimals, 0);
  if (!RecordUserData(*this, record, user)) return false;  // the state's data stay as they were
  // While a write failure is flagged the taxpayer data stay out of the state, though the times
  // below are still set.
  if (!mfWriteFailed) {
    const u8 keptDaylightSaving = daylightSaving;
    EcfIdentification& id = identification;
    std::memcpy(id.cnpj, c + 2, sizeof id.cnpj);
    std::memcpy(id.ie, c + 22, sizeof id.ie);
    std::memcpy(id.im, c + 42, sizeof id.im);
    std::memcpy(id.codeWord, c + 62, sizeof id.codeWord);
    std::memcpy(id.taxpayerUf, c + 73, sizeof id.taxpayerUf);
    id.printerKind = c[72];
    std::memcpy(id.currencySymbol, currency, sizeof id.currencySymbol);
    // The identification is filled before the restart, and the decimals and the daylight-saving
    // character are set after it. Setting them earlier would leave them at the mercy of what
    // RestartState puts in.
    RestartState();
    identification.mfUnitDecimals = decimals;
    unitDecimals = decimals;
    daylightSaving = keptDaylightSaving;
    g_UserDataJustInitialized = 0;
  }
  ApplyTimes(*this, record);
  return true;
}

// '>' 'T', '>' 'U' ---------------------------------------------------------------

u32 EcfState::ValidateProgramUserDataAtInterventionExit(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (record->length != 78 && record->length != 100) return kReplyWrongLength;
  const u8* c = record->command;
  if (!IsPrintableText(c + 3, 60) || c[63] < 32 || !IsPrintableText(c + 64, 2)) {
    return kReplyNotPrintable;
  }
  if (c[64] == ' ' && c[65] == ' ') return 168;
  const EcfIdentification& id = identification;
  // When the last user record could not be read there is nothing reliable to compare with, so
  // these checks are skipped; outside replay the access code is still required.
  if (g_LastMfStatus != kMfStatusLastUserUnreadable) {
    // Registrations, currency and kind must all be the same to count as unchanged, so a new
    // currency alone goes on to the checks below.
    if (std::memcmp(c + 3, id.cnpj, 60) == 0 && std::memcmp(c + 76, id.currencySymbol, 2) == 0 &&
        c[63] == id.printerKind) {
      return 153;
    }
    const bool cnpjBlank = IsBlankField(Text(record, 3), 20);
    const bool imBlank = IsBlankField(Text(record, 43), 20);
    // Refused only when CNPJ and IM are both blank; one of them is enough, and a blank IE does not
    // matter here.
    if (cnpjBlank && imBlank) return 167;
    // Two exempt entries identify nobody, so they are treated like two blank ones.
    if (std::memcmp(c + 3, kExempt, 20) == 0 && std::memcmp(c + 43, kExempt, 20) == 0) return 167;
    // The command's registrations lie as in a taxpayer record (CNPJ at 3).
    if (replayMode == 0 && id.GetUserIdentity().DiffersFrom(c) && !g_UserDataJustInitialized) {
      return 201;
    }
  }
  if (replayMode != 0) return 0;
  u8 code[10];
  DeriveUserDataAccessCode(id.serialNumber, id.brand, Text(record, 3), code);
  return std::memcmp(code, c + 66, sizeof code) == 0 ? 0 : 158;
}

// Only prepares the data: neither the identification nor the fiscal memory changes until
// ApplyUserDataRecorded runs. In the replay modes that do not write, nothing is prepared.
bool EcfState::ApplyProgramUserDataAtInterventionExit(CommandRecord* record) {
  if (!WritesFiscalMemory()) return true;
  const u8* c = record->command;
  PendingUserData& p = g_PendingUserData;
  // Cleared first so that the fields not set below are zero and the checksum does not depend on
  // earlier contents.
  p.Clear();
  std::memcpy(p.cnpj, c + 3, sizeof p.cnpj);
  std::memcpy(p.ie, c + 23, sizeof p.ie);
  std::memcpy(p.im, c + 43, sizeof p.im);
  std::memcpy(p.uf, c + 64, sizeof p.uf);
  std::memcpy(p.currency, c + 76, sizeof p.currency);
  std::memcpy(p.codeWord, kDefaultCodeWord, sizeof p.codeWord);
  p.printerKind = static_cast<u8>(std::toupper(c[63]));
  // The value cro will have after the next restart is stored; cro itself is not changed here.
  const u16 restart = static_cast<u16>(cro + 1);
  std::memcpy(p.restartCounter, &restart, sizeof restart);
  p.daylightSaving = daylightSaving;
  const u16 user = identification.GetUserNumber();
  if (user == 0) {
    p.userNumber = 1;
    p.keepGrandTotal = 0;
  } else if (identification.GetUserIdentity().DiffersFrom(c)) {
    p.userNumber = static_cast<u8>(user + 1);
    p.keepGrandTotal = 0;
  } else {
    p.userNumber = static_cast<u8>(user);
    p.keepGrandTotal = 1;
  }
  // A grand total in another currency would mean nothing, so a change of symbol drops it even for
  // the same user.
  if (std::memcmp(p.currency, identification.currencySymbol, 2) != 0) p.keepGrandTotal = 0;
  // Must stay last, because the checksum covers every byte behind crc.
  p.crc = p.ComputeCrc();
  return true;
}

bool EcfState::ApplyCancelUserDataProgramming(CommandRecord* /*record*/) {
  g_PendingUserData.Clear();
  return true;
}

// C5 -------------------------------------------------------------------------

bool EcfState::ApplyUserDataRecorded(CommandRecord* record) {
  const u8* c = record->command;
  EcfIdentification& id = identification;
  // The decimals come from the state because the command carries none; c[91] is the user number.
  const MfUserPayload user = UserPayload(*this, Text(record, 5), Text(record, 25), Text(record, 45),
                                         Text(record, 65), c[75], Text(record, 76), Text(record, 88),
                                         id.mfUnitDecimals, c[91]);
  // On failure the method leaves before the pending data are cleared, so they stay available.
  if (!RecordUserData(*this, record, user)) return false;
  if (!mfWriteFailed) {
    std::memcpy(id.cnpj, c + 5, sizeof id.cnpj);
    std::memcpy(id.ie, c + 25, sizeof id.ie);
    std::memcpy(id.im, c + 45, sizeof id.im);
    std::memcpy(id.codeWord, c + 65, sizeof id.codeWord);
    std::memcpy(id.taxpayerUf, c + 76, sizeof id.taxpayerUf);
    id.printerKind = c[75];
    std::memcpy(id.currencySymbol, c + 88, sizeof id.currencySymbol);
    // The reset of the counters and that of the grand total are separate flags, so a currency
    // change can drop the total and leave the counters.
    if (c[93] != 0) coo = gnf = ccf = grg = cfd = 0;  // cro and crz are kept
    if (c[92] == 0) grandTotal = Int96(0);
    daylightSaving = c[2];
    g_UserDataJustInitialized = 0;
  }

  // The kinds of the programmed rates follow the new registrations.
  const bool imBlank = IsBlankField(id.im, sizeof id.im);
  const bool ieBlank = IsBlankField(id.ie, sizeof id.ie);
  const bool cnpjBlank = IsBlankField(id.cnpj, sizeof id.cnpj);
  const bool kzModel = CurrentModelHas(*this, "RQ9600LNKZ") || CurrentModelHas(*this, "RQ9800LNKZ");
  // Without IM no rate can be ISSQN, so all of them lose the flag; this case comes first and wins
  // over a blank IE.
  if (imBlank) {
    SetAllRateKinds(*this, 0);
  } else if (!kzModel) {
    // Other models turn every rate to ISSQN only when both CNPJ and IE are blank; with either one
    // filled the kinds stay.
    if (cnpjBlank && ieBlank) SetAllRateKinds(*this, 1);
  } else if (ieBlank) {
    // On these two models a blank IE is enough.
    SetAllRateKinds(*this, 1);
  } else {
    bool anyIcms = false;
    bool anyIssqn = false;
    // Goes through the whole table, not just the first taxRateCount slots.
    for (const TaxRateEntry& rate : taxRates) (rate.issqn ? anyIssqn : anyIcms) = true;
    // With both registrations filled but rates of one kind only, the count drops to 0 and the
    // rates have to be programmed again.
    if (!(anyIcms && anyIssqn)) taxRateCount = 0;
  }
  ApplyTimes(*this, record);
  g_PendingUserData.Clear();
  return true;
}

// '>' 'V' ----------------------------------------------------------------------

namespace {

constexpr u32 kDecimalsRecords = 20;

// The first empty decimal-places record of the fiscal memory, or -1.
int FirstEmptyDecimalsRecord() {
  u8 record[kMfDecimalsRecordSize];
  for (u32 i = 0; i < kDecimalsRecords; ++i) {
    // Only a status of kMfEmpty ends the search; a record that cannot be read is passed over like
    // a used one.
    if (EmulationFiscalMemory().ReadDecimalsRecord(record, static_cast<i16>(i)) == kMfEmpty) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Anything other than '2' gives 3, which covers replayed records whose parameters were not
// checked.
u8 DecimalsOf(u8 parameter) { return parameter == '2' ? 2 : 3; }

}  // namespace

u32 EcfState::ValidateProgramUnitDecimals(CommandRecord* record) {
  if (const u32 common = ValidateCommandCommon(record)) return common;
  if (replayMode != 0) return 0;
  if (record->length > 8) return kReplyWrongLength;
  const u8 quantity = record->command[3];
  const u8 price = record->command[4];
  const auto valid = [](u8 d) { return d == '2' || d == '3'; };
  if (!valid(quantity) || !valid(price)) return 200;
  // Quantity and price must agree: '2' with '3' is refused with 4, and the state keeps one value
  // for both.
  if (quantity != price) return 4;
  const int empty = FirstEmptyDecimalsRecord();
  // A full table gets the same reply as an unchanged setting.
  if (empty < 0) return 18;
  // The setting in force is the record just before the first empty one: with slot 5 empty, record
  // 4 is compared. With slot 0 empty there is none, and an unreadable one does not block the
  // command.
  if (empty > 0) {
    u8 last[kMfDecimalsRecordSize];
    if (EmulationFiscalMemory().ReadDecimalsRecord(last, static_cast<i16>(empty - 1)) == kMfRead) {
      const MfDecimalsRecord* stored = reinterpret_cast<const MfDecimalsRecord*>(last);
      if (stored->quantityDecimals == DecimalsOf(quantity) &&
          stored->priceDecimals == DecimalsOf(price)) {
        return 18;
      }
    }
  }
  return 0;
}

bool EcfState::ApplyProgramUnitDecimals(CommandRecord* record) {
  const u8 quantity = record->command[3];
  const u8 price = record->command[4];
  if (WritesFiscalMemory()) {
    const int empty = FirstEmptyDecimalsRecord();
    // The room for the index byte is checked before the write, since a written record could not be
    // taken back if the command had no space left.
    if (empty < 0 || record->length >= CommandRecord::kCommandCapacity) return false;
    const bool written = WriteFiscalMemory(*this, [&] {
      return EmulationFiscalMemory().AppendDecimalsRecord(DecimalsOf(quantity), DecimalsOf(price),
                                                          this, static_cast<i16>(empty), record->time);
    });
    if (!written) return false;
    // The slot number is added behind the command so that a replay without a memory write can find
    // it as the last byte.
    record->command[record->length] = static_cast<u8>(empty);
    record->length = static_cast<u16>(record->length + 1);
  } else if (record->length >= 1 && record->length <= CommandRecord::kCommandCapacity) {
    const u8 index = record->command[record->length - 1];
    // An index outside 0 to 19 falls back to 0, so it can always be used as a record number.
    identification.decimalsRecordIndex = index < kDecimalsRecords ? index : 0;
  }
  // Quantity alone is stored because the validation demands equal values; the price value goes
  // only into the fiscal memory.
  identification.mfUnitDecimals = DecimalsOf(quantity);
  unitDecimals = DecimalsOf(quantity);
  return true;
}

// The access code --------------------------------------------------------------

namespace {

// The fixed text of the derivation and the positions (in the 71-byte work
// area) that make each output byte.
constexpr u8 kAccessSeed[16] = {0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xE8, 0x06,
                                0x7D, 0xB2, 0x39, 0xF4, 0x60, 0xAF, 0x1C, 0x85};
constexpr u8 kAccessTriples[10][3] = {{16, 37, 60}, {22, 45, 70}, {17, 51, 63}, {29, 40, 66},
                                      {18, 33, 57}, {24, 48, 69}, {31, 42, 61}, {20, 55, 67},
                                      {27, 36, 64}, {19, 53, 68}};
constexpr u16 kSpreadOffsets[4] = {0x1D3B, 0x4C29, 0x7A51, 0x2E97};

}  // namespace

// Builds the ten-byte code that the two taxpayer validations compare with the one typed in.
// Registrations must point at 60 bytes in the order CNPJ, IE, IM. The 71-byte work area is 16 seed
// bytes, 20 of serial number, 15 of brand and 20 of sums; any change in these sizes moves the
// positions in kAccessTriples.
void DeriveUserDataAccessCode(const char* serialNumber, const char* brand, const char* registrations,
                              u8* out10) {
  u8 work[71];
  std::memcpy(work, kAccessSeed, sizeof kAccessSeed);
  u8* data = work + sizeof kAccessSeed;  // 55 bytes
  std::memcpy(data, serialNumber, 20);
  std::memcpy(data + 20, brand, 15);
  for (int i = 0; i < 20; ++i) {
    // Adds the three registrations column by column, modulo 256: the characters 1, 2 and blank
    // give 49 + 50 + 32 = 131, and three blanks give 96.
    data[35 + i] = static_cast<u8>(static_cast<u8>(registrations[i]) + static_cast<u8>(registrations[20 + i]) +
                                   static_cast<u8>(registrations[40 + i]));
  }
  // Must be taken before the loop below, which changes the very bytes it covers.
  const u16 crc = Crc16Kermit(data, 55);
  // Twenty-seven words cover 54 bytes, so the last sum, at work[70], goes into the mixing
  // unmasked.
  for (int w = 0; w < 27; ++w) {  // the whole words of the 55 data bytes
    // The offset repeats every four words while w keeps growing in both bytes. For w = 5 it is
    // 0x4C29 + 0x0505 = 0x512E, which is then combined with the checksum, low byte first.
    const u16 mask = static_cast<u16>(crc ^ (kSpreadOffsets[w % 4] + w * 0x0101));
    data[2 * w] = static_cast<u8>(data[2 * w] ^ (mask & 0xFF));
    data[2 * w + 1] = static_cast<u8>(data[2 * w + 1] ^ (mask >> 8));
  }
  for (int k = 0; k < 10; ++k) {
    const u8* t = kAccessTriples[k];
    // The sum wraps at 256. For k = 0 it takes positions 16, 37 and 60, which are a serial-number
    // byte, a brand byte and a registration sum.
    const u8 mixed = static_cast<u8>((work[t[0]] ^ work[t[1]]) + work[t[2]]);
    // The result is ten raw bytes without a terminator, so callers compare it with memcmp.
    out10[k] = static_cast<u8>(mixed ^ kAccessSeed[k]);
  }
}
