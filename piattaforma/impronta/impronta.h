// Impronte: lo SHA-256 di byte o di un file, in esadecimale minuscolo (64 caratteri),
// e l'impronta corta (i primi 12 caratteri) che i messaggi mostrano.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "piattaforma/base/binario.h"

namespace impronta {

// Lunghezza dell'impronta in esadecimale e dell'impronta corta.
inline constexpr std::size_t LUNGHEZZA = 64;
inline constexpr std::size_t LUNGHEZZA_CORTA = 12;

// Un calcolo a pezzi: aggiungi() quante volte serve, poi fine(). Utile per i buffer
// grandi che arrivano a parti. Dopo fine() l'oggetto ricomincia da capo, vuoto.
// Un guasto della libreria crittografica (che non dovrebbe mai accadere) è una
// std::runtime_error. Non condivisibile fra fili senza una serratura; un oggetto da cui
// si è spostato il calcolo non si usa più.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void aggiungi(VistaByte dati);
    std::string fine();

    struct Stato;  // della piattaforma (OpenSSL o BCrypt)

  private:
    std::unique_ptr<Stato> stato_;
};

// L'impronta di `dati`.
std::string sha256(VistaByte dati);

// L'impronta del contenuto del file, letto a pezzi di sistema::PEZZO_LETTURA (1 MiB)
// con memoria costante. Un file che non si apre o non si legge dà sistema::ErroreSistema
// (una std::system_error) che nomina il percorso.
std::string sha256_file(const std::filesystem::path& percorso);

// I primi LUNGHEZZA_CORTA caratteri di un'impronta (tutta, se più corta).
std::string corta(std::string_view impronta);

}  // namespace impronta
