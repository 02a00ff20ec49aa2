#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "format/Int96.h"
#include "coders/MfdDictionary.h"

namespace {

using Bytes = std::vector<u8>;

// The bytes of a literal, embedded NULs included.
template <size_t N>
Bytes Text(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

// The dictionary is large (about 24 KB): tests keep it on the heap.
std::unique_ptr<MfdDictionary> Fresh() { return std::make_unique<MfdDictionary>(); }

bool Holds(const MfdDictionary& d, u16 index, const Bytes& text) {
  const u8* stored = nullptr;
  u16 length = 0;
  return d.Get(index, &stored, &length) && Bytes(stored, stored + length) == text;
}

u16 FindOrAdd(MfdDictionary& d, const Bytes& text, bool* found) {
  u16 index = 0xFFFF;
  *found = d.FindOrAdd(text.data(), static_cast<u16>(text.size()), &index);
  return index;
}

TEST(MfdDictionaryTest, SecondFindOfATextGivesTheFirstIndex) {
  auto d = Fresh();
  bool found = true;
  const Bytes text = Text("7891000100103\0COCA COLA 2L\0\x01\x59\x01");
  EXPECT_EQ(FindOrAdd(*d, text, &found), 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(FindOrAdd(*d, Text("OTHER"), &found), 1);
  EXPECT_EQ(FindOrAdd(*d, text, &found), 0);
  EXPECT_TRUE(found);
  EXPECT_TRUE(Holds(*d, 0, text));
  EXPECT_EQ(d->EntryAt(0).first, 0);
  EXPECT_EQ(d->EntryAt(0).Span(), text.size() + 2);
  EXPECT_EQ(d->EntryAt(1).first, text.size() + 2);
}

// The chain is the byte sum modulo 2,048, taken eight bytes at a time: every
// length and start offset of random and all-0xFF texts against the plain sum.
TEST(MfdDictionaryTest, ChainIsTheByteSumAtEveryLengthAndOffset) {
  std::mt19937 rng(5);
  Bytes random(340), full(340, 0xFF);
  for (u8& b : random) b = static_cast<u8>(rng());
  for (const Bytes* bytes : {&random, &full}) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::size_t n = 0; n + offset <= bytes->size(); ++n) {
        u32 sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += (*bytes)[offset + i];
        ASSERT_EQ(MfdDictionary::Hash(bytes->data() + offset, static_cast<u16>(n)), sum & 0x7FF) << offset << " " << n;
      }
    }
  }
}

TEST(MfdDictionaryTest, TextsWithTheSameByteSumShareAChainAndAreFoundByTheirBytes) {
  auto d = Fresh();
  const Bytes ab = Text("AB"), ba = Text("BA");
  ASSERT_EQ(MfdDictionary::Hash(ab.data(), 2), MfdDictionary::Hash(ba.data(), 2));
  EXPECT_EQ(MfdDictionary::Hash(ab.data(), 2), (0x41 + 0x42) & 0x7FF);
  bool found = false;
  EXPECT_EQ(FindOrAdd(*d, ab, &found), 0);
  EXPECT_EQ(FindOrAdd(*d, ba, &found), 1);
  EXPECT_FALSE(found);
  EXPECT_EQ(d->ChainHead(MfdDictionary::Hash(ab.data(), 2)), 0);
  EXPECT_EQ(FindOrAdd(*d, ba, &found), 1);
  EXPECT_TRUE(found);
  EXPECT_EQ(FindOrAdd(*d, ab, &found), 0);
  EXPECT_TRUE(found);
}

// Text i is {i & 0xFF, i >> 8, 'x', 'y'}: texts 1 and 256 have the same
// byte sum, so they share a chain whose oldest entry is 1.
Bytes Numbered(u16 i) { return {static_cast<u8>(i & 0xFF), static_cast<u8>(i >> 8), 'x', 'y'}; }

TEST(MfdDictionaryTest, AfterFiveHundredTwelveTextsTheIndexAndThePoolWrapTogether) {
  auto d = Fresh();
  bool found = false;
  for (u16 i = 0; i < 512; ++i) ASSERT_EQ(FindOrAdd(*d, Numbered(i), &found), i);
  EXPECT_EQ(d->NextEntry(), 0);
  EXPECT_EQ(d->HighestEntry(), 511);
  const u16 chain = MfdDictionary::Hash(Numbered(1).data(), 4);
  ASSERT_EQ(chain, MfdDictionary::Hash(Numbered(256).data(), 4));
  EXPECT_EQ(d->ChainHead(chain), 1);

  // 14 bytes + 2: overlaps entries 0 (0..6), 1 (6..12) and 2 (12..18).
  const Bytes wide = Text("ABCDEFGHIJKLMN");
  EXPECT_EQ(FindOrAdd(*d, wide, &found), 0);
  EXPECT_EQ(d->EntryAt(0).first, 0);
  EXPECT_TRUE(Holds(*d, 0, wide));
  const u8* text = nullptr;
  u16 length = 0;
  EXPECT_FALSE(d->Get(1, &text, &length));
  EXPECT_FALSE(d->Get(2, &text, &length));
  EXPECT_TRUE(Holds(*d, 3, Numbered(3)));
  EXPECT_EQ(d->ChainHead(chain), 256);  // the chain starts at the successor
  EXPECT_EQ(FindOrAdd(*d, Numbered(256), &found), 256);
  EXPECT_TRUE(found);
  EXPECT_EQ(FindOrAdd(*d, Numbered(1), &found), 1);  // dropped: added again
  EXPECT_FALSE(found);
}

TEST(MfdDictionaryTest, ATextThatDoesNotFitBehindTheLastDropsTheRestOfThePool) {
  auto d = Fresh();
  bool found = false;
  for (u16 i = 0; i < 20; ++i) ASSERT_EQ(FindOrAdd(*d, Bytes(698, static_cast<u8>(i)), &found), i);
  // 2,000 bytes do not fit behind 14,000: index 0 at offset 0, dropping the
  // entries it overlaps (1 and 2).
  EXPECT_EQ(FindOrAdd(*d, Bytes(1998, 0xA0), &found), 0);
  EXPECT_EQ(d->EntryAt(0).first, 0);
  EXPECT_EQ(d->HighestEntry(), 19);
  EXPECT_TRUE(Holds(*d, 3, Bytes(698, 3)));
  // 14,000 bytes do not fit behind 2,000: every entry up to the highest goes
  // and the text is stored at offset 0.
  const Bytes big(13998, 0xB0);
  EXPECT_EQ(FindOrAdd(*d, big, &found), 0);
  EXPECT_EQ(d->EntryAt(0).first, 0);
  EXPECT_TRUE(Holds(*d, 0, big));
  const u8* text = nullptr;
  u16 length = 0;
  for (u16 i = 1; i < 20; ++i) EXPECT_FALSE(d->Get(i, &text, &length)) << i;
  EXPECT_EQ(d->NextEntry(), 1);
  EXPECT_EQ(FindOrAdd(*d, Bytes(698, 5), &found), 1);
  EXPECT_FALSE(found);
}

TEST(MfdDictionaryTest, RefusesIndicesPastTheTableAndTextsThatCanNeverFit) {
  auto d = Fresh();
  bool found = true;
  FindOrAdd(*d, Text("A"), &found);
  const u8* text = nullptr;
  u16 length = 0;
  EXPECT_FALSE(d->Get(512, &text, &length));
  EXPECT_FALSE(d->Get(0xFFFF, &text, &length));
  EXPECT_FALSE(d->Get(1, &text, &length));  // empty entry

  const Bytes tooLong(15359, 0x20);
  EXPECT_EQ(FindOrAdd(*d, tooLong, &found), 0xFFFF);
  EXPECT_FALSE(found);
  EXPECT_EQ(d->NextEntry(), 1);
  EXPECT_EQ(FindOrAdd(*d, Text("A"), &found), 0);
  EXPECT_TRUE(found);

  const Bytes longest(MfdDictionary::kMaxTextLength, 0x21);
  EXPECT_EQ(FindOrAdd(*d, longest, &found), 0);  // does not fit behind "A": wraps
  EXPECT_FALSE(found);
  EXPECT_TRUE(Holds(*d, 0, longest));
}

// Random traffic that wraps the pool and the index many times: a text that
// is stored (seen by scanning every entry) is always found under its index,
// an added text is stored under the index given, and stored items never
// overlap in the pool.
TEST(MfdDictionaryTest, RandomTrafficKeepsEveryStoredTextFindable) {
  for (u32 seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::vector<Bytes> candidates;
    for (int i = 0; i < 700; ++i) {
      Bytes t(rng() % (i % 10 == 0 ? 400 : 40));
      for (u8& b : t) b = static_cast<u8>('A' + rng() % 4);
      candidates.push_back(t);
    }
    auto d = Fresh();
    for (int step = 0; step < 6000; ++step) {
      const Bytes& text = candidates[rng() % candidates.size()];
      int storedAt = -1;
      for (u16 i = 0; i < 512 && storedAt < 0; ++i)
        if (Holds(*d, i, text)) storedAt = i;
      bool found = false;
      const u16 index = FindOrAdd(*d, text, &found);
      ASSERT_EQ(found, storedAt >= 0) << step;
      if (found) {
        ASSERT_EQ(index, storedAt) << step;
      }
      ASSERT_TRUE(Holds(*d, index, text)) << step;
      if (step % 500 == 0) {
        std::vector<std::pair<u16, u16>> spans;
        const u8* p = nullptr;
        u16 n = 0;
        for (u16 i = 0; i < 512; ++i)
          if (d->Get(i, &p, &n)) spans.emplace_back(d->EntryAt(i).first, d->EntryAt(i).second);
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first) << step;
      }
    }
  }
}

// The item command's fields, one per line, and the text they make.
TEST(MfdDictionaryTest, ItemCommandAndItsTextConvertBothWays) {
  u8 command[1024] = {};
  command[0] = 0x00;
  command[1] = 0xB0;
  std::memcpy(command + 2, "789", 4);     // product code with its NUL
  std::memcpy(command + 51, "ARROZ", 6);  // description with its NUL
  command[252] = 3;                       // tax index
  const Int96 price(125000);              // 12.50
  std::memcpy(command + 256, &price, sizeof(price));

  u8 text[MfdDictionary::kItemTextSize];
  u16 length = 0;
  MfdDictionary::ItemCommandToText(command, text, &length);
  const Bytes expected = {0x37, 0x38, 0x39, 0x00, 0x41, 0x52, 0x52, 0x4F, 0x5A, 0x00, 0x43, 0xD4, 0x30};
  EXPECT_EQ(Bytes(text, text + length), expected);

  u8 rebuilt[1024] = {};
  ASSERT_TRUE(MfdDictionary::TextToItemCommand(text, length, rebuilt));
  EXPECT_EQ(0, std::memcmp(rebuilt + 2, command + 2, 266));
  // Over a command full of other bytes: code, description (each zero to its
  // field's end) and tax index are written whole.
  {
    u8 dirty[1024];
    std::memset(dirty, 0xA5, sizeof dirty);
    ASSERT_TRUE(MfdDictionary::TextToItemCommand(text, length, dirty));
    EXPECT_EQ(0, std::memcmp(dirty + 2, command + 2, 251));
  }

  // Price sizes: n = 1 up to 0xFF, 4 above 0xFFFFFF (price / 10).
  for (const auto& [value, n] : std::vector<std::pair<long long, int>>{
           {0, 1}, {2550, 1}, {2560, 2}, {655350, 2}, {655360, 3}, {167772150, 3}, {167772160, 4}}) {
    const Int96 p(value);
    std::memcpy(command + 256, &p, sizeof(p));
    MfdDictionary::ItemCommandToText(command, text, &length);
    EXPECT_EQ(text[10] >> 5, n) << value;
    EXPECT_EQ(length, 11 + n) << value;
    ASSERT_TRUE(MfdDictionary::TextToItemCommand(text, length, rebuilt));
    EXPECT_EQ(0, std::memcmp(rebuilt + 256, &p, sizeof(p))) << value;
  }

  // The longest price a text can hold, seven bytes, is read whole: ten
  // times 2^56 - 1.
  const Bytes longest = {'1', 0, 'X', 0, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(MfdDictionary::TextToItemCommand(longest.data(), static_cast<u16>(longest.size()), rebuilt));
  const Int96 longestPrice(720575940379279350LL);
  EXPECT_EQ(0, std::memcmp(rebuilt + 256, &longestPrice, sizeof(longestPrice)));
}

TEST(MfdDictionaryTest, ItemTextsThatDoNotFitTheCommandAreRefused) {
  const Bytes code49(49, '1'), code50(50, '1'), description201(201, 'D'), description202(202, 'D');
  auto make = [](const Bytes& code, const Bytes& description, u8 b, size_t priceBytes) {
    Bytes t = code;
    t.push_back(0);
    t.insert(t.end(), description.begin(), description.end());
    t.push_back(0);
    t.push_back(b);
    t.insert(t.end(), priceBytes, 0x01);
    return t;
  };
  struct Case {
    const char* name;
    Bytes text;
    bool ok;
    bool sameText;  // converts back to the same text
  };
  const Case cases[] = {
      {"fields full", make(code49, description201, 0x21, 1), true, true},
      {"code one byte too long", make(code50, Text("X"), 0x21, 1), false, false},
      {"description one byte too long", make(Text("1"), description202, 0x21, 1), false, false},
      {"price bytes missing", make(Text("1"), Text("X"), 0x41, 1), false, false},
      {"price bytes left over", make(Text("1"), Text("X"), 0x21, 2), false, false},
      {"seven price bytes", make(Text("1"), Text("X"), 0xE1, 7), true, false},
      {"no tax byte", Text("1\0X"), false, false},
      {"no NUL at all", Text("12345"), false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    u8 command[1024];
    std::memset(command, 0xEE, sizeof(command));
    EXPECT_EQ(MfdDictionary::TextToItemCommand(c.text.data(), static_cast<u16>(c.text.size()), command), c.ok)
        << c.name;
    if (!c.ok) {
      EXPECT_EQ(command[2], 0xEE) << c.name;  // nothing written
    }
    if (c.sameText) {
      u8 text[MfdDictionary::kItemTextSize];
      u16 length = 0;
      MfdDictionary::ItemCommandToText(command, text, &length);
      EXPECT_EQ(Bytes(text, text + length), c.text) << c.name;
    }
  }
}

}  // namespace
