// Commands through the section writer into a dump file and back through the
// section reader; the searches by counter and by date on a dump of many
// sections; the snapshot restore with stored and guessed lengths.
//
// What the stream does not keep, and the expectations below model:
//   - amounts cut to two decimals (item surcharge, discount and third
//     amount, the first two 0xB1 amounts, the 0xB2 amount);
//   - item quantities and unit prices cut to three decimals;
//   - the third and fourth 0xB1 amount come back scaled by 10,000 when they
//     are 1 (10,000 and below are not scaled back);
//   - the third item amount is kept only with a discount;
//   - type-1 commands take the clock as their time, types 3 and 0x22 carry
//     only a document time, 0x43 takes the clock; times never go back
//     against the clock;
//   - 0x43 text lines are merged into one command until 0x15 (or until
//     1,024 bytes), and dropped by 0x14, 0x53 and 0xB3;
//   - item records come back with length 324, 0xB2 with length 100; commands without a recording row are not written.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModelFeatures.h"
#include "format/ModuleGlobals.h"
#include "samples/DumpImageWriter.h"
#include "coders/HuffmanCoder.h"
#include "coders/RleCoder.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "samples/SampleCommands.h"
#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"

namespace {

using testsupport::BuiltSection;
using testsupport::DumpBuilder;
using testsupport::TempDir;

constexpr u32 kStart = 1704164645;  // 2024-01-02 03:04:05

Int96 At(const u8* p) {
  Int96 v{};
  std::memcpy(v.w, p, 12);
  return v;
}
void PutAt(u8* p, const Int96& v) { std::memcpy(p, v.w, 12); }
Int96 CutTo(const Int96& v, int divisor) { return v.Quotient(Int96(divisor)).Product(Int96(divisor)); }
EcfTime NotBefore(EcfTime t, EcfTime clock) { return t < clock ? clock : t; }

// The entry that the recording column gives each command, written out here
// from the recording table (independent of the command tables).
enum class DumpEntryKind {
  Nothing, Package, PackageTimed, Closing, ClosingTwoTimes, ReceiptCancel,
  ItemSale, Amounts, Dictionary, StartSection, HeaderText,
};

bool IsIn(u16 row, std::initializer_list<u16> rows) {
  for (u16 r : rows) {
    if (r == row) return true;
  }
  return false;
}

DumpEntryKind ClassifyDumpCommand(const CommandRecord& record) {
  auto ext = [](char c) { return static_cast<u16>(80 + static_cast<u8>(c)); };
  const u16 row = record.command[1] == '>' ? static_cast<u16>(record.command[2] + 80) : record.command[1];
  if (IsIn(row, {0x01, 0x07, 0x11, 0x1F, 0x20, 0x24, 0x26, 0x28, 0x3C, 0x3D, 0x47, 0x48, 0x49, 0x4E,
                 0x52, 0x54, 0x5A, 0x5D, 0x65, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x72,
                 0x74, 0x75, 0x76, 0x7B, ext('9'), ext(';'), ext('<'), ext('='), ext('>'), ext('F'),
                 0xB9, 0xC0, 0xC3})) {
    return DumpEntryKind::Package;
  }
  if (IsIn(row, {0x00, 0x12, 0x25, 0x4D, 0x53, 0x79, ext('?'), ext('@'), ext('S'), ext('V'), 0xB3,
                 0xB4, 0xBB, 0xC4})) {
    return DumpEntryKind::PackageTimed;
  }
  if (IsIn(row, {0x03, 0x15})) return DumpEntryKind::Closing;
  if (IsIn(row, {0x06, 0x19, 0x3F, 0x4A, 0x51, 0x55, 0x5B, 0x5C, 0xB5, 0xB6, 0xB8, 0xC1})) {
    return DumpEntryKind::ClosingTwoTimes;
  }
  if (row == 0x08) {
    const u8 kind = record.command[14];
    return (kind == 'R' || kind == 'r') ? DumpEntryKind::Nothing : DumpEntryKind::ClosingTwoTimes;
  }
  if (row == 0x0E) return DumpEntryKind::ReceiptCancel;
  if (row == 0xB0) return DumpEntryKind::ItemSale;
  if (row == 0xB1) return DumpEntryKind::Amounts;
  if (IsIn(row, {0x14, 0x22, 0x43, 0xB2})) return DumpEntryKind::Dictionary;
  if (IsIn(row, {0x04, 0x05, 0xB7, 0xC5})) return DumpEntryKind::StartSection;
  if (row == 0xC2) return DumpEntryKind::HeaderText;
  return DumpEntryKind::Nothing;
}

// What the reader gives back for the commands a builder wrote, in order.
struct Expected {
  std::vector<CommandRecord> records;
  std::vector<std::size_t> sectionStarts;  // index into records where each section begins
};

class Model {
 public:
  explicit Model(bool conv) : conv_(conv) {}

  Expected Build(const std::vector<SampleCommand>& commands) {
    Expected e;
    out_ = &e;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const CommandRecord& r = commands[i].record;
      if (i == 0) {
        clock_ = r.time;
        e.sectionStarts.push_back(0);
      }
      const u8 code = r.command[1];
      if (code == 0x14 || code == 0x53 || code == 0xB3) held_ = CommandRecord();
      if (code == 0x15) EmitHeld();
      if (code == 0x43) {
        const u32 h = held_.length;
        if (h + r.length - 2 < 1024) {
          if (h == 0) {
            held_ = r;
          } else {
            std::memcpy(held_.command + h, r.command + 2, r.length - 2u);
            held_.length = static_cast<u16>(h + r.length - 2);
          }
        } else {
          EmitHeld();
          held_ = r;
        }
        continue;
      }
      Emit(r);
      if (ClassifyDumpCommand(r) == DumpEntryKind::StartSection) {
        clock_ = r.time;
        e.sectionStarts.push_back(e.records.size());
      }
    }
    EmitHeld();
    return e;
  }

 private:
  void EmitHeld() {
    if (held_.length == 0) return;
    CommandRecord h = held_;
    held_ = CommandRecord();
    Emit(h);
  }

  void Emit(const CommandRecord& in) {
    const DumpEntryKind kind = ClassifyDumpCommand(in);
    if (kind == DumpEntryKind::Nothing) return;
    CommandRecord o;
    o.command[0] = 0x1B;
    const u8 code = in.command[1];
    auto copyBytes = [&]() {
      std::memcpy(o.command + 1, in.command + 1, in.length - 1u);
      o.length = in.length;
    };
    auto typeTwo = [&]() {
      copyBytes();
      o.time = NotBefore(in.time, clock_);
      clock_ = o.time;
    };
    auto typeFour = [&]() {
      if (in.documentTime == EcfTime(0u)) return typeTwo();
      copyBytes();
      o.time = NotBefore(in.time, clock_);
      o.documentTime = o.time + (in.documentTime - in.time);
      clock_ = o.documentTime;
    };
    switch (kind) {
      case DumpEntryKind::Package:
        copyBytes();
        o.time = clock_;
        break;
      case DumpEntryKind::PackageTimed:
        typeTwo();
        break;
      case DumpEntryKind::Closing:
        copyBytes();
        if (in.documentTime == EcfTime(0u)) {
          o.time = clock_;
        } else {
          o.documentTime = NotBefore(in.documentTime, clock_);
          clock_ = o.documentTime;
        }
        break;
      case DumpEntryKind::ClosingTwoTimes:
      case DumpEntryKind::ReceiptCancel:
      case DumpEntryKind::StartSection:
        typeFour();
        break;
      case DumpEntryKind::ItemSale:
        o = ItemBack(in);
        break;
      case DumpEntryKind::Amounts:
        o.command[1] = 0xB1;
        o.length = 52;
        for (int k = 0; k < 4; ++k) {
          const Int96 a = At(in.command + 4 + 12 * k);
          Int96 back = a;
          if (k < 2) {
            back = CutTo(a, 100);
          } else {
            const Int96 scaled = a.Product(Int96(10000));
            back = scaled > Int96(10000) ? a : scaled;
          }
          PutAt(o.command + 4 + 12 * k, back);
        }
        break;
      case DumpEntryKind::Dictionary:
        if (code == 0x14) {
          copyBytes();
          o.time = NotBefore(in.time, clock_);
          clock_ = o.time;
        } else if (code == 0x43) {
          copyBytes();
          o.time = clock_;
        } else if (code == 0x22) {
          copyBytes();
          o.documentTime = NotBefore(in.documentTime, clock_);
          clock_ = o.documentTime;
        } else {
          o.command[1] = 0xB2;
          o.length = 100;
          o.command[2] = static_cast<u8>(in.command[2] & 0x1F);
          PutAt(o.command + 4, CutTo(At(in.command + 4), 100));
          o.command[16] = static_cast<u8>(in.command[16] & 0x1F);
          std::strncpy(reinterpret_cast<char*>(o.command + 17), reinterpret_cast<const char*>(in.command + 17), 82);
          o.time = clock_;
        }
        break;
      default:
        break;
    }
    out_->records.push_back(o);
  }

  CommandRecord ItemBack(const CommandRecord& in) const {
    CommandRecord o;
    o.command[1] = 0xB0;
    o.length = 324;
    std::memcpy(o.command + 2, in.command + 2, 249);
    o.command[252] = static_cast<u8>(in.command[252] & 0x1F);
    const u32 price = At(in.command + 256).w[0] / 10u;
    PutAt(o.command + 256, Int96(price).Product(Int96(10)));
    const Int96 q = At(in.command + 268);
    const Int96 surcharge = At(in.command + 284);
    const Int96 discount = At(in.command + 296);
    const bool plainTail = q == Int96(10000) && surcharge.IsZero() && discount.IsZero() &&
                           (conv_ ? (in.command[280] == 'U' && in.command[281] == 'N' && in.command[320] == 'T')
                                  : in.command[280] == 0);
    if (plainTail) {
      PutAt(o.command + 268, Int96(10000));
      if (conv_) {
        o.command[280] = 'U';
        o.command[281] = 'N';
        o.command[320] = 'T';
      }
      return o;
    }
    PutAt(o.command + 268, q == Int96(10000) ? q : Int96(q.w[0] / 10u).Product(Int96(10)));
    if (in.command[280] != 0) {
      o.command[280] = in.command[280];
      o.command[281] = in.command[281];
    }
    PutAt(o.command + 284, CutTo(surcharge, 100));
    PutAt(o.command + 296, CutTo(discount, 100));
    if (discount.IsNonZero()) PutAt(o.command + 308, CutTo(At(in.command + 308), 100));
    o.command[320] = conv_ ? in.command[320] : 'T';
    return o;
  }

  bool conv_;
  EcfTime clock_{0u};
  CommandRecord held_;
  Expected* out_ = nullptr;
};

// Compares the fields the reader defines: length, both times and the
// command bytes up to the longer length.
::testing::AssertionResult SameRecord(const CommandRecord& want, const CommandRecord& got) {
  if (want.length != got.length) {
    return ::testing::AssertionFailure() << "length " << got.length << " != " << want.length << " (code 0x"
                                         << std::hex << int(want.command[1]) << ")";
  }
  if (want.time != got.time || want.documentTime != got.documentTime) {
    return ::testing::AssertionFailure() << "times " << got.time.value << "/" << got.documentTime.value
                                         << " != " << want.time.value << "/" << want.documentTime.value
                                         << " (code 0x" << std::hex << int(want.command[1]) << ")";
  }
  // Byte 0 is the reader's own (ESC, or 0 for the records it clears).
  const std::size_t n = want.length < 2 ? 2 : want.length;
  for (std::size_t i = 1; i < n; ++i) {
    if (want.command[i] != got.command[i]) {
      return ::testing::AssertionFailure() << "command byte " << i << ": " << int(got.command[i])
                                           << " != " << int(want.command[i]) << " (code 0x" << std::hex
                                           << int(want.command[1]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class SectionRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_CurrentDumpModel, ' ', 20);
    g_CurrentDumpModel[20] = 0;
    g_ItemThirdAmount = 1;
    builder_.SetInitialState(testsupport::MakeBuilderState(EcfTime(kStart)));
  }
  void TearDown() override {
    memory_.Close();
    g_DumpPath.clear();
    g_DumpOpenReadOnly = 0;
    g_ItemThirdAmount = 0;
    g_SnapshotLengthBase = 0;
    g_SnapshotLengthProbe = 0;
    g_SnapshotLengthGuessed = 0;
    SetMfImageSize(524288);
  }

  void BuildAndOpen(const std::vector<SampleCommand>& commands) {
    path_ = dir_.File("dump.mfd");
    ASSERT_TRUE(builder_.Build(path_, commands)) << builder_.Error();
    ASSERT_EQ(builder_.Refused(), 0u);
    g_DumpPath = path_;
    g_DumpOpenReadOnly = 1;
    ASSERT_EQ(memory_.Open(2), kMfdStatusReady);
    reader_.reset(new MfdSectionReader());
    state_.reset(new EcfState());
    memory_.SetSectionReader(reader_.get());
  }

  // Opens the built dump again for writing, keeping its contents.
  void ReopenWritable() {
    memory_.Close();
    g_DumpPath = path_;
    g_DumpOpenReadOnly = 0;
    ASSERT_EQ(memory_.OpenWritable(2), kMfdStatusReady);
  }

  // Puts before into the state and restores it from the snapshot of the
  // section at page.
  u32 RestoreFrom(u32 page, const EcfState& before) {
    *state_ = before;
    if (memory_.SeekSection(page, nullptr, nullptr) != kMfdReadSectionStart) return ~0u;
    if (ReadMfdSectionHeader(memory_, nullptr, nullptr, nullptr) != 0u) return ~0u;
    reader_->Init(&memory_, state_.get());
    return memory_.RestoreSnapshot(state_.get());
  }

  // Appends a section of a header and one record after the written data;
  // gives the section's page (0 when it could not be written).
  u32 AppendSection(u32 coo, u32 time, const std::vector<u8>& record) {
    const MfdSectionHeader header = MfdSectionHeader::Make(coo, EcfTime(time), 1);
    u16 written = 0;
    if (!memory_.WriteSectionStart(reinterpret_cast<const u8*>(&header), kMfdSectionHeaderSize, &written,
                                   1, coo)) {
      return 0;
    }
    const u32 page = memory_.GetWriterPage();
    if (memory_.WriteRecord(record.data(), static_cast<u16>(record.size()), &written) != 0) return 0;
    return page;
  }

  // Reads every section from page 6 on; gives the records and the index of
  // each section's first record.
  Expected ReadAll() {
    Expected got;
    if (memory_.SeekSection(kMfdFirstDataPage, nullptr, nullptr) != kMfdReadSectionStart) return got;
    for (;;) {
      u32 coo = 0;
      EcfTime t{0u};
      u8 user = 0;
      const std::size_t section = got.sectionStarts.size();
      if (section < builder_.Sections().size()) {
        EXPECT_EQ(memory_.GetReaderPage(), builder_.Sections()[section].page) << section;
      }
      EXPECT_EQ(ReadMfdSectionHeader(memory_, &coo, &t, &user), 0u);
      if (section < builder_.Sections().size()) {
        EXPECT_EQ(coo, builder_.Sections()[section].coo);
        EXPECT_EQ(t.value, builder_.Sections()[section].time);
      }
      reader_->Init(&memory_, state_.get());
      EXPECT_EQ(memory_.RestoreSnapshot(state_.get()), 0u);
      EXPECT_TRUE(state_->IsChecksumValid());
      EXPECT_EQ(state_->GetClock(), t);
      EXPECT_EQ(state_->GetCoo(), coo);
      got.sectionStarts.push_back(got.records.size());
      u32 r = 0;
      do {
        CommandRecord rec;
        r = reader_->ReadNextCommand(&rec);
        if (r == kStreamCommand || r == kStreamCommandNewSection) got.records.push_back(rec);
      } while (r == kStreamCommand);
      reader_->EndRead();
      // A section ends at the start of the next one (12), at the end of the
      // data (2), or at the zero units of its sealed last page, which read
      // as the end marker (6); then the next section is searched.
      if (r == kStreamCommandNewSection) continue;
      if (r == kStreamEndMarker && memory_.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) continue;
      // A memory that filled up may end inside a package it could not finish.
      EXPECT_TRUE(r == kStreamEndMarker || r == kStreamEndOfData || (allowTruncatedEnd_ && r == kStreamBadPackage))
          << r;
      return got;
    }
  }

  TempDir dir_;
  std::string path_;
  bool allowTruncatedEnd_ = false;
  DumpBuilder builder_;
  MfdMemory memory_;
  std::unique_ptr<MfdSectionReader> reader_;
  std::unique_ptr<EcfState> state_;
};

bool ConvModel() { return ModelHasFeature("CONV_29_07", "                    ", ""); }

TEST_F(SectionRoundTrip, ThousandsOfCommandsOverManySectionsComeBack) {
  const std::vector<SampleCommand> commands = testsupport::MakeSampleDays(EcfTime(kStart), 12, 40);
  ASSERT_GE(commands.size(), 1000u);
  BuildAndOpen(commands);
  ASSERT_GE(builder_.Sections().size(), 12u);

  const Expected want = Model(ConvModel()).Build(commands);
  const Expected got = ReadAll();
  ASSERT_EQ(got.records.size(), want.records.size());
  for (std::size_t i = 0; i < want.records.size(); ++i) {
    ASSERT_TRUE(SameRecord(want.records[i], got.records[i]))
        << "record " << i << " codes " << int(want.records[i].command[1]) << "/" << int(got.records[i].command[1]);
  }
  EXPECT_EQ(got.sectionStarts, want.sectionStarts);
}

TEST_F(SectionRoundTrip, ASnapshotOverSeveralPagesRestoresTheWholeState) {
  // Bytes that do not compress make a snapshot of several pages.
  EcfState initial = testsupport::MakeBuilderState(EcfTime(kStart));
  u32 x = 12345;
  for (u8& b : initial.reservedBeforeDocumentMark) {
    x = x * 1103515245u + 12345u;
    b = static_cast<u8>(x >> 16);
  }
  initial.checksum = initial.ComputeChecksum();
  builder_.SetInitialState(initial);
  const std::vector<SampleCommand> commands = testsupport::MakeSampleDays(EcfTime(kStart), 3, 10);
  BuildAndOpen(commands);
  ASSERT_GT(builder_.Sections()[1].page, builder_.Sections()[0].page + 16);
  const Expected want = Model(ConvModel()).Build(commands);
  const Expected got = ReadAll();
  ASSERT_EQ(got.records.size(), want.records.size());
  for (std::size_t i = 0; i < want.records.size(); ++i) {
    ASSERT_TRUE(SameRecord(want.records[i], got.records[i])) << "record " << i;
  }
  // The last snapshot read holds the random bytes of the first state.
  EXPECT_EQ(std::memcmp(state_->reservedBeforeDocumentMark, initial.reservedBeforeDocumentMark,
                        sizeof initial.reservedBeforeDocumentMark),
            0);
}

TEST_F(SectionRoundTrip, AFullMemoryKeepsWhatWasWrittenBeforeIt) {
  const std::vector<SampleCommand> commands = testsupport::MakeSampleDays(EcfTime(kStart), 2, 40);
  builder_.SetPages(14);
  path_ = dir_.File("full.mfd");
  builder_.Build(path_, commands);  // the memory fills up on the way
  g_DumpPath = path_;
  g_DumpOpenReadOnly = 1;
  ASSERT_GE(memory_.Open(2), kMfdStatusReady);
  reader_.reset(new MfdSectionReader());
  state_.reset(new EcfState());
  memory_.SetSectionReader(reader_.get());
  const Expected want = Model(ConvModel()).Build(commands);
  allowTruncatedEnd_ = true;
  const Expected got = ReadAll();
  ASSERT_GT(got.records.size(), 20u);
  ASSERT_LT(got.records.size(), want.records.size());
  // Everything up to the first lost entry reads back unchanged.
  std::size_t same = 0;
  while (same < got.records.size() && SameRecord(want.records[same], got.records[same])) ++same;
  EXPECT_GT(same, 20u);
}

TEST_F(SectionRoundTrip, TheThreeCheckedPagesAfterTheSectorsAreSealed) {
  BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 2, 30));
  memory_.Close();
  const std::string bytes = testsupport::ReadFileBytes(path_);
  const std::size_t base = GetMfImageSize() + 1536;
  ASSERT_GE(bytes.size(), base + 768);
  for (int b = 0; b < 3; ++b) {
    const u8* block = reinterpret_cast<const u8*>(bytes.data()) + base + 256 * b;
    EXPECT_EQ(testsupport::TestCrc16Kermit(block, 254), static_cast<u16>(block[254] | (block[255] << 8)))
        << "block " << b;
  }
}

TEST_F(SectionRoundTrip, SearchesFindTheSectionOfACounterAndOfADate) {
  BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 20, 8));
  const std::vector<BuiltSection>& sections = builder_.Sections();
  ASSERT_GE(sections.size(), 20u);
  auto readerSection = [&]() {
    // The reader stands after the header of the section found.
    return memory_.GetReaderPage();
  };
  auto sectionOfPage = [&](u32 page) {
    std::size_t k = 0;
    while (k + 1 < sections.size() && sections[k + 1].page <= page) ++k;
    return k;
  };
  // By counter. A section's header holds the counter of the document that
  // opened it (the Z reduction, recorded at the end of the section before),
  // so a counter c lies in the last section whose header counter is below c.
  for (std::size_t k = 0; k < sections.size(); ++k) {
    ASSERT_TRUE(FindMfdSectionByNumber(memory_, sections[k].coo + 1, 1)) << k;
    EXPECT_EQ(sectionOfPage(readerSection()), k) << "coo " << sections[k].coo + 1;
    if (k == 0) continue;
    ASSERT_TRUE(FindMfdSectionByNumber(memory_, sections[k].coo, 1)) << k;
    EXPECT_EQ(sectionOfPage(readerSection()), k - 1) << "coo " << sections[k].coo;
  }
  // (0, 0): the first data section, whose time becomes the section time.
  ASSERT_TRUE(FindMfdSectionByNumber(memory_, 0, 0));
  EXPECT_EQ(sectionOfPage(readerSection()), 0u);
  EXPECT_EQ(memory_.GetSectionTime().value, sections[0].time);
  // By date: a moment inside each section, before the first, after the last.
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const EcfTime date(sections[k].time + 60);
    ASSERT_TRUE(FindMfdSectionByDate(memory_, date)) << k;
    EXPECT_EQ(sectionOfPage(readerSection()), k) << "date " << date.value;
  }
  ASSERT_TRUE(FindMfdSectionByDate(memory_, EcfTime(kStart - 86400)));
  EXPECT_EQ(sectionOfPage(readerSection()), 0u);
  ASSERT_TRUE(FindMfdSectionByDate(memory_, EcfTime(kStart + 400 * 86400u)));
  EXPECT_EQ(sectionOfPage(readerSection()), sections.size() - 1);
}

// Two sections that open in the same second: a search for that second
// lands on the first of them.
TEST_F(SectionRoundTrip, ADateSearchLandsOnTheFirstOfTwoSectionsOfOneSecond) {
  BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 2, 3));
  ReopenWritable();
  const u32 t = kStart + 30 * 86400;
  struct Added {
    u32 coo;
    u32 time;
  };
  const Added added[] = {{901, t}, {902, t}, {903, t + 1}, {904, t + 1}};
  for (const Added& a : added) ASSERT_NE(AppendSection(a.coo, a.time, std::vector<u8>(40, 0x21)), 0u);
  struct Case {
    u32 date;
    u32 coo;
  };
  const Case cases[] = {{t, 901}, {t + 1, 903}, {t + 500, 904}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date - t);
    ASSERT_TRUE(FindMfdSectionByDate(memory_, EcfTime(c.date)));
    u32 coo = 0;
    ASSERT_EQ(memory_.SeekSection(memory_.GetReaderPage(), nullptr, nullptr), kMfdReadSectionStart);
    ASSERT_EQ(ReadMfdSectionHeader(memory_, &coo, nullptr, nullptr), 0u);
    EXPECT_EQ(coo, c.coo);
  }
}

TEST(SectionSearch, NumberZeroOnAMemoryWithoutSectionsFails) {
  TempDir dir;
  DumpImageWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Create(dir.File("empty.mfd"), MakeErasedMfImage(4096), 16,
                            MakeSectorRecord("SERIAL"), MakeSectorRecord("EQUIP"), &error))
      << error;
  EcfState state;
  ASSERT_TRUE(writer.Finish(&state));
  g_DumpPath = dir.File("empty.mfd");
  g_DumpOpenReadOnly = 1;
  MfdMemory memory;
  ASSERT_GE(memory.Open(2), kMfdStatusReady);
  EXPECT_FALSE(FindMfdSectionByNumber(memory, 0, 0));
  EXPECT_FALSE(FindMfdSectionByDate(memory, EcfTime(kStart)));
  memory.Close();
  SetMfImageSize(524288);
}

TEST(SnapshotProbe, GuessedLengthsGoBasePlusOneMinusOnePlusTwoMinusTwo) {
  const u16 want[] = {100, 101, 99, 102, 98, 103, 97};
  for (int p = 1; p <= 7; ++p) EXPECT_EQ(GuessSnapshotLength(100, p), want[p - 1]) << p;
  EXPECT_EQ(GuessSnapshotLength(0, 1), 1);     // 0 becomes 1
  EXPECT_EQ(GuessSnapshotLength(1, 3), 1);     // and so does anything below
  EXPECT_EQ(GuessSnapshotLength(70000, 1), 0xFFFF);
}

// Clears the stored length of the first section's snapshot in the file (the
// 16 bits that start unit 2 of page 6) and seals the page again.
u16 ClearFirstSnapshotLength(std::string& bytes, u32 imageSize) {
  u8* page = reinterpret_cast<u8*>(&bytes[imageSize + 6 * 256]);
  u8* unit = page + 16;
  // Payload bits of unit 2: bits 6..0 of byte 0, then bytes 1..7.
  const u16 length = static_cast<u16>(((unit[0] & 0x7F) << 9 | unit[1] << 1 | unit[2] >> 7));
  unit[0] = static_cast<u8>(unit[0] & 0x80);
  unit[1] = 0;
  unit[2] = static_cast<u8>(unit[2] & 0x7F);
  const u16 crc = testsupport::TestCrc16Kermit(page, 254);
  page[254] = static_cast<u8>(crc);
  page[255] = static_cast<u8>(crc >> 8);
  // Stored low byte first: the packed bits are the bytes lo, hi.
  return static_cast<u16>((length >> 8) | (length << 8));
}

TEST_F(SectionRoundTrip, ASnapshotWithoutItsLengthRestoresOnlyWithTheRightGuess) {
  BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 2, 20));
  memory_.Close();
  std::string bytes = testsupport::ReadFileBytes(path_);
  const u16 length = ClearFirstSnapshotLength(bytes, GetMfImageSize());
  ASSERT_GT(length, 10);
  testsupport::WriteFileBytes(path_, bytes);
  g_DumpPath = path_;
  ASSERT_EQ(memory_.Open(2), kMfdStatusReady);

  // Base two above the real length: probes 1..4 try L+2, L+3, L+1, L+4 and
  // fail, leaving the state as it was; probe 5 tries L and restores.
  g_SnapshotLengthBase = length + 2;
  EcfState before;
  std::memset(static_cast<void*>(&before), 0x5A, sizeof before);
  for (int probe = 1; probe <= 5; ++probe) {
    *state_ = before;
    ASSERT_EQ(memory_.SeekSection(kMfdFirstDataPage, nullptr, nullptr), kMfdReadSectionStart);
    ASSERT_EQ(ReadMfdSectionHeader(memory_, nullptr, nullptr, nullptr), 0u);
    reader_->Init(&memory_, state_.get());
    g_SnapshotLengthProbe = probe;
    g_SnapshotLengthGuessed = 0;
    const u32 r = memory_.RestoreSnapshot(state_.get());
    EXPECT_EQ(g_SnapshotLengthGuessed, 1);
    if (probe < 5) {
      EXPECT_EQ(r, kSnapshotBad) << probe;
      EXPECT_EQ(std::memcmp(state_.get(), &before, sizeof before), 0) << probe;
    } else {
      EXPECT_EQ(r, 0u);
      EXPECT_TRUE(state_->IsChecksumValid());
      EXPECT_EQ(state_->GetClock().value, builder_.Sections()[0].time);
    }
  }
  // Probe 3 uses base - 1 bytes: with base L + 1 it restores at once.
  g_SnapshotLengthBase = length + 1;
  g_SnapshotLengthProbe = 3;
  ASSERT_EQ(memory_.SeekSection(kMfdFirstDataPage, nullptr, nullptr), kMfdReadSectionStart);
  ASSERT_EQ(ReadMfdSectionHeader(memory_, nullptr, nullptr, nullptr), 0u);
  reader_->Init(&memory_, state_.get());
  EXPECT_EQ(memory_.RestoreSnapshot(state_.get()), 0u);
}

TEST_F(SectionRoundTrip, DamagedSnapshotBytesGiveNineAndLeaveTheState) {
  BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 1, 5));
  memory_.Close();
  const std::string clean = testsupport::ReadFileBytes(path_);
  const u32 pageStart = GetMfImageSize() + 6 * 256;
  int refused = 0;
  // Flip one payload bit in each unit of the snapshot's first page (units 3
  // to 30), reseal the page, and restore.
  for (u32 unit = 3; unit <= 30; ++unit) {
    std::string bytes = clean;
    u8* page = reinterpret_cast<u8*>(&bytes[pageStart]);
    page[unit * 8 + 3] ^= 0x10;
    const u16 crc = testsupport::TestCrc16Kermit(page, 254);
    page[254] = static_cast<u8>(crc);
    page[255] = static_cast<u8>(crc >> 8);
    testsupport::WriteFileBytes(path_, bytes);
    g_DumpPath = path_;
    ASSERT_EQ(memory_.Open(2), kMfdStatusReady);
    EcfState before;
    std::memset(static_cast<void*>(&before), 0x77, sizeof before);
    const u32 r = RestoreFrom(kMfdFirstDataPage, before);
    if (r == 0) {
      // A flip that still decodes to a whole state: the checksum tells.
      EXPECT_FALSE(state_->IsChecksumValid() && std::memcmp(state_.get(), &before, sizeof before) == 0);
    } else {
      EXPECT_EQ(r, kSnapshotBad) << unit;
      EXPECT_EQ(std::memcmp(state_.get(), &before, sizeof before), 0) << unit;
      ++refused;
    }
    memory_.Close();
  }
  EXPECT_GT(refused, 0);
}

// A snapshot is taken only when it decodes to a whole state: a well-formed
// coded image of one byte less (or more) than 19,416 gives the snapshot-bad
// code and leaves the state as it was.
TEST_F(SectionRoundTrip, ASnapshotMustDecodeToExactlyOneState) {
  struct Case {
    int extraBytes;  // against the 19,416 of a state
    bool restores;
  };
  const Case cases[] = {{-1, false}, {0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraBytes);
    BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 1, 3));
    ReopenWritable();

    // The image: a valid state's bytes, cut or lengthened, run-length and
    // Huffman coded as the section writer codes a snapshot.
    std::unique_ptr<EcfState> saved(new EcfState());
    saved->Initialize();
    saved->clock = EcfTime(kStart + 777);
    saved->checksum = saved->ComputeChecksum();
    std::vector<u8> image(reinterpret_cast<const u8*>(saved.get()),
                          reinterpret_cast<const u8*>(saved.get()) + kSnapshotStateSize);
    image.resize(static_cast<std::size_t>(static_cast<int>(kSnapshotStateSize) + c.extraBytes), 0x5A);
    std::vector<u8> runs(kSnapshotWorkSize);
    RleCoder rle;
    rle.SetOutput(runs.data(), kSnapshotWorkSize);
    ASSERT_TRUE(rle.Encode(image.data(), static_cast<u16>(image.size()), 0xFFFF) && rle.Flush());
    std::vector<u8> record(kSnapshotWorkSize);
    HuffmanCoder huffman;
    const u16 coded = huffman.Compress(runs.data(), rle.OutputPosition(), record.data() + 2,
                                       static_cast<u16>(record.size() - 2));
    ASSERT_NE(coded, 0);
    record[0] = static_cast<u8>(coded);
    record[1] = static_cast<u8>(coded >> 8);
    record.resize(coded + 2u);
    const u32 page = AppendSection(900, kStart + 777, record);
    ASSERT_NE(page, 0u);

    EcfState before;
    std::memset(static_cast<void*>(&before), 0x3C, sizeof before);
    const u32 r = RestoreFrom(page, before);
    if (c.restores) {
      EXPECT_EQ(r, 0u);
      EXPECT_EQ(std::memcmp(state_.get(), saved.get(), kSnapshotStateSize), 0);
    } else {
      EXPECT_EQ(r, kSnapshotBad);
      EXPECT_EQ(std::memcmp(state_.get(), &before, sizeof before), 0);
    }
    memory_.Close();
  }
}

TEST_F(SectionRoundTrip, ASnapshotReadOnAnErasedPageGivesTwoAndLeavesTheState) {
  BuildAndOpen(testsupport::MakeSampleDays(EcfTime(kStart), 1, 3));
  EcfState before;
  std::memset(static_cast<void*>(&before), 0x33, sizeof before);
  *state_ = before;
  // The page after the writer's is erased.
  ASSERT_TRUE(memory_.SelectReaderPage(memory_.GetWriterPage() + 2));
  EXPECT_EQ(memory_.RestoreSnapshot(state_.get()), kSectionNone);
  EXPECT_EQ(ReadMfdSectionHeader(memory_, nullptr, nullptr, nullptr), kSectionNone);
  EXPECT_EQ(std::memcmp(state_.get(), &before, sizeof before), 0);
}

}  // namespace
