/*
 * Opens the PDFium shared library at run time and fills a table with the addresses of its
 * functions. Failures come back as text, and no PDFium function is called here, so initialising
 * the library is left to the caller.
 */
#include <dlfcn.h>
#include <fmt/format.h>

#include <cstring>

#include "merovan_pdf/pdfium.hpp"

namespace merovan_pdf {

void LibraryCloser::operator()(void* library) const {
  if (library != nullptr) ::dlclose(library);
}

namespace {

// The loader's last error text, or a fallback when it has none.
std::string loader_error() {
  // Reading the error clears it, so the pointer is kept instead of calling twice.
  const char* e = ::dlerror();
  return e != nullptr ? std::string(e) : std::string("erreur inconnue du chargeur");
}

}  // namespace

std::expected<std::unique_ptr<Bindings>, std::string> load_bindings(const std::string& path) {
  if (path.empty()) return std::unexpected(std::string("chemin vide"));
  // c_str() would be cut at the nul, and dlopen would open another, shorter path.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(std::string("le chemin contient un octet nul"));
  }
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(fmt::format("chargement impossible : {}", loader_error()));

  auto table = std::make_unique<Bindings>();
  // Owned from here on, so an early return for a missing function also closes the library.
  table->library.reset(handle);
  // A function that is missing fails the whole table, before anything of the library is called.
#define MEROVAN_PDFIUM_BIND(name, result, params)                                                 \
  {                                                                                               \
    ::dlerror();                                                                                  \
    void* symbol = ::dlsym(handle, #name);                                                        \
    if (symbol == nullptr) {                                                                      \
      return std::unexpected(fmt::format("fonction {} introuvable : {}", #name, loader_error())); \
    }                                                                                             \
    table->name = reinterpret_cast<result(*) params>(symbol);                                     \
  }
  // Each name serves both as the symbol looked up and as the table member it fills.
  MEROVAN_PDFIUM_FUNCTIONS(MEROVAN_PDFIUM_BIND)
#undef MEROVAN_PDFIUM_BIND
  return table;
}

}  // namespace merovan_pdf
