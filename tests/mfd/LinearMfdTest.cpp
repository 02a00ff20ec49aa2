// The linear form of the detail tape: the decoder against streams assembled
// here from its field tables, the encoder's window and opcodes, the round
// trip, and the restart of the module's encoder at every new section.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ModuleObjects.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/ModuleGlobals.h"
#include "mfd/LinearMfdDecoder.h"
#include "mfd/LinearMfdEncoder.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionWriter.h"
#include "platform/ModuleState.h"
#include "samples/DumpImageWriter.h"
#include "samples/SampleCommands.h"
#include "state/EcfState.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/TempDir.h"

namespace {

// Test-side bit assembler: values least significant bit first, the first
// bit of the stream in bit 0 of its first byte.
struct Bits {
  std::vector<u8> bytes;
  u32 count = 0;
  Bits& Put(u64 value, u32 width) {
    for (u32 i = 0; i < width; ++i, ++count) {
      if (count / 8 >= bytes.size()) bytes.push_back(0);
      if ((value >> i) & 1u) bytes[count / 8] = static_cast<u8>(bytes[count / 8] | (1u << (count % 8)));
    }
    return *this;
  }
  // Opcodes as the decoder's table reads them.
  Bits& Op(u32 opcode) {
    if (opcode < 2) return Put(opcode, 2);
    if (opcode < 32) return Put(opcode >> 3, 2).Put(opcode & 7, 3);
    return Put(2, 2).Put(7, 3).Put(opcode - 92, 2);  // 92..95: 23 and two more bits
  }
  Bits& Delta(u32 selector, u32 seconds) {
    static constexpr u32 kWidth[4] = {6, 11, 16, 32};
    return Put(selector, 2).Put(seconds, kWidth[selector]);
  }
  // Packed amount: n, then (n + 1) x 12 bits of v (amount / 10).
  Bits& Amount(u32 n, u64 v) { return Put(n, 3).Put(v, 12 * (n + 1)); }
  Bits& Byte(u8 b) { return Put(b, 8); }
  // 13 decimal digits, selector 0: four groups of three and one digit.
  Bits& Code13(const char* digits) {
    Put(0, 2);
    for (int i = 0; i < 12; i += 3) {
      Put((digits[i] - '0') * 100 + (digits[i + 1] - '0') * 10 + (digits[i + 2] - '0'), 10);
    }
    return Put(digits[12] - '0', 4);
  }
};

Int96 At(const CommandRecord& r, int offset) {
  Int96 v{};
  std::memcpy(v.w, r.command + offset, sizeof v.w);
  return v;
}

std::unique_ptr<EcfState> MakeState(u32 coo) {
  std::unique_ptr<EcfState> s(new EcfState());
  s->Initialize();
  s->coo = coo;
  s->clock = EcfTime(1710489600u);
  return s;
}

class LinearForm : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    std::memset(g_CurrentDumpModel, ' ', 20);
    g_CurrentDumpModel[20] = 0;
    state_ = MakeState(4321);
    encoder_.reset(new LinearMfdEncoder());
    encoder_->Init(state_.get());
  }
  void TearDown() override { platform::ResetModuleState(); }

  // The encoder's snapshot head followed by the assembled stream bits; the
  // bytes behind them are erased (0xFF) as in a window, unless `exact`.
  std::vector<u8> Image(const Bits& stream, bool exact = false) const {
    const u8* w = encoder_->Window();
    const u32 head = 2u + (w[0] | (w[1] << 8));
    std::vector<u8> image(w, w + head);
    image.insert(image.end(), stream.bytes.begin(), stream.bytes.end());
    if (!image.empty() && stream.count % 8 != 0 && !exact) {
      // unwritten bits of the last byte stay 1
      image.back() = static_cast<u8>(image.back() | (0xFFu << (stream.count % 8)));
    }
    if (!exact) image.resize(kLinearWindowSize, 0xFF);
    return image;
  }

  std::vector<CommandRecord> Decode(const std::vector<u8>& image, EcfState* restored = nullptr) {
    std::unique_ptr<EcfState> local(new EcfState());
    std::unique_ptr<LinearMfdDecoder> decoder(new LinearMfdDecoder());
    std::vector<CommandRecord> out;
    // A heap copy of exactly the image's size, so that ASan sees any read
    // past the mapped bytes.
    std::unique_ptr<u8[]> mapped(new u8[image.size()]);
    std::memcpy(mapped.get(), image.data(), image.size());
    EcfState* target = restored != nullptr ? restored : local.get();
    if (!decoder->Init(mapped.get(), static_cast<u32>(image.size()), target)) return out;
    CommandRecord r;
    while (decoder->NextCommand(&r) && out.size() < 10000) out.push_back(r);
    return out;
  }

  bool Run(LinearMfdEncoder::Operation op, CommandRecord record) {
    return encoder_->RunOperation(op, &record, state_.get());
  }

  std::unique_ptr<EcfState> state_;
  std::unique_ptr<LinearMfdEncoder> encoder_;
};

// ---------------------------------------------------------------------------
// The decoder against assembled streams.

TEST_F(LinearForm, DecoderRestoresTheSnapshotAndReadsItemsWithTheirFields) {
  Bits s;
  // opcode 16, new text: code of 13 digits, tax byte B = 2 | 1 x 32 and one
  // price byte (the price / 10: 0x7D = 125 is a price of 1,250)
  s.Op(16).Put(0, 1).Code13("7891234567890").Byte(0x22).Byte(0x7D);
  // fields: 1; quantity flag 1 (selector 1, 14 bits: 2,500 is 25,000);
  // unit flag 1 and "KG"; surcharge flag 1 (n 0, v 1,234: 1,234 / 10 cut,
  // x 100 = 12,300); discount flag 0
  s.Put(1, 1).Put(1, 1).Put(1, 2).Put(2500, 14).Put(1, 1).Byte('K').Byte('G');
  s.Put(1, 1).Amount(0, 1234).Put(0, 1);
  // opcode 0 with the dictionary index 0: the same text, quantity 1.0000
  s.Op(0).Put(1, 1).Put(0, 14);
  s.Op(93);  // not in the table: the end

  std::unique_ptr<EcfState> restored(new EcfState());
  const std::vector<CommandRecord> got = Decode(Image(s), restored.get());
  EXPECT_EQ(restored->coo, 4321u);
  EXPECT_EQ(0, std::memcmp(restored.get(), state_.get(), sizeof(EcfState)));
  ASSERT_EQ(got.size(), 2u);

  const CommandRecord& a = got[0];
  EXPECT_EQ(a.command[0], 0x1B);
  EXPECT_EQ(a.command[1], 0xB0);
  EXPECT_EQ(a.length, 324);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.command + 2), "7891234567890");
  EXPECT_EQ(a.command[51], 0);  // the form keeps no description
  EXPECT_EQ(a.command[252], 2);
  EXPECT_EQ(At(a, 256), Int96(1250));       // price byte x 10
  EXPECT_EQ(At(a, 268), Int96(25000));      // 2,500 x 10
  EXPECT_EQ(a.command[280], 'K');
  EXPECT_EQ(a.command[281], 'G');
  EXPECT_EQ(At(a, 284), Int96(12300));      // 1,234 / 10 cut, x 100
  EXPECT_EQ(At(a, 296), Int96(0));
  EXPECT_EQ(a.command[320], 'T');           // without CONV_29_07

  const CommandRecord& b = got[1];
  EXPECT_EQ(b.command[1], 0xB0);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.command + 2), "7891234567890");
  EXPECT_EQ(At(b, 268), Int96(10000));
  EXPECT_EQ(b.command[280], 0);             // opcode 0 sets no unit
  EXPECT_EQ(b.command[320], 0);
}

TEST_F(LinearForm, FieldBitZeroGivesUnitUnOnlyForConvModels) {
  Bits t;
  t.Op(16).Put(0, 1).Put(1, 2).Put(123, 10).Put(456, 10).Put(78, 8).Byte(0x01).Put(0, 1);
  std::memcpy(g_CurrentDumpModel, "RQ-9600 LN KZ       ", 20);
  std::vector<CommandRecord> conv = Decode(Image(t));
  ASSERT_EQ(conv.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(conv[0].command + 2), "12345678");
  EXPECT_EQ(conv[0].command[280], 'U');
  EXPECT_EQ(conv[0].command[281], 'N');
  EXPECT_EQ(conv[0].command[320], 'T');
  std::memcpy(g_CurrentDumpModel, "TV-1000 FI          ", 20);
  std::vector<CommandRecord> plain = Decode(Image(t));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].command[280], 0);
  EXPECT_EQ(plain[0].command[320], 0);
}

TEST_F(LinearForm, PaymentsMarksRawCommandsAndTimes) {
  Bits s;
  s.Op(24).Delta(3, 1710489600u);                 // 0x00 at 2024-03-15 08:00:00
  s.Op(20).Put(1, 1).Amount(0, 505).Amount(1, 100000).Delta(0, 30);  // 0x22 with amounts
  s.Op(92).Put(5, 16).Byte(0x67).Byte('A').Byte('B').Byte('C');    // raw 0x67, length 5
  s.Op(94).Put(2, 16).Byte(0x06).Delta(1, 2000);  // raw 0x06 with a delta
  s.Op(22).Op(25).Op(26).Op(29).Op(30);
  s.Op(27).Delta(2, 60000).Op(28).Delta(0, 1);
  s.Op(17);

  const std::vector<CommandRecord> got = Decode(Image(s));
  ASSERT_EQ(got.size(), 11u);
  const u8 codes[] = {0x00, 0x22, 0x67, 0x06, 0x0E, 0x4D, 0x53, 0xB3, 0x51, 0x05, 0x08};
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].command[1], codes[i]) << i;
  EXPECT_EQ(got[0].time.value, 1710489600u);
  EXPECT_EQ(got[1].length, 2);  // even with its amounts
  EXPECT_EQ(At(got[1], 4), Int96(5000));
  EXPECT_EQ(At(got[1], 16), Int96(1000000));
  EXPECT_EQ(got[1].documentTime.value, 1710489630u);
  EXPECT_EQ(got[2].length, 5);
  EXPECT_EQ(0, std::memcmp(got[2].command, "\x1Bg" "ABC", 5));
  EXPECT_EQ(got[3].time.value, 1710491630u);
  EXPECT_EQ(got[4].time.value, 1710491630u);  // no delta: the time stays
  EXPECT_EQ(got[9].documentTime.value, 1710551630u);
  EXPECT_EQ(got[10].documentTime.value, 1710551631u);
  for (const CommandRecord& r : got) {
    if (r.command[1] != 0x67 && r.command[1] != 0x06) {
      EXPECT_EQ(r.length, 2);
    }
  }
}

TEST_F(LinearForm, TimesSaturateAtTheLastRepresentableSecond) {
  Bits s;
  s.Op(24).Delta(3, 0xFFFFFFF0u).Op(24).Delta(3, 0xFFFFFFF0u);
  const std::vector<CommandRecord> got = Decode(Image(s));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].time.value, kLastEcfTime.value);
}

TEST_F(LinearForm, StreamsEndAtRefusedValues) {
  struct Case {
    const char* what;
    Bits stream;
    std::size_t commands;  // decoded before the end
  };
  std::vector<Case> cases;
  cases.push_back({"raw length 0", Bits().Op(22).Op(92).Put(0, 16), 1});
  cases.push_back({"raw length 1,025", Bits().Op(22).Op(92).Put(1025, 16), 1});
  {
    Bits b;
    b.Op(92).Put(1024, 16).Byte(0x67);
    for (int i = 0; i < 1022; ++i) b.Byte('x');
    b.Op(22);
    cases.push_back({"raw length 1,024 reads", b, 2});
  }
  cases.push_back({"opcodes 93 and 95", Bits().Op(22).Op(95).Op(22), 1});
  cases.push_back({"opcode 21", Bits().Op(22).Op(21), 1});
  cases.push_back({"digit group 1,000", Bits().Op(0).Put(0, 1).Put(1, 2).Put(1000, 10), 0});
  cases.push_back({"index naming no text", Bits().Op(0).Put(1, 1).Put(7, 14), 0});
  {
    Bits b;
    b.Op(0).Put(0, 1).Put(3, 2);
    for (int i = 0; i < 49; ++i) b.Byte('A');
    b.Byte(0).Byte(0x01);
    cases.push_back({"raw code of 49 characters", b, 0});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(Image(c.stream)).size(), c.commands) << c.what;
  }
}

TEST_F(LinearForm, ReadsStopAtTheEndOfTheMappedBytes) {
  Bits s;
  for (int i = 0; i < 40; ++i) s.Op(24).Delta(1, 100);
  const std::vector<u8> whole = Image(s, true);
  EXPECT_EQ(Decode(whole).size(), 40u);
  // Cut anywhere: fewer commands, never a read past the cut (ASan checks).
  for (std::size_t cut = whole.size() - s.bytes.size(); cut < whole.size(); ++cut) {
    const std::vector<u8> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_LT(Decode(part).size(), 40u) << cut;
  }
  // A snapshot length that passes the mapping gives no state and no command.
  std::vector<u8> bad = whole;
  bad[0] = 0xFF;
  bad[1] = 0xFF;
  std::unique_ptr<EcfState> untouched(new EcfState());
  std::memset(static_cast<void*>(untouched.get()), 0x5A, sizeof(EcfState));
  EXPECT_TRUE(Decode(bad, untouched.get()).empty());
  EXPECT_EQ(untouched->coo, 0x5A5A5A5Au);
}

// ---------------------------------------------------------------------------
// The encoder.

TEST_F(LinearForm, InitWritesTheSnapshotAndLeavesTheRestErased) {
  const u8* w = encoder_->Window();
  const u32 n = w[0] | (w[1] << 8);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(encoder_->BytesUsed(), n + 2);
  for (u32 i = n + 2; i < kLinearWindowSize; ++i) ASSERT_EQ(w[i], 0xFF) << i;
  EXPECT_TRUE(encoder_->IsIntact());
  EXPECT_TRUE(encoder_->IsWindowIntact());
  std::unique_ptr<EcfState> back(new EcfState());
  EXPECT_TRUE(Decode(std::vector<u8>(w, w + kLinearWindowSize), back.get()).empty());
  EXPECT_EQ(0, std::memcmp(back.get(), state_.get(), sizeof(EcfState)));
}

TEST_F(LinearForm, OpcodeBitsInStreamOrder) {
  const u32 start = encoder_->BytesUsed() * 8;
  ASSERT_TRUE(encoder_->WriteOpcode(92, 7));
  ASSERT_TRUE(encoder_->WriteOpcode(20, 5));
  ASSERT_TRUE(encoder_->WriteOpcode(1, 2));
  EXPECT_FALSE(encoder_->WriteOpcode(1, 3));
  const u8* w = encoder_->Window();
  std::string bits;
  for (u32 i = 0; i < 14; ++i) bits += ((w[(start + i) / 8] >> ((start + i) % 8)) & 1) ? '1' : '0';
  // 92: 2 -> 0 1, 7 -> 1 1 1, 0 -> 0 0; 20: 2 -> 0 1, 4 -> 0 0 1; 1: 1 0
  EXPECT_EQ(bits, "01111000100110");
}

TEST_F(LinearForm, PendingAdjustmentsGoWithThePaymentUnlessAMarkClearsThem) {
  const EcfTime t(1710490000u);
  CommandRecord b1 = MakeAmountsCommand(Int96(15000), Int96(2500), Int96(0), Int96(0));
  CommandRecord pay = MakeTextCommand(0x22, "", t);
  pay.documentTime = t;
  CommandRecord open = MakeSampleCommand(0x00, {}, t);
  ASSERT_TRUE(Run(&LinearMfdEncoder::HoldSubtotalAdjustment, b1));
  ASSERT_TRUE(Run(&LinearMfdEncoder::WritePayment, pay));
  ASSERT_TRUE(Run(&LinearMfdEncoder::HoldSubtotalAdjustment, b1));
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteTimedMark, open));
  ASSERT_TRUE(Run(&LinearMfdEncoder::WritePayment, pay));
  EXPECT_TRUE(encoder_->IsWindowIntact());

  const u8* w = encoder_->Window();
  const std::vector<CommandRecord> got = Decode(std::vector<u8>(w, w + kLinearWindowSize));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].command[1], 0x22);
  EXPECT_EQ(At(got[0], 4), Int96(15000));
  EXPECT_EQ(At(got[0], 16), Int96(2500));
  EXPECT_EQ(got[1].command[1], 0x00);
  EXPECT_EQ(got[2].command[1], 0x22);
  EXPECT_EQ(At(got[2], 4), Int96(0));
  EXPECT_EQ(At(got[2], 16), Int96(0));
  EXPECT_EQ(got[2].documentTime, t);
}

TEST_F(LinearForm, ItemsTakeTheShortestOpcodeAndRepeatsTheDictionary) {
  SampleItem item;
  item.description = "FEIJAO PRETO 1KG";
  const CommandRecord once = MakeItemSaleCommand(item);
  const u32 before = encoder_->BytesUsed() * 8;
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteItemSale, once));
  const u8* w = encoder_->Window();
  // opcode 0 (bits 0 0), then the text flag 0
  EXPECT_EQ(w[before / 8] >> (before % 8) & 7u, 0u);
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteItemSale, once));
  SampleItem heavy = item;
  heavy.quantity = Int96(25000);
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteItemSale, MakeItemSaleCommand(heavy)));
  SampleItem discounted = item;
  discounted.discount = Int96(5000);
  discounted.thirdAmount = Int96(120000);
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteItemSale, MakeItemSaleCommand(discounted)));

  const std::vector<CommandRecord> got = Decode(std::vector<u8>(w, w + kLinearWindowSize));
  ASSERT_EQ(got.size(), 4u);
  for (const CommandRecord& r : got) {
    EXPECT_STREQ(reinterpret_cast<const char*>(r.command + 2), "7891234567890");
    EXPECT_EQ(r.command[51], 0);
    EXPECT_EQ(At(r, 256), Int96(125000));
  }
  EXPECT_EQ(At(got[1], 268), Int96(10000));
  EXPECT_EQ(At(got[2], 268), Int96(25000));
  EXPECT_EQ(At(got[3], 296), Int96(5000));
  EXPECT_EQ(At(got[3], 308), Int96(120000));
  EXPECT_EQ(got[3].command[280], 'U');
}

// Opcode 1 carries the quantity / 10 in the narrowest of four widths: 10,
// 14, 17 or 24 bits. A quantity at each width comes back unchanged.
TEST_F(LinearForm, AQuantityOfEachWidthComesBackUnchanged) {
  const Int96 quantities[] = {
      Int96(5000),     // 0,500: 500 in 10 bits
      Int96(100000),   // 10,000: 10,000 in 14 bits
      Int96(200000),   // 20,000: 20,000 in 17 bits
      Int96(2000000),  // 200,000: 200,000 in 24 bits
  };
  for (const Int96& q : quantities) {
    SampleItem item;
    item.quantity = q;
    ASSERT_TRUE(Run(&LinearMfdEncoder::WriteItemSale, MakeItemSaleCommand(item)));
  }
  const u8* w = encoder_->Window();
  const std::vector<CommandRecord> got = Decode(std::vector<u8>(w, w + kLinearWindowSize));
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(At(got[i], 268), quantities[i]) << i;
}

// The document marks: one 5-bit opcode each, read back as the command the
// opcode stands for (0x19 shares 0x4D's mark, 0x14 shares 0x53's).
TEST_F(LinearForm, EachDocumentMarkWritesItsOpcode) {
  struct Case {
    u8 code;
    u32 opcode;
    u8 decoded;
  };
  const Case cases[] = {{0x14, 26, 0x53}, {0x19, 25, 0x4D}, {0x4D, 25, 0x4D},
                        {0x51, 30, 0x51}, {0x53, 26, 0x53}, {0xB3, 29, 0xB3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    encoder_->Init(state_.get());
    const u32 at = encoder_->BytesUsed() * 8;
    ASSERT_TRUE(Run(&LinearMfdEncoder::WriteDocumentMark, MakeSampleCommand(c.code, {}, EcfTime(0u))));
    const u8* w = encoder_->Window();
    auto bit = [&](u32 k) { return (w[(at + k) / 8] >> ((at + k) % 8)) & 1u; };
    const u32 high = bit(0) | bit(1) << 1;            // opcode >> 3
    const u32 low = bit(2) | bit(3) << 1 | bit(4) << 2;  // opcode & 7
    EXPECT_EQ(8 * high + low, c.opcode);
    const std::vector<CommandRecord> got = Decode(std::vector<u8>(w, w + kLinearWindowSize));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command[1], c.decoded);
  }
}

// The form keeps 15 characters of an item code.
TEST_F(LinearForm, AnItemCodeOfTwentyCharactersComesBackCutToFifteen) {
  SampleItem item;
  item.code = "12345678901234567890";
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteItemSale, MakeItemSaleCommand(item)));
  const u8* w = encoder_->Window();
  const std::vector<CommandRecord> got = Decode(std::vector<u8>(w, w + kLinearWindowSize));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(got[0].command + 2), "123456789012345");
}

TEST_F(LinearForm, ReadingsReturnedToTheHostWriteNothing) {
  CommandRecord lmf = MakeSampleCommand(0x08, std::vector<u8>(13, '0'), EcfTime(1710490000u));
  lmf.command[14] = 'r';
  lmf.length = 15;
  const u32 before = encoder_->BytesUsed();
  const u8* w = encoder_->Window();
  const std::vector<u8> copy(w, w + kLinearWindowSize);
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteTimedMark, lmf));
  EXPECT_EQ(encoder_->BytesUsed(), before);
  EXPECT_EQ(0, std::memcmp(copy.data(), w, kLinearWindowSize));
  lmf.command[14] = 'I';
  lmf.documentTime = EcfTime(1710490000u);
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteTimedMark, lmf));
  const std::vector<CommandRecord> got = Decode(std::vector<u8>(w, w + kLinearWindowSize));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command[1], 0x08);
  EXPECT_EQ(got[0].documentTime.value, 1710490000u);
}

TEST_F(LinearForm, AFullWindowBreaksTheEncoderUntilTheNextInit) {
  CommandRecord raw = MakeSampleCommand(0x67, std::vector<u8>(1000, 'z'), EcfTime(0u));
  int written = 0;
  while (Run(&LinearMfdEncoder::WriteRawCommand, raw) && written < 100) ++written;
  EXPECT_GT(written, 5);
  EXPECT_LT(written, 100);
  EXPECT_EQ(encoder_->Marker(), 0u);
  EXPECT_FALSE(Run(&LinearMfdEncoder::WriteDocumentMark, MakeSampleCommand(0x4D, {}, EcfTime(0u))));
  // What was written before the failure still reads back whole.
  const u8* w = encoder_->Window();
  EXPECT_EQ(Decode(std::vector<u8>(w, w + kLinearWindowSize)).size(), static_cast<std::size_t>(written));
  encoder_->Init(state_.get());
  EXPECT_TRUE(Run(&LinearMfdEncoder::WriteDocumentMark, MakeSampleCommand(0x4D, {}, EcfTime(0u))));
}

TEST_F(LinearForm, ADamagedCoreIsRefused) {
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteDocumentMark, MakeSampleCommand(0x4D, {}, EcfTime(0u))));
  // A write outside the column operations moves the core without sealing it.
  ASSERT_TRUE(encoder_->WriteOpcode(25, 5));
  EXPECT_FALSE(encoder_->IsIntact());
  EXPECT_FALSE(Run(&LinearMfdEncoder::WriteDocumentMark, MakeSampleCommand(0x4D, {}, EcfTime(0u))));
}

TEST_F(LinearForm, TheTraceListsTheWindowsCommandsAndCopyWindowIsBounded) {
  CommandRecord open = MakeSampleCommand(0x00, {}, EcfTime(1710489600u));  // 15/03/2024 08:00:00
  CommandRecord report = MakeSampleCommand(0x53, {'0', '1'}, EcfTime(0u));
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteTimedMark, open));
  ASSERT_TRUE(Run(&LinearMfdEncoder::WriteDocumentMark, report));
  std::string trace;
  {
    testsupport::LiveEmulation harness;
    trace = harness.Capture([&] { encoder_->TraceCommands(); });
  }
  // the report file keeps one CR LF per line end
  EXPECT_EQ(trace, "comando  0 - 15/03/2024 08:00:00\r\ncomando 53 - 15/03/2024 08:00:00\r\n");

  std::vector<u8> out(100, 0xAB);
  u16 copied = 0;
  encoder_->CopyWindow(out.data(), kLinearWindowSize - 10, 100, &copied);
  EXPECT_EQ(copied, 10);
  EXPECT_EQ(out[10], 0xAB);
  encoder_->CopyWindow(out.data(), kLinearWindowSize, 100, &copied);
  EXPECT_EQ(copied, 0);
  encoder_->CopyWindow(out.data(), 0, 2, &copied);
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(out[0], encoder_->Window()[0]);
}

// ---------------------------------------------------------------------------
// The module's encoder restarts with every new section.

TEST(LinearFormRestart, ANewSectionRestartsTheModuleEncoder) {
  platform::ResetModuleState();
  testsupport::TempDir dir;
  const std::string path = dir.File("restart.bin");
  std::unique_ptr<EcfState> state = MakeState(10);
  LinearMfdEncoder& encoder = g_MfEmulationContext.linearEncoder;

  DumpImageWriter writer;
  ASSERT_TRUE(writer.Create(path, MakeErasedMfImage(524288), 64, MakeSectorRecord("MFD"),
                            MakeSectorRecord("EQ"), nullptr));
  CommandRecord first = MakeSampleCommand(0x00, {}, EcfTime(1710489600u));
  ASSERT_EQ(writer.StartSection(state.get(), &first), kSectionOk);
  ASSERT_TRUE(encoder.IsWindowIntact());
  const u32 head = encoder.BytesUsed();
  CommandRecord mark = MakeSampleCommand(0x4D, {}, EcfTime(1710489600u));
  ASSERT_TRUE(encoder.RunOperation(&LinearMfdEncoder::WriteDocumentMark, &mark, state.get()));
  ASSERT_GT(encoder.BytesUsed() * 8, head * 8 - 1);

  state->coo = 99;
  CommandRecord z = MakeSampleCommand(0x05, {}, EcfTime(1710500000u));
  ASSERT_EQ(writer.StartSection(state.get(), &z), kSectionOk);
  ASSERT_TRUE(writer.Finish(state.get()));
  std::unique_ptr<EcfState> back(new EcfState());
  std::unique_ptr<LinearMfdDecoder> decoder(new LinearMfdDecoder());
  ASSERT_TRUE(decoder->Init(encoder.Window(), kLinearWindowSize, back.get()));
  EXPECT_EQ(back->coo, 99u);
  CommandRecord r;
  EXPECT_FALSE(decoder->NextCommand(&r));  // the mark of the old section is gone

  // The module reset puts the hook back after a caller changed it.
  g_SectionOpenedHook = nullptr;
  platform::ResetModuleState();
  EXPECT_NE(g_SectionOpenedHook, nullptr);
}

}  // namespace
