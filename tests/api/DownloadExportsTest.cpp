// The ten download exports end to end against the simulated printer, over
// the serial port (a pseudo-terminal) and over the USB transport (a fake
// device that carries the same simulator's bytes): the downloaded files equal
// the simulator's memory byte for byte, signed downloads pass TaviValidate,
// and every argument error gives its code before anything is sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "DownloadTestSupport.h"
#include "fixtures/SimulatedPrinter.h"
#include "fixtures/TempDir.h"
#include "link/DownloadRegistry.h"
#include "platform/Clock.h"
#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "signing/SignatureTrailer.h"
#include "tavidrel.h"

namespace {

using downloadtest::Bytes;
using downloadtest::DownloadBench;
using testsupport::ReadFileBytes;

std::vector<u8> Cmd(std::initializer_list<u8> bytes) { return std::vector<u8>(bytes); }

const std::vector<u8> kSignatureCmd = Cmd({0x1B, '>', 'G', '4', '2'});
const std::vector<u8> kMfdSignatureCmd = Cmd({0x1B, '>', '_', 'd', 0x01});
const std::vector<u8> kPublicKeyCmd = Cmd({0x1B, '>', 'G', '4', '3'});

class DownloadExports : public ::testing::TestWithParam<downloadtest::Link> {
 protected:
  void SetUp() override { ASSERT_TRUE(bench_.Start(GetParam())) << bench_.Error(); }
  const char* Port() const { return bench_.Port(); }
  std::string Out(const std::string& name) const { return bench_.Dir().File(name); }
  testsupport::SimulatedPrinter& Printer() { return bench_.Printer(); }
  // The commands that reached the printer (syncs and queries left out).
  std::vector<std::vector<u8>> Commands() {
    std::vector<std::vector<u8>> out;
    for (const auto& f : Printer().Frames()) {
      if (f != Cmd({0x1B, 0x13}) && !(f.size() == 3 && f[1] == '#')) out.push_back(f);
    }
    return out;
  }

  DownloadBench bench_;
};

TEST_P(DownloadExports, FiscalMemorySoftwareBasicAndNfceArriveByteForByte) {
  const std::string mf = Out("mf.bin");
  ASSERT_EQ(TaviDownloadMF(Port(), mf.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(mf), Bytes(Printer().FiscalMemoryImage()));

  const std::string sb = Out("sb.bin");
  ASSERT_EQ(TaviDownloadSB(Port(), sb.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(sb), Bytes(bench_.SoftwareBasic()));
  EXPECT_EQ(Commands(), (std::vector<std::vector<u8>>{Cmd({0x1B, 'b'}), Cmd({0x1B, 'd'})}));

  // An NFC-e printer sends unasked; nothing is sent to it.
  const std::vector<u8> nfce(5000, 0x5A);
  Printer().SendUnasked(nfce);
  const std::string out = Out("nfce.bin");
  const std::size_t frames = Printer().Frames().size();
  ASSERT_EQ(TaviDownloadPrinterNFCE(Port(), out.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(out), Bytes(nfce));
  EXPECT_EQ(Printer().Frames().size(), frames);
}

TEST_P(DownloadExports, WholeDetailTapeIsTheFiscalMemoryThenTheTape) {
  const std::string out = Out("all.mfd");
  ASSERT_EQ(TaviDownloadMFD(Port(), out.c_str(), "0", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(ReadFileBytes(out), Bytes(bench_.Dump()));
  // USB: the reader thread and the exchanges never read the device at once.
  if (GetParam() == downloadtest::Link::kUsb) {
    EXPECT_EQ(bench_.Usb().maxInFlight.load(), 1);
  }
}

TEST_P(DownloadExports, CooAndDateRangesSendTheirCommands) {
  const std::string coo = Out("coo.mfd");
  ASSERT_EQ(TaviDownloadMFD(Port(), coo.c_str(), "2", "3", "25", "1"), 1);
  const std::string date = Out("date.mfd");
  ASSERT_EQ(TaviDownloadMFD(Port(), date.c_str(), "1", "020124", "030124", nullptr), 1);
  const std::string expectCoo = "\x1B" "aC000003000025001";
  const std::string expectDate = "\x1B" "aD020124030124";
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(Bytes(commands[1]), expectCoo);
  EXPECT_EQ(Bytes(commands[3]), expectDate);
  // What the printer sent for each request: its fiscal memory, then its part.
  EXPECT_EQ(ReadFileBytes(coo).substr(0, 524288), Bytes(Printer().FiscalMemoryImage()));
  EXPECT_EQ(ReadFileBytes(date).size(), 524288 + Printer().LastTransferData().size());
}

TEST_P(DownloadExports, AddressDownloadIsRawAndModeTwoAppendsTheTrailer) {
  const std::vector<u8> tape = Printer().DetailTape();
  const std::string out = Out("addr.bin");
  ASSERT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "256", "3000", "7", 1), 1);
  // Raw: the data as the printer coded them.
  const std::string part = downloadtest::Packed(std::vector<u8>(tape.begin() + 256, tape.begin() + 3000));
  EXPECT_EQ(ReadFileBytes(out), part);
  EXPECT_EQ(Bytes(Commands().back()), std::string("\x1B>_b1  70000025600003000"));

  Printer().SetText(kMfdSignatureCmd, "ABCDEF0123");
  ASSERT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "256", "3000", "7", 2), 0);
  const std::string signedFile = ReadFileBytes(out);
  ASSERT_EQ(signedFile.size(), part.size() + 1024u);
  EXPECT_EQ(signedFile.substr(0, part.size()), part);
  std::string trailer;
  ASSERT_TRUE(ComposeSignatureTrailer("ABCDEF0123", "", &trailer));
  EXPECT_EQ(signedFile.substr(part.size()), trailer);
}

TEST_P(DownloadExports, SignedDownloadsVerifyWithTaviValidate) {
  const std::string key = bench_.WritePublicKey(Out("public.key"));
  ASSERT_FALSE(key.empty());

  // MFK: the packed fiscal-memory image, signed by the printer.
  Printer().SetText(kSignatureCmd, bench_.Sign(downloadtest::Packed(Printer().FiscalMemoryImage())));
  const std::string mfk = Out("mfk.bin");
  ASSERT_EQ(TaviDownloadMFK(Port(), mfk.c_str()), 0);
  EXPECT_TRUE(IsSignedFile(mfk.c_str()));
  EXPECT_EQ(TaviValidate(mfk.c_str(), key.c_str()), 0);

  // SBK.
  Printer().SetText(kSignatureCmd, bench_.Sign(downloadtest::Packed(bench_.SoftwareBasic())));
  const std::string sbk = Out("sbk.bin");
  ASSERT_EQ(TaviDownloadSBK(Port(), sbk.c_str()), 0);
  EXPECT_EQ(TaviValidate(sbk.c_str(), key.c_str()), 0);

  // RQK: the two transfers of a detail-tape download, one after the other.
  std::string data = downloadtest::Packed(Printer().FiscalMemoryImage());
  data += downloadtest::Packed(Printer().DetailTape());
  Printer().SetText(kSignatureCmd, bench_.Sign(data));
  const std::string rqk = Out("rqk.mfd");
  ASSERT_EQ(TaviDownloadRQK(Port(), rqk.c_str(), "0", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TaviValidate(rqk.c_str(), key.c_str()), 0);
  // The data part is the packed download as the printer sent it.
  EXPECT_EQ(ReadFileBytes(rqk).substr(0, data.size()), data);
  EXPECT_EQ(Commands().front(), Cmd({0x1B, '>', 'G', '4', '0'}));

  // A signature of other data does not verify.
  Printer().SetText(kSignatureCmd, bench_.Sign("other data"));
  ASSERT_EQ(TaviDownloadMFK(Port(), mfk.c_str()), 0);
  EXPECT_EQ(TaviValidate(mfk.c_str(), key.c_str()), 255);
}

TEST_P(DownloadExports, SignedDownloadThatFailsIsNeverZeroAndLeavesTheOutput) {
  const std::string out = Out("signed.bin");
  testsupport::WriteFileBytes(out, "earlier file");
  // No signature text: the printer refuses the signature command.
  EXPECT_EQ(TaviDownloadMFK(Port(), out.c_str()), 255);
  EXPECT_EQ(TaviDownloadSBK(Port(), out.c_str()), 255);
  EXPECT_EQ(TaviDownloadRQK(Port(), out.c_str(), "0", nullptr, nullptr, nullptr), 255);
  EXPECT_EQ(ReadFileBytes(out), "earlier file");

  // A transfer that fails: MFK and RQK give 255 for the link's 0, SBK 255.
  Printer().SetText(kSignatureCmd, "ABCD");
  Printer().SetFault(testsupport::TransferFault::kSilence);
  EXPECT_EQ(TaviDownloadMFK(Port(), out.c_str()), 255);
  EXPECT_EQ(TaviDownloadSBK(Port(), out.c_str()), 255);
  EXPECT_EQ(ReadFileBytes(out), "earlier file");
  EXPECT_EQ(testsupport::ListDirectory(bench_.Dir().Path()).size(), bench_.BaseFileCount() + 1);
}

TEST_P(DownloadExports, SignedDownloadRefusals) {
  const std::string out = Out("signed.bin");
  testsupport::WriteFileBytes(out, "earlier file");
  // A signature longer than the 307 characters of the buffer is refused.
  Printer().SetText(kSignatureCmd, std::string(400, 'A'));
  EXPECT_EQ(TaviDownloadMFK(Port(), out.c_str()), 255);
  // A printer that does not answer the start of a signed download.
  Printer().SetScriptedReply(Cmd({0x1B, '>', 'G', '4', '0'}), {});
  EXPECT_EQ(TaviDownloadSBK(Port(), out.c_str()), 255);
  EXPECT_EQ(ReadFileBytes(out), "earlier file");
  // An output that cannot be made: the stream's own code.
  EXPECT_EQ(TaviDownloadMFK(Port(), Out("no-such-dir/x.bin").c_str()), -8);
}

TEST_P(DownloadExports, RepeatedPacketsStillGiveTheWholeImage) {
  // A packet with a wrong CRC is asked for again; a lost acknowledgement
  // makes the printer repeat a packet, which is stored once.
  for (const auto fault : {testsupport::TransferFault::kBadCrc, testsupport::TransferFault::kLostAck}) {
    Printer().SetFault(fault, 2);
    const std::string sb = Out("sb.bin");
    ASSERT_EQ(TaviDownloadSB(Port(), sb.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(sb), Bytes(bench_.SoftwareBasic()));
  }
  std::size_t naks = 0;
  for (const auto& ack : Printer().Acks()) naks += ack[2] == 0x15 ? 1 : 0;
  EXPECT_EQ(naks, 1u);
}

TEST_P(DownloadExports, FailedTransferLeavesNoPartialFile) {
  Printer().SetFault(testsupport::TransferFault::kEarlyStop, 1);
  const std::string out = Out("cut.mfd");
  EXPECT_EQ(TaviDownloadMF(Port(), out.c_str()), 0);
  EXPECT_FALSE(platform::FileExists(out));
  // The fiscal memory came, the detail tape did not: no file either.
  Printer().SetFault(testsupport::TransferFault::kNone);
  Printer().SetScriptedReply(Cmd({0x1B, 'a', 'F'}), {{0x15, 0x00, 0x00}});
  Printer().SetAddresses(1000, 0);
  EXPECT_EQ(TaviDownloadMFD(Port(), out.c_str(), "0", nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(platform::FileExists(out));
  EXPECT_EQ(testsupport::ListDirectory(bench_.Dir().Path()).size(), bench_.BaseFileCount());
}

TEST_P(DownloadExports, PublicKeyFileHasCrLfLines) {
  Printer().SetText(kPublicKeyCmd, "ABCDEF\n0123");
  platform::SetNowHook([] { return std::int64_t{1704164645}; });  // 2024-01-02
  const std::string out = Out("key.txt");
  EXPECT_EQ(TaviDownloadPublicKey(Port(), out.c_str()), 1);
  platform::SetNowHook({});
  EXPECT_EQ(ReadFileBytes(out), "ABCDEF\r\n0123\r\nN\xFAmero Serial: TV000000000000000001\r\nFecha: 02/01/24");
  EXPECT_EQ(TaviDownloadPublicKey(Port(), ""), 17);
  // A key text longer than its 267-character buffer is not written.
  Printer().SetText(kPublicKeyCmd, std::string(300, 'B'));
  EXPECT_EQ(TaviDownloadPublicKey(Port(), Out("long.txt").c_str()), 0);
  EXPECT_FALSE(platform::FileExists(Out("long.txt")));
}

TEST_P(DownloadExports, PrintTapeSendsItsCommand) {
  Printer().SetScriptedReply(Cmd({0x1B, 'c', 'D', '0', '1', '0', '2', '1', '0', '2', '8', '0', '2', '1', '0'}),
                             {{0x06, 0x00, 0x00}});
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "2", "01/02/2010", "28-02-10", nullptr), 0);
  Printer().SetScriptedReply(Cmd({0x1B, 'c', 'C', '0', '0', '0', '0', '0', '5', '0', '0', '0', '0', '0', '9', '0', '0',
                                  '2'}),
                             {{0x06, 0x00, 0x00}});
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "1", "5", "9", "2"), 0);
  Printer().SetScriptedReply(Cmd({0x1B, 'c', 'D', '0', '1', '0', '1', '0', '0', '3', '1', '1', '2', '9', '9'}),
                             {{0x06, 0x00, 0x00}});
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "0", nullptr, nullptr, nullptr), 0);
}

TEST_P(DownloadExports, ArgumentErrorsSendNothing) {
  const std::string out = Out("never.mfd");
  struct Case {
    const char* selector;
    const char* first;
    const char* last;
    const char* user;
    int code;
  };
  const Case cases[] = {
      {"1", "010110", "311209", nullptr, 8}, {"1", "320110", "311210", nullptr, 7},
      {"1", "01011", "311210", nullptr, 7},  {"1", "010110", nullptr, nullptr, 7},
      {"1", "011310", "311210", nullptr, 7}, {"1", "01a110", "311210", nullptr, 7},
      {"2", "1", nullptr, "1", 9},           {"2", nullptr, "5", "1", 9},
      {"2", "1", "1000000", "1", 9},         {"2", "-1", "5", "1", 9},
      {"2", "1", "5", "1000", 10},           {"2", "1", "5", nullptr, 10},
      {"2", "1", "5", "-1", 10},             {"2", "20", "10", "1", 11},
      {"3", "1", "5", "1", -1},              {"", "1", "5", "1", -1},
      {nullptr, "1", "5", "1", -1},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.selector ? c.selector : "null") + " " + (c.first ? c.first : "null") +
                              " " + (c.last ? c.last : "null") + " " + (c.user ? c.user : "null");
    EXPECT_EQ(TaviDownloadMFD(Port(), out.c_str(), c.selector, c.first, c.last, c.user), c.code) << label;
    EXPECT_EQ(TaviDownloadRQK(Port(), out.c_str(), c.selector, c.first, c.last, c.user), c.code) << label;
  }
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "0", "10", "1", 3), -1);
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "10", "0", "10", "1", 1), -1);
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "0", "10", "1000", 1), -1);
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "-5", "10", "1", 1), -1);
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "0", "100000000", "1", 1), -1);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "2", "1/2/10", "28/02/10", nullptr), -1);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "2", "31/02/10", "28/02/10", nullptr), -1);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "1", "1000000", "5", "1"), -1);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "1", "1", "5", "1000"), -1);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "9", "1", "5", "1"), -1);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), nullptr, "1", "5", "1"), -1);
  EXPECT_TRUE(Printer().Frames().empty());
  EXPECT_FALSE(platform::FileExists(out));
}

TEST_P(DownloadExports, OutputThatNamesALibraryFileIsRefused) {
  CDownloadRegistry registry;
  ASSERT_TRUE(registry.Create("TV000000000000000001"));
  const std::string before = ReadFileBytes(registry.Path());
  EXPECT_EQ(TaviDownloadMF(Port(), registry.Path().c_str()), -8);
  EXPECT_EQ(TaviDownloadMFD(Port(), registry.Path().c_str(), "0", nullptr, nullptr, nullptr), -8);
  EXPECT_EQ(TaviDownloadMFK(Port(), registry.Path().c_str()), -8);
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), registry.Path().c_str(), "1", "0", "10", "1", 2), 17);
  EXPECT_EQ(TaviDownloadPublicKey(Port(), registry.Path().c_str()), 17);
  EXPECT_EQ(TaviDownloadMF(Port(), bench_.KeyFileSetting().c_str()), -8);
  EXPECT_EQ(ReadFileBytes(registry.Path()), before);
  EXPECT_TRUE(Printer().Frames().empty());
}

TEST_P(DownloadExports, SilentPrinterGivesItsCodes) {
  // The printer stays on its line (a closed pseudo-terminal's name may be
  // reused at once by another test's printer) and answers nothing.
  ASSERT_TRUE(platform::SetSetting("Link", "ReplyByteMs", "50"));
  Printer().SetScriptedReply(Cmd({0x1B, 0x13}), {});
  Printer().SetScriptedReply(Cmd({0x1B, 'c', 'D', '0', '1', '0', '1', '0', '0', '3', '1', '1', '2', '9', '9'}), {});
  const std::string out = Out("none.bin");
  EXPECT_EQ(TaviDownloadMF(Port(), out.c_str()), 3);
  EXPECT_EQ(TaviDownloadSB(Port(), out.c_str()), 3);
  EXPECT_EQ(TaviDownloadMFD(Port(), out.c_str(), "0", nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(TaviDownloadMFK(Port(), out.c_str()), 3);
  EXPECT_EQ(TaviDownloadRQK(Port(), out.c_str(), "0", nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(TaviDownloadPublicKey(Port(), out.c_str()), 3);
  EXPECT_EQ(TaviImprimeFitaDetalhe(Port(), "0", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(TaviDownloadMFDByAddress(Port(), out.c_str(), "1", "0", "10", "1", 2), 255);
  EXPECT_FALSE(platform::FileExists(out));
}

INSTANTIATE_TEST_SUITE_P(Links, DownloadExports, ::testing::ValuesIn(downloadtest::AllLinks()),
                         [](const auto& p) { return downloadtest::LinkName(p.param); });

}  // namespace
