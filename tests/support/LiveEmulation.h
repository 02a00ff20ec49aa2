// LiveEmulation: an emulated fiscal printer run live (replay mode 0), fed
// one command at a time, with the documents it prints captured as text.
//
// The harness plays the host application and the printer's paper: it makes a
// fresh printer, sends it commands as ESC, code and parameters, collects each
// reply code and reads back what the printer printed.
//
// The printer it makes (LivePrinterProfile, every field with a default):
//   - a zeroed state brought to life by EcfState::Initialize, live mode;
//   - identification: serial number (and the suffix printed after it),
//     brand, model, ECF type, detail-tape memory serial number, firmware
//     version; the model also goes into g_CurrentDumpModel, as the drivers
//     set it before a walk;
//   - taxpayer: CNPJ, IE, IM, state (UF), code word of the grand total,
//     printer kind, currency symbol, unit decimals, ECF and store numbers;
//     the taxpayer's name and address lines become the cliché (shop header);
//   - programming: tax rates (rate and ISSQN flag per entry), payment methods
//     after "Dinheiro", non-fiscal totalizer names, management-report names
//     after the general report;
//   - the printer clock and a fiscal day started at it (EcfState::ClearDay),
//     which stores the checksum.
// The programming commands have no handlers of their own yet, so all of this
// is written straight into the state's fields (and through
// EcfState::AddPaymentMethod), the way the fiscal memory and the programming
// commands would have left them.
//
// Optionally (LivePrinterProfile::fiscalMemory) the printer gets a fiscal
// memory: a dump made of an erased image from FiscalMemoryImageBuilder
// (optionally filled further by a callback) and a few erased detail-tape
// pages is written into the harness's temporary directory, named in
// g_DumpPath, mapped read-only as g_DumpFile and opened as the emulation
// context's EmulatedMf; its counter head is copied into the state's
// identification block.
//
// Commands. LiveCommand holds the bytes from the ESC: Code(c, parameters) is
// ESC c parameters, Extended(x, parameters) is ESC '>' x parameters (the
// sub-tables: Extended('G', "6"), Extended('_', "a")). MakeRecord turns the
// bytes into a CommandRecord (length = byte count from the ESC, time as
// given); more than CommandRecord::kCommandCapacity bytes, or fewer than two,
// throw std::length_error.
//
// One step (LiveEmulation::Run), by route:
//   kLogger    (default) CParentLogger::ExecuteCommand on the harness's own
//              Logger (validate, apply when the reply is 0 or 58, VerifyTotals),
//              then EcfState::RenderCommand when the command was accepted;
//   kDispatch  the same steps called one by one: EcfState::ValidateCommand
//              (the reply also goes into the record's result),
//              EcfState::ApplyCommand, EcfState::VerifyTotals(0),
//              EcfState::RenderCommand; this route also sees the result of
//              the apply handler.
// Rendering can be switched off (SetRendering(false)), as a walk that only
// collects data runs no render. A refused command is neither applied nor
// rendered. The record of the step carries the harness clock as its time.
//
// Printed text. For the length of every step (and of Capture) the report
// text file g_TextFile is open in plain mode on a fresh file of the
// harness's temporary directory; after the step it is closed and read back.
// The text is as the report file holds it: code page 1252, CR LF line ends
// (ToLf turns them into LF). Everything the step printed is in
// LiveStep::printed, and Document() gathers all that was printed since the
// harness was made (or since ClearDocument). The virtual printer keeps its
// state between steps, so a line that one command starts and the next ends
// reads whole in Document().
//
// State edits. The command handlers do not renew the checksum; the harness
// does when it changes the state itself outside a command: Edit(fn) runs fn
// on the state and stores the new checksum, SetClock moves the printer clock
// (and the harness clock) and does the same. So after any command that leaves
// the state alone, EcfState::IsChecksumValid still holds.
//
// Snapshots. Snapshot() writes the checksum and copies the 19,416 bytes out,
// as a section snapshot would; Restore(image) copies such an image back and,
// as the walks do, sets the harness's replay mode, puts ' ' into a zero
// daylightSaving and stores the checksum. An image of the wrong size or whose
// checksum does not verify is refused (false) and the state is left alone.
//
// Module-wide state. The constructor and the destructor run
// platform::ResetModuleState: a harness starts from the load-time values and
// leaves them behind (the text file, the dump, the emulation context, the
// virtual printer). One harness at a time.
//
// Example:
//   testsupport::LiveEmulation printer;            // the default shop
//   LiveStep step = printer.Run(LiveCommand::Code(0x13));
//   EXPECT_EQ(step.reply, 0u);
//   std::string text = printer.Capture([&] { printer.State().PrintFooter(rec, true); });
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/EcfState.h"
#include "emulation/ParentLogger.h"
#include "format/EcfTime.h"
#include "format/Types.h"
#include "format/CommandRecord.h"
#include "support/FiscalMemoryImageBuilder.h"
#include "support/TempDir.h"

namespace testsupport {

struct LiveTaxRate {
  u16 rate;    // hundredths of a percent (1800 = 18.00 %)
  bool issqn;  // true: ISSQN ("S"); false: ICMS ("T")
};

struct LivePaymentMethod {
  std::string name;  // at most 16 characters, blank-padded in the state
  bool linked;       // admits linked credit/debit vouchers
};

enum class LiveFiscalMemory {
  kNone,    // no dump is mapped; the counter head stays zero
  kErased,  // an erased image (every slot empty), optionally filled by prepareFiscalMemory
};

struct LivePrinterProfile {
  // Identification (texts are blank-padded to their fields; longer ones throw).
  std::string serialNumber = "TV000000000000000001";  // 20
  u8 serialNumberSuffix = ' ';                        // printed after the serial number
  std::string brand = "TAVIDREL";                     // 15
  std::string model = "TV-1000 FI";                   // 20
  std::string ecfType = "ECF-IF";                     // 7
  std::string mfdSerialNumber = "MFD00000000000000001";  // 20
  std::string firmwareVersion = "010101";             // exactly 6 digits

  // Taxpayer.
  std::string cnpj = "12.345.678/0001-95";  // 20
  std::string ie = "111.222.333.444";       // 20
  std::string im = "98.765-4";              // 20; empty = blank (no IM)
  std::string uf = "SP";                    // 2
  std::string codeWord = "QWERTYUIOP";      // 10: character d stands for digit d
  u8 printerKind = 'F';                     // 'B' = passenger-ticket printer
  std::string currencySymbol = " R";        // 2, printed before "$"
  u8 unitDecimals = 2;                      // 2 or 3
  u16 ecfNumber = 1;
  u16 storeNumber = 1;
  // The cliché: one line each, joined with line feeds (at most 185 bytes).
  std::vector<std::string> headerLines = {"SUPERMERCADO EXEMPLO LTDA",
                                          "RUA DAS FLORES, 100 - CENTRO",
                                          "SAO PAULO - SP"};

  // Programming.
  std::vector<LiveTaxRate> taxRates = {{1800, false}, {1200, false}, {700, false}, {500, true}};
  // After "Dinheiro" (method 0); at most 19.
  std::vector<LivePaymentMethod> paymentMethods = {{"Cartao Credito", true}, {"Cheque", false}};
  // Entries 0.. of the non-fiscal totalizers; at most 28, 19 characters each.
  std::vector<std::string> nonFiscalTotalizers = {"Recebimento", "Troca"};
  // Entries 1.. of the management reports (0 is the general report); at
  // most 29, 17 characters each.
  std::vector<std::string> managementReports = {"Fechamento Caixa"};

  u8 daylightSaving = ' ';                // 'V' in summer time
  EcfTime clock = EcfTime(1710489600u);   // 2024-03-15 08:00:00

  LiveFiscalMemory fiscalMemory = LiveFiscalMemory::kNone;
  // Run on the erased image before it is written (kErased only).
  std::function<void(FiscalMemoryImageBuilder&)> prepareFiscalMemory;
};

// Command bytes from the ESC.
struct LiveCommand {
  std::vector<u8> bytes;

  // ESC code parameters.
  static LiveCommand Code(u8 code, std::string_view parameters = {});
  // ESC '>' selector parameters.
  static LiveCommand Extended(u8 selector, std::string_view parameters = {});
  // The bytes as given (the first should be ESC).
  static LiveCommand Raw(std::vector<u8> bytes);
};

// A record of the bytes: length = bytes.size(), time as given; throws
// std::length_error for fewer than 2 or more than 1,024 bytes.
std::unique_ptr<CommandRecord> MakeRecord(const std::vector<u8>& bytes, EcfTime time);

// What one step gave.
struct LiveStep {
  static constexpr u32 kNotValidated = 0xFFFFFFFFu;

  // The validation's reply. On the kLogger route a code of 208 or more is
  // refused before validation and keeps kNotValidated; ValidateCommand (the
  // kDispatch route) answers 1 for it.
  u32 reply = kNotValidated;
  bool accepted = false;      // reply 0 or 58: applied (and rendered when rendering is on)
  bool totalsOk = false;      // accepted and EcfState::VerifyTotals(0) held afterwards
  std::optional<bool> applyResult;   // the apply handler's result (kDispatch route only)
  std::optional<bool> renderResult;  // the render handler's result when it ran
  std::string printed;        // what the step printed (CP 1252, CR LF)
};

class LiveEmulation {
 public:
  enum class Route { kLogger, kDispatch };
  using StateImage = std::vector<u8>;  // 19,416 bytes

  explicit LiveEmulation(const LivePrinterProfile& profile = LivePrinterProfile());
  ~LiveEmulation();
  LiveEmulation(const LiveEmulation&) = delete;
  LiveEmulation& operator=(const LiveEmulation&) = delete;

  EcfState& State() { return *state_; }
  const EcfState& State() const { return *state_; }
  const LivePrinterProfile& Profile() const { return profile_; }
  TempDir& Directory() { return dir_; }
  // The status EmulatedMf::Open gave (kErased only).
  std::optional<u32> FiscalMemoryStatus() const { return mfStatus_; }

  void SetRoute(Route route) { route_ = route; }
  void SetRendering(bool on) { rendering_ = on; }
  // Stores a replay mode in the state (0 live; 1, 2, 3 replay) and renews
  // the checksum; later restores keep it.
  void SetReplayMode(u16 mode);

  // The time stamped on the next records; also the printer clock.
  EcfTime Now() const { return now_; }
  void SetClock(EcfTime t);

  // One command.
  LiveStep Run(const LiveCommand& command);
  // A record built by the caller (time and all); the record may be rewritten
  // by the handlers, as in a walk.
  LiveStep Run(CommandRecord& record);
  // Several commands in order; every step is kept.
  std::vector<LiveStep> RunAll(const std::vector<LiveCommand>& commands);

  // Runs printing (a head, a foot, ...) with the capture open and answers
  // what it printed; it is added to Document() too.
  std::string Capture(const std::function<void()>& printing);
  const std::string& Document() const { return document_; }
  void ClearDocument() { document_.clear(); }

  // Changes the state outside a command and renews the checksum.
  void Edit(const std::function<void(EcfState&)>& change);

  StateImage Snapshot();
  bool Restore(const StateImage& image);
  // The state's bytes as they are (no checksum written).
  StateImage Bytes() const;

  // CR LF -> LF.
  static std::string ToLf(const std::string& text);

 private:
  void Build();
  void AttachFiscalMemory();
  void BeginCapture();
  std::string EndCapture();

  LivePrinterProfile profile_;
  TempDir dir_;
  std::unique_ptr<EcfState> state_;  // on the heap, so that ASan sees overruns
  Logger logger_;
  Route route_ = Route::kLogger;
  bool rendering_ = true;
  u16 replayMode_ = 0;
  EcfTime now_;
  std::optional<u32> mfStatus_;
  std::string document_;
  u32 captures_ = 0;
  std::string capturePath_;
};

}  // namespace testsupport
