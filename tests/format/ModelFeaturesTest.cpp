#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "format/ModelFeatures.h"
#include "format/ModuleGlobals.h"
#include "platform/ModuleState.h"

namespace {

// A model name padded with blanks to the 20-character field.
std::string Field(const std::string& name) { return name + std::string(20 - name.size(), ' '); }

const std::string kBlankModel(20, ' ');

class ModelFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }

  static void SetDumpModel(const char* model) {
    std::memset(g_CurrentDumpModel, 0, sizeof g_CurrentDumpModel);
    std::strncpy(g_CurrentDumpModel, model, 20);
  }
};

struct FeatureCase {
  const char* feature;
  const char* model;
  const char* firmware;
  bool expected;
};

TEST_F(ModelFeaturesTest, AnswersFromTheMatrix) {
  const FeatureCase cases[] = {
      {"CONV_29_07", "RQ-9600 LN KZ", "000000", true},
      {"CONV_29_07", "RQ-9600 LN KZ", "999999", true},
      // Column 7 is blank for this model and decides, although the feature
      // also begins the key of the firmware-dependent column 10.
      {"CONV_29_07", "RQ-8400 LN KZ", "010101", false},
      {"CONV_29_07_TRATAMENTO_ACR_DESC", "RQ-8400 LN KZ", "010101", true},
      {"CONV_29_07_TRATAMENTO_ACR_DESC", "RQ-8400 LN KZ", "010100", false},
      {"CONV_29_07_TRATAMENTO_ACR_DESC", "RQ-8400 LN KZ", "020000", true},
      {"DONT_USE_DATE_FROM_ENERGY_LOSS", "RQ-8400 LN KZ", "010101", true},
      {"DONT_USE_DATE_FROM_ENERGY_LOSS", "RQ-8400 LN KZ", "000000", false},
      {"DONT_USE_DATE_FROM_ENERGY_LOSS", "RQ-9800 LN KZ", "000000", true},
      {"DONT_USE_DATE_FROM_ENERGY_LOSS", "7193-QJ2", "000000", true},
      {"REDUCED_ITEM_LINE", "RQ-9600 LN KZ", "000000", true},
      {"REDUCED_ITEM_LINE", "RQ-9800 LN KZ", "000000", false},
      {"MOEDA_SET_WITH_CNPJ", "RQ-9600 LN KZ", "000000", true},
      {"MOEDA_SET_WITH_CNPJ", "7193-QJ2", "000000", false},
      {"RQ9600LNKZ", "RQ-9600 LN KZ", "000000", true},
      {"RQ9800LNKZ", "RQ-9600 LN KZ", "000000", false},
      {"RQ9800LNKZ", "7193-QJ2", "000000", true},
      {"CONV_15_03", "RQ-5300 LN KZ", "000000", true},
      {"CONV_29_07", "RQ-5300 LN KZ", "000000", false},
      {"CONV_15_03", "7193-QW2", "000000", false},
      {"CONV_15_03", "RQ-31 KZ", "000000", false},
      {"CONV_75_04", "RQ-7400 LN KZ", "000000", false},
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " / " + c.model + " / " + c.firmware);
    EXPECT_EQ(ModelHasFeature(c.feature, Field(c.model).c_str(), c.firmware), c.expected);
    // A model given without its blank padding is padded the same way.
    EXPECT_EQ(ModelHasFeature(c.feature, c.model, c.firmware), c.expected);
  }
}

// Every full key against every listed model, with the firmware condition met
// and not met: the whole matrix, written out independently of the table.
TEST_F(ModelFeaturesTest, WholeMatrixByFullKeys) {
  const char* keys[] = {"RQ8400LNKZ", "RQ5300LNKZ", "RQ9800LNKZ", "RQ9600LNKZ",
                        "CONV_15_03", "CONV_75_04", "CONV_29_07", "REDUCED_ITEM_LINE",
                        "MOEDA_SET_WITH_CNPJ", "CONV_29_07_TRATAMENTO_ACR_DESC",
                        "DONT_USE_DATE_FROM_ENERGY_LOSS"};
  struct Row {
    const char* model;
    const char* withNewFirmware;  // one character per key above
    const char* withOldFirmware;
  };
  const Row rows[] = {
      {"RQ-31 KZ", "-----------", "-----------"},
      {"RQ-31 KZ W", "-----------", "-----------"},
      {"RQ-31 KZ VV", "-----------", "-----------"},
      {"RQ-31 KZ VV W", "-----------", "-----------"},
      {"RQ-57 KZ VV", "-----------", "-----------"},
      {"RQ-38 KZ", "-----------", "-----------"},
      {"RQ-64 KZ", "-----------", "-----------"},
      {"RQ-8300 LN KZ", "-----------", "-----------"},
      {"RQ-7300 LN KZ", "-----------", "-----------"},
      {"RQ-8400 LN KZ", "X---XX---XX", "X---XX-----"},
      {"7193-QW2", "-----------", "-----------"},
      {"RQ-5300 LN KZ", "-X--XX-----", "-X--XX-----"},
      {"RQ-9600 LN KZ", "---XXXXXXXX", "---XXXXXXXX"},
      {"RQ-7400 LN KZ", "-----------", "-----------"},
      {"RQ-9800 LN KZ", "--X-XX---XX", "--X-XX---XX"},
      {"7193-QJ2", "--X-XX---XX", "--X-XX---XX"},
  };
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < std::size(keys); ++k) {
      SCOPED_TRACE(std::string(row.model) + " / " + keys[k]);
      EXPECT_EQ(ModelHasFeature(keys[k], Field(row.model).c_str(), "010101"),
                row.withNewFirmware[k] == 'X');
      EXPECT_EQ(ModelHasFeature(keys[k], Field(row.model).c_str(), "010100"),
                row.withOldFirmware[k] == 'X');
    }
  }
}

TEST_F(ModelFeaturesTest, FeatureMatchesEveryKeyItBegins) {
  const FeatureCase cases[] = {
      {"CONV", "RQ-5300 LN KZ", "000000", true},   // column 5 decides
      {"CONV_2", "RQ-5300 LN KZ", "000000", false},  // column 7, blank
      {"CONV_29_07_", "RQ-8400 LN KZ", "010101", true},   // only column 10 asked
      {"CONV_29_07_", "RQ-8400 LN KZ", "010100", false},  // undecided, no column left
      {"DONT", "RQ-8400 LN KZ", "010101", true},
      {"D", "RQ-9800 LN KZ", "000000", true},
      // The first asked column decides: column 2 is blank for this model,
      // although column 3 ("RQ9600LNKZ") is marked.
      {"RQ9", "RQ-9600 LN KZ", "000000", false},
      {"RQ9", "RQ-9800 LN KZ", "000000", true},
      // A text that only begins with a key is not that key.
      {"REDUCED_ITEM_LINE_", "RQ-9600 LN KZ", "000000", false},
      {"CONV_29_07X", "RQ-9600 LN KZ", "000000", false},
      // Keys are compared exactly, case included.
      {"conv_29_07", "RQ-9600 LN KZ", "000000", false},
      {"NO_SUCH_FEATURE", "RQ-9600 LN KZ", "000000", false},
      // An empty text begins every key: column 0 ("RQ8400LNKZ") decides.
      {"", "RQ-8400 LN KZ", "010101", true},
      {"", "RQ-8400 LN KZ", "000000", true},
      {"", "RQ-9600 LN KZ", "000000", false},
      {"", "7193-QJ2", "000000", false},
      {"", "RQ-31 KZ", "000000", false},
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.feature + "' / " + c.model + " / " + c.firmware);
    EXPECT_EQ(ModelHasFeature(c.feature, Field(c.model).c_str(), c.firmware), c.expected);
  }
}

TEST_F(ModelFeaturesTest, ModelIsChosenByItsFirstElevenCharacters) {
  // Anything after the eleventh character plays no part.
  EXPECT_TRUE(ModelHasFeature("CONV_29_07", Field("RQ-9600 LN XY").c_str(), "000000"));
  EXPECT_TRUE(ModelHasFeature("CONV_29_07", "RQ-9600 LN KZ and more text", "000000"));
  // A shorter name is not a prefix match: the padding blanks must match too.
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", Field("RQ-9600").c_str(), "000000"));
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", Field("RQ-9600 L").c_str(), "000000"));
  // Ten characters and a blank are eleven: this one is found.
  EXPECT_TRUE(ModelHasFeature("CONV_29_07", Field("RQ-9600 LN").c_str(), "000000"));
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", Field("rq-9600 ln kz").c_str(), "000000"));
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", Field(" RQ-9600 LN KZ").c_str(), "000000"));
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", Field("UNKNOWN").c_str(), "000000"));
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", "", "000000"));
  // A name of seven or eight characters matches only with blanks after it.
  EXPECT_TRUE(ModelHasFeature("RQ9800LNKZ", Field("7193-QJ2").c_str(), "000000"));
  EXPECT_FALSE(ModelHasFeature("RQ9800LNKZ", Field("7193-QJ2X").c_str(), "000000"));
}

TEST_F(ModelFeaturesTest, BlankModelAsksTheModelOfTheDump) {
  // No dump model known: nothing matches.
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", kBlankModel.c_str(), "000000"));

  SetDumpModel(Field("RQ-9600 LN KZ").c_str());
  EXPECT_TRUE(ModelHasFeature("CONV_29_07", kBlankModel.c_str(), "000000"));
  EXPECT_TRUE(ModelHasFeature("REDUCED_ITEM_LINE", kBlankModel.c_str(), "000000"));
  // A model that is given wins over the dump's.
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", Field("RQ-9800 LN KZ").c_str(), "000000"));

  SetDumpModel("RQ-8400 LN KZ");  // unpadded, zero-terminated
  EXPECT_TRUE(ModelHasFeature("DONT_USE_DATE_FROM_ENERGY_LOSS", kBlankModel.c_str(), "010101"));
  EXPECT_FALSE(ModelHasFeature("DONT_USE_DATE_FROM_ENERGY_LOSS", kBlankModel.c_str(), "010100"));

  SetDumpModel(kBlankModel.c_str());
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", kBlankModel.c_str(), "000000"));

  // Only exactly 20 blanks stand for the dump's model.
  SetDumpModel("RQ-9600 LN KZ");
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", std::string(19, ' ').c_str(), "000000"));
}

TEST_F(ModelFeaturesTest, RowThreeIsAnsweredByRowTwo) {
  const char* keys[] = {"CONV_15_03", "CONV_29_07", "REDUCED_ITEM_LINE",
                        "DONT_USE_DATE_FROM_ENERGY_LOSS", "RQ9800LNKZ"};
  for (const char* key : keys) {
    EXPECT_EQ(ModelHasFeature(key, Field("RQ-31 KZ VV W").c_str(), "010101"),
              ModelHasFeature(key, Field("RQ-31 KZ VV").c_str(), "010101"));
  }
}

TEST_F(ModelFeaturesTest, FirmwareIsComparedOverSixCharacters) {
  const char* model = "RQ-8400 LN KZ";
  const char* feature = "CONV_29_07_TRATAMENTO_ACR_DESC";
  EXPECT_TRUE(ModelHasFeature(feature, model, "010102"));
  EXPECT_TRUE(ModelHasFeature(feature, model, "010200"));
  EXPECT_TRUE(ModelHasFeature(feature, model, "0101019"));  // the seventh is not read
  EXPECT_FALSE(ModelHasFeature(feature, model, "009999"));
  EXPECT_FALSE(ModelHasFeature(feature, model, "01010"));  // too short: sorts before
  EXPECT_FALSE(ModelHasFeature(feature, model, ""));
  EXPECT_FALSE(ModelHasFeature(feature, model, nullptr));
  // Marked cells do not look at the firmware at all.
  EXPECT_TRUE(ModelHasFeature("RQ8400LNKZ", model, nullptr));
}

TEST_F(ModelFeaturesTest, NullArgumentsAreNoMatch) {
  EXPECT_FALSE(ModelHasFeature(nullptr, "RQ-9600 LN KZ", "000000"));
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", nullptr, "000000"));
}

}  // namespace

// The lookup remembers the last model and features it was asked about: a
// change of the dump's model, of a model field or of a feature text held in
// the same buffer is answered for what it holds now. Five features in turn
// (more than are remembered) keep their own answers.
TEST_F(ModelFeaturesTest, AChangedModelOrFeatureIsAnsweredAfresh) {
  SetDumpModel("RQ-9600 LN KZ");
  EXPECT_TRUE(ModelHasFeature("REDUCED_ITEM_LINE", kBlankModel.c_str(), ""));
  SetDumpModel("RQ-9800 LN KZ");
  EXPECT_FALSE(ModelHasFeature("REDUCED_ITEM_LINE", kBlankModel.c_str(), ""));
  SetDumpModel("RQ-9600 LN KZ");
  EXPECT_TRUE(ModelHasFeature("REDUCED_ITEM_LINE", kBlankModel.c_str(), ""));

  char model[21];
  std::memcpy(model, Field("RQ-9600 LN KZ").c_str(), 21);
  EXPECT_TRUE(ModelHasFeature("CONV_29_07", model, ""));
  std::memcpy(model, Field("RQ-5300 LN KZ").c_str(), 21);
  EXPECT_FALSE(ModelHasFeature("CONV_29_07", model, ""));

  char feature[40] = "CONV_15_03";
  EXPECT_TRUE(ModelHasFeature(feature, model, ""));
  std::strcpy(feature, "CONV_29_07");
  EXPECT_FALSE(ModelHasFeature(feature, model, ""));
  std::strcpy(feature, "RQ5300");
  EXPECT_TRUE(ModelHasFeature(feature, model, ""));

  const char* features[] = {"CONV_15_03", "CONV_75_04", "CONV_29_07", "REDUCED_ITEM_LINE", "RQ5300LNKZ"};
  const bool answers[] = {true, true, false, false, true};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ModelHasFeature(features[i], model, ""), answers[i]) << features[i];
  }
}

// The keys by name give what their texts give, for every row, for models that
// select no row, for the dump's model and for every kind of firmware text.
TEST_F(ModelFeaturesTest, NamedKeysAnswerAsTheirTexts) {
  const std::pair<ModelFeature, const char*> keys[] = {
      {ModelFeature::kRq8400LnKz, "RQ8400LNKZ"},
      {ModelFeature::kRq5300LnKz, "RQ5300LNKZ"},
      {ModelFeature::kRq9800LnKz, "RQ9800LNKZ"},
      {ModelFeature::kRq9600LnKz, "RQ9600LNKZ"},
      {ModelFeature::kConv1503, "CONV_15_03"},
      {ModelFeature::kConv7504, "CONV_75_04"},
      {ModelFeature::kConv2907, "CONV_29_07"},
      {ModelFeature::kReducedItemLine, "REDUCED_ITEM_LINE"},
      {ModelFeature::kMoedaSetWithCnpj, "MOEDA_SET_WITH_CNPJ"},
      {ModelFeature::kConv2907TratamentoAcrDesc, "CONV_29_07_TRATAMENTO_ACR_DESC"},
      {ModelFeature::kDontUseDateFromEnergyLoss, "DONT_USE_DATE_FROM_ENERGY_LOSS"},
  };
  std::vector<std::string> models = {"RQ-31 KZ", "RQ-31 KZ W", "RQ-31 KZ VV", "RQ-31 KZ VV W",
                                     "RQ-57 KZ VV", "RQ-38 KZ", "RQ-64 KZ", "RQ-8300 LN KZ",
                                     "RQ-7300 LN KZ", "RQ-8400 LN KZ", "7193-QW2", "RQ-5300 LN KZ",
                                     "RQ-9600 LN KZ", "RQ-7400 LN KZ", "RQ-9800 LN KZ", "7193-QJ2",
                                     "RQ-9600 LN XY", "RQ-9600", "UNKNOWN"};
  for (std::string& m : models) m = Field(m);
  // A zero inside the field ends the name: the rest is read as blanks.
  models.push_back(std::string("RQ-9600 LN\0KZ garbage", 20));
  models.push_back(std::string("7193-QJ2\0\0\0\0\0\0\0\0\0\0\0\0", 20));
  models.push_back(kBlankModel);
  const char* dumpModels[] = {"RQ-8400 LN KZ", "RQ-9800 LN KZ", "", "                    "};
  const char* firmwares[] = {nullptr, "", "010100", "010101", "0101019", "01010", "999999"};
  for (const char* dump : dumpModels) {
    SetDumpModel(dump);
    for (const std::string& model : models) {
      char field[20];
      std::memcpy(field, model.data(), sizeof field);
      for (const auto& [key, text] : keys) {
        for (const char* firmware : firmwares) {
          SCOPED_TRACE(std::string(text) + " / '" + model + "' / dump '" + dump + "' / " +
                       (firmware ? firmware : "null"));
          ASSERT_EQ(ModelHasFeature(key, field, firmware), ModelHasFeature(text, model.c_str(), firmware));
          ASSERT_EQ(DumpModelHasFeature(key, firmware), ModelHasFeature(text, kBlankModel.c_str(), firmware));
        }
      }
    }
  }
}

// The row is remembered by the field's bytes: a field or a dump model changed
// in place is answered for what it holds now.
TEST_F(ModelFeaturesTest, NamedKeysSeeAModelChangedInPlace) {
  SetDumpModel("RQ-9600 LN KZ");
  EXPECT_TRUE(DumpModelHasFeature(ModelFeature::kReducedItemLine, ""));
  SetDumpModel("RQ-9800 LN KZ");
  EXPECT_FALSE(DumpModelHasFeature(ModelFeature::kReducedItemLine, ""));
  g_CurrentDumpModel[4] = '6';  // "RQ-9600 LN KZ" again, one byte changed
  EXPECT_TRUE(DumpModelHasFeature(ModelFeature::kReducedItemLine, ""));

  char field[20];
  std::memcpy(field, Field("RQ-5300 LN KZ").c_str(), sizeof field);
  EXPECT_FALSE(ModelHasFeature(ModelFeature::kConv2907, field, ""));
  field[3] = '9';
  field[4] = '6';  // "RQ-9600 LN KZ"
  EXPECT_TRUE(ModelHasFeature(ModelFeature::kConv2907, field, ""));
  // Blanks in the same buffer: the dump's model, now "RQ-9600 LN KZ".
  std::memset(field, ' ', sizeof field);
  SetDumpModel("RQ-5300 LN KZ");
  EXPECT_FALSE(ModelHasFeature(ModelFeature::kConv2907, field, ""));
  SetDumpModel("RQ-9600 LN KZ");
  EXPECT_TRUE(ModelHasFeature(ModelFeature::kConv2907, field, ""));
}
