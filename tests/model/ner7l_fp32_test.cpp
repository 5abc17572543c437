// The shipped named-entity model directory: its manifest describes the files really shipped, its
// labels are the seven the engine expects, and the model runs under ONNX Runtime exactly as the
// engine opens it (graph optimisation disabled) and finds the person and the place of the control
// sentence the engine's warm-up checks.
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

const std::string kDir = VANTREL_MODEL_DIR;

// A file that does not open records a failure with its path and reads as empty; `ASSERT_TRUE`
// cannot be used in a function that returns a value. Binary mode keeps the bytes exact for the
// digest.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the high half of each byte first, so 0x3f gives "3f". The letters are lower case and the
// comparison is exact, so the manifest must use lower case too.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The position is the class number: it is checked against the configuration and also names the
// columns of the logits.
const std::vector<std::string> kLabels = {"O", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC"};

TEST(ModelDirectory, ManifestDigestsMatchTheShippedFiles) {
  const auto manifest = nlohmann::json::parse(read_file(kDir + "/manifest.json"));
  ASSERT_TRUE(manifest.at("fichiers").is_object());
  for (const char* name : {"model.onnx", "tokenizer.json", "config.json"}) {
    EXPECT_EQ(manifest["fichiers"].at(name).get<std::string>(), sha256_hex(read_file(kDir + "/" + name)))
        << name;
  }
  EXPECT_TRUE(manifest.at("architecture").at("num_hidden_layers").is_number_unsigned());
  EXPECT_TRUE(manifest.at("cree_le").is_string());
}

TEST(ModelDirectory, ConfigNamesTheSevenLabelsInOrder) {
  const auto config = nlohmann::json::parse(read_file(kDir + "/config.json"));
  const auto& id2label = config.at("id2label");
  // With the sizes equal, finding each index from 0 to 6 below also proves that there is no other
  // key.
  ASSERT_EQ(id2label.size(), kLabels.size());
  for (size_t i = 0; i < kLabels.size(); ++i) {
    EXPECT_EQ(id2label.at(std::to_string(i)).get<std::string>(), kLabels[i]);
    EXPECT_EQ(config.at("label2id").at(kLabels[i]).get<size_t>(), i);
  }
}

// The two lists run in parallel: `offsets[t]` is the byte range of token `t`, its end excluded.
struct Golden {
  std::vector<std::int64_t> ids;
  std::vector<std::pair<size_t, size_t>> offsets;
};

// An unknown name records a failure but still returns an empty case, so callers assert on `ids`
// before indexing.
Golden golden(const std::string& name) {
  const auto doc = nlohmann::json::parse(read_file(VANTREL_TOKENIZER_GOLDENS));
  for (const auto& c : doc.at("cases")) {
    if (c.at("name") == name) {
      return {c.at("ids").get<std::vector<std::int64_t>>(),
              c.at("offsets").get<std::vector<std::pair<size_t, size_t>>>()};
    }
  }
  ADD_FAILURE() << "no golden case " << name;
  return {};
}

// GoogleTest builds a new fixture for each test, so the model is loaded afresh each time. `env_`
// is declared before `session_` so that it is destroyed after it.
class ModelRun : public ::testing::Test {
 protected:
  ModelRun() : env_(ORT_LOGGING_LEVEL_WARNING, "model_artefact_tests"), session_(nullptr) {
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_DISABLE_ALL);
    session_ = Ort::Session(env_, (kDir + "/model.onnx").c_str(), options);
  }

  // Logits [n, 7] flattened, after checking the output shape.
  std::vector<float> logits(std::vector<std::int64_t> ids) {
    // A single sequence without padding: the model attends to each token.
    std::vector<std::int64_t> mask(ids.size(), 1);
    const std::int64_t shape[] = {1, static_cast<std::int64_t>(ids.size())};
    // The tensors made from this use the vectors' memory without copying it, so `ids` and `mask`
    // must live until `Run` returns.
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value inputs[] = {
        Ort::Value::CreateTensor<std::int64_t>(memory, ids.data(), ids.size(), shape, 2),
        Ort::Value::CreateTensor<std::int64_t>(memory, mask.data(), mask.size(), shape, 2),
    };
    const char* in_names[] = {"input_ids", "attention_mask"};
    const char* out_names[] = {"logits"};
    auto out = session_.Run(Ort::RunOptions{nullptr}, in_names, inputs, 2, out_names, 1);
    const auto info = out[0].GetTensorTypeAndShapeInfo();
    EXPECT_EQ(info.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    EXPECT_EQ(info.GetShape(), (std::vector<std::int64_t>{1, shape[1], 7}));
    const float* data = out[0].GetTensorData<float>();
    // Copies the values out, since the output tensor is freed on return.
    return {data, data + info.GetElementCount()};
  }

  Ort::Env env_;
  Ort::Session session_;
};

TEST_F(ModelRun, InputsAndOutputAreThoseTheEngineBinds) {
  Ort::AllocatorWithDefaultOptions alloc;
  ASSERT_EQ(session_.GetInputCount(), 2u);
  ASSERT_EQ(session_.GetOutputCount(), 1u);
  EXPECT_EQ(std::string(session_.GetInputNameAllocated(0, alloc).get()), "input_ids");
  EXPECT_EQ(std::string(session_.GetInputNameAllocated(1, alloc).get()), "attention_mask");
  EXPECT_EQ(std::string(session_.GetOutputNameAllocated(0, alloc).get()), "logits");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(session_.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetElementType(),
              ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
  }
}

TEST_F(ModelRun, FindsThePersonAndThePlaceOfTheControlSentence) {
  // "Jean Dupont habite à Lyon." : bytes 0-11 are the person, 22-26 the place.
  const auto g = golden("phrase de contrôle");
  ASSERT_FALSE(g.ids.empty());
  const auto out = logits(g.ids);
  // The first and last tokens frame the sentence and are not checked.
  for (size_t t = 1; t + 1 < g.ids.size(); ++t) {
    // Each token owns seven consecutive scores, so token 3 starts at index 21; the highest one
    // gives the label.
    const float* row = out.data() + t * 7;
    const auto best = kLabels[std::max_element(row, row + 7) - row];
    const auto [start, end] = g.offsets[t];
    std::string want = "O";
    // A piece at 7-11 lies inside the name and wants "I-PER"; one at 22-26 wants "B-LOC" and one
    // at 24-26 "I-LOC". The full stop ends at 27, so it stays "O". The empty string marks the
    // piece at 5, where two labels are accepted.
    if (end <= 11) want = start == 0 ? "B-PER" : (start == 5 ? "" : "I-PER");
    if (start >= 22 && end <= 26) want = start == 22 ? "B-LOC" : "I-LOC";
    if (want.empty()) {
      // The surname's first piece may open a new entity or continue the first name.
      EXPECT_TRUE(best == "B-PER" || best == "I-PER") << "token " << t << ": " << best;
    } else {
      EXPECT_EQ(best, want) << "token " << t;
    }
  }
}

TEST_F(ModelRun, AcceptsAWindowOfFiveHundredTwelveTokens) {
  const auto g = golden("phrase de contrôle");
  // With fewer than three ids there would be nothing between the ends to repeat, and the filling
  // loop would never finish.
  ASSERT_GE(g.ids.size(), 3u);
  std::vector<std::int64_t> ids;
  // Keeps one first and one last id around the repeated middle. With 10 ids, 64 copies of the 8
  // inner ones give 513, cut to 511, and the last id makes 512.
  ids.push_back(g.ids.front());
  while (ids.size() < 511) ids.insert(ids.end(), g.ids.begin() + 1, g.ids.end() - 1);
  ids.resize(511);
  ids.push_back(g.ids.back());
  const auto out = logits(ids);
  // NaN is the one value that differs from itself, so this rejects NaN scores; the labels are not
  // judged here.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == v; }));
}

}  // namespace
