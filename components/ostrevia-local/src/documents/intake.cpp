#include "documents/intake.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "merovan_docx/reader.hpp"

namespace ostrevia_local::documents {

namespace {

Erreur erreur_lecture(std::string texte) { return Erreur(Erreur::LectureDocument{std::move(texte)}); }

std::string erreur_systeme(int code) { return std::system_category().message(code); }

// "200 Mo" for whole mebibytes, else the exact byte count.
std::string taille_lisible(std::uint64_t octets) {
  constexpr std::uint64_t kMio = 1024 * 1024;
  if (octets != 0 && octets % kMio == 0) return fmt::format("{} Mo", octets / kMio);
  return fmt::format("{} octets", octets);
}

// Closes a file descriptor on every path out of `lire_fichier`.
struct Descripteur {
  int fd;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, Erreur> lire_fichier(const std::filesystem::path& chemin, std::uint64_t plafond) {
  // The path is shown as UTF-8 whatever its bytes, so the message can always be sent as JSON.
  const std::string affiche = utf8_remplace(chemin.native());
  const auto echec = [&](std::string raison) {
    return std::unexpected(erreur_lecture(fmt::format("{} : {}", affiche, raison)));
  };
  const auto trop_grand = [&] {
    return echec(fmt::format("fichier trop volumineux (plus de {})", taille_lisible(plafond)));
  };

  Descripteur f{::open(chemin.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return echec(erreur_systeme(errno));
  struct stat etat {};
  if (::fstat(f.fd, &etat) != 0) return echec(erreur_systeme(errno));
  std::string octets;
  if (S_ISREG(etat.st_mode)) {
    if (static_cast<std::uint64_t>(etat.st_size) > plafond) return trop_grand();
    octets.reserve(static_cast<size_t>(etat.st_size));
  }
  // Read to the end even for a regular file: its size may change under us. One byte past the cap is
  // enough to know that it is too large.
  std::vector<char> tampon(1 << 16);
  for (;;) {
    const ssize_t lu = ::read(f.fd, tampon.data(), tampon.size());
    if (lu < 0) {
      if (errno == EINTR) continue;
      return echec(erreur_systeme(errno));
    }
    if (lu == 0) break;
    if (octets.size() + static_cast<std::uint64_t>(lu) > plafond) return trop_grand();
    octets.append(tampon.data(), static_cast<size_t>(lu));
  }
  return octets;
}

std::expected<std::string, Erreur> texte_docx(std::string_view octets) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size());
  auto texte = merovan_docx::extract_text(bytes);
  if (!texte)
    return std::unexpected(erreur_lecture(fmt::format("docx invalide : {}", texte.error().message())));
  return std::move(*texte);
}

std::expected<TextePdf, Erreur> texte_pdf(std::string_view octets, const LecteurPdf& pdf) {
  const auto erreur_pdf = [](const merovan_pdf::PdfError& e) {
    const std::string_view contexte =
        e.kind == merovan_pdf::PdfError::Kind::Document ? "pdf invalide" : "bibliothèque PDFium";
    return std::unexpected(erreur_lecture(fmt::format("{} : {}", contexte, e.message())));
  };
  // PDFium serves one caller at a time; the lock covers its start and every page. The caller takes
  // the model lock only after this returns, so the two are never held together.
  std::lock_guard verrou(pdf.verrou);
  if (!pdf.lecteur) {
    // Extractor::open takes the process-wide flag and gives it back when the start fails, so a
    // later PDF tries again.
    auto lecteur = merovan_pdf::Extractor::open(pdf.pdfium.native());
    if (!lecteur) return erreur_pdf(lecteur.error());
    pdf.lecteur.emplace(std::move(*lecteur));
  }
  auto pages = pdf.lecteur->extract_pages(octets);
  if (!pages) return erreur_pdf(pages.error());
  return TextePdf{merovan_pdf::join_pages(*pages), pages->size()};
}

std::expected<Extraction, Erreur> extraire(const std::filesystem::path& chemin, const LecteurPdf& pdf) {
  auto format = Format::depuis_chemin(chemin);
  if (!format) return std::unexpected(std::move(format.error()));
  auto octets = lire_fichier(chemin);
  if (!octets) return std::unexpected(std::move(octets.error()));

  Extraction sortie{Document{nom_du_document(chemin), *format, octets->size(), std::nullopt}, {}};
  switch (*format) {
    case Format::Txt:
      sortie.texte = lire_txt(*octets);
      break;
    case Format::Docx: {
      auto texte = texte_docx(*octets);
      if (!texte) return std::unexpected(std::move(texte.error()));
      sortie.texte = std::move(*texte);
      break;
    }
    case Format::Pdf: {
      auto texte = texte_pdf(*octets, pdf);
      if (!texte) return std::unexpected(std::move(texte.error()));
      sortie.texte = std::move(texte->texte);
      sortie.document.pages = texte->pages;
      break;
    }
  }
  return sortie;
}

}  // namespace ostrevia_local::documents
