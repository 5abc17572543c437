/*
 * Runs a token classification model through ONNX Runtime and hands back its scores as a flat
 * vector. Opening validates the options, creates the session and records the model's input and
 * output names, so that each later run can check for the scores output without asking the session
 * again. A run wraps the ids and a mask of ones as tensors, then checks the result's kind, element
 * type, memory location and shape, in that order, before copying it. Runtime exceptions and failed
 * allocations are turned into NerError values in both steps.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <onnxruntime_cxx_api.h>

#include <climits>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/ort_backend_detail.hpp"
#include "merovan_ner/backend.hpp"

namespace merovan_ner::backend {

namespace detail {

// Returns an int rather than the enum so that it can carry 3, which has no name in these headers.
// An empty result makes open refuse the level before it creates anything.
std::optional<int> runtime_optimization_level(uint8_t level) {
  switch (level) {
    case 0:
      return ORT_DISABLE_ALL;
    case 1:
      return ORT_ENABLE_BASIC;
    case 2:
      return 3;  // ORT_ENABLE_LAYOUT, newer than the API headers in use
    default:
      return std::nullopt;
  }
}

// Gives the shape text used in the mismatch error, for example "[1, 5, 9]"; no dimensions give
// "[]".
std::string format_dims(const std::vector<int64_t>& dims) {
  return fmt::format("[{}]", fmt::join(dims, ", "));
}

}  // namespace detail

namespace {

// The order matters: run inputs are matched to these names by position, so the tensor array in
// logits must list the ids first and the mask second.
constexpr const char* kInputNames[] = {"input_ids", "attention_mask"};
constexpr const char* kOutputName = "logits";

// Element type names as the runtime binding writes them in its extraction messages.
std::string element_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return "f32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return "f64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return "f16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
      return "bf16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return "i8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
      return "i16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return "i32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return "i64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return "u8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
      return "u16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32:
      return "u32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64:
      return "u64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
      return "String";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX64:
      return "c64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_COMPLEX128:
      return "c128";
    default:
      // An element type without a name here still yields a readable message, built from its
      // numeric value.
      return fmt::format("type{}", static_cast<int>(type));
  }
}

// Builds the type name for the "Cannot extract" message by recursion: container types call back
// here for their element or value type. A sequence of maps from int64 to float tensors reads
// "Sequence<Map<i64, Tensor<f32>>>".
std::string describe(Ort::ConstTypeInfo info) {
  switch (info.GetONNXType()) {
    case ONNX_TYPE_TENSOR:
      return fmt::format("Tensor<{}>", element_name(info.GetTensorTypeAndShapeInfo().GetElementType()));
    case ONNX_TYPE_SPARSETENSOR:
      return fmt::format("SparseTensor<{}>", element_name(info.GetTensorTypeAndShapeInfo().GetElementType()));
    case ONNX_TYPE_SEQUENCE:
      return fmt::format("Sequence<{}>",
                         describe(info.GetSequenceTypeInfo().GetSequenceElementType().GetConst()));
    case ONNX_TYPE_MAP: {
      const auto map = info.GetMapTypeInfo();
      return fmt::format("Map<{}, {}>", element_name(map.GetMapKeyType()),
                         describe(map.GetMapValueType().GetConst()));
    }
    case ONNX_TYPE_OPTIONAL:
      return fmt::format("Optional<{}>",
                         describe(info.GetOptionalTypeInfo().GetOptionalElementType().GetConst()));
    case ONNX_TYPE_OPAQUE:
      return "Opaque";
    default:
      return "Unknown";
  }
}

}  // namespace

// Members are destroyed in reverse order, so the session is released before the environment it was
// created in. Keep env declared ahead of session.
struct OrtBackend::Impl {
  Ort::Env env;
  Ort::Session session{nullptr};
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
};

// The defaulted members below are defined here because destroying the unique_ptr needs the
// complete Impl. A moved-from object holds a null impl_, so logits must not be called on it.
OrtBackend::OrtBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OrtBackend::OrtBackend(OrtBackend&&) noexcept = default;
OrtBackend& OrtBackend::operator=(OrtBackend&&) noexcept = default;
OrtBackend::~OrtBackend() = default;

std::expected<OrtBackend, NerError> OrtBackend::open(const std::filesystem::path& model_file,
                                                     const OrtBackendOptions& options) {
  const auto level = detail::runtime_optimization_level(options.level);
  if (!level) {
    return std::unexpected(NerError::runtime(
        fmt::format("niveau d'optimisation du graphe {} invalide (0, 1 ou 2 attendu)", options.level)));
  }
  // The session option takes an int, so a larger count is refused here rather than narrowed by the
  // cast further down.
  if (options.intra_threads > static_cast<uint64_t>(INT_MAX)) {
    return std::unexpected(
        NerError::runtime(fmt::format("nombre de threads {} trop grand", options.intra_threads)));
  }
  try {
    // The session starts out null, and the real one replaces it once the options are set and the
    // path is checked. If anything fails before the return, the unique_ptr releases what was
    // built.
    auto impl = std::make_unique<Impl>(
        Impl{Ort::Env(ORT_LOGGING_LEVEL_WARNING, "merovan_ner"), Ort::Session{nullptr}, {}, {}});
    Ort::SessionOptions session_options;
    session_options.SetGraphOptimizationLevel(static_cast<GraphOptimizationLevel>(*level));
    // Zero skips the call altogether, which leaves the runtime to choose its own thread count.
    if (options.intra_threads != 0)
      session_options.SetIntraOpNumThreads(static_cast<int>(options.intra_threads));
    // Every window has its own length, so a memory plan recorded for one shape is rarely reused:
    // without it, each run allocates what it needs, for the same scores and less memory held.
    session_options.DisableMemPattern();

    std::error_code ec;
    (void)std::filesystem::status(model_file, ec);
    // Tested before the session is created so that a missing path gives this fixed text instead of
    // the runtime's own wording. The error_code overloads report a file system failure without
    // throwing, and such a failure is treated as a missing file.
    if (ec || !std::filesystem::exists(model_file, ec)) {
      return std::unexpected(
          NerError::runtime(fmt::format("File at `{}` does not exist", model_file.string())));
    }

    impl->session = Ort::Session(impl->env, model_file.c_str(), session_options);
    Ort::AllocatorWithDefaultOptions allocator;
    for (size_t i = 0, n = impl->session.GetInputCount(); i < n; ++i) {
      // The runtime returns each name in an allocated buffer that is freed at the end of the
      // statement, so the text is copied into a std::string at once.
      impl->input_names.emplace_back(impl->session.GetInputNameAllocated(i, allocator).get());
    }
    for (size_t i = 0, n = impl->session.GetOutputCount(); i < n; ++i) {
      impl->output_names.emplace_back(impl->session.GetOutputNameAllocated(i, allocator).get());
    }
    return OrtBackend(std::move(impl));
  } catch (const Ort::Exception& e) {
    return std::unexpected(NerError::runtime(e.what()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(NerError::runtime("mémoire insuffisante"));
  }
}

// Everything written during a run is local to the call; concurrent calls share just the session
// and the recorded names, which are only read here.
std::expected<std::vector<float>, NerError> OrtBackend::logits(std::span<const int64_t> ids,
                                                               std::size_t label_count) {
  bool has_logits = false;
  // Checked before the run so that a model lacking this output is reported as a Model error;
  // asking the session for an unknown name would surface as a Runtime error instead.
  for (const auto& name : impl_->output_names) has_logits = has_logits || name == kOutputName;
  if (!has_logits) return std::unexpected(NerError::model("le modèle n'a pas de sortie « logits »"));

  const auto n = static_cast<int64_t>(ids.size());
  try {
    // The tensors created below borrow these buffers rather than copying them, and need mutable
    // pointers, hence the copy of ids. Both vectors must stay alive and unresized until Run
    // returns.
    std::vector<int64_t> input_ids(ids.begin(), ids.end());
    std::vector<int64_t> mask(ids.size(), 1);
    const int64_t shape[] = {1, n};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    Ort::Value inputs[] = {
        Ort::Value::CreateTensor<int64_t>(memory, input_ids.data(), input_ids.size(), shape, 2),
        Ort::Value::CreateTensor<int64_t>(memory, mask.data(), mask.size(), shape, 2),
    };
    // Only the scores output is requested, so other outputs of the model are not returned.
    auto outputs = impl_->session.Run(Ort::RunOptions{nullptr}, kInputNames, inputs, 2, &kOutputName, 1);
    if (outputs.size() != 1) return std::unexpected(NerError::runtime("aucune sortie du modèle"));
    const Ort::Value& out = outputs.front();

    // The kind is tested first because the element type and shape queries that follow are meant
    // for tensors.
    if (!out.IsTensor()) {
      return std::unexpected(NerError::runtime(
          fmt::format("Cannot extract a Tensor<f32> from {}", describe(out.GetTypeInfo().GetConst()))));
    }
    const auto info = out.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return std::unexpected(NerError::runtime(
          fmt::format("Cannot extract Tensor<f32> from Tensor<{}>", element_name(info.GetElementType()))));
    }
    const auto location = out.GetTensorMemoryInfo();
    // The scores are read through a plain pointer below, which is valid only for memory the
    // processor can reach.
    if (location.GetDeviceType() != OrtMemoryInfoDeviceType_CPU) {
      return std::unexpected(NerError::runtime(
          fmt::format("Cannot extract from value on device `{}`, which is not CPU accessible",
                      location.GetAllocatorName())));
    }

    const auto dims = info.GetShape();
    const auto classes = static_cast<int64_t>(label_count);
    // This equality is what makes the copy length right: with 5 ids and 9 labels, only [1, 5, 9]
    // passes and exactly 45 floats are read. A label list that disagrees with the model stops here
    // too, before scores could be paired with wrong labels.
    if (dims.size() != 3 || dims[0] != 1 || dims[1] != n || dims[2] != classes) {
      return std::unexpected(NerError::model(fmt::format("forme des logits {}, attendu [1, {}, {}]",
                                                         detail::format_dims(dims), n, label_count)));
    }
    if (label_count == 0) {
      // Shape [1, n, 0] with an empty label list: no class to find anything with.
      return std::unexpected(NerError::model("le modèle ne produit aucune classe"));
    }
    // The pointer refers to memory owned by outputs, which is released on return, so the scores
    // are copied into a vector the caller owns.
    const float* data = out.GetTensorData<float>();
    return std::vector<float>(data, data + ids.size() * label_count);
  } catch (const Ort::Exception& e) {
    return std::unexpected(NerError::runtime(e.what()));
  } catch (const std::bad_alloc&) {
    return std::unexpected(NerError::runtime("mémoire insuffisante"));
  }
}

}  // namespace merovan_ner::backend
