// Runs model.onnx with ONNX Runtime (CPU, graph optimisation disabled, as the engine opens it) on the
// token ids of a reference file written by train.py, and compares the logits with the ones PyTorch
// produced. Exit status 0 when every value is within the tolerance, 1 otherwise, 2 on a usage or
// runtime error.
//
// Build and run it with tools/ner-model/check_onnx.sh.
//
// With --labels it is the evaluation's inference instead: each line of standard input is a JSON array of
// token ids (one sequence), each line of standard output the JSON array of the best label of every token.
//
// With --time it prints the median time of one run on a window of 512 tokens (the longest the model takes),
// over the given number of runs after three warm-up runs; a figure to compare models on one machine.

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

Ort::Session open_session(Ort::Env& env, const char* path) {
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_DISABLE_ALL);
  options.SetIntraOpNumThreads(1);
  return Ort::Session(env, path, options);
}

// Logits [1, n, labels] of one sequence of token ids, every token attended.
std::vector<Ort::Value> run(Ort::Session& session, std::vector<std::int64_t>& ids) {
  static const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  static const char* input_names[] = {"input_ids", "attention_mask"};
  static const char* output_names[] = {"logits"};
  std::vector<std::int64_t> mask(ids.size(), 1);
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(ids.size())};
  Ort::Value inputs[] = {
      Ort::Value::CreateTensor<std::int64_t>(memory, ids.data(), ids.size(), shape, 2),
      Ort::Value::CreateTensor<std::int64_t>(memory, mask.data(), mask.size(), shape, 2),
  };
  return session.Run(Ort::RunOptions{nullptr}, input_names, inputs, 2, output_names, 1);
}

int best_labels(const char* model) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "ort_logits");
  Ort::Session session = open_session(env, model);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto ids = nlohmann::json::parse(line).get<std::vector<std::int64_t>>();
    if (ids.empty()) {
      std::printf("[]\n");
      continue;
    }
    auto outputs = run(session, ids);
    const auto dims = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
    if (dims.size() != 3 || dims[1] != static_cast<std::int64_t>(ids.size())) {
      std::fprintf(stderr, "forme inattendue des logits\n");
      return 1;
    }
    const float* got = outputs[0].GetTensorData<float>();
    nlohmann::json best = nlohmann::json::array();
    for (std::int64_t t = 0; t < dims[1]; ++t) {
      const float* a = got + t * dims[2];
      best.push_back(std::max_element(a, a + dims[2]) - a);
    }
    std::printf("%s\n", best.dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}

int time_window(const char* model, int runs) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "ort_logits");
  Ort::Session session = open_session(env, model);
  // [CLS], 510 ordinary pieces, [SEP]: ids taken from the start of every vocabulary (special tokens first).
  std::vector<std::int64_t> ids(512);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = 10 + static_cast<std::int64_t>((i * 37) % 5000);
  ids.front() = 2;
  ids.back() = 3;
  std::vector<double> ms;
  for (int i = 0; i < runs + 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run(session, ids);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i >= 3) ms.push_back(took.count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.2f ms par fenêtre de 512 jetons (médiane de %d exécutions)\n", ms[ms.size() / 2], runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--labels") {
    try {
      return best_labels(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "erreur : %s\n", e.what());
      return 2;
    }
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--time") {
    const int runs = argc == 4 ? std::atoi(argv[3]) : 30;
    if (runs < 1) {
      std::fprintf(stderr, "nombre d'exécutions invalide : %s\n", argv[3]);
      return 2;
    }
    try {
      return time_window(argv[2], runs);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "erreur : %s\n", e.what());
      return 2;
    }
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage : %s model.onnx torch-logits.json [tolérance] | %s --labels model.onnx | %s --time model.onnx [exécutions]\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  const double tolerance = argc > 3 ? std::atof(argv[3]) : 1e-4;
  try {
    std::ifstream in(argv[2]);
    if (!in) {
      std::fprintf(stderr, "lecture impossible : %s\n", argv[2]);
      return 2;
    }
    const auto ref = nlohmann::json::parse(in);
    const auto labels = ref.at("labels").get<std::int64_t>();

    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "ort_logits");
    Ort::Session session = open_session(env, argv[1]);

    double worst = 0.0;
    bool argmax_equal = true;
    for (const auto& c : ref.at("cases")) {
      auto ids = c.at("input_ids").get<std::vector<std::int64_t>>();
      const auto expected = c.at("logits").get<std::vector<float>>();
      auto outputs = run(session, ids);
      const auto info = outputs[0].GetTensorTypeAndShapeInfo();
      const auto dims = info.GetShape();
      if (dims.size() != 3 || dims[0] != 1 || dims[1] != static_cast<std::int64_t>(ids.size()) || dims[2] != labels) {
        std::fprintf(stderr, "forme inattendue des logits\n");
        return 1;
      }
      const float* got = outputs[0].GetTensorData<float>();
      if (info.GetElementCount() != expected.size()) {
        std::fprintf(stderr, "nombre de logits différent : %zu au lieu de %zu\n",
                     static_cast<size_t>(info.GetElementCount()), expected.size());
        return 1;
      }
      double diff = 0.0;
      for (size_t i = 0; i < expected.size(); ++i) {
        diff = std::max(diff, std::fabs(static_cast<double>(got[i]) - expected[i]));
      }
      for (size_t t = 0; t < ids.size(); ++t) {
        const float* a = got + t * labels;
        const float* b = expected.data() + t * labels;
        if (std::max_element(a, a + labels) - a != std::max_element(b, b + labels) - b) {
          argmax_equal = false;
        }
      }
      worst = std::max(worst, diff);
      std::printf("%4zu jetons  écart max %.3g\n", ids.size(), diff);
    }
    std::printf("écart max global %.3g (tolérance %.3g), classes identiques : %s\n", worst, tolerance,
                argmax_equal ? "oui" : "non");
    return worst <= tolerance && argmax_equal ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erreur : %s\n", e.what());
    return 2;
  }
}
