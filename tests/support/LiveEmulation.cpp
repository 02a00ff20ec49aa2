// The live emulation harness (see LiveEmulation.h).
#include "support/LiveEmulation.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "emulation/CommandTable.h"
#include "emulation/ModuleObjects.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "fiscalmemory/EmulatedMf.h"
#include "platform/ModuleState.h"

namespace testsupport {

namespace {

constexpr u8 kEsc = 0x1B;
constexpr u32 kErasedDetailTapePages = 16;
constexpr std::size_t kClicheTextMax = sizeof(EcfState::clicheText) - 1;  // room for the zero

// Blank-pads text into a fixed field; a text longer than the field throws.
void Field(char* field, std::size_t size, const std::string& text, const char* what) {
  // Checked before the copy, which would otherwise overrun the field. No zero is added: a text
  // that fills the field ends without one.
  if (text.size() > size) throw std::invalid_argument(std::string("profile field too long: ") + what);
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), text.size());
}

}  // namespace

// Commands --------------------------------------------------------------------

LiveCommand LiveCommand::Code(u8 code, std::string_view parameters) {
  LiveCommand command;
  command.bytes.push_back(kEsc);
  command.bytes.push_back(code);
  command.bytes.insert(command.bytes.end(), parameters.begin(), parameters.end());
  return command;
}

LiveCommand LiveCommand::Extended(u8 selector, std::string_view parameters) {
  LiveCommand command = Code(kExtendedCommandCode);
  command.bytes.push_back(selector);
  command.bytes.insert(command.bytes.end(), parameters.begin(), parameters.end());
  return command;
}

// The bytes are taken as they stand, so the caller supplies the ESC as well. The length is checked
// later, in MakeRecord.
LiveCommand LiveCommand::Raw(std::vector<u8> bytes) {
  LiveCommand command;
  command.bytes = std::move(bytes);
  return command;
}

std::unique_ptr<CommandRecord> MakeRecord(const std::vector<u8>& bytes, EcfTime time) {
  // Two bytes are the least that will do, because the code is read from command[1]; the upper
  // limit protects the copy into the fixed buffer.
  if (bytes.size() < 2 || bytes.size() > CommandRecord::kCommandCapacity) {
    throw std::length_error("a command is 2 to 1,024 bytes from the ESC");
  }
  auto record = std::make_unique<CommandRecord>();
  std::memcpy(record->command, bytes.data(), bytes.size());
  record->length = static_cast<u16>(bytes.size());
  record->time = time;
  return record;
}

// The printer ------------------------------------------------------------------

LiveEmulation::LiveEmulation(const LivePrinterProfile& profile)
    : profile_(profile), state_(std::make_unique<EcfState>()), now_(profile.clock) {
  // The dump mapping and the report text file are globals, so two harnesses alive at once would
  // disturb each other. This drops what an earlier one left.
  platform::ResetModuleState();
  try {
    Build();
  } catch (...) {
    // No destructor runs for a harness that was never made: leave nothing
    // mapped or open behind.
    platform::ResetModuleState();
    throw;
  }
}

LiveEmulation::~LiveEmulation() {
  // Before the directory goes: the dump mapping and any open output.
  platform::ResetModuleState();
}

// The order matters: the profile's counts are checked first, Initialize comes before the fields it
// would otherwise reset, and ClearDay comes last so that its checksum covers everything set here.
void LiveEmulation::Build() {
  const LivePrinterProfile& p = profile_;
  if (p.firmwareVersion.size() != sizeof(EcfState::firmwareVersion)) {
    throw std::invalid_argument("firmware version is six characters");
  }
  if (p.taxRates.size() > kTaxRateSlots) throw std::invalid_argument("at most 16 tax rates");
  // One slot is already taken by the built-in method, so the profile can fill one fewer than the
  // table holds. Management reports follow the same rule.
  if (p.paymentMethods.size() > kPaymentMethodSlots - 1u) {
    throw std::invalid_argument("at most 19 payment methods after Dinheiro");
  }
  if (p.nonFiscalTotalizers.size() > kNonFiscalTotalizers) {
    throw std::invalid_argument("at most 28 non-fiscal totalizers");
  }
  if (p.managementReports.size() > kManagementReportSlots - 1u) {
    throw std::invalid_argument("at most 29 management reports after the general one");
  }

  EcfState& s = *state_;
  s.Initialize();
  s.SetReplayMode(0);

  EcfIdentification& id = s.identification;
  Field(id.serialNumber, sizeof id.serialNumber, p.serialNumber, "serialNumber");
  id.serialNumberSuffix = p.serialNumberSuffix;
  Field(id.brand, sizeof id.brand, p.brand, "brand");
  Field(id.model, sizeof id.model, p.model, "model");
  Field(id.ecfType, sizeof id.ecfType, p.ecfType, "ecfType");
  Field(id.mfdSerialNumber, sizeof id.mfdSerialNumber, p.mfdSerialNumber, "mfdSerialNumber");
  Field(id.cnpj, sizeof id.cnpj, p.cnpj, "cnpj");
  Field(id.ie, sizeof id.ie, p.ie, "ie");
  Field(id.im, sizeof id.im, p.im, "im");
  Field(id.taxpayerUf, sizeof id.taxpayerUf, p.uf, "uf");
  Field(id.codeWord, sizeof id.codeWord, p.codeWord, "codeWord");
  Field(id.currencySymbol, sizeof id.currencySymbol, p.currencySymbol, "currencySymbol");
  id.printerKind = p.printerKind;
  id.mfUnitDecimals = p.unitDecimals;
  s.unitDecimals = p.unitDecimals;
  // Copied without padding, which is why the length was required to match exactly.
  std::memcpy(s.firmwareVersion, p.firmwareVersion.data(), sizeof s.firmwareVersion);
  s.ecfNumber = p.ecfNumber;
  s.storeNumber = p.storeNumber;
  s.daylightSaving = p.daylightSaving;

  // The drivers name the model of the dump before a walk.
  std::memset(g_CurrentDumpModel, 0, sizeof g_CurrentDumpModel);
  // The last byte is left out of the field so that the zero from the memset ends the name.
  Field(g_CurrentDumpModel, sizeof g_CurrentDumpModel - 1, p.model, "model");

  std::string cliche;
  // Each line costs one byte more than its text: three lines of 40 characters take 123 of the 185
  // bytes.
  for (const std::string& line : p.headerLines) cliche += line + "\n";
  if (cliche.size() > kClicheTextMax) throw std::invalid_argument("cliché longer than 185 bytes");
  std::memset(s.clicheText, 0, sizeof s.clicheText);
  std::memcpy(s.clicheText, cliche.data(), cliche.size());

  for (std::size_t i = 0; i < p.taxRates.size(); ++i) {
    s.taxRates[i].rate = p.taxRates[i].rate;
    s.taxRates[i].issqn = p.taxRates[i].issqn ? 1 : 0;
  }
  s.taxRateCount = static_cast<u8>(p.taxRates.size());

  for (const LivePaymentMethod& method : p.paymentMethods) {
    char name[16];
    Field(name, sizeof name, method.name, "payment method");
    // The name is padded to its stored width before the lookup. A name already in the table stops
    // the build, and so does an add that returns a negative slot.
    const int before = s.FindPaymentMethod(name);
    if (before >= 0 || s.AddPaymentMethod(name, method.linked ? '1' : '0') < 0) {
      throw std::invalid_argument("payment method repeated: " + method.name);
    }
  }
  for (std::size_t i = 0; i < p.nonFiscalTotalizers.size(); ++i) {
    Field(s.nonFiscalTotalizerNames[i], sizeof s.nonFiscalTotalizerNames[i],
          p.nonFiscalTotalizers[i], "non-fiscal totalizer");
  }
  for (std::size_t i = 0; i < p.managementReports.size(); ++i) {
    // Slot 0 belongs to the general report, so the profile's first name goes to slot 1.
    Field(s.managementReportNames[i + 1], sizeof s.managementReportNames[i + 1],
          p.managementReports[i], "management report");
  }

  // With any other setting this harness maps no dump, and the identification keeps the counter
  // head that Initialize gave it.
  if (p.fiscalMemory == LiveFiscalMemory::kErased) AttachFiscalMemory();

  // The fiscal day starts at the printer clock; ClearDay stores the checksum.
  s.clock = now_;
  s.ClearDay(now_);
}

void LiveEmulation::AttachFiscalMemory() {
  FiscalMemoryImageBuilder builder;
  if (profile_.prepareFiscalMemory) profile_.prepareFiscalMemory(builder);
  // Read after the profile's hook has run, since the hook may put a builder with another layout in
  // place. The three module settings must describe the very image that is written below.
  const MfGeometry& g = builder.Geometry();
  SetMfImageSize(g.imageSize);
  SetMfTailAreaOffset(g.tailOffset);
  SetMfExtraReducaoZSlots(g.extraSlots);

  const std::string path = dir_.File("printer.mfd");
  // Sixteen pages of 256 bytes, 4,096 bytes of 0xFF, stand behind the image as an unused tape.
  const std::string tape(kErasedDetailTapePages * 256u, '\xFF');
  if (!builder.WriteDump(path, tape)) throw std::runtime_error("cannot write the dump " + path);
  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  if (g_DumpFile.Open(path.c_str(), TRUE) != TRUE) throw std::runtime_error("cannot map " + path);

  EmulatedMf& mf = g_MfEmulationContext.mf;
  // The status is stored, not checked, so a test can prepare a damaged memory and still get a
  // harness to look at.
  mfStatus_ = mf.Open();
  // The copy below takes its length from the source, so the target has to be exactly as large.
  static_assert(sizeof mf.counters == sizeof(EcfIdentification::mfCounterHead));
  std::memcpy(state_->identification.mfCounterHead, mf.counters, sizeof mf.counters);
}

void LiveEmulation::SetReplayMode(u16 mode) {
  // Remembered outside the state as well, because Restore puts this mode back over the one in an
  // image.
  replayMode_ = mode;
  Edit([mode](EcfState& s) { s.SetReplayMode(mode); });
}

void LiveEmulation::SetClock(EcfTime t) {
  // now_ is the time stamped on later commands and s.clock is the printer's own; both move
  // together here.
  now_ = t;
  Edit([t](EcfState& s) { s.clock = t; });
}

// The checksum covers the state, so a change made without this refresh would leave it stale.
void LiveEmulation::Edit(const std::function<void(EcfState&)>& change) {
  change(*state_);
  state_->checksum = state_->ComputeChecksum();
}

// Steps ----------------------------------------------------------------------

LiveStep LiveEmulation::Run(const LiveCommand& command) {
  // Run does not advance the clock: two commands in a row carry the same time unless SetClock is
  // called between them.
  std::unique_ptr<CommandRecord> record = MakeRecord(command.bytes, now_);
  return Run(*record);
}

// Takes one of two routes to the same LiveStep. The logger validates and applies in a single call
// and leaves its reply in the record; the direct route makes the separate calls itself and so also
// has an apply result to report.
LiveStep LiveEmulation::Run(CommandRecord& record) {
  LiveStep step;
  EcfState& s = *state_;
  BeginCapture();
  if (route_ == Route::kLogger) {
    // A code beyond the command table gets no reply from validation, so record.result is not read
    // for it and the step keeps its default values.
    const bool validated = record.command[1] < kCommandTableRows;
    const bool result = logger_.ExecuteCommand(&record, &s);
    if (validated) {
      step.reply = record.result;
      step.accepted = step.reply == kReplyAccepted || step.reply == kReplyAcceptedToo;
      step.totalsOk = step.accepted && result;
    }
  } else {
    step.reply = s.ValidateCommand(&record);
    record.result = step.reply;
    step.accepted = step.reply == kReplyAccepted || step.reply == kReplyAcceptedToo;
    // A rejected command is neither applied nor followed by a check of the totals, so totalsOk is
    // not a verdict on it.
    if (step.accepted) {
      step.applyResult = s.ApplyCommand(&record);
      step.totalsOk = s.VerifyTotals(0);
    }
  }
  // Rendering follows the apply on both routes, so the printed text shows the state with the
  // command already booked.
  if (step.accepted && rendering_) step.renderResult = s.RenderCommand(&record);
  step.printed = EndCapture();
  return step;
}

std::vector<LiveStep> LiveEmulation::RunAll(const std::vector<LiveCommand>& commands) {
  std::vector<LiveStep> steps;
  steps.reserve(commands.size());
  // Each command meets the state left by the one before it, and a rejected command does not end
  // the list.
  for (const LiveCommand& command : commands) steps.push_back(Run(command));
  return steps;
}

// Printed text ------------------------------------------------------------------

void LiveEmulation::BeginCapture() {
  capturePath_ = dir_.File("printed-" + std::to_string(++captures_) + ".txt");
  // There is one shared output file, so a capture must be ended before the next begins; printing
  // passed to Capture must not call Run.
  if (g_TextFile.Open(capturePath_.c_str(), FALSE) != TRUE) {
    throw std::runtime_error("cannot open the report text file: " + g_TextFile.LastError());
  }
}

std::string LiveEmulation::EndCapture() {
  // Closed before it is read, so that all text has reached the disk. The file is then removed, and
  // its text is both returned and added to document_.
  if (g_TextFile.Close() != TRUE) {
    throw std::runtime_error("the report text file failed: " + g_TextFile.LastError());
  }
  std::string text = ReadFileBytes(capturePath_);
  std::remove(capturePath_.c_str());
  document_ += text;
  return text;
}

std::string LiveEmulation::Capture(const std::function<void()>& printing) {
  BeginCapture();
  printing();
  return EndCapture();
}

std::string LiveEmulation::ToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows directly; a lone CR stays. "a\r\r\nb" becomes "a\r\nb".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Snapshots -----------------------------------------------------------------------

LiveEmulation::StateImage LiveEmulation::Bytes() const {
  // A raw copy of the object's memory, so an image fits only a build with the same EcfState
  // layout. The checksum is taken as it is, fresh or stale.
  const u8* bytes = reinterpret_cast<const u8*>(state_.get());
  return StateImage(bytes, bytes + sizeof(EcfState));
}

LiveEmulation::StateImage LiveEmulation::Snapshot() {
  // Refreshed first, because Restore refuses an image whose checksum does not match.
  state_->checksum = state_->ComputeChecksum();
  return Bytes();
}

// Works on a separate copy, so a wrong size or checksum returns false with the running state
// untouched. The harness clock now_ is not changed by a restore.
bool LiveEmulation::Restore(const StateImage& image) {
  if (image.size() != sizeof(EcfState)) return false;
  auto restored = std::make_unique<EcfState>();
  std::memcpy(static_cast<void*>(restored.get()), image.data(), image.size());
  if (!restored->IsChecksumValid()) return false;
  restored->SetReplayMode(replayMode_);
  if (restored->daylightSaving == 0) restored->daylightSaving = ' ';
  // The mode and the daylight-saving flag may just have changed, so the image's own checksum no
  // longer counts.
  restored->checksum = restored->ComputeChecksum();
  *state_ = *restored;
  return true;
}

}  // namespace testsupport
