// Text histories and the dictionary-command entries (type 5).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mfd/MfdDictionaryEntries.h"
#include "coders/RleCoder.h"
#include "mfd/SectionReaderFixture.h"

using namespace readertest;
using testsupport::RleEncode;

namespace {

// Callers often pass data() of the returned temporary, which lives only until the end of the full
// expression, so a callee has to copy whatever it wants to keep.
std::vector<u8> Bytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

std::string EntryText(const TextHistory& history, u16 index) {
  const u8* text = nullptr;
  u16 length = 0;
  if (!history.Get(index, &text, &length)) return "<none>";
  return std::string(reinterpret_cast<const char*>(text), length);
}

// Subtracts byte by byte modulo 256: 'B' - 'C' gives FF, and equal characters give 0, so similar
// texts turn into long zero runs that the run-length coder shortens. The loop follows the length
// of text, so entry must be at least as long.
std::vector<u8> Difference(const std::string& text, const std::string& entry) {
  std::vector<u8> d(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) d[k] = static_cast<u8>(text[k] - entry[k]);
  return d;
}

// Sub-kind 0 (0x14) with a delta and the first bits of the text form.
void TextLines(CommandStreamAssembler& s, u32 delta) { s.Type(5).Bits(0, 4).Delta(delta); }
// Sub-kind 2 is the 'C' command. It carries no delta, so its record takes the clock as it stands.
void TextLine(CommandStreamAssembler& s) { s.Type(5).Bits(2, 4); }

}  // namespace

// ---------------------------------------------------------------- TextHistory

TEST(TextHistoryTest, AddGetAndTheStoreLayout) {
  TextHistory h;
  h.Clear();
  EXPECT_EQ(h.Add(reinterpret_cast<const u8*>("AB"), 2), 0);
  EXPECT_EQ(h.Add(reinterpret_cast<const u8*>("AC"), 2), 1);
  // An entry costs its text plus a two-byte length: 2 * (2 + 2) = 8, which leaves 1,024 - 8 =
  // 1,016 bytes free.
  EXPECT_EQ(h.BytesUsed(), 8);
  EXPECT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(h.FreeBytes(), 1016);
  // The length is stored low byte first, directly before its text. The comparison starts at the
  // address of the object, so the store has to stay its first member.
  const u8 expected[] = {0x02, 0x00, 'A', 'B', 0x02, 0x00, 'A', 'C'};
  EXPECT_EQ(std::memcmp(&h, expected, sizeof expected), 0);
  EXPECT_EQ(EntryText(h, 0), "AB");
  EXPECT_EQ(EntryText(h, 1), "AC");
  // An index equal to the entry count is already out of range.
  EXPECT_EQ(EntryText(h, 2), "<none>");
  EXPECT_EQ(h.Add(nullptr, 0), 2);  // an empty text is an entry too
  EXPECT_EQ(EntryText(h, 2), "");
}

TEST(TextHistoryTest, OldestEntriesMakeRoom) {
  TextHistory h;
  // With its length field each text takes 402 bytes. Two fit (804), but a third would need 1,206
  // of the 1,024 bytes.
  const std::string a(400, 'a'), b(400, 'b'), c(400, 'c');
  EXPECT_EQ(h.Add(Bytes(a).data(), 400), 0);
  EXPECT_EQ(h.Add(Bytes(b).data(), 400), 1);
  // The index counts from the oldest entry still present and is taken after the drop: b moves from
  // 1 to 0 and c becomes 1. An index kept from before an Add may therefore name another text
  // afterwards.
  EXPECT_EQ(h.Add(Bytes(c).data(), 400), 1);  // a is dropped first
  EXPECT_EQ(h.EntryCount(), 2);
  EXPECT_EQ(EntryText(h, 0), b);
  EXPECT_EQ(EntryText(h, 1), c);
  EXPECT_EQ(h.BytesUsed(), 804);
  // The freed tail is zero.
  const u8* store = reinterpret_cast<const u8*>(&h);
  // Stale bytes here would break the whole-object comparison of writer and reader in
  // WriterAndReaderSidesStayInStep.
  for (u16 i = 804; i < 1024; ++i) ASSERT_EQ(store[i], 0) << i;

  // 1,022 + 2 fills the store exactly, so both older entries have to go and the new one gets index
  // 0.
  const std::vector<u8> longest(1022, 'x');
  EXPECT_EQ(h.Add(longest.data(), 1022), 0);
  EXPECT_EQ(h.EntryCount(), 1);
  EXPECT_EQ(h.FreeBytes(), 0);
  const std::vector<u8> tooLong(1023, 'y');
  // One byte more can't fit even in an empty store. The text is refused before anything is
  // dropped, so the entry already held survives.
  EXPECT_EQ(h.Add(tooLong.data(), 1023), -1);
  EXPECT_EQ(h.EntryCount(), 1);
  h.DropOldest();
  EXPECT_EQ(h.EntryCount(), 0);
  EXPECT_EQ(h.BytesUsed(), 0);
  h.DropOldest();  // nothing to drop
  EXPECT_EQ(h.EntryCount(), 0);
}

TEST(TextHistoryTest, DamagedStoreIsNeverReadOutside) {
  TextHistory h;
  h.Add(reinterpret_cast<const u8*>("ABC"), 3);
  u8* raw = reinterpret_cast<u8*>(&h);
  // The length is low byte first, so FF 03 is 0x03FF. Together with its two length bytes the entry
  // would end at 1,025, one past the store.
  raw[0] = 0xFF;  // entry 0 claims 1,023 bytes
  raw[1] = 0x03;
  const u8* text = nullptr;
  u16 length = 0;
  EXPECT_FALSE(h.Get(0, &text, &length));
  u8 out[TextHistory::kMaxTextLength];
  EXPECT_FALSE(h.Decode(0, reinterpret_cast<const u8*>("\x00\x00\x00"), 3, out, &length));
  u8 coded[TextHistory::kCodedCapacity];
  // Apart from the damaged length, "ABC" would be a natural reference for "ABD". An entry that
  // fails the bounds check must not be offered as one.
  EXPECT_EQ(h.FindReference(reinterpret_cast<const u8*>("ABD"), 3, coded, &length), -1);
  // The impossible length can't be used to find a following entry, so dropping this one leaves an
  // empty history, and the next Add starts at index 0 again.
  h.DropOldest();
  EXPECT_EQ(h.EntryCount(), 0);
  EXPECT_EQ(h.Add(reinterpret_cast<const u8*>("Z"), 1), 0);
  EXPECT_EQ(EntryText(h, 0), "Z");
}

// FindReference answers in three forms. -1 means out holds the coded text itself; an index with n
// == 0 means an exact repeat; an index with n > 0 means out holds the coded difference to that
// entry. Except for the exact repeat, the text is also added to the history, so the calls below
// build on each other.
TEST(TextHistoryTest, FindReferenceForms) {
  TextHistory h;
  u8 out[TextHistory::kCodedCapacity];
  u16 n = 0;
  // First text: nothing to refer to; the coded text, added.
  const std::string first = "OBRIGADO VOLTE";
  EXPECT_EQ(h.FindReference(Bytes(first).data(), 14, out, &n), -1);
  EXPECT_EQ(std::vector<u8>(out, out + n), RleEncode(Bytes(first)));
  EXPECT_EQ(h.EntryCount(), 1);
  // The same text: an exact repeat, not added.
  EXPECT_EQ(h.FindReference(Bytes(first).data(), 14, out, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(h.EntryCount(), 1);
  // One character changed: the coded difference is shorter.
  const std::string second = "OBRIGADO VOLTX";
  EXPECT_EQ(h.FindReference(Bytes(second).data(), 14, out, &n), 0);
  // 'X' - 'E' is 0x13, so the difference is thirteen zeros and 13. Coded that is FE 0C 00 13, four
  // bytes against fourteen; the count byte holds the run length minus one.
  EXPECT_EQ(std::vector<u8>(out, out + n), RleEncode(Difference(second, first)));
  EXPECT_LT(n, 14);
  EXPECT_EQ(h.EntryCount(), 2);
  // A tie: "AB" against "AC" codes as 00 FF, as long as "AB" itself.
  TextHistory t;
  t.FindReference(reinterpret_cast<const u8*>("AC"), 2, out, &n);
  // A difference has to be strictly shorter than the coded text to be chosen. On a tie the text
  // goes out by itself and needs no entry on the reader's side.
  EXPECT_EQ(t.FindReference(reinterpret_cast<const u8*>("AB"), 2, out, &n), -1);
  EXPECT_EQ(std::vector<u8>(out, out + n), Bytes("AB"));
  // The earlier of two equal differences wins.
  TextHistory e;
  // Against this entry the difference starts with E7 E8 for the two Z's and codes longer than four
  // bytes. Entries 1 and 2 both differ only in the last character (01 and 02) and code to four
  // bytes each, so the search must keep the first best and not replace it on equality.
  e.Add(Bytes("ZZCDEFGHA").data(), 9);
  e.Add(Bytes("ABCDEFGHB").data(), 9);
  e.Add(Bytes("ABCDEFGHA").data(), 9);
  EXPECT_EQ(e.FindReference(Bytes("ABCDEFGHC").data(), 9, out, &n), 1);
  EXPECT_EQ(n, 4);  // FE 07 00 01
}

TEST(TextHistoryTest, PushedOutTextIsNoLongerARepeat) {
  TextHistory h;
  u8 out[TextHistory::kCodedCapacity];
  u16 n = 0;
  const std::string first(500, 'f');
  EXPECT_EQ(h.FindReference(Bytes(first).data(), 500, out, &n), -1);
  EXPECT_EQ(h.FindReference(Bytes(first).data(), 500, out, &n), 0);
  EXPECT_EQ(n, 0);
  const std::string second(300, 's'), third(300, 't');
  h.FindReference(Bytes(second).data(), 300, out, &n);
  h.FindReference(Bytes(third).data(), 300, out, &n);  // 502 + 302 + 302 > 1,024: first goes
  EXPECT_EQ(h.EntryCount(), 2);
  // Only the 300-byte texts remain, and a difference decodes only against an entry of its own
  // length, so the 500 bytes must be sent as text again.
  EXPECT_EQ(h.FindReference(Bytes(first).data(), 500, out, &n), -1);
  EXPECT_EQ(std::vector<u8>(out, out + n), RleEncode(Bytes(first)));
}

TEST(TextHistoryTest, WriterAndReaderSidesStayInStep) {
  // The writer's history decides each form; the reader's rebuilds the text
  // from it; both must hold the same bytes after every text.
  std::mt19937 random(7);
  TextHistory writer;
  TextHistory reader;
  const std::string pool[] = {"TOTAL", "TROCO", "DINHEIRO", "CARTAO", "OBRIGADO", "VOLTE SEMPRE"};
  for (int i = 0; i < 500; ++i) {
    std::string text = pool[random() % 6];
    // A changed letter provokes differences, while the unchanged pool words soon become exact
    // repeats.
    if (random() % 3 == 0) text[random() % text.size()] = static_cast<char>('A' + random() % 26);
    // Runs of 100 to 399 bytes fill the 1,024-byte store quickly, so old entries are pushed out on
    // both sides during the run.
    if (random() % 10 == 0) text = std::string(100 + random() % 300, static_cast<char>('a' + random() % 3));
    u8 coded[TextHistory::kCodedCapacity];
    u16 n = 0;
    const i16 r = writer.FindReference(Bytes(text).data(), static_cast<u16>(text.size()), coded, &n);
    u8 rebuilt[TextHistory::kMaxTextLength];
    u16 length = 0;
    // An exact repeat adds nothing on the writer's side, so the reader must not add it either; an
    // extra entry would shift the indices of later references.
    if (r >= 0 && n == 0) {
      const u8* t = nullptr;
      ASSERT_TRUE(reader.Get(static_cast<u16>(r), &t, &length));
      std::memcpy(rebuilt, t, length);
    } else if (r >= 0) {
      // Decode only rebuilds the text. The reader adds it in a separate step, matching the add
      // that FindReference has already made on the writer's side.
      ASSERT_TRUE(reader.Decode(r, coded, n, rebuilt, &length));
      ASSERT_GE(reader.Add(rebuilt, length), 0);
    } else {
      RleCoder rle;
      ASSERT_EQ(rle.DecodeBlock(coded, n, rebuilt, sizeof rebuilt, &length), CoderStatus::Ok);
      ASSERT_GE(reader.Add(rebuilt, length), 0);
    }
    ASSERT_EQ(std::string(reinterpret_cast<char*>(rebuilt), length), text) << i;
    // Compares the whole objects, counters and unused tail included, so a difference shows at the
    // text that caused it and not at some later reference.
    ASSERT_EQ(std::memcmp(&writer, &reader, sizeof writer), 0) << i;
  }
}

TEST(TextHistoryTest, SubKindsOfTheCommands) {
  EXPECT_EQ(DictionarySubKind(0x14, 50), kSubKindTextLines);
  EXPECT_EQ(DictionarySubKind(0x43, 50), kSubKindText);
  EXPECT_EQ(DictionarySubKind(0xB2, 100), kSubKindInstallment);
  // The second argument is the command length. 0x22 with only its two command bytes is a payment
  // without text; a third byte makes it a payment with text.
  EXPECT_EQ(DictionarySubKind(0x22, 2), kSubKindPayment);
  EXPECT_EQ(DictionarySubKind(0x22, 3), kSubKindPaymentText);
  // 0xFF says that the command has no dictionary form.
  EXPECT_EQ(DictionarySubKind(0x41, 3), 0xFF);
  EXPECT_EQ(HistoryOfSubKind(kSubKindTextLines), kHistoryTextLines);
  EXPECT_EQ(HistoryOfSubKind(kSubKindText), kHistoryText);
  EXPECT_EQ(HistoryOfSubKind(kSubKindPaymentText), kHistoryPayment);
  // The history count serves as "no history", being one past the last valid index. Callers have to
  // check for it before indexing.
  EXPECT_EQ(HistoryOfSubKind(kSubKindPayment), kTextHistoryCount);
  EXPECT_EQ(HistoryOfSubKind(kSubKindInstallment), kTextHistoryCount);
}

// ---------------------------------------------------------------- entries in the stream

using DictionaryEntryTest = SectionReaderTest;

TEST_F(DictionaryEntryTest, TextLineThenItsExactRepeat) {
  CommandStreamAssembler s;
  TextLine(s);
  // A false bit announces a new text, which the reader decodes and adds to the history of this
  // sub-kind.
  s.Bit(false).LzwText(Bytes("SUBTOTAL DO CUPOM"));
  s.DirectRecord();
  TextLine(s);
  // True, true announces an exact repeat, followed only by the entry index; no text data is
  // stored.
  s.Bit(true).Bit(true).Length16(0);
  s.DirectRecord();
  Load(s);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(record_.command[0], 0x1B);
    EXPECT_EQ(record_.command[1], 'C');
    EXPECT_EQ(record_.length, 2 + 17);
    EXPECT_EQ(TextAt(record_, 2), "SUBTOTAL DO CUPOM");
    EXPECT_EQ(record_.time.value, 1000000000u);
  }
  // The repeat was read from entry 0 and not added. The sub-kinds keep separate histories, so the
  // one for 0x14 stays empty.
  EXPECT_EQ(reader_->GetHistory(kHistoryText).EntryCount(), 1);
  EXPECT_EQ(reader_->GetHistory(kHistoryTextLines).EntryCount(), 0);
}

TEST_F(DictionaryEntryTest, TextLinesWithDifferenceAndTime) {
  const std::string first = "ITEM 001 ARROZ";
  const std::string second = "ITEM 002 ARROZ";
  CommandStreamAssembler s;
  TextLines(s, 10);
  s.Bit(false).LzwText(Bytes(first));
  s.Package();
  TextLines(s, 20);
  const std::vector<u8> d = RleEncode(Difference(second, first));
  // True, false announces a difference: the entry index, the coded size, then the coded bytes.
  // Here they stand for seven zeros, 01 for '2' - '1', and six zeros.
  s.Bit(true).Bit(false).Length16(0).Length16(static_cast<u16>(d.size())).Bytes(d);
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], 0x14);
  EXPECT_EQ(TextAt(record_, 2), first);
  EXPECT_EQ(record_.length, 2 + first.size());
  EXPECT_EQ(record_.time.value, 1000000010u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(TextAt(record_, 2), second);
  // Deltas add up on the shared clock: 1,000,000,000 + 10 + 20. The second delta counts from the
  // first record and not from the start of the section.
  EXPECT_EQ(record_.time.value, 1000000030u);
  EXPECT_EQ(state_->clock.value, 1000000030u);
  EXPECT_EQ(reader_->GetHistory(kHistoryTextLines).EntryCount(), 2);
  EXPECT_EQ(EntryText(reader_->GetHistory(kHistoryTextLines), 1), second);
}

TEST_F(DictionaryEntryTest, PaymentWithAndWithoutText) {
  CommandStreamAssembler s;
  s.Type(5).Bits(6, 4).Delta(30);
  s.DirectRecord();
  s.Type(5).Bits(5, 4).Delta(40).Bit(false).LzwText(Bytes("VOLTE SEMPRE"));
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], '"');
  EXPECT_EQ(record_.length, 2);
  // A payment puts its moment in documentTime and leaves time at 0, unlike the text lines. Its
  // delta still advances the clock, so the next payment lands on 30 + 40 = 70.
  EXPECT_EQ(record_.time.value, 0u);
  EXPECT_EQ(record_.documentTime.value, 1000000030u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.length, 2 + 12);
  EXPECT_EQ(TextAt(record_, 2), "VOLTE SEMPRE");
  EXPECT_EQ(record_.documentTime.value, 1000000070u);
  EXPECT_EQ(state_->clock.value, 1000000070u);
  EXPECT_EQ(reader_->GetHistory(kHistoryPayment).EntryCount(), 1);
}

TEST_F(DictionaryEntryTest, InstallmentPaymentWithAndWithoutText) {
  CommandStreamAssembler s;
  // In this sub-kind the bit before the text says whether a text follows at all; it is no
  // reference flag. The text goes to no history, as the last loop checks.
  s.Type(5).Bits(4, 4).Bits(3, 5).PackedAmount(12345).Bits(2, 5).Bit(true).LzwText(Bytes("PARCELA 1/2"));
  s.DirectRecord();
  s.Type(5).Bits(4, 4).Bits(19, 5).PackedAmount(0).Bits(0, 5).Bit(false);
  s.DirectRecord();
  Load(s);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[0], 0);
  EXPECT_EQ(record_.command[1], 0xB2);
  EXPECT_EQ(record_.length, 100);
  EXPECT_EQ(record_.command[2], 3);
  EXPECT_EQ(record_.command[3], 0);
  // The division comes first and drops the last digit: 12345 / 10 = 1234, times 100 gives 123,400.
  // Multiplying first would give another amount.
  EXPECT_EQ(AmountAt(record_, 4), 12345u / 10 * 100);
  EXPECT_EQ(record_.command[16], 2);
  EXPECT_EQ(TextAt(record_, 17), "PARCELA 1/2");
  EXPECT_EQ(record_.time.value, 1000000000u);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[2], 19);
  EXPECT_EQ(AmountAt(record_, 4), 0u);
  // With the text bit false the text field must read as empty, not as the text of the previous
  // installment.
  EXPECT_EQ(TextAt(record_, 17), "");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(reader_->GetHistory(static_cast<u8>(k)).EntryCount(), 0);
}

TEST_F(DictionaryEntryTest, LongTextFillsTheCommand) {
  std::string longest;
  // Cycling through 23 letters leaves no two equal neighbours, so run-length coding has no runs to
  // shorten and the LZW data stays long.
  for (int i = 0; i < 1022; ++i) longest.push_back(static_cast<char>('A' + i % 23));
  CommandStreamAssembler s;
  TextLines(s, 0);
  s.Bit(false).LzwText(Bytes(longest));
  s.Package();
  Load(s, 40);
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.length, 1024);
  // Two command bytes and 1,022 characters reach the last byte of the record, so the text is
  // compared by explicit length and not up to a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record_.command + 2), 1022), longest);
}

TEST_F(DictionaryEntryTest, TextsThatCannotBeDecoded) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. Each one writes
    // into a fresh stream.
    void (*build)(CommandStreamAssembler&);
    u32 expected;
  };
  const Case cases[] = {
      {"repeat of a missing entry",
       [](CommandStreamAssembler& s) { TextLine(s); s.Bit(true).Bit(true).Length16(0); }, kStreamBadText},
      {"difference against a missing entry",
       [](CommandStreamAssembler& s) {
         TextLine(s);
         s.Bit(true).Bit(false).Length16(3).Length16(2).Bytes({0, 0});
       },
       kStreamBadText},
      {"difference block over 2,048 bytes",
       [](CommandStreamAssembler& s) { TextLine(s); s.Bit(true).Bit(false).Length16(0).Length16Sel(3, 2049); },
       kStreamBadText},
      {"difference shorter than its entry",
       [](CommandStreamAssembler& s) {
         TextLine(s);
         s.Bit(false).LzwText(Bytes("ABCDEF"));
         s.DirectRecord();
         TextLine(s);
         s.Bit(true).Bit(false).Length16(0).Length16(3).Bytes({0xFE, 0x04, 0x00});  // 5 zero bytes
       },
       kStreamBadText},
      {"difference longer than its entry",
       [](CommandStreamAssembler& s) {
         TextLine(s);
         s.Bit(false).LzwText(Bytes("ABCDEF"));
         s.DirectRecord();
         TextLine(s);
         s.Bit(true).Bit(false).Length16(0).Length16(3).Bytes({0xFE, 0x06, 0x00});  // 7 zero bytes
       },
       kStreamBadText},
      {"LZW data of another coded length",
       [](CommandStreamAssembler& s) {
         TextLine(s);
         const std::vector<u8> coded = RleEncode(Bytes("HELLO"));
         // The data is sound, but the announced coded length is one too high; the reader has to
         // compare it with what LZW really yields.
         s.Bit(false).LzwCoded(coded, static_cast<u16>(coded.size() + 1));
       },
       kStreamBadText},
      {"LZW bits that are no LZW data",
       [](CommandStreamAssembler& s) { TextLine(s); s.Bit(false).Length16(18).Length16(1).Bits(0x3FFFF, 18); },
       kStreamBadText},
      {"coded text that is no run-length data",
       [](CommandStreamAssembler& s) {
         TextLine(s);
         s.Bit(false).LzwCoded({'A', 0xFE}, 2);  // ends inside an escape
       },
       kStreamBadText},
      {"text too long for the command",
       [](CommandStreamAssembler& s) {
         TextLine(s);
         // FE 00 starts the long run form with a two-byte count: 0x03FF + 1 = 1,024 characters,
         // two more than fit behind the command bytes.
         s.Bit(false).LzwCoded({0xFE, 0x00, 0xFF, 0x03, 'A'}, 5);  // 1,024 bytes
       },
       kStreamBadText},
      {"LZW bits beyond the direct buffer",
       [](CommandStreamAssembler& s) { TextLine(s); s.Bit(false).Length16Sel(3, 60000).Length16(10); },
       kStreamBadEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandStreamAssembler s;
    c.build(s);
    s.DirectRecord();
    memory_.Close();
    Load(s, 40);
    u32 r = Next();
    // Only cases that first store "ABCDEF" deliver a command here; the others fail on the first
    // call.
    if (r == kStreamCommand) r = Next();  // the text the case refers to
    EXPECT_EQ(r, c.expected);
  }
}

TEST_F(DictionaryEntryTest, PackageOfDictionaryCommandsEndsWithPayment) {
  // The writer's shape: 0x14 opens a package, 0x22 closes it.
  CommandStreamAssembler s;
  const std::string lines[] = {"CUPOM FISCAL", "ITEM 1", "ITEM 2", "ITEM 1"};
  // Mirrors the reader's history: new texts are appended in stream order and repeats are not, so
  // the index found here is the one the reader will resolve. The second "ITEM 1" becomes a
  // reference to index 1.
  std::vector<std::string> history;
  for (const std::string& line : lines) {
    TextLines(s, 1);
    bool repeated = false;
    for (std::size_t i = 0; i < history.size(); ++i) {
      if (history[i] == line) {
        s.Bit(true).Bit(true).Length16(static_cast<u16>(i));
        repeated = true;
        break;
      }
    }
    if (!repeated) {
      s.Bit(false).LzwText(Bytes(line));
      history.push_back(line);
    }
  }
  s.Type(5).Bits(6, 4).Delta(2);
  s.Package();
  Load(s);
  for (const std::string& line : lines) {
    ASSERT_EQ(Next(), kStreamCommand);
    EXPECT_EQ(TextAt(record_, 2), line);
  }
  ASSERT_EQ(Next(), kStreamCommand);
  EXPECT_EQ(record_.command[1], '"');
  // Four lines with a delta of 1 and the payment's 2 make 6.
  EXPECT_EQ(record_.documentTime.value, 1000000006u);
  EXPECT_FALSE(reader_->IsPackageMode());
  EXPECT_EQ(reader_->GetHistory(kHistoryTextLines).EntryCount(), 3);
}
