// Checks an encrypted database end to end: write under one key, reopen with that key, then get
// refused under another. Each block holds its own Db, whose destructor closes the connection, so
// every step starts from the file on disk. The define must come before the include, because the
// header declares sqlite3_key only when it is set.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path temp_db() {
  auto dir = std::filesystem::temp_directory_path() /
             ("vantrel-smoke-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "smoke.db";
  std::filesystem::remove(path);
  return path;
}

struct Db {
  sqlite3* h = nullptr;
  explicit Db(const std::filesystem::path& p) { sqlite3_open(p.c_str(), &h); }
  ~Db() { sqlite3_close(h); }
  int exec(const std::string& sql) { return sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr); }
  // Must run before the first statement that touches the database. The length is in bytes, so "é"
  // counts for two in UTF-8.
  void key(const std::string& k) { sqlite3_key(h, k.data(), static_cast<int>(k.size())); }
  std::string single(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      if (t) out = reinterpret_cast<const char*>(t);
    }
    sqlite3_finalize(st);
    return out;
  }
};

}  // namespace

TEST(SqlCipher, ReportsVersionFourAndRefusesAWrongKey) {
  auto path = temp_db();
  {
    Db db(path);
    db.key("clé-correcte");
    db.exec("PRAGMA cipher_log_level = NONE");
    EXPECT_EQ(db.single("PRAGMA cipher_version").substr(0, 2), "4.");
    ASSERT_EQ(db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('secret');"), SQLITE_OK);
  }
  {
    Db db(path);
    db.key("clé-correcte");
    EXPECT_EQ(db.single("SELECT v FROM t"), "secret");
  }
  {
    Db db(path);
    db.key("mauvaise-clé");
    db.exec("PRAGMA cipher_log_level = NONE");
    // Setting a wrong key reports nothing by itself; the mismatch shows at the first read of the
    // file.
    EXPECT_EQ(db.exec("SELECT count(*) FROM sqlite_master"), SQLITE_NOTADB);
  }
  std::filesystem::remove_all(path.parent_path());
}
