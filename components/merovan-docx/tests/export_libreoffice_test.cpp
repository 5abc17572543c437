// LibreOffice opens an exported file: converted to PDF, and to plain text to see that it read the
// paragraphs we wrote. Runs the Debian soffice headless with a private profile; skipped when soffice
// is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "merovan_docx/export.hpp"

namespace merovan_docx {
namespace {

namespace fs = std::filesystem;

std::string find_soffice() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "soffice";
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A private temporary directory, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-docx-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Runs argv (no shell) with its output sent to `log`; its own process group, so that a conversion
// that hangs is killed with every process it started. Returns the exit status, or -1.
int run(const std::vector<std::string>& argv, const fs::path& log, std::chrono::seconds limit) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setpgid(0, 0);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExportLibreOfficeTest, OpensTheFileConvertsItToPdfAndReadsTheParagraphs) {
  const std::string soffice = find_soffice();
  if (soffice.empty()) GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed";

  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string text =
      "## Situation de <PER_1>\n"
      "Texte du corps & suite, justifié.\n"
      "- premier point\n"
      "1. première étape\n"
      "---\n"
      "Colonne\tdeux\n";
  Metadata metadata;
  metadata.creator = "Ostrevia";
  auto docx = export_to_word(text, "Compte rendu", metadata);
  ASSERT_TRUE(docx.has_value()) << docx.error().message();
  const fs::path input = dir.path / "export.docx";
  {
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(docx->data()), static_cast<std::streamsize>(docx->size()));
  }

  const std::string profile = "-env:UserInstallation=file://" + (dir.path / "profile").string();
  const auto convert = [&](const std::string& target) {
    const fs::path log = dir.path / (target.substr(0, 3) + ".log");
    const int status = run({soffice, profile, "--headless", "--convert-to", target, "--outdir",
                            dir.path.string(), input.string()},
                           log, std::chrono::seconds(180));
    EXPECT_EQ(status, 0) << slurp(log);
  };

  convert("pdf");
  const std::string pdf = slurp(dir.path / "export.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-")) << "no PDF written";
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);

  convert("txt:Text");
  const std::string read = slurp(dir.path / "export.txt");
  // LibreOffice prefixes list paragraphs with their bullet or number and indents them; each text must
  // still be there, in order.
  std::size_t at = 0;
  for (const std::string& expected : std::vector<std::string>{
           "Compte rendu", "Situation de <PER_1>", "Texte du corps & suite, justifié.", "premier point",
           "1. première étape", std::string(50, '_'), "Colonne\tdeux"}) {
    const std::size_t found = read.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" missing in order in:\n" << read;
    at = found + expected.size();
  }
}

}  // namespace
}  // namespace merovan_docx
