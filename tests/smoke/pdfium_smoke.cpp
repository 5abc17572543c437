/*
 * Loads PDFium at run time, resolves five functions by name, then checks that a PDF built in
 * memory opens with one page and that junk yields no document. The order matters: initialise,
 * load, close the document, destroy the library, unload.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A one-page PDF with exact cross-reference offsets.
std::string one_page_pdf() {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Taken before the object is appended, so it is the offset of its first byte: 9 for the first,
    // just after the header line.
    offs.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // Three objects plus the free entry 0 make a count of 4.
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes, hence the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

TEST(Pdfium, LoadsWithDlopenAndOpensAOnePagePdf) {
  void* lib = ::dlopen(VANTREL_PDFIUM_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using Init = void (*)();
  using Load = void* (*)(const void*, int, const char*);
  using Count = int (*)(void*);
  using Close = void (*)(void*);
  auto init = reinterpret_cast<Init>(::dlsym(lib, "FPDF_InitLibrary"));
  auto load = reinterpret_cast<Load>(::dlsym(lib, "FPDF_LoadMemDocument"));
  auto count = reinterpret_cast<Count>(::dlsym(lib, "FPDF_GetPageCount"));
  auto close = reinterpret_cast<Close>(::dlsym(lib, "FPDF_CloseDocument"));
  auto destroy = reinterpret_cast<Init>(::dlsym(lib, "FPDF_DestroyLibrary"));
  ASSERT_TRUE(init && load && count && close && destroy);

  init();
  std::string pdf = one_page_pdf();
  // PDFium reads from this buffer without copying it, so `pdf` must live until the document is
  // closed.
  void* doc = load(pdf.data(), static_cast<int>(pdf.size()), nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(count(doc), 1);
  close(doc);

  std::string junk = "pas un PDF";
  EXPECT_EQ(load(junk.data(), static_cast<int>(junk.size()), nullptr), nullptr);
  destroy();
  ::dlclose(lib);
}
