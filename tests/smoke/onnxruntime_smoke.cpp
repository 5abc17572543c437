/*
 * Runs a tiny model once on the CPU through ONNX Runtime and checks the library version and each
 * result, which shows that the library loads, opens a model and computes.
 */
#include <onnxruntime_cxx_api.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

// data/add_one.onnx (made by data/make_add_one.py): y = x + 1 over a float32 vector of any length.
TEST(OnnxRuntime, RunsTheTinyModelOnTheProcessor) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "smoke");
  Ort::SessionOptions opts;
  opts.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_DISABLE_ALL);
  Ort::Session session(env, VANTREL_SMOKE_DATA "/add_one.onnx", opts);

  // The version comes from the library itself, so upgrading it means changing this string.
  EXPECT_EQ(std::string(Ort::GetVersionString()), "1.24.3");

  std::array<float, 3> in{1.0f, 2.5f, -4.0f};
  std::array<int64_t, 1> shape{3};
  auto mem = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The tensor uses the memory of `in` directly, so the array must outlive the run.
  auto x = Ort::Value::CreateTensor<float>(mem, in.data(), in.size(), shape.data(), shape.size());
  const char* in_names[] = {"x"};
  const char* out_names[] = {"y"};
  auto out = session.Run(Ort::RunOptions{nullptr}, in_names, &x, 1, out_names, 1);
  ASSERT_EQ(out.size(), 1u);
  const float* y = out[0].GetTensorData<float>();
  EXPECT_FLOAT_EQ(y[0], 2.0f);
  EXPECT_FLOAT_EQ(y[1], 3.5f);
  EXPECT_FLOAT_EQ(y[2], -3.0f);
}
