/*
 * Replays the command stream of a dump on a fresh state and prints documents from that state as it
 * changes. Walk owns the state, the record and the decoder; BeginStream places the decoder and
 * drops the first command, then the loop applies each later command and passes it to
 * RenderCommand. Rendering reads counters and totals from the state, so it has to follow
 * ApplyCommand for the same record. The flags fiscalReceiptStarted and nonFiscalReceiptOpen carry
 * context between commands and decide what a closing command prints.
 */
#include "reports/RedZLogger.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/FieldHelpers.h"
#include "format/Int96.h"
#include "format/MapFile.h"
#include "format/ModelFeatures.h"
#include "format/ModuleGlobals.h"
#include "format/VirtualPrinter.h"
#include "mfd/LinearMfdDecoder.h"
#include "emulation/ReceiptCommon.h"
#include "reports/ExportContext.h"
#include "state/EcfState.h"

namespace {

// Six pages of 256 bytes, 6 * 256 = 1536. BeginStream adds this to the size of the fiscal-memory
// image to find the start of the stream.
constexpr u32 kHeaderPagesBytes = 1536;
constexpr u8 kItemSale = 176;
constexpr u8 kReducaoZ = 5;

// The text ends in its own newline, so printing it with "%s\n" leaves an empty line under the rule
// and printing it with "%s" does not.
const char kDashes[] = "------------------------------------------------\n";
const char kSeparator[] = "\x1B~\x1E";

// Copied with memcpy because an amount may lie at an unaligned offset in the command bytes. The
// offset is not checked here; the caller must pass one that has a whole Int96 behind it.
Int96 AmountAt(const CommandRecord* record, u32 at) {
  Int96 v;
  std::memcpy(&v, record->command + at, sizeof v);
  return v;
}

// The time comes from the record, but COO and GNF come from the state, which has already taken in
// this command.
void DatedHeading(const char* title, const CommandRecord* record, const EcfState* state) {
  char when[PackedDateTime::kTextSize];
  PackedDateTime(record->documentTime).Format(when);
  PrintToDocument("%s", kDashes);
  PrintToDocument("%s", title);
  PrintToDocument("%s", kDashes);
  PrintToDocument("COO: %06d                  %s\n", static_cast<int>(state->coo), when);
  PrintToDocument("GNF: %06d\n", static_cast<int>(state->gnf));
  PrintToDocument("%s\n", kDashes);
}

void Heading(const char* title) {
  PrintToDocument("%s", kDashes);
  PrintToDocument("%s", title);
  PrintToDocument("%s", kDashes);
}

// The first characters of a "0"-style text.
void ZeroText(char* out, std::size_t chars, const Int96& v, i16 width) {
  char text[Int96::FormatBufferSize(24)];
  const char* digits = v.Format(text, '0', width);
  // Copies exactly chars bytes and writes no terminator, so the target is a fixed-width field. Of
  // a text formatted to width 15, a copy of 13 leaves out the last two characters; a copy of 13
  // from width 13 takes it whole.
  std::memcpy(out, digits, chars);
}

}  // namespace

// The result is 0 even when nothing could be read; StreamRead and ReplayedCommands tell the caller
// what the walk achieved.
int CRedZLogger::ProcessByDate(EcfTime, EcfTime) {
  Walk();
  return 0;
}
int CRedZLogger::ProcessByRange(u8, u32, u32) {
  Walk();
  return 0;
}
int CRedZLogger::ProcessAll() {
  Walk();
  return 0;
}

void CRedZLogger::Close() { mfdMemory.Close(); }

bool CRedZLogger::BeginStream(EcfState* state, LinearMfdDecoder* decoder, CommandRecord* record) {
  const u8* view = static_cast<const u8*>(g_DumpFile.GetView());
  const u64 size = g_DumpFile.GetSize64();
  const u64 start = static_cast<u64>(GetMfImageSize()) + kHeaderPagesBytes;
  // At least one byte must follow the header pages. The test also keeps the unsigned subtraction
  // below from wrapping round on a short file.
  if (view == nullptr || size <= start) return false;
  const u64 available = size - start;
  // The decoder takes a 32-bit length. A plain cast would turn 0x100000000 available bytes into 0,
  // so larger sizes are held at 0xFFFFFFFF.
  const u32 bytes = available > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(available);
  if (!decoder->Init(view + start, bytes, state)) return false;
  // Set before the first command is read: a stream whose state was restored but which holds no
  // command counts as read, with zero commands replayed.
  streamRead_ = true;
  if (!decoder->NextCommand(record)) return false;  // the first command is not replayed

  // The identification fields are 20 bytes wide and may be filled to the end, so the terminator is
  // written at index 20 by hand.
  std::memcpy(g_CurrentDumpModel, state->identification.model, 20);
  g_CurrentDumpModel[20] = '\0';
  std::memcpy(g_CurrentSerialNumber, state->identification.serialNumber, 20);
  g_CurrentSerialNumber[20] = '\0';
  return true;
}

void CRedZLogger::Walk() {
  // Both results are reset before anything can fail, so that after an early return they describe
  // this walk and not the one before.
  replayed_ = 0;
  streamRead_ = false;
  std::unique_ptr<EcfState> state(new (std::nothrow) EcfState());
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  std::unique_ptr<LinearMfdDecoder> decoder(new (std::nothrow) LinearMfdDecoder());
  if (!state || !record || !decoder) return;
  fiscalReceiptStarted = 0;
  nonFiscalReceiptOpen = 0;

  if (!BeginStream(state.get(), decoder.get(), record.get())) return;

  bool firstZRendered = false;
  while (decoder->NextCommand(record.get())) {
    const u8 code = record->command[1];
    // Item sales skip the validation step but are still applied, so their amounts reach the totals
    // printed later.
    if (code != kItemSale) state->ValidateCommand(record.get());
    state->ApplyCommand(record.get());
    ++replayed_;
    if (code == kReducaoZ) {
      // This test stands after ApplyCommand and the count on purpose: a later reduction still
      // changes the state that following documents print from, and only its heading is left out.
      if (firstZRendered) continue;
      firstZRendered = true;
    }
    RenderCommand(record.get(), state.get());
  }
}

// The command code is the second byte of the record. Codes above 193, and codes without a case,
// print nothing and still return true.
bool CRedZLogger::RenderCommand(CommandRecord* record, EcfState* state) {
  const u8 code = record->command[1];
  if (code > 193) return true;
  switch (code) {
    case 0:
    case 37:
      fiscalReceiptStarted = 1;
      state->RenderCommand(record);
      break;
    case 5: DatedHeading("                 REDUCAO Z\n", record, state); break;
    case 6: DatedHeading("                 LEITURA X\n", record, state); break;
    case 8: DatedHeading("           LEITURA DA MEMORIA FISCAL\n", record, state); break;
    case 181: DatedHeading("       LEITURA X - ENTRADA EM INTERVENCAO\n", record, state); break;
    case 182: DatedHeading("        LEITURA X - SAIDA DE INTERVENCAO\n", record, state); break;
    case 13: PrintToDocument("ITEM ANTERIOR CANCELADO\n"); break;
    case 14: case 25: case 31: case 105: case 114: case 176:
      state->RenderCommand(record);
      break;
    case 20: case 83: case 193:
      Heading("              RELATORIO GERENCIAL\n");
      PrintToDocument("COO: %06d\n", static_cast<int>(state->coo));
      PrintToDocument("GNF: %06d\n", static_cast<int>(state->gnf));
      PrintToDocument("GRG: %06d\n", static_cast<int>(state->grg));
      PrintToDocument("%s\n", kDashes);
      break;
    case 179:
      Heading("        COMPROVANTE DE DEBITO E CREDITO\n");
      PrintToDocument("COO: %06d\n", static_cast<int>(state->coo));
      PrintToDocument("GNF: %06d\n", static_cast<int>(state->gnf));
      PrintToDocument("%s\n", kDashes);
      break;
    case 77:
      Heading("            COMPROVANTE NAO-FISCAL\n");
      PrintToDocument("COO: %06d\n", static_cast<int>(state->coo));
      PrintToDocument("GNF: %06d\n", static_cast<int>(state->gnf));
      PrintToDocument("%s", kDashes);
      // Remembered for the two commands that can end this receipt: 34 then prints no fiscal
      // closing, and 81 prints its heading without the counters.
      nonFiscalReceiptOpen = 1;
      break;
    case 81:
      Heading("     CANCELAMENTO DE COMPROVANTE NAO-FISCAL\n");
      if (nonFiscalReceiptOpen == 0) {
        PrintToDocument("COO: %06d\n", static_cast<int>(state->coo));
        PrintToDocument("GNF: %06d\n", static_cast<int>(state->gnf));
        PrintToDocument("%s\n", kDashes);
      }
      nonFiscalReceiptOpen = 0;
      break;
    case 34:
      if (nonFiscalReceiptOpen != 0) {
        nonFiscalReceiptOpen = 0;
        break;
      }
      // The totals block needs a receipt started by command 0 or 37 during this walk; the closing
      // lines are printed either way.
      if (fiscalReceiptStarted != 0) PrintClosingBlock(record, state, true);
      PrintClosingLines(record, state);
      break;
    case 93: {
      // Item discount ('D') or surcharge.
      const u8 kind = record->command[2];
      // The item number is three ASCII digits: '0', '1', '2' give 0 * 100 + 1 * 10 + 2 = 12.
      const u16 item = static_cast<u16>((record->command[3] - '0') * 100 + (record->command[4] - '0') * 10 +
                                        (record->command[5] - '0'));
      // Leaves the kind in byte 0 and the item number in bytes 2 and 3 of the scratch area.
      // Command 104 tests byte 0 to decide whether a subtotal line is due.
      u8* scratch = state->GetReceiptScratch();
      if (scratch != nullptr) {
        std::memset(scratch, 0, 28);
        scratch[0] = kind;
        std::memcpy(scratch + 2, &item, 2);
      }
      PrintToDocument(kind == 'D' ? "desconto item %03d " : "acrescimo item  %03d", item);
      Int96 amount;
      // The length tells a percentage from a value: 6 leading bytes and 4 digits make 10. With
      // other lengths 8 digits are read as a value.
      if (record->length == 10) {
        amount.ParseDigitsTimes100(reinterpret_cast<const char*>(record->command + 6), 4);
        PrintToDocument("%s%%\n", Formatted(amount, '.', 20).c_str());
      } else {
        amount.ParseDigitsTimes100(reinterpret_cast<const char*>(record->command + 6), 8);
        PrintToDocument("%s\n", Formatted(amount, '.', 22).c_str());
      }
      break;
    }
    case 104: {
      // Subtotal discount or surcharge.
      const u8 kind = record->command[2];
      const Int96 net = state->GetNetSale();
      const char* currency = state->identification.currencySymbol;
      const u8* scratch = state->GetReceiptScratch();
      if (scratch != nullptr && scratch[0] != 0) {
        PrintToDocument("%s", kSeparator);
        PrintToDocument("Subtotal %c%c$                 %s\n", currency[0], currency[1], Formatted(net, '.', 18).c_str());
      }
      const bool distinction = state->issDiscountBlocked != 0;
      // Kind and length must agree: 'A' or 'D' with 3 + 4 digits is a percentage, 'a' or 'd' with
      // 3 + 14 digits is a value. Other combinations print no adjustment line.
      if (record->length == 7 && (kind == 'A' || kind == 'D')) {
        Int96 p;
        p.ParseDigits(reinterpret_cast<const char*>(record->command + 3), 4);
        if (kind == 'A') {
          char firmware[7] = {};
          std::memcpy(firmware, state->firmwareVersion, 6);
          const bool treatment =
              ModelHasFeature("CONV_29_07_TRATAMENTO_ACR_DESC", state->identification.model, firmware);
          // With the feature, the surcharge already pending is taken out of the net before the
          // percentage is applied. For a net of 110 with 10 pending, the base is 100 with the
          // feature and 110 without it.
          const Int96 amount = (treatment ? net - state->pendingSubtotalSurcharge : net).MultiplyDecimal(p);
          PrintToDocument("ACR\x90SCIMO %s           %s", Formatted(p, '%', 6).c_str(), Formatted(amount, '.', 20).c_str());
          PrintToDocument("G\n");
        } else {
          // The discount is not worked out again from the percentage: the pending amount in the
          // state is printed, with its sign turned.
          const Int96 amount = -state->pendingSubtotalDiscount;
          PrintToDocument(distinction ? "DESCONTO-ICMS %s       %s\n" : "DESCONTO %s            %s\n",
                          Formatted(p, '%', 6).c_str(), Formatted(amount, '.', 20).c_str());
        }
      } else if (record->length == 17 && (kind == 'a' || kind == 'd')) {
        Int96 v;
        v.ParseDigitsTimes100(reinterpret_cast<const char*>(record->command + 3), 14);
        if (kind == 'a') {
          PrintToDocument("ACR\x90SCIMO                   %s", Formatted(v, '.', 19).c_str());
          PrintToDocument("G\n");
        } else {
          const Int96 amount = -state->pendingSubtotalDiscount;
          if (distinction) {
            PrintToDocument("DESCONTO-ICMS                %s\n", Formatted(amount, '.', 18).c_str());
          } else {
            PrintToDocument("DESCONTO                    %s\n", Formatted(amount, '.', 19).c_str());
          }
        }
      }
      break;
    }
    case 177:
      PrintClosingBlock(record, state, false);
      break;
    default:
      break;
  }
  return true;
}

// Reads four amounts from the record: surcharge a, discount b, and their percentages c and d, zero
// when the adjustment was given as a value. With fiscalClosing the net does not yet hold the
// adjustments and the document fields are filled; without it the net already holds them.
void CRedZLogger::PrintClosingBlock(const CommandRecord* record, EcfState* state, bool fiscalClosing) {
  const Int96 a = AmountAt(record, 4), b = AmountAt(record, 16), c = AmountAt(record, 28), d = AmountAt(record, 40);
  const Int96 net = state->GetNetSale();
  const Int96 zero(0);
  if (fiscalClosing) {
    ZeroText(document.surcharge, 13, a, 15);
    ZeroText(document.discount, 13, b, 15);
    ZeroText(document.subtotal, 14, net, 16);
    ZeroText(document.netTotal, 14, net + a - b, 16);
    // When both adjustments are present the surcharge decides the order mark. When neither is, the
    // mark keeps its earlier value.
    if (a > zero) {
      document.adjustmentOrder = 'A';
    } else if (b > zero) {
      document.adjustmentOrder = 'D';
    }
    if (a > zero) {
      document.surchargeKind = 'V';
      if (c > zero) {
        document.surchargeKind = 'P';
        // A percentage replaces the amount text written above, so the field must be read together
        // with its kind: 'V' for a value, 'P' for a percentage.
        ZeroText(document.surcharge, 13, c, 13);
      }
    }
    if (b > zero) {
      document.discountKind = 'V';
      if (d > zero) {
        document.discountKind = 'P';
        ZeroText(document.discount, 13, d, 13);
      }
    }
  }
  const char* currency = state->identification.currencySymbol;
  PrintToDocument("%s", kSeparator);
  const bool adjusted = !a.IsZero() || !b.IsZero();
  if (adjusted) {
    // Works back to the sum before adjustments. With a surcharge of 5, a fiscal closing has net
    // 100 and prints it as it is; the other form has net 105 and prints 105 + 0 - 5 = 100. The
    // total below is 105 in both.
    const Int96 subtotal = fiscalClosing ? net : net + b - a;
    PrintToDocument("Subtotal %c%c$                 %s\n", currency[0], currency[1], Formatted(subtotal, '.', 18).c_str());
  }
  if (!a.IsZero()) {
    if (c.IsZero()) {
      PrintToDocument("acr\x82scimo                   %s", receipt::PlusField(a, '.', 17).c_str());
    } else {
      PrintToDocument("acr\x82scimo %s           %s", Formatted(c, '%', 6).c_str(), receipt::PlusField(a, '.', 19).c_str());
    }
    PrintToDocument("G\n");
  }
  if (!b.IsZero()) {
    const Int96 value = -b;
    if (state->issDiscountBlocked != 0) {
      const bool noIssqn = state->receiptTotals.GetIssqnTotal(state->GetProgramming()).IsZero();
      // In this mode the percentage is shown only when the receipt has no ISSQN total; otherwise
      // the line carries the amount alone.
      if (!d.IsZero() && noIssqn) {
        PrintToDocument("DESCONTO-ICMS %s       %s\n", Formatted(d, '%', 6).c_str(), Formatted(value, '.', 20).c_str());
      } else {
        PrintToDocument("DESCONTO-ICMS                %s\n", Formatted(value, '.', 18).c_str());
      }
    } else if (!d.IsZero()) {
      PrintToDocument("desconto %s            %s\n", Formatted(d, '%', 6).c_str(), Formatted(value, '.', 20).c_str());
    } else {
      PrintToDocument("desconto                    %s\n", Formatted(value, '.', 18).c_str());
    }
  }
  if (adjusted) PrintToDocument("%s", kSeparator);
  const Int96 total = fiscalClosing ? net + a - b : net;
  PrintToDocument("TOTAL %c%c$                    %s\n", currency[0], currency[1], Formatted(total, '.', 18).c_str());
}

void CRedZLogger::PrintClosingLines(CommandRecord* record, EcfState* state) {
  // Holds the item count of the receipt and is used only as a yes or no: for the passenger notice
  // and for the footer's flag.
  const u16 passengerField = state->receiptItemCount;
  if (state->identification.IsBilhetePassagem() && passengerField != 0) {
    PrintCentered("", '-', 48);
    PrintToDocument("O PASSAGEIRO  MANTER\xB5  EM  SEU  PODER ESTE CUPOMPARA FINS DE FISCALIZA\x80\xC7O EM VIAGEM\n");
  }
  const u16 length = record->length;
  const u8* message = record->command + 2;
  // The message starts after two leading bytes, so a length of 5 means 3 characters. A first byte
  // of zero, or a single 0xFF, stands for no message.
  if (message[0] != 0 && length > 2 && !(length == 3 && message[0] == 0xFF)) {
    PrintToDocument("\x1D" "F\xFF" "0\x08");
    u8 last = 0;
    for (u16 i = 0; i < length - 2; ++i) {
      last = message[i];
      // Sent one character at a time through "%c", so that a percent sign in the message is
      // printed and not taken as a format.
      PrintToDocument("%c", last);
    }
    if (last != '\n') PrintToDocument("\n");
    // The zero byte goes in through "%c" because a NUL inside the format text would end it early.
    PrintToDocument("\x1D" "F\xFF" "0%c", 0);
  }
  state->PrintApplicationLine();
  state->PrintFooter(record, passengerField != 0);
}
