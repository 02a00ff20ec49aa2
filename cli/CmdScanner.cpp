// tavidrel scanner: reads the PDF417 symbols of one detail-tape section from
// a serial scanner into a detail-tape image (TaviLeituraPDF417Dlg), until
// every symbol is in. The port is the profile's scanner port unless --port
// names one. Ctrl-C stops the reading: nothing is written.
#include <signal.h>

#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "pdf417/Pdf417Reader.h"
#include "tavidrel.h"

namespace {

CPDFReader* g_stopTarget = nullptr;

extern "C" void StopReading(int /*signal*/) {
  if (g_stopTarget != nullptr) g_stopTarget->RequestClose();
}

// Ctrl-C asks the reading to stop while it runs; the earlier handler comes
// back afterwards.
class InterruptStopsReading {
 public:
  explicit InterruptStopsReading(CPDFReader& reader) {
    g_stopTarget = &reader;
    struct sigaction action = {};
    action.sa_handler = StopReading;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptStopsReading() {
    ::sigaction(SIGINT, &previous_, nullptr);
    g_stopTarget = nullptr;
  }
  InterruptStopsReading(const InterruptStopsReading&) = delete;
  InterruptStopsReading& operator=(const InterruptStopsReading&) = delete;

 private:
  struct sigaction previous_ = {};
};

// The bar follows the reader's log: "Símbolo lido: i/n" gives n, "Total de
// símbolos lidos:k" the part done.
cli::ProgressBar::Reading ReadingOf(const std::string& line, unsigned* expected) {
  static const std::string kSymbol = "S\xC3\xADmbolo lido: ";
  static const std::string kTotal = "Total de s\xC3\xADmbolos lidos:";
  if (line.compare(0, kSymbol.size(), kSymbol) == 0) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos) *expected = static_cast<unsigned>(std::stoul(line.substr(slash + 1)));
    return {};
  }
  if (line.compare(0, kTotal.size(), kTotal) != 0 || *expected == 0) return {};
  const unsigned read = static_cast<unsigned>(std::stoul(line.substr(kTotal.size())));
  return {true, static_cast<int>(read * cli::ProgressBar::kWidth / *expected),
          std::to_string(read) + "/" + std::to_string(*expected) + " symbols"};
}

int RunScanner(const cli::Call& call) {
  const std::string& image = call.positional(0);
  if (const int rc = cli::CheckOutputFile(call, "image", image)) return rc;
  CPDFReader& reader = ReadingDialog();
  reader.SetPortOverride(call.Value("port"));
  unsigned expected = 0;
  cli::ProgressBar bar([&expected](const std::string& line) { return ReadingOf(line, &expected); });
  std::size_t shown = reader.LogText().size();
  reader.SetLogObserver([&](const std::string& text) {
    // Each new line of the log: drawn on the bar when it counts symbols.
    for (std::size_t end; (end = text.find("\r\n", shown)) != std::string::npos; shown = end + 2) {
      bar.Show(text.substr(shown, end - shown));
    }
  });
  int code;
  {
    const InterruptStopsReading interrupt(reader);
    code = TaviLeituraPDF417Dlg(0, image.c_str());
  }
  reader.SetLogObserver(nullptr);
  reader.SetPortOverride({});
  bar.End();
  if (code == 0) return cli::kExitOk;
  const u32 read = reader.Scanner().Read();
  const u32 wanted = reader.Scanner().Expected();
  if (wanted != 0 && read == wanted) return cli::Failed(call, "the image '" + image + "' could not be written");
  if (wanted == 0) return cli::Failed(call, "no PDF417 symbol was read; the image '" + image + "' was not written");
  return cli::Failed(call, "the reading stopped after " + std::to_string(read) + " of " + std::to_string(wanted) +
                               " symbols; the image '" + image + "' was not written");
}

}  // namespace

TAVI_CLI_COMMAND({"scanner", "<image>", 1, 1,
                  "read the PDF417 symbols of one detail-tape section from a serial scanner into its image",
                  {{"port", 1, "PORT", "the scanner's port (default: the profile's, COM2:)"}},
                  "  <image>  the detail-tape image to write\n"
                  "  PORT     COM1, COM2, ... (/dev/ttyS0, /dev/ttyS1, ...) or a device path\n"
                  "The reading runs until every symbol of the section is in; it stops at Ctrl-C,\n"
                  "when the port's input ends or after the time limit of the settings\n"
                  "([Scanner] ReadingLimitMs), and then writes nothing.\n",
                  &RunScanner});
