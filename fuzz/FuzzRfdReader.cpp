// Fuzz target of the ".rfd" reader. An input whose first byte is odd is the
// file itself (descrambled as it is read); otherwise its bytes are records
// in plain form, scrambled and framed by the test-side writer after a good
// header, so that random inputs reach the record reader and the replay.
// Every run must end without a crash or an overrun.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixtures/RfdWriter.h"
#include "format/CommandRecord.h"
#include "format/MapFile.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "reports/WinLoggerRfd.h"
#include "state/EcfState.h"

#include "FuzzSupport.h"

namespace {

const std::string& RfdPath() {
  static const std::string path = fuzzsupport::WorkFilePath("rfd", ".rfd");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::SilenceMessageBoxes();
  platform::ResetModuleState();
  if (size > 0 && (data[0] & 1) != 0) {
    FILE* f = std::fopen(RfdPath().c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    // Records: a length byte, then that many command bytes.
    std::unique_ptr<EcfState> state(new EcfState());
    state->Initialize();
    std::vector<CommandRecord> records;
    for (std::size_t i = 1; i < size;) {
      const std::size_t n = std::min<std::size_t>(data[i], size - i - 1);
      CommandRecord r;
      r.length = static_cast<u16>(n + 2);
      r.command[0] = 0x1B;
      if (n > 0) std::memcpy(r.command + 1, data + i + 1, n);
      records.push_back(r);
      i += n + 1;
    }
    if (!testsupport::WriteRfdFile(RfdPath(), *state, records)) return 0;
  }
  g_DumpPath = RfdPath();
  {
    CWinLoggerRFD logger;
    logger.ProcessAll();
  }
  ::unlink(RfdPath().c_str());
  return 0;
}
